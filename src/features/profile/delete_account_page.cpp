/*
 * Lays out the account-deletion page and runs the deletion as a coroutine started by the red
 * button. submit() passes three gates in turn: the ticked box, the confirm dialog and the server's
 * answer. A refusal at one of them leaves the page usable again. Past the third gate there is no
 * way back: the local cleanup runs step by step, a failing step is logged rather than ending the
 * chain, and the navigator is left with a new sign-in page. m_submitting spans the whole flow, so
 * only one run can be under way.
 */
#include "features/profile/delete_account_page.h"

#include "core/api/user_api.h"
#include "core/app/app_profile.h"
#include "core/auth/auth_service.h"
#include "core/auth/auth_store.h"
#include "core/auth/token_storage.h"
#include "core/device/device_info.h"
#include "features/auth/login_page.h"
#include "widgets/app_navigator.h"
#include "widgets/confirm_dialog.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_button.h"
#include "widgets/mobile_page.h"
#include "widgets/mobile_settings.h"
#include "widgets/rounded_panel.h"
#include "widgets/theme.h"
#include "widgets/top_toast.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

QLabel *plain(const QString &text, int px, QWidget *parent)
{
    // Alpha counts to 255 in a Qt style sheet, so 222 is black at about 87 %.
    QLabel *label = mobilesettings::label(text, px, QFont::Normal, QStringLiteral("rgba(0,0,0,222)"), parent);
    label->setWordWrap(true);
    return label;
}

// "•  " and the text, wrapping under itself, 6 below.
QWidget *bullet(const QString &text, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *lay = new QHBoxLayout(row);
    lay->setContentsMargins(0, 0, 0, 6);
    lay->setSpacing(0);
    // Rich text for the line height (the texts are our own); the bullet shares the first line's box.
    const auto line = [row](const QString &html, bool wrap) {
        auto *label = new QLabel(row);
        label->setTextFormat(Qt::RichText);
        label->setWordWrap(wrap);
        label->setText(QStringLiteral("<div style=\"line-height:150%;\">%1</div>").arg(html));
        label->setStyleSheet(QStringLiteral("color:rgba(0,0,0,222);font-size:13px;"));
        return label;
    };
    // The bullet sits in its own label with no stretch and the text takes the remaining width, so
    // wrapped lines start under the text and not under the dot. AlignTop keeps the dot at the
    // first line when the text grows to several.
    lay->addWidget(line(QStringLiteral("•&nbsp;&nbsp;"), false), 0, Qt::AlignTop);
    // Escaped because the label parses rich text: a "<" or "&" in the sentence would otherwise be
    // read as markup. The bullet above goes in unescaped, as its &nbsp; has to be markup.
    lay->addWidget(line(text.toHtmlEscaped(), true), 1);
    return row;
}

} // namespace

DeleteAccountPage::DeleteAccountPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DeleteAccountPage"));
    QVBoxLayout *list = mobilesettings::pageColumn(this, new MobileAppBar(QStringLiteral("注销账号")));
    QWidget *body = list->parentWidget();

    // Card 1: what deletion means.
    QVBoxLayout *rows = nullptr;
    // card() hands back its inner layout through rows. The same variable is reused for the second
    // card, so everything for this one must be added before that call.
    auto *effects = mobilesettings::card(body, &rows);
    rows->setContentsMargins(16, 16, 16, 10);
    auto *heading = plain(QStringLiteral("注销后影响"), 14, effects);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    rows->addWidget(heading);
    rows->addSpacing(10);
    for (const char *text : {"你的账号将被永久删除，无法恢复。", "聊天记录、好友关系、群聊信息可能无法找回。",
                             "已绑定的手机号/邮箱解除绑定。", "请提前备份重要信息。"})
        rows->addWidget(bullet(QString::fromUtf8(text), effects));
    list->addWidget(effects);

    // Card 2: the box (only the box takes taps) and its text.
    auto *confirm = mobilesettings::card(body, &rows);
    auto *line = new QWidget(confirm);
    line->setFixedHeight(56);
    auto *lineLay = new QHBoxLayout(line);
    lineLay->setContentsMargins(16, 0, 16, 0);
    lineLay->setSpacing(10);
    m_box = new AgreementBox(18, 4, line);
    m_box->setObjectName(QStringLiteral("deleteConfirmBox"));
    m_box->setAccessibleName(QStringLiteral("确认注销风险"));
    lineLay->addWidget(m_box);
    m_boxText = plain(QStringLiteral("我已阅读并了解注销风险，确认继续"), 13, line);
    m_boxText->setObjectName(QStringLiteral("deleteConfirmText"));
    lineLay->addWidget(m_boxText, 1);
    rows->addWidget(line);
    list->addWidget(confirm);

    MobileButton::Style red;
    red.fill = Theme::color(Theme::kDanger);
    red.height = 46;
    red.radius = 10;
    m_submit = new MobileButton(QStringLiteral("确认注销"), red, body);
    m_submit->setObjectName(QStringLiteral("deleteAccountButton"));
    // The returned task is dropped; a QCoro task starts at once and runs on without its handle.
    // Nobody waits for it here, so submit() itself has to deal with repeated presses and with the
    // page going away.
    connect(m_submit, &QAbstractButton::clicked, this, [this] { submit(); });
    list->addSpacing(12);
    list->addWidget(m_submit);
    auto *note = new QLabel(QStringLiteral("提示：如遇到无法注销等问题，请联系客服处理。"), body);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color:#9E9E9E;font-size:12px;"));
    list->addWidget(note);
    list->addStretch(1);
}

// Every wait may outlive the page, so members are touched after a co_await only once isOpen(self)
// has confirmed the page. m_submitting is cleared when the user declines or the server refuses;
// after a success it stays set, since the page is about to be replaced.
QCoro::Task<void> DeleteAccountPage::submit()
{
    if (m_submitting)
        co_return;
    if (!m_box->isChecked()) {
        TopToast::show(this, QStringLiteral("请先勾选确认已阅读注销风险"));
        co_return;
    }
    // Becomes null when the page is destroyed during a wait, which the raw this pointer could not
    // tell.
    QPointer<DeleteAccountPage> self(this);
    m_submitting = true; // a second press while the dialog shows does nothing either
    auto ask = showConfirmDialog(this, QStringLiteral("注销账号"),
                                 QStringLiteral("注销后将无法恢复账号与相关数据，请确认你已备份重要信息。"),
                                 QStringLiteral("注销"), true);
    const std::optional<bool> answer = co_await std::move(ask);
    if (!AppNavigator::isOpen(self))
        co_return;
    // An empty optional also differs from true, so a dialog that ends without an answer counts as
    // a refusal, just like false.
    if (answer != true) {
        m_submitting = false;
        co_return;
    }
    m_submit->setBusy(true);
    // Looked up while the page is known to be open. After the request the page may be gone, and
    // the navigator could no longer be reached through it.
    QPointer<AppNavigator> nav(AppNavigator::of(this));
    auto request = UserApi::instance().deleteAccountWithMessage();
    // The optional carries the failure: a string is the message to show, empty means that the
    // account has been deleted.
    const std::optional<QString> failure = co_await std::move(request);
    if (failure) {
        if (!AppNavigator::isOpen(self))
            co_return;
        TopToast::show(this, *failure);
        m_submitting = false;
        m_submit->setBusy(false);
        co_return;
    }
    // The account is gone on the server: this device signs out in every case, even when
    // the page was left meanwhile or a local step fails; the sign-in page ends it.
    try {
        co_await AuthService::instance().logout();
    } catch (const std::exception &e) {
        // Swallowed on purpose: letting the exception out would skip the token removal, the
        // preferences and the sign-in page below.
        qWarning().noquote() << QStringLiteral("❌ 注销后退出登录失败: ") + QString::fromUtf8(e.what());
    }
    // The deleted account's token must not outlive it, even when the sign-out stopped early.
    try {
        co_await TokenStorage::current().remove(AuthStore::kTokenKey);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ 注销后清除登录凭据失败: ") + QString::fromUtf8(e.what());
    }
    if (!AppProfile::clearUserPreferences())
        qWarning().noquote() << QStringLiteral("❌ 注销后清除本地设置失败");
    // From the server's success down to the end no member of the page is used, which is what lets
    // these steps run after the page has been destroyed.
    DeviceInfo::resetCache();
    // Null when the navigator itself was destroyed meanwhile; then no sign-in page is created, as
    // nothing could take it.
    if (nav)
        nav->replaceAll(new LoginPage());
}
