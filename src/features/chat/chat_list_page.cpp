/*
 * Shows the conversation list with its top bar, search entry, permission banner and plus menu.
 * Changes in the chat, friend and group stores run refresh(), which rebuilds the rows from the
 * stores and hands them to m_rows; the row widget answers with a row index, which openRow() and
 * runAction() turn back into a conversation. refresh() also keeps m_last, the list that
 * scrollToFirstUnread() steps through, in the same order as the rows. The connection title and the
 * banner have their own update paths, driven by the store's flags and by the app returning to the
 * foreground.
 */
#include "features/chat/chat_list_page.h"

#include "core/app/app_lifecycle_notifier.h"
#include "core/auth/auth_store.h"
#include "core/models/im_constants.h"
#include "core/notify/notification_service.h"
#include "core/store/avatar_names.h"
#include "core/store/chat_store.h"
#include "core/store/friend_store.h"
#include "core/store/group_store.h"
#include "core/ws/ws_client.h"
#include "features/chat/chat_list_plus_menu.h"
#include "features/chat/chat_list_preview.h"
#include "features/chat/chat_list_rows.h"
#include "features/chat/chat_room_page.h"
#include "features/chat/system_notify_page.h"
#include "features/contacts/add_friend_page.h"
#include "features/discover/scan_qr_code_page.h"
#include "features/global/global_search_page.h"
#include "features/group/create_group_page.h"
#include "platform/haptics.h"
#include "platform/notification_permission.h"
#include "utils/logged_task.h"
#include "utils/shown_text.h"
#include "widgets/app_navigator.h"
#include "widgets/mobile_page.h"
#include "widgets/pc/line_icons.h"
#include "widgets/placeholder_page.h"
#include "widgets/search_entry.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

namespace mobile {

namespace {

constexpr int kBarHeight = 56;
// The same red is written again as #E53935 in the banner button's style sheet; change both
// together.
const QColor kBannerRed(0xE5, 0x39, 0x35);

// The size is in pixels, not points. Plain text is forced because QLabel's default mode guesses,
// and would render text that looks like markup as rich text.
QLabel *plainLabel(const QString &text, int px, const QColor &color, QWidget *parent, bool bold = false)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setBold(bold);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

// Starts hidden; checkNotificationPermission() alone decides when it shows. The parent owns it,
// and the text takes the spare width and wraps, so that the button keeps its size on a narrow
// screen.
QWidget *buildBanner(QWidget *parent)
{
    auto *banner = new QWidget(parent);
    banner->setObjectName(QStringLiteral("notificationBanner"));
    mobilepage::fill(banner, QColor(0xFD, 0xEC, 0xEA));
    auto *row = new QHBoxLayout(banner);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    auto *icon = new QLabel(banner);
    icon->setPixmap(lineIcon(LineIcon::Info, 18, kBannerRed));
    row->addWidget(icon);
    QLabel *text = plainLabel(QStringLiteral("未开启通知权限，无法及时收到消息提醒"), 13, kBannerRed, banner);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    auto *open = new QPushButton(QStringLiteral("开启"), banner);
    open->setObjectName(QStringLiteral("bannerOpen"));
    open->setCursor(Qt::PointingHandCursor);
    open->setStyleSheet(QStringLiteral("QPushButton{color:white;background:#E53935;border:none;border-radius:4px;"
                                       "padding:4px 10px;font-size:12px;}"));
    QObject::connect(open, &QPushButton::clicked, banner, [] { notificationpermission::openAppSettings(); });
    row->addWidget(open);
    banner->hide();
    return banner;
}

} // namespace

// Builds every widget before the first refreshTitle() and refresh(), as these write to the
// spinner, labels and rows without null checks.
ChatListPage::ChatListPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MobileChatListPage"));
    QVBoxLayout *col = mobilepage::column(this, Qt::white, nullptr);

    // Top bar: the connection title at the left, the plus button at the right.
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("chatListBar"));
    bar->setFixedHeight(kBarHeight);
    mobilepage::fill(bar, Qt::white);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 0, 4, 0);
    barRow->setSpacing(6);
    m_spinner = new Spinner(14, Theme::color(Theme::kTextHint), bar);
    barRow->addWidget(m_spinner);
    m_title = plainLabel(QStringLiteral("消息"), 20, Theme::color(Theme::kTextPrimary), bar, true);
    m_title->setObjectName(QStringLiteral("chatListTitle"));
    barRow->addWidget(m_title);
    m_reconnect = plainLabel(QStringLiteral("点我重连"), 13, Theme::color(Theme::kTextHint), bar);
    m_reconnect->setObjectName(QStringLiteral("chatListReconnect"));
    m_reconnect->setCursor(Qt::PointingHandCursor);
    // QLabel has no click signal, so eventFilter() turns a press and release on this label into a
    // tap.
    m_reconnect->installEventFilter(this);
    barRow->addWidget(m_reconnect);
    barRow->addStretch(1);
    m_plus = new QToolButton(bar);
    m_plus->setObjectName(QStringLiteral("chatListPlus"));
    m_plus->setAccessibleName(QStringLiteral("更多"));
    m_plus->setAutoRaise(true);
    m_plus->setCursor(Qt::PointingHandCursor);
    m_plus->setFocusPolicy(Qt::NoFocus);
    m_plus->setIcon(lineIcon(LineIcon::Plus, 24, Theme::color(Theme::kTextPrimary)));
    m_plus->setIconSize(QSize(24, 24));
    m_plus->setFixedSize(48, 48);
    m_plus->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;}"));
    connect(m_plus, &QToolButton::clicked, this, &ChatListPage::toggleMenu);
    barRow->addWidget(m_plus);
    col->addWidget(bar);

    auto *searchBox = new QWidget(this);
    auto *searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(12, 4, 12, 8);
    auto *search = new SearchEntry(QStringLiteral("搜索"), QColor(0xF2, 0xF2, 0xF2), 40, searchBox);
    search->setOnTap([this] { push(new GlobalSearchPage()); });
    m_search = search;
    searchRow->addWidget(search);
    col->addWidget(searchBox);

    m_banner = buildBanner(this);
    col->addWidget(m_banner);

    m_rows = new ChatListRows(this);
    col->addWidget(m_rows, 1);
    connect(m_rows, &ChatListRows::rowOpened, this, &ChatListPage::openRow);
    connect(m_rows, &ChatListRows::actionChosen, this, &ChatListPage::runAction);

    connect(&ChatStore::instance(), &ChatStore::changed, this, &ChatListPage::refresh);
    connect(&ChatStore::instance(), &ChatStore::changed, this, &ChatListPage::refreshTitle);
    connect(&FriendStore::instance(), &FriendStore::changed, this, &ChatListPage::refresh);
    connect(&GroupStore::instance(), &GroupStore::changed, this, &ChatListPage::refresh);
    // Read before the first lifecycle signal can arrive, so that onLifecycle() compares with the
    // real state and not with a default.
    m_foreground = AppLifecycleNotifier::instance().isForeground();
    connect(&AppLifecycleNotifier::instance(), &AppLifecycleNotifier::changed, this, &ChatListPage::onLifecycle);

    // The callback holds a guarded pointer, so a call that comes after the page is gone does
    // nothing.
    QPointer<ChatListPage> self(this);
    m_controller.scrollToFirstUnread = [self] {
        if (self)
            self->scrollToFirstUnread();
    };
    // Registers the address of a member, which is why the destructor must uninstall it before the
    // member goes.
    ChatListPageController::install(&m_controller);
    checkNotificationPermission();
    refreshTitle();
    refresh();
}

// The menu is an overlay of the navigator, not a child of this page, so it has to be closed here
// or it would stay on screen after the page.
ChatListPage::~ChatListPage()
{
    ChatListPageController::uninstall(&m_controller);
    if (m_menu)
        m_menu->finish();
}

// Runs on each ChatStore change, so it returns early when neither flag moved. Connecting wins over
// connected: (true, any) shows the spinner and 正在连接…, (false, true) shows 消息 alone, and (false,
// false) shows 未连接 with the reconnect label.
void ChatListPage::refreshTitle()
{
    const ChatStore &store = ChatStore::instance();
    const std::pair<bool, bool> flags{store.isConnecting(), store.isConnected()};
    if (m_connection == flags)
        return;
    m_connection = flags;
    m_spinner->setVisible(flags.first);
    m_reconnect->setVisible(!flags.first && !flags.second);
    m_title->setText(flags.first ? QStringLiteral("正在连接…")
                                 : (flags.second ? QStringLiteral("消息") : QStringLiteral("未连接")));
}

// Rebuilds the whole list on each call, with no diff against the old rows. System conversations
// get only their record and unread count here; title, avatar and preview stay empty.
void ChatListPage::refresh()
{
    const ChatStore &store = ChatStore::instance();
    const FriendStore &friends = FriendStore::instance();
    const GroupStore &groups = GroupStore::instance();
    const qint64 me = AuthStore::instance().uid();
    const QList<Conversation> convs = store.conversations();
    QList<ChatListRows::Row> rows;
    rows.reserve(convs.size());
    // Each unread id is hashed with the result so far as input, so the order counts as well as the
    // set: unread conversations 7 then 9 give a different signature from 9 then 7, and a
    // reordering also restarts the cycle. Read conversations don't enter it.
    std::size_t signature = 0;
    bool anyUnread = false;
    for (const Conversation &c : convs) {
        ChatListRows::Row row;
        row.conv = c;
        row.unread = store.unreadCounts().value(c.convId, 0);
        if (row.unread > 0) {
            signature = qHashMulti(signature, c.convId);
            anyUnread = true;
        }
        if (c.type == ConversationType::Group) {
            // The name and the sender as the room shows them: the group store's record (kept
            // in step with the server on every sync) before the conversation row's copy, and
            // the member cache, filled from the stored members when it lacks the sender.
            const Json *group = groups.getGroup(c.targetId);
            row.title = avatarname::group(c.targetId, c.name);
            row.avatar = group ? json::str(*group, "avatar") : QString();
            // A sender is looked up only for a message by somebody else: system messages, a
            // missing sender id and the user's own messages pass an empty name to the preview.
            const bool named = c.lastMsgType != QLatin1String("system") && c.lastFromUid && *c.lastFromUid != me;
            if (named && !groups.findMember(c.targetId, *c.lastFromUid))
                askMembers(c.targetId);
            // Looked up after the ask, which may find the members at once; as far as a preview
            // line shows it: the name may be megabytes.
            const Json *sender = named ? groups.findMember(c.targetId, *c.lastFromUid) : nullptr;
            row.preview = chatpreview::buildGroupPreview(c.lastMsgType, c.lastMsg,
                                                         sender ? showntext::boundedField(*sender, "nickname") : QString());
        } else if (c.type != ConversationType::System) {
            const auto record = friends.friendRecord(c.targetId);
            row.title = avatarname::person(c.targetId, c.name);
            row.avatar = record ? json::str(*record, "avatar") : QString();
            row.preview = chatpreview::buildPreview(c.lastMsgType, c.lastMsg);
        }
        rows.append(std::move(row));
    }
    // A new set of unread conversations starts the cycle again at the first.
    const std::optional<size_t> now = anyUnread ? std::optional<size_t>(signature) : std::optional<size_t>(0);
    if (now != m_signature) {
        m_signature = now;
        m_cycle = -1;
    }
    // Kept from the same snapshot as the rows, so that an index into m_last is also a row index in
    // scrollToFirstUnread().
    m_last = convs;
    m_rows->setRows(std::move(rows), me);
}

void ChatListPage::askMembers(qint64 groupId)
{
    // Once per group and signed-in user: a sender who is not a member stays unnamed.
    const auto key = std::make_pair(AuthStore::instance().uid(), groupId);
    if (m_membersAsked.contains(key))
        return;
    // Marked before the load starts: a load that changes the group store can bring refresh() back
    // here, and the key must already be there to stop a second ask. It is not removed afterwards,
    // whatever the load gives.
    m_membersAsked.insert(key);
    detachedLogged(loadMembers(groupId), "members of a listed group");
}

// Touches no member of the page after the wait, so it doesn't depend on the page still being
// there. The result isn't used here; a later refresh() finds the names through findMember().
QCoro::Task<void> ChatListPage::loadMembers(qint64 groupId)
{
    auto load = GroupStore::instance().loadMembers(groupId);
    co_await std::move(load);
}

// Each call moves to the next unread conversation and wraps after the last; with none unread it
// scrolls to the top and leaves the cycle as it is. Rows come from m_last, but the unread counts
// are read live from the store.
void ChatListPage::scrollToFirstUnread()
{
    const ChatStore &store = ChatStore::instance();
    QList<int> unread;
    for (int i = 0; i < m_last.size(); ++i)
        if (store.unreadCounts().value(m_last[i].convId, 0) > 0)
            unread.append(i);
    if (unread.isEmpty()) {
        m_rows->animateToIndex(0, 0, kToTopMs, {});
        return;
    }
    // m_cycle is a position in `unread`, not a row, and -1 means before the first. With unread
    // rows 2, 5 and 7, calls from -1 give positions 0, 1, 2 and then 3 % 3 = 0, so rows 2, 5, 7
    // and 2 again. Adding the size before the second modulo keeps the result from being negative.
    m_cycle = int(((m_cycle + 1) % unread.size() + unread.size()) % unread.size());
    // Rows are laid out from their fixed heights, so the row is always in range.
    m_rows->animateToIndex(unread[m_cycle], 0, kToUnreadMs, [](bool ok) {
        if (ok)
            haptics::lightImpact();
    });
}

// Takes over the page in either case: the navigator receives it, or it is deleted when this widget
// is in no navigator. Callers must not use the pointer afterwards.
void ChatListPage::push(QWidget *page)
{
    if (AppNavigator *nav = AppNavigator::of(this))
        nav->push(page);
    else
        delete page;
}

void ChatListPage::openRow(int row)
{
    if (row < 0 || row >= m_rows->rows().size())
        return;
    // A copy, not a reference: marking as read or opening a page may lead to a refresh() that
    // replaces the row list.
    const Conversation c = m_rows->rows()[row].conv;
    if (c.type == ConversationType::System) {
        NotificationService::instance().markReadAll();
        push(new SystemNotifyPage(c.convId));
        return;
    }
    ChatRoomPage::openChat(this, c.targetId, c.type == ConversationType::Group);
}

// The page changes no row itself; the new state shows when ChatStore::changed runs refresh(). Pin
// and mute send the opposite of what the row held when chosen, so a pinned row sends false.
void ChatListPage::runAction(int row, int action)
{
    if (row < 0 || row >= m_rows->rows().size())
        return;
    const Conversation c = m_rows->rows()[row].conv;
    ChatStore &store = ChatStore::instance();
    switch (action) {
    case ChatListRows::Pin:
        detachedLogged(store.updateConvFields(c.convId, {{QStringLiteral("pinned"), !c.pinned}}), "置顶失败");
        break;
    case ChatListRows::Mute:
        detachedLogged(store.updateConvFields(c.convId, {{QStringLiteral("mute"), !c.mute}}), "免打扰设置失败");
        break;
    case ChatListRows::Delete:
        // At once, without a question.
        detachedLogged(store.deleteConversation(c.convId), "删除聊天失败");
        break;
    default:
        break;
    }
}

void ChatListPage::toggleMenu()
{
    // The pointer may still be set for a menu that has already finished; such a menu counts as
    // closed, and the tap opens a new one.
    if (m_menu && !m_menu->isFinished()) {
        hideMenu();
        return;
    }
    AppNavigator *nav = AppNavigator::of(this);
    if (!nav)
        return;
    QPointer<ChatListPage> self(this);
    // Wraps a page factory into a menu action. The page is created only when its entry is chosen,
    // and only if this page still exists, so opening the menu and dismissing it builds none.
    auto open = [self](auto make) {
        return [self, make] {
            if (self)
                self->push(make());
        };
    };
    const QColor ink = Theme::color(Theme::kTextPrimary);
    QList<ChatListPlusMenu::Entry> entries{
        {QStringLiteral("新建群聊"), lineIcon(LineIcon::GroupAdd, 20, ink), open([] { return new CreateGroupPage(); })},
        {QStringLiteral("添加好友"), lineIcon(LineIcon::PersonAdd, 20, ink), open([] { return new AddFriendPage(); })},
        {QStringLiteral("扫一扫"), lineIcon(LineIcon::QrCode, 20, ink), open([] { return new ScanQRCodePage(); })},
    };
    // Measured in the navigator's coordinates, because the menu is laid over the navigator and not
    // over this page.
    const int buttonTop = m_plus->mapTo(nav, QPoint(0, 0)).y();
    auto *menu = new ChatListPlusMenu(std::move(entries), buttonTop);
    m_menu = menu;
    nav->addOverlay(menu);
}

void ChatListPage::hideMenu()
{
    if (m_menu)
        m_menu->finish();
    // Forgotten at once, without waiting for the menu object to be deleted, so that the next tap
    // on the plus button opens a new menu.
    m_menu.clear();
}

bool ChatListPage::eventFilter(QObject *watched, QEvent *event)
{
    // The label takes the press, so that the release comes back to it.
    if (watched == m_reconnect && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        // A release outside the label, after the finger slid off, cancels the tap: it is still
        // consumed below, but doesn't reconnect.
        if (event->type() == QEvent::MouseButtonRelease
            && m_reconnect->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint()))
            reconnect();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ChatListPage::reconnect()
{
    // The title follows the store's connection flags from here on.
    WSClient::instance().reconnect();
    haptics::lightImpact();
}

// The banner follows the permission as it stands right after the request. A later change, such as
// one made in the settings that the banner opens, shows at the next return to the foreground.
void ChatListPage::checkNotificationPermission()
{
    notificationpermission::request();
    m_banner->setVisible(!notificationpermission::granted());
}

// Acts only on the step from background to foreground; a signal that leaves the app in the
// foreground doesn't ask for the permission again.
void ChatListPage::onLifecycle()
{
    const bool foreground = AppLifecycleNotifier::instance().isForeground();
    if (foreground && !m_foreground)
        checkNotificationPermission();
    // Stored on each signal, including the move to the background, or the next return would not be
    // seen as a change.
    m_foreground = foreground;
}

} // namespace mobile
