#include "features/chat/chat_list_page.h"

#include "core/auth/auth_store.h"
#include "core/models/im_constants.h"
#include "core/notify/notification_service.h"
#include "core/store/chat_store.h"
#include "core/store/friend_store.h"
#include "core/store/group_store.h"
#include "features/chat/chat_room_page.h"
#include "features/chat/system_notify_page.h"
#include "features_desktop/chat/chat_list_view.h"
#include "widgets/app_navigator.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_page.h"
#include "widgets/placeholder_page.h"
#include "widgets/theme.h"

#include <QVBoxLayout>

namespace mobile {

ChatListPage::ChatListPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MobileChatListPage"));
    MobileAppBar::Style style;
    style.leading = MobileAppBar::Leading::None;
    QVBoxLayout *col = mobilepage::column(this, Theme::color(Theme::kPageBackground),
                                          new MobileAppBar(QStringLiteral("消息"), style));
    m_list = new ChatListView(this);
    col->addWidget(m_list, 1);
    connect(m_list, &ChatListView::rowClicked, this, &ChatListPage::openRow);
    connect(&ChatStore::instance(), &ChatStore::changed, this, &ChatListPage::refresh);
    connect(&FriendStore::instance(), &FriendStore::changed, this, &ChatListPage::refresh);
    connect(&GroupStore::instance(), &GroupStore::changed, this, &ChatListPage::refresh);
    m_controller.scrollToFirstUnread = [] {};
    ChatListPageController::install(&m_controller);
    refresh();
}

ChatListPage::~ChatListPage() { ChatListPageController::uninstall(&m_controller); }

void ChatListPage::refresh()
{
    const ChatStore &store = ChatStore::instance();
    QList<ChatListView::Row> rows;
    const QList<Conversation> convs = store.conversations();
    rows.reserve(convs.size());
    for (const Conversation &c : convs) {
        const auto record = c.type == ConversationType::Group ? GroupStore::instance().getGroup(c.targetId)
                                                              : FriendStore::instance().friendRecord(c.targetId);
        rows.append({c, record ? json::str(*record, "avatar") : QString(), store.getUnread(c.convId)});
    }
    // No row is "current" on a phone: the open room covers the list.
    m_list->setRows(std::move(rows), 0, AuthStore::instance().uid());
}

void ChatListPage::openRow(int row)
{
    if (row < 0 || row >= m_list->rows().size())
        return;
    AppNavigator *nav = AppNavigator::of(this);
    if (!nav)
        return;
    const Conversation c = m_list->rows()[row].conv;
    if (c.type == ConversationType::System) {
        NotificationService::instance().markReadAll();
        nav->push(new SystemNotifyPage(c.convId));
        return;
    }
    nav->push(new ChatRoomPage(c.targetId, c.type == ConversationType::Group));
}

} // namespace mobile
