#pragma once
#include <QCoro/QCoroTask>
#include <QWidget>

class LetterAvatar;
class MobileButton;
class ZoomImageView;
class Spinner;

// A group's avatar full-screen on black; for the owner and administrators "更换头像": pick a
// picture, cut its centre square (JPEG, quality 100, beside the source as "*_square.jpg"),
// upload it and set it with "/group/update". Closes with true after the server accepted the
// change, else with nothing.
class GroupAvatarPage : public QWidget
{
    Q_OBJECT
public:
    GroupAvatarPage(const QString &avatar, qint64 groupId, bool canEdit, QWidget *parent = nullptr);

    QString currentAvatar() const { return m_current; }
    bool isUploading() const { return m_uploading; }
    bool hasPicture() const;
    MobileButton *changeButton() const { return m_change; }
    QCoro::Task<void> changeAvatar();

    // The centre square of a picked picture as this page uploads it, written into `folder`;
    // throws when it cannot be written. May run on a worker.
    static QString cropToSquare(const QString &file, const QString &folder);

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    QCoro::Task<void> loadAvatarBytes();
    void setUploading(bool on);
    void fail(const QString &message);

    qint64 m_groupId;
    bool m_canEdit;
    bool m_uploading = false;
    QString m_current;
    QWidget *m_area = nullptr;
    ZoomImageView *m_image = nullptr;
    LetterAvatar *m_letter = nullptr;
    MobileButton *m_change = nullptr;
    QWidget *m_veil = nullptr;
};
