#pragma once
#include <QCoro/QCoroTask>
#include <QWidget>

class AgreementBox;
class MobileButton;
class QLabel;

// 注销账号: the consequences, a box to tick, and "确认注销", which asks once more and then
// deletes the account on the server. Once the server has deleted it, this device signs out,
// forgets the user's preferences (the shared configuration keys stay) and shows the sign-in
// page as the only page, whatever fails on the way and even if the page was left meanwhile.
class DeleteAccountPage : public QWidget
{
    Q_OBJECT
public:
    explicit DeleteAccountPage(QWidget *parent = nullptr);

    AgreementBox *confirmBox() const { return m_box; }
    QLabel *confirmText() const { return m_boxText; }
    MobileButton *submitButton() const { return m_submit; }
    bool isSubmitting() const { return m_submitting; }

    QCoro::Task<void> submit();

private:
    AgreementBox *m_box;
    QLabel *m_boxText;
    MobileButton *m_submit;
    bool m_submitting = false;
};
