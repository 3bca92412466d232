/*
 * Keeps the conversation list in step with the stores and turns clicks on its rows into actions. A
 * change in the chat, friend or group store runs refresh(), which rebuilds all the rows and hands
 * them to the view; clicks come back as row indices and are resolved against those same rows. The
 * page also lends its scroll function to the shared list controller for as long as it is the
 * controller's owner, and asks for notification permission at the start and on each return to the
 * foreground.
 */
#include "features_desktop/chat/chat_list_page.h"

#include "core/app/app_lifecycle_notifier.h"
#include "core/auth/auth_store.h"
#include "core/store/avatar_names.h"
#include "core/models/im_constants.h"
#include "core/notify/notification_service.h"
#include "core/store/chat_store.h"
#include "core/store/friend_store.h"
#include "core/store/group_store.h"
#include "core/store/store_preload.h"
#include "features_desktop/chat/chat_list_view.h"
#include "features_desktop/chat/pc_chat_list_controller.h"
#include "features_desktop/chat/system_notify_page_pc.h"
#include "features_desktop/root/desktop_layers.h"
#include "features_desktop/root/desktop_second_column_header.h"
#include "platform/notification_permission.h"
#include "utils/logged_task.h"
#include "widgets/app_navigator.h"
#include "widgets/desktop_popup.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

namespace {

constexpr int kScrollMs = 260;

} // namespace

ChatListPage::ChatListPage(OpenConversation onOpenConversation, QWidget *parent)
    : QWidget(parent), m_onOpenConversation(std::move(onOpenConversation))
{
    setObjectName(QStringLiteral("ChatListPage"));
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(new DesktopSecondColumnHeader(this));
    m_list = new ChatListView(this);
    lay->addWidget(m_list, 1);
    connect(m_list, &ChatListView::rowClicked, this, &ChatListPage::openRow);
    connect(m_list, &ChatListView::rowContextRequested, this, &ChatListPage::openMenu);

    PcChatListController &controller = PcChatListController::ensure();
    QPointer<ChatListPage> self(this);
    // The controller is shared and can hold this hook longer than the page lives, so the hook
    // checks a QPointer instead of using a bare this.
    controller.scrollToFirstUnread = [self] {
        if (self)
            self->scrollToFirstUnread();
    };
    // Marks whose hook is installed. A page created later overwrites both fields, and the
    // destructor relies on that.
    controller.owner = this;

    // Friends and groups first, so that the conversations' names and avatars resolve.
    QTimer::singleShot(0, this, [] { StorePreload::run(StorePreload::defaults()); });

    connect(&ChatStore::instance(), &ChatStore::changed, this, &ChatListPage::refresh);
    connect(&FriendStore::instance(), &FriendStore::changed, this, &ChatListPage::refresh);
    connect(&GroupStore::instance(), &GroupStore::changed, this, &ChatListPage::refresh);
    // Takes the real state at the start, so that onLifecycle() compares the first change with it
    // and not with the default of true.
    m_foreground = AppLifecycleNotifier::instance().isForeground();
    connect(&AppLifecycleNotifier::instance(), &AppLifecycleNotifier::changed, this, &ChatListPage::onLifecycle);
    checkPermission();
    // The first fill shows what the stores hold already; later loads arrive through the change
    // signals connected above.
    refresh();
}

ChatListPage::~ChatListPage()
{
    PcChatListController *controller = PcChatListController::instance();
    // Only the current owner clears the hook. If page B was created before page A is destroyed,
    // owner is B, and A must leave B's hook in place.
    if (controller && controller->owner == this) {
        controller->scrollToFirstUnread = nullptr;
        controller->owner = nullptr;
    }
}


void ChatListPage::checkPermission()
{
    // The answer is not used: asking is what makes the system offer the switch.
    notificationpermission::request();
}

void ChatListPage::onLifecycle()
{
    const bool foreground = AppLifecycleNotifier::instance().isForeground();
    // Only the step from background to foreground asks again; a change signal that finds the page
    // already in the foreground does nothing.
    if (foreground && !m_foreground)
        checkPermission();
    m_foreground = foreground;
}

QString ChatListPage::resolveAvatarUrl(const Conversation &c)
{
    if (c.type == ConversationType::Group) {
        const Json *group = GroupStore::instance().getGroup(c.targetId);
        return group ? json::str(*group, "avatar") : QString();
    }
    // Every type other than Group is looked up as a friend, and a missing record gives an empty
    // address.
    const auto record = FriendStore::instance().friendRecord(c.targetId);
    return record ? json::str(*record, "avatar") : QString();
}

void ChatListPage::refresh()
{
    const ChatStore &store = ChatStore::instance();
    QList<ChatListView::Row> rows;
    const QList<Conversation> convs = store.conversations();
    rows.reserve(convs.size());
    // The store's order is kept and no conversation is skipped, so a row's index equals its index
    // in the store. scrollToFirstUnread() depends on this.
    for (const Conversation &c : convs)
        rows.append({c, resolveAvatarUrl(c), store.getUnread(c.convId),
                     c.type == ConversationType::Group ? avatarname::group(c.targetId, c.name)
                                                       : avatarname::person(c.targetId, c.name)});
    m_list->setRows(std::move(rows), store.activeConvId(), AuthStore::instance().uid());
}

void ChatListPage::openRow(int row)
{
    if (row < 0 || row >= m_list->rows().size())
        return;
    // A copy, not a reference: a change in the store runs refresh(), which replaces the view's
    // rows while this function still needs the conversation.
    const Conversation c = m_list->rows()[row].conv;
    if (c.type == ConversationType::System) {
        // Not made current: the chat pane stays as it is.
        NotificationService::instance().markReadAll();
        desktoplayers::open(desktoplayers::Id::SystemNotices, this);
        return;
    }
    // The store knows the current conversation before the callback runs, so code called from there
    // already sees the new one.
    ChatStore::instance().setCurrentConv(c.convId);
    if (m_onOpenConversation)
        m_onOpenConversation(c.convId, c.type == ConversationType::Group, c.targetId);
}

QList<DesktopContextMenuEntry> ChatListPage::menuEntries(const Conversation &c)
{
    // The values of the row when the menu opened; local changes only, no confirmation.
    const qint64 id = c.convId;
    // Label and action share this captured value. A row that was pinned when the menu opened
    // offers "取消置顶" and writes false, even if the flag has changed in the meantime.
    const bool pinned = c.pinned;
    const bool mute = c.mute;
    return {
        DesktopContextMenuItem{LineIcon::AlignTop, pinned ? QStringLiteral("取消置顶") : QStringLiteral("置顶聊天"),
                               [id, pinned] {
                                   // The action captures only the id and the old flag, not the
                                   // page, so it does not depend on the page still being there.
                                   detachedLogged(ChatStore::instance().updateConvFields(id, {{QStringLiteral("pinned"), !pinned}}),
                                                  "置顶失败");
                               }},
        DesktopContextMenuDivider{},
        DesktopContextMenuItem{LineIcon::BellOff, mute ? QStringLiteral("关闭免打扰") : QStringLiteral("消息免打扰"),
                               [id, mute] {
                                   detachedLogged(ChatStore::instance().updateConvFields(id, {{QStringLiteral("mute"), !mute}}),
                                                  "免打扰设置失败");
                               }},
        DesktopContextMenuDivider{},
        DesktopContextMenuItem{LineIcon::Delete, QStringLiteral("删除聊天"),
                               [id, self = QPointer<ChatListPage>(this)] {
                                   detachedLogged(ChatStore::instance().deleteConversation(id), "删除聊天失败");
                                   // The menu item holds the page through a QPointer, so the
                                   // deletion is still requested when the page is gone and only
                                   // the signal is left out.
                                   if (self)
                                       emit self->conversationDeleted(id);
                               },
                               QColor(0xF4, 0x43, 0x36)},
    };
}

void ChatListPage::openMenu(int row, QPoint globalPos)
{
    if (row < 0 || row >= m_list->rows().size())
        return;
    // The menu is placed in the navigator's coordinates, so without a navigator around the page
    // none is shown.
    AppNavigator *nav = AppNavigator::of(this);
    if (!nav)
        return;
    showDesktopContextMenu(this, menuEntries(m_list->rows()[row].conv), nav->mapFromGlobal(globalPos));
}

void ChatListPage::scrollToFirstUnread()
{
    // Brings the view's rows up to date first, because the index found in the store below is used
    // as a row index in the view.
    refresh();
    const ChatStore &store = ChatStore::instance();
    const QList<Conversation> convs = store.conversations();
    for (int i = 0; i < convs.size(); ++i) {
        // With unread counts 0, 0, 3, 1 the list scrolls to row 2. When nothing is unread the loop
        // runs out and the list stays where it is.
        if (store.getUnread(convs[i].convId) > 0) {
            m_list->animateToIndex(i, 0, kScrollMs, {});
            return;
        }
    }
}
