#pragma once
#include <QCoro/QCoroTask>
#include <QWidget>

class MobileTextField;
class QPushButton;

// 修改昵称: one field of at most 20 characters, filled with the current name. "完成" is
// enabled while the trimmed text is not empty and differs from the trimmed initial name;
// it saves through "/user/update-nickname", writes AuthStore and pops with the new name.
// A failure keeps the page and the text and is said (serversave, which also refuses the
// user's back while saving).
class EditNicknamePage : public QWidget
{
    Q_OBJECT
public:
    explicit EditNicknamePage(const QString &initial, QWidget *parent = nullptr);

    static constexpr int kMaxLength = 20;

    bool isModified() const;
    bool isSaving() const { return m_saving; }
    MobileTextField *field() const { return m_field; }
    QPushButton *doneButton() const { return m_done; }
    QCoro::Task<void> save();

protected:
    void showEvent(QShowEvent *e) override;

private:
    void updateBar();

    QString m_initial;
    MobileTextField *m_field;
    QPushButton *m_done;
    bool m_saving = false;
};
