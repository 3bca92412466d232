/*
 * Sends a request for an SMS code on a click and counts the seconds down before another can be
 * sent. The state lives in m_sending and m_secondsLeft, and refresh() derives the enabled flag,
 * the spinner and the text from them, so it has to follow a change of either. A click runs send();
 * its success leads to startCountdown(), and tick() then brings the seconds down to zero.
 */
#include "features/auth/sms_code_button.h"

#include "core/api/api_client.h"
#include "features/auth/account_rules.h"
#include "widgets/app_navigator.h"
#include "widgets/spinner.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

namespace {
// Shared by every button and read when a countdown starts, so a change does not reach a countdown
// already running.
int g_tickMs = 1000;
constexpr unsigned kGreen = 0xFF07C160;
} // namespace

void SmsCodeButton::setTickMs(int ms) { g_tickMs = ms; }

SmsCodeButton::SmsCodeButton(Form form, QWidget *parent) : QAbstractButton(parent), m_form(std::move(form))
{
    setObjectName(QStringLiteral("smsCodeButton"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setMinimumSize(100, 46);
    QFont f = font();
    f.setPixelSize(13);
    setFont(f);
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &SmsCodeButton::tick);
    m_spinner = new Spinner(16, Qt::white, this);
    m_spinner->hide();
    connect(this, &QAbstractButton::clicked, this, [this] { send(); });
    refresh();
}

QString SmsCodeButton::label() const
{
    return m_secondsLeft > 0 ? QString::number(m_secondsLeft) + u's' : QStringLiteral("发送验证码");
}

QSize SmsCodeButton::sizeHint() const { return {qMax(100, fontMetrics().horizontalAdvance(label()) + 32), 46}; }

void SmsCodeButton::refresh()
{
    setEnabled(!m_sending && m_secondsLeft <= 0);
    m_spinner->setVisible(m_sending);
    setText(label());
    update();
}

QCoro::Task<void> SmsCodeButton::send()
{
    // The same condition as in refresh(), so a send() reached while the button is locked does
    // nothing.
    if (m_secondsLeft > 0 || m_sending)
        co_return;
    const QString phone = m_form.phone().trimmed();
    if (phone.isEmpty()) {
        m_form.toast(QStringLiteral("请输入手机号"));
        co_return;
    }
    if (!m_form.phoneOk(phone)) {
        m_form.toast(QStringLiteral("手机号格式不正确"));
        co_return;
    }
    // Turns null if the button is deleted while the request is awaited; it is tested before a
    // member is touched again.
    QPointer<SmsCodeButton> self(this);
    m_sending = true;
    refresh();
    // Stays empty on success. A refused reply and a thrown exception both end up here as text, so
    // one branch handles them.
    std::optional<QString> failure;
    try {
        Json body;
        body["phone"] = json::toStd(phone);
        body["scene"] = json::toStd(m_form.scene);
        const ApiResponse reply = co_await ApiClient::instance().post(QStringLiteral("/sms/sendCode"), body);
        failure = accountrules::replyFailure(reply);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!AppNavigator::isOpen(self))
        co_return;
    if (failure) {
        m_form.toast(QStringLiteral("发送失败：") + *failure);
    } else {
        m_form.toast(QStringLiteral("验证码已发送"));
        startCountdown();
    }
    // After a success m_secondsLeft is already set and refresh() keeps the button disabled; after
    // a failure it is 0 and the button can be clicked again.
    m_sending = false;
    refresh();
}

void SmsCodeButton::startCountdown()
{
    m_timer->stop();
    m_secondsLeft = kLockSeconds;
    m_timer->start(g_tickMs);
    refresh();
}

void SmsCodeButton::tick()
{
    // From 60, the 59th tick leaves 1 and the 60th stops the timer and unlocks the button.
    if (m_secondsLeft > 1) {
        --m_secondsLeft;
    } else {
        m_timer->stop();
        m_secondsLeft = 0;
    }
    refresh();
}

void SmsCodeButton::resizeEvent(QResizeEvent *)
{
    // 16 is the size given to the Spinner in the constructor; change them together.
    m_spinner->move((width() - 16) / 2, (height() - 16) / 2);
}

void SmsCodeButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    QColor fill = QColor::fromRgba(kGreen);
    if (!isEnabled())
        fill.setAlphaF(0.6);
    p.fillPath(path, fill);
    if (m_sending)
        return;
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, label());
}
