#pragma once
#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <functional>

class QTimer;
class Spinner;

// "发送验证码" of the registration and reset forms: asks the server for an SMS code for the
// form's phone ("/sms/sendCode" with the form's scene), then locks itself for 60 s, showing
// the seconds left. A failed request does not lock it. Green, at least 100 x 46.
class SmsCodeButton : public QAbstractButton
{
    Q_OBJECT
public:
    struct Form {
        QString scene;                               // "register" or "forgetPwd"
        std::function<bool(const QString &)> phoneOk; // the form's phone rule
        std::function<QString()> phone;              // the phone as typed
        std::function<void(const QString &)> toast;  // where the form shows its messages
    };

    SmsCodeButton(Form form, QWidget *parent = nullptr);

    static constexpr int kLockSeconds = 60;
    int secondsLeft() const { return m_secondsLeft; }
    bool isSending() const { return m_sending; }
    QString label() const;
    // The tick period of the countdown (tests shorten it).
    static void setTickMs(int ms);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    QCoro::Task<void> send();
    void startCountdown();
    void tick();
    void refresh();

    Form m_form;
    QTimer *m_timer;
    Spinner *m_spinner;
    int m_secondsLeft = 0;
    bool m_sending = false;
};
