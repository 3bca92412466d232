/*
 * Shows two search switches kept on the server and two entries that push further pages. m_phone
 * and m_id hold what is shown, and refresh() copies them to the switches. load() fills them once
 * from the server; a tap goes through toggle(), which changes the member and adds to m_queue, and
 * sendQueued() empties that queue one request at a time. Both coroutines can resume after the page
 * is gone, so they check a QPointer before they touch members again.
 */
#include "features/profile/privacy_setting_page.h"

#include "core/api/user_api.h"
#include "core/auth/auth_store.h"
#include "features/profile/black_list_page.h"
#include "features/profile/delete_account_page.h"
#include "widgets/app_navigator.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_page.h"
#include "widgets/mobile_settings.h"
#include "widgets/rounded_panel.h"
#include "widgets/server_save.h"
#include "widgets/setting_cell.h"
#include "widgets/switch_cell.h"
#include "widgets/theme.h"
#include "widgets/top_toast.h"

#include <QDebug>
#include <QPointer>
#include <QVBoxLayout>

PrivacySettingPage::PrivacySettingPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PrivacySettingPage"));
    QVBoxLayout *list = mobilesettings::pageColumn(this, new MobileAppBar(QStringLiteral("隐私设置")));
    QWidget *body = list->parentWidget();

    QVBoxLayout *rows = nullptr;
    auto *switches = mobilesettings::card(body, &rows);
    m_phoneRow = mobilesettings::switchRow(QStringLiteral("允许手机号码搜索"), true,
                                           [this](bool on) { toggle(Field::Phone, on); }, switches);
    m_phoneRow->setObjectName(QStringLiteral("allowPhoneSearch"));
    rows->addWidget(m_phoneRow);
    rows->addWidget(mobilesettings::divider(switches, 16, 16));
    m_idRow = mobilesettings::switchRow(QStringLiteral("允许ID搜索"), true, [this](bool on) { toggle(Field::Id, on); },
                                        switches);
    m_idRow->setObjectName(QStringLiteral("allowIdSearch"));
    rows->addWidget(m_idRow);
    list->addWidget(switches);

    // The page is built inside the tap and after a navigator is found, so a tap gets a fresh page
    // and none is created with nowhere to go. The inner lambda copies the factory because the row
    // keeps the callback after the constructor returns.
    const auto entryCard = [this, body, list](const QString &title, std::function<QWidget *()> page) {
        QVBoxLayout *lay = nullptr;
        auto *card = mobilesettings::card(body, &lay);
        mobilesettings::Entry e{title, [this, page] {
                                    if (AppNavigator *nav = AppNavigator::of(this))
                                        nav->push(page());
                                }};
        e.height = 50;
        SettingCell *row = mobilesettings::entryRow(e, card);
        lay->addWidget(row);
        list->addWidget(card);
        return row;
    };
    m_blackList = entryCard(QStringLiteral("黑名单"), [] { return new BlackListPage(); });
    m_deleteAccount = entryCard(QStringLiteral("注销账号"), [] { return new DeleteAccountPage(); });
    list->addStretch(1);
    // The returned task is dropped and the coroutine runs on by itself; until it writes the reply,
    // the switches show the defaults.
    load();
}

void PrivacySettingPage::refresh()
{
    m_phoneRow->setValue(m_phone);
    m_idRow->setValue(m_id);
}

QCoro::Task<void> PrivacySettingPage::load()
{
    QPointer<PrivacySettingPage> self(this);
    // Noted before the request, so that a reply for one user is not shown to another who signed in
    // meanwhile.
    const qint64 uid = AuthStore::instance().uid();
    Json info;
    try {
        auto task = UserApi::instance().getUserInfo();
        info = co_await std::move(task);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 获取隐私设置失败: ") + QString::fromUtf8(e.what());
        co_return; // both stay on
    }
    // The open check stands first: m_touched is a member and must not be read once the page is
    // destroyed.
    if (!AppNavigator::isOpen(self) || !info.is_object() || AuthStore::instance().uid() != uid || m_touched)
        co_return;
    // An absent field keeps the shown value.
    if (info.contains("allowPhoneSearch") && info["allowPhoneSearch"].is_boolean())
        m_phone = info["allowPhoneSearch"].get<bool>();
    if (info.contains("allowIdSearch") && info["allowIdSearch"].is_boolean())
        m_id = info["allowIdSearch"].get<bool>();
    refresh();
}

void PrivacySettingPage::toggle(Field field, bool value)
{
    m_touched = true;
    (field == Field::Phone ? m_phone : m_id) = value;
    refresh();
    m_queue->append({field, value});
    // A running sendQueued() picks the new change up in its loop. Starting a second one would let
    // two requests overlap and arrive out of order.
    if (!m_sending)
        sendQueued();
}

namespace {

const char *const kPrivacyFailed = "设置失败，请稍后重试";

// The ID comes first here and in updatePrivacySettings, while Field lists the phone first; both
// are bool, so a swap would still compile. An exception from the request is not caught here and
// passes to whoever awaits the task.
QCoro::Task<serversave::Result> privacyUpdate(bool id, bool phone)
{
    auto task = UserApi::instance().updatePrivacySettings(id, phone);
    co_return co_await std::move(task) ? serversave::Result::done() : serversave::Result::failed();
}

} // namespace

QCoro::Task<void> PrivacySettingPage::sendQueued()
{
    QPointer<PrivacySettingPage> self(this);
    // A second owner of the list, so the loop can still read it after the page is destroyed.
    const std::shared_ptr<QList<Change>> queue = m_queue;
    m_sending = true;
    while (!queue->isEmpty()) {
        if (!AppNavigator::isOpen(self)) {
            // Left meanwhile, in a way that is not the back: the taps not sent yet are not kept.
            queue->clear();
            TopToast::showGlobal(QStringLiteral("隐私设置未保存：") + QString::fromUtf8(kPrivacyFailed));
            co_return;
        }
        // Taken out before the wait, so the search for a later tap below sees only newer changes.
        const Change change = queue->takeFirst();
        // The toggled switch's value and what the other one shows now.
        const bool phone = change.field == Field::Phone ? change.value : m_phone;
        // Read when sending, not when tapped. With both on, tap phone off and then ID off during
        // the first request: the first sends phone=false, id=true; the second sends id=false with
        // phone=false, or with phone=true if the first failed and was put back.
        const bool id = change.field == Field::Id ? change.value : m_id;
        auto saving = serversave::run(this, {QStringLiteral("隐私设置"), QString::fromUtf8(kPrivacyFailed)},
                                      privacyUpdate(id, phone));
        const bool ok = (co_await std::move(saving)).has_value();
        // A closed page has no switch to put back; the head of the loop then deals with whatever
        // is still queued.
        if (ok || !AppNavigator::isOpen(self))
            continue;
        // Back to what the server keeps, unless a later tap of the same switch is on its way.
        bool &shown = change.field == Field::Phone ? m_phone : m_id;
        const bool laterTap = std::any_of(queue->cbegin(), queue->cend(),
                                          [&change](const Change &c) { return c.field == change.field; });
        // On, tapped off and refused: the shown value is false, equals change.value and returns to
        // true. If the switch was tapped on again meanwhile, that tap is still queued and the
        // switch is left alone.
        if (!laterTap && shown == change.value) {
            shown = !change.value;
            refresh();
        }
    }
    if (self)
        m_sending = false;
}
