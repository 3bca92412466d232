#pragma once
#include <QCoro/QCoroTask>
#include <QWidget>

class MobileButton;
class MobileTextField;
class SmsCodeButton;

// Creates an account: user name, phone verified by an SMS code, password twice, and an
// optional nickname and e-mail. A registered user is signed in and lands on the tab shell
// as its only page; when that sign-in fails the page closes back to the sign-in page.
class RegisterPage : public QWidget
{
    Q_OBJECT
public:
    explicit RegisterPage(QWidget *parent = nullptr);

    MobileTextField *usernameField() const { return m_username; }
    MobileTextField *phoneField() const { return m_phone; }
    MobileTextField *codeField() const { return m_code; }
    MobileTextField *passwordField() const { return m_password; }
    MobileTextField *confirmField() const { return m_confirm; }
    MobileTextField *nicknameField() const { return m_nickname; }
    MobileTextField *emailField() const { return m_email; }
    SmsCodeButton *codeButton() const { return m_send; }
    MobileButton *registerButton() const { return m_submit; }
    bool isSubmitting() const { return m_submitting; }

private:
    QCoro::Task<void> submit();
    void toast(const QString &text);

    MobileTextField *m_username, *m_phone, *m_code, *m_password, *m_confirm, *m_nickname, *m_email;
    SmsCodeButton *m_send;
    MobileButton *m_submit;
    bool m_submitting = false;
};
