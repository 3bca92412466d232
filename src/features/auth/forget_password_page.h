#pragma once
#include <QCoro/QCoroTask>
#include <QWidget>

class MobileButton;
class MobileTextField;
class SmsCodeButton;

// Sets a new password for a phone number verified by an SMS code, then goes back to the
// sign-in page (the user is not signed in).
class ForgetPasswordPage : public QWidget
{
    Q_OBJECT
public:
    explicit ForgetPasswordPage(QWidget *parent = nullptr);

    MobileTextField *phoneField() const { return m_phone; }
    MobileTextField *codeField() const { return m_code; }
    MobileTextField *passwordField() const { return m_password; }
    SmsCodeButton *codeButton() const { return m_send; }
    MobileButton *resetButton() const { return m_submit; }
    bool isResetting() const { return m_resetting; }

private:
    QCoro::Task<void> reset();

    MobileTextField *m_phone, *m_code, *m_password;
    SmsCodeButton *m_send;
    MobileButton *m_submit;
    bool m_resetting = false;
};
