#pragma once
#include <QCoro/QCoroTask>
#include <QWidget>

class AgreementBox;
class MobileButton;
class MobileTextField;
class QLabel;
class QPushButton;

// The mobile password sign-in page. The account (a phone number or a user name: the mode
// changes only the field's hint and icon) and the password are sent as they are, trimmed;
// a ticked agreement is required. A successful sign-in fills the friend and group stores,
// remembers the account and its mode, and replaces the page with the tab shell.
class LoginPage : public QWidget
{
    Q_OBJECT
public:
    explicit LoginPage(QWidget *parent = nullptr);

    static const QString kLastAccountKey;   // "last_login_account"
    static const QString kLastModePhoneKey; // "last_login_mode_phone"

    MobileTextField *accountField() const { return m_account; }
    MobileTextField *passwordField() const { return m_password; }
    QPushButton *modeButton() const { return m_mode; }
    AgreementBox *agreementBox() const { return m_agree; }
    MobileButton *loginButton() const { return m_login; }
    QPushButton *forgetButton() const { return m_forget; }
    QPushButton *registerButton() const { return m_register; }
    QLabel *agreementText() const { return m_agreementText; }
    bool isPhoneMode() const { return m_phoneMode; }
    bool isBusy() const { return m_busy; }

private:
    void restoreLastAccount();
    void setPhoneMode(bool phone);
    void openLink(const QString &which);
    QCoro::Task<void> login();

    MobileTextField *m_account;
    MobileTextField *m_password;
    QPushButton *m_mode;
    QPushButton *m_forget;
    QPushButton *m_register;
    AgreementBox *m_agree;
    QLabel *m_agreementText;
    MobileButton *m_login;
    bool m_phoneMode = true;
    bool m_busy = false;
};

// The agreement's 20 x 20 tick box: rounded (6 px), a grey 1.2 px outline, green when ticked.
// Other confirmations use it at their own size and radius. Only the box takes taps.
class AgreementBox : public QWidget
{
    Q_OBJECT
public:
    explicit AgreementBox(QWidget *parent = nullptr) : AgreementBox(20, 6, parent) {}
    AgreementBox(int side, int radius, QWidget *parent = nullptr);
    bool isChecked() const { return m_checked; }
    void setChecked(bool on);

signals:
    void toggled(bool on);

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    bool m_checked = false;
    int m_radius;
};
