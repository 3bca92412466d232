#pragma once
#include <QCoro/QCoroTask>
#include <QImage>
#include <QWidget>

class BusyVeil;
class LetterAvatar;
class QLabel;
class QPushButton;
class Spinner;

// The 320 px preview of a group avatar: the picture at a web address, covering the square;
// a ring while it loads; the letter placeholder without one or when it cannot be loaded.
class GroupAvatarPreview : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSide = 320;
    explicit GroupAvatarPreview(QWidget *parent = nullptr);
    void setUrl(const QString &url);
    // The name of the letter shown without a picture (the group's, as everywhere else).
    void setName(const QString &name);
    QString url() const { return m_url; }
    QString letter() const;
    bool showsPicture() const { return !m_picture.isNull(); }
    bool isLoading() const { return m_loading; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QCoro::Task<void> load(QString url);

    QString m_url;
    QImage m_picture;
    bool m_loading = false;
    Spinner *m_spinner;
    LetterAvatar *m_placeholder;
};

// The body of "群头像": the preview and, for managers, "更换头像", which crops a picture
// from disk to its centre square, uploads it and sets it as the group's avatar.
class GroupAvatarBodyPC : public QWidget
{
    Q_OBJECT
public:
    GroupAvatarBodyPC(qint64 groupId, bool mayEdit, const QString &avatarUrl, QWidget *parent = nullptr);

    GroupAvatarPreview *preview() const { return m_preview; }
    QPushButton *changeButton() const { return m_change; }
    bool isBusy() const { return m_busy; }
    QCoro::Task<void> pickAndUpload();

    // The centre square of `file` as "avatar_square.png" in `folder`, on a worker thread;
    // `file` itself when it is not a decodable picture. Raises when it cannot be written.
    static QCoro::Task<QString> cropToSquare(QString file, QString folder);

private:
    void setBusy(bool busy);

    qint64 m_groupId;
    bool m_mayEdit;
    bool m_busy = false;
    GroupAvatarPreview *m_preview;
    QPushButton *m_change = nullptr;
    BusyVeil *m_veil;
};

class GroupAvatarPopupPC
{
public:
    // True after the avatar was changed.
    static QCoro::Task<bool> show(QWidget *context, QString avatarUrl, qint64 groupId, bool mayEdit);
};
