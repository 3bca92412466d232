/*
 * Builds the password reset form and sends it to the server. The shared phone and code row is laid
 * out first, then the new password field and the button whose click starts reset(). That coroutine
 * trims and checks the texts, posts them, and either closes the page or frees the button for
 * another try. The page may be left while the request is pending, so its members are touched again
 * only after an isOpen check.
 */
#include "features/auth/forget_password_page.h"

#include "core/api/api_client.h"
#include "features/auth/account_rules.h"
#include "features/auth/auth_form.h"
#include "features/auth/sms_code_button.h"
#include "widgets/app_navigator.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_button.h"
#include "widgets/mobile_icons.h"
#include "widgets/top_toast.h"

#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

using namespace authform;

namespace {
// This page's messages go to the app-wide overlay: they stay after it closes.
void toast(const QString &text) { TopToast::showGlobal(text); }
} // namespace

ForgetPasswordPage::ForgetPasswordPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ForgetPasswordPage"));
    MobileAppBar::Style bar;
    bar.titlePx = 16;
    bar.titleBold = true;
    QVBoxLayout *col = authform::formPage(this, new MobileAppBar(QStringLiteral("找回密码"), bar));
    QWidget *body = col->parentWidget();
    const QColor grey = iconGrey();

    // phoneAndCode adds its widgets to col by itself. The scene given here for the code is the one
    // reset() posts, so the two strings must change together.
    const PhoneAndCode pc = phoneAndCode(col, QStringLiteral("验证码"), QStringLiteral("forgetPwd"),
                                         accountrules::isResetPhone, toast);
    m_phone = pc.phone;
    m_code = pc.code;
    m_send = pc.send;
    col->addSpacing(14);
    m_password = field(mobileIcon(MobileIcon::LockReset, 18, grey), QStringLiteral("新密码"), true, body);
    col->addWidget(m_password);
    col->addSpacing(28);
    m_submit = new MobileButton(QStringLiteral("重置密码"), MobileButton::Style{}, body);
    m_submit->setObjectName(QStringLiteral("resetButton"));
    connect(m_submit, &QAbstractButton::clicked, this, [this] { reset(); });
    col->addWidget(m_submit);
    col->addStretch(1);
}

QCoro::Task<void> ForgetPasswordPage::reset()
{
    if (m_resetting)
        co_return;
    const QString phone = m_phone->text().trimmed();
    const QString code = m_code->text().trimmed();
    const QString password = m_password->text().trimmed();
    if (const QString error = accountrules::resetError(phone, code, password); !error.isEmpty()) {
        toast(error);
        co_return;
    }
    QPointer<ForgetPasswordPage> self(this);
    m_resetting = true;
    m_submit->setBusy(true);
    // Empty means success. A failure read from the reply and the text of an exception both end up
    // here, so one path below reports them.
    std::optional<QString> failure;
    try {
        Json body;
        body["phone"] = json::toStd(phone);
        body["scene"] = "forgetPwd";
        body["code"] = json::toStd(code);
        body["newPassword"] = json::toStd(password);
        const ApiResponse reply = co_await ApiClient::instance().post(QStringLiteral("/user/forgetPassword"), body);
        failure = accountrules::replyFailure(reply);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure) {
        // The message needs no page, so it is shown before the check, even when the user has left.
        // m_resetting stays true on this path, so the closing page cannot send again.
        toast(QStringLiteral("密码已重置，请返回登录"));
        if (AppNavigator::isOpen(self))
            AppNavigator::of(this)->popPage(this);
        co_return;
    }
    toast(QStringLiteral("重置失败：") + *failure);
    if (!AppNavigator::isOpen(self))
        co_return;
    m_resetting = false;
    m_submit->setBusy(false);
}
