/*
 * Collects the registration form, creates the account and signs the new user in. The constructor
 * lays out the required fields, the optional ones and the button, and submit() does the rest in up
 * to three waits: the register request, the sign-in with the same name and password, and the
 * preload of the stores. The page may close during each wait, so each is followed by a check
 * before members are used again. m_submitting is cleared only when the registration itself fails.
 */
#include "features/auth/register_page.h"

#include "core/api/api_client.h"
#include "core/auth/auth_service.h"
#include "features/auth/account_rules.h"
#include "features/auth/auth_form.h"
#include "features/auth/sms_code_button.h"
#include "features/root/root_tab_page.h"
#include "widgets/app_navigator.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_button.h"
#include "widgets/mobile_icons.h"
#include "widgets/pc/line_icons.h"
#include "widgets/top_toast.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

using namespace authform;

RegisterPage::RegisterPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RegisterPage"));
    MobileAppBar::Style bar;
    bar.titlePx = 16;
    bar.titleBold = true;
    QVBoxLayout *col = authform::formPage(this, new MobileAppBar(QStringLiteral("注册新用户"), bar));
    QWidget *body = col->parentWidget();
    const QColor grey = iconGrey();

    // Black at alpha 222 of 255, about 87 %; the title of the optional part uses 138, about 54 %,
    // and so looks lighter.
    col->addWidget(sectionTitle(QStringLiteral("必填信息"), QColor(0, 0, 0, 222), body));
    col->addSpacing(16);
    m_username = field(lineIcon(LineIcon::Person, 18, grey), QStringLiteral("用户名（4-16位）"), false, body);
    // The filter gets only the upper bound of the hint's 4-16.
    m_username->setCharacterFilter(accountrules::usernameCharacter(), 16);
    col->addWidget(m_username);
    col->addSpacing(14);
    const PhoneAndCode pc = phoneAndCode(col, QStringLiteral("短信验证码"), QStringLiteral("register"),
                                         accountrules::isRegisterPhone, [this](const QString &t) { toast(t); });
    m_phone = pc.phone;
    m_code = pc.code;
    m_send = pc.send;
    // Matches a single digit, not the whole code; the length is the separate 6. Static, so the
    // pattern is built once for all pages.
    static const QRegularExpression digit(QStringLiteral("^[0-9]$"));
    m_code->setCharacterFilter(digit, 6);
    m_code->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
    col->addSpacing(14);

    m_password = field(mobileIcon(MobileIcon::Lock, 18, grey), QStringLiteral("密码"), true, body);
    col->addWidget(m_password);
    col->addSpacing(14);
    m_confirm = field(mobileIcon(MobileIcon::LockReset, 18, grey), QStringLiteral("确认密码"), true, body);
    col->addWidget(m_confirm);
    col->addSpacing(32);

    col->addWidget(sectionTitle(QStringLiteral("可选信息"), QColor(0, 0, 0, 138), body));
    col->addSpacing(16);
    m_nickname = field(lineIcon(LineIcon::Emoji, 18, grey), QStringLiteral("昵称（可选）"), false, body);
    col->addWidget(m_nickname);
    col->addSpacing(14);
    m_email = field(mobileIcon(MobileIcon::Mail, 18, grey), QStringLiteral("邮箱（可选）"), false, body);
    m_email->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    col->addWidget(m_email);
    col->addSpacing(30);

    m_submit = new MobileButton(QStringLiteral("注 册"), MobileButton::Style{}, body);
    m_submit->setObjectName(QStringLiteral("registerButton"));
    connect(m_submit, &QAbstractButton::clicked, this, [this] { submit(); });
    col->addWidget(m_submit);
    col->addStretch(1);
}

// Needs a living page, so after a wait submit() calls it only once isOpen has passed.
void RegisterPage::toast(const QString &text) { TopToast::show(this, text); }

QCoro::Task<void> RegisterPage::submit()
{
    if (m_submitting)
        co_return;
    // Filled by position: user name, phone, password, confirmation, e-mail, nickname, code. All
    // are texts, so a swapped pair would still compile.
    const accountrules::RegisterForm f = accountrules::RegisterForm{m_username->text(), m_phone->text(),
                                                                    m_password->text(), m_confirm->text(),
                                                                    m_email->text(),    m_nickname->text(),
                                                                    m_code->text()}
                                             .trimmed();
    if (const QString error = accountrules::registerError(f); !error.isEmpty()) {
        toast(error);
        co_return;
    }
    QPointer<RegisterPage> self(this);
    m_submitting = true;
    m_submit->setBusy(true);

    Json body;
    body["username"] = json::toStd(f.username);
    body["password"] = json::toStd(f.password);
    body["phone"] = json::toStd(f.phone);
    body["smsCode"] = json::toStd(f.code);
    body["scene"] = "register";
    // An optional field left blank goes out as JSON null, not as an empty string. The password
    // confirmation is not sent at all.
    body["email"] = f.email.isEmpty() ? Json() : Json(json::toStd(f.email));
    body["nickname"] = f.nickname.isEmpty() ? Json() : Json(json::toStd(f.nickname));
    body["avatar"] = nullptr;
    // Stays empty when the request throws, which the code below tells apart from a reply that
    // refuses.
    std::optional<ApiResponse> reply;
    try {
        reply = co_await ApiClient::instance().post(QStringLiteral("/auth/register"), body);
    } catch (const std::exception &) {
        // Shown below as a network error.
    }
    if (!AppNavigator::isOpen(self))
        co_return;

    // The tests run left to right, so the code is read only when a reply exists and its body is an
    // object. A missing code gives -1 and counts as failure.
    const bool registered = reply && reply->body.is_object() && json::int64(reply->body, "code", -1) == 200;
    if (registered) {
        toast(QStringLiteral("注册成功，正在登录..."));
        const bool signedIn = co_await AuthService::instance().login(f.username, f.password);
        if (!AppNavigator::isOpen(self))
            co_return;
        if (signedIn) {
            if (!co_await authform::preloadAfterSignIn(self.data()))
                co_return;
            // Every earlier page, the sign-in page included, goes.
            AppNavigator::of(this)->replaceAll(new RootTabPage());
            co_return;
        }
        // The account exists by now, so the page closes instead of offering the form again.
        toast(QStringLiteral("注册成功，但自动登录失败，请返回登录"));
        AppNavigator::of(this)->popPage(this);
        co_return;
    }
    // No reply and a reply with an empty message end in the same network text.
    const QString message = reply ? json::str(reply->body, "message") : QString();
    toast(message.isEmpty() ? QStringLiteral("网络错误，请稍后重试") : message);
    // The fields keep their text, so the user can correct them and submit again.
    m_submitting = false;
    m_submit->setBusy(false);
}
