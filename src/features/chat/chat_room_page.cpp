#include "features/chat/chat_room_page.h"

#include "core/audio/audio_manager.h"
#include "core/auth/auth_store.h"
#include "core/db/conversation_dao.h"
#include "core/db/db_helper.h"
#include "core/db/message_dao.h"
#include "core/models/im_constants.h"
#include "core/notify/notification_service.h"
#include "core/store/chat_scroller.h"
#include "core/store/chat_selection_controller.h"
#include "core/store/offered_message.h"
#include "core/store/friend_store.h"
#include "core/store/group_store.h"
#include "core/store/reply_jump_system.h"
#include "core/ws/ws_client.h"
#include "features/chat/chat_icons.h"
#include "features/chat/chat_input_bar.h"
#include "features/chat/chat_info_page.h"
#include "features/chat/chat_room_bars.h"
#include "features/chat/group_info_page.h"
#include "features/chat/menu/message_menu.h"
#include "features/chat/menu/mobile_forward_sheet.h"
#include "core/forward/forward_service.h"
#include "widgets/top_toast.h"
#include "features/chat/message_list.h"
#include "platform/keyboard_insets.h"
#include "platform/screen_protection.h"
#include "utils/shown_text.h"
#include "utils/logged_task.h"
#include "widgets/confirm_dialog.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_button.h"
#include "widgets/mobile_page.h"
#include "widgets/theme.h"

#include <QCoroTimer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

namespace mobile {

namespace {

// The rooms open now, oldest first: the top one is the store's active conversation.
QList<QPointer<ChatRoomPage>> &openRooms()
{
    static QList<QPointer<ChatRoomPage>> rooms;
    return rooms;
}

QToolButton *barIconButton(const QPixmap &icon, const QString &name, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    b->setIcon(icon);
    b->setIconSize(QSize(24, 24));
    b->setFixedSize(48, MobileAppBar::kHeight);
    b->setAccessibleName(name);
    b->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;}"));
    return b;
}

ChatSelectionController &selection()
{
    return ChatSelectionControllerMobile::instance();
}

} // namespace

qint64 ChatRoomPage::activeRoomConv()
{
    QList<QPointer<ChatRoomPage>> &rooms = openRooms();
    rooms.removeAll(nullptr);
    return rooms.isEmpty() ? 0 : rooms.last()->convId();
}

void ChatRoomPage::openChat(const QWidget *context, qint64 targetId, bool isGroup)
{
    AppNavigator *nav = AppNavigator::of(context);
    if (!nav)
        return;
    const qint64 convId = isGroup ? targetId : PrivateConvId(AuthStore::instance().uid(), targetId);
    const QList<QWidget *> pages = nav->pages();
    const auto open = std::find_if(pages.cbegin(), pages.cend(), [&](QWidget *page) {
        auto *room = qobject_cast<ChatRoomPage *>(page);
        return room && room->isGroup() == isGroup && room->convId() == convId;
    });
    if (open == pages.cend()) {
        nav->push(new ChatRoomPage(targetId, isGroup));
        return;
    }
    // The pages between leave first, unseen (a room among them would count its rows seen); the
    // top last, handing the keys to the room's input.
    for (auto above = open + 1; above != pages.cend(); ++above)
        if (*above != pages.last())
            nav->popPage(*above);
    if (pages.last() != *open)
        nav->pop();
}

ChatRoomPage::ChatRoomPage(qint64 targetId, bool isGroup, QWidget *parent)
    : QWidget(parent), m_targetId(targetId), m_isGroup(isGroup)
{
    setObjectName(QStringLiteral("ChatRoomPage"));
    m_convId = isGroup ? targetId : PrivateConvId(AuthStore::instance().uid(), targetId);
    m_scroller = new ChatScroller(this);

    MobileAppBar::Style style;
    style.leading = MobileAppBar::Leading::Back;
    m_bar = new MobileAppBar(QString(), style);
    m_bar->setOnLeading([this] { onBack(); });
    m_title = new RoomTitle(m_bar);
    m_more = barIconButton(chatIcon(ChatIcon::MoreHoriz, 24, QColor::fromRgba(Theme::kAppBarForeground)),
                           QStringLiteral("更多"), m_bar);
    m_bar->addAction(m_more);

    MobileAppBar::Style selStyle;
    selStyle.leading = MobileAppBar::Leading::None;
    selStyle.titlePx = 17;
    m_selBar = new MobileAppBar(QString(), selStyle);
    m_selBar->setObjectName(QStringLiteral("SelectionAppBar"));
    m_selCancel = mobileTextButton(QStringLiteral("取消"), QColor::fromRgba(Theme::kAppBarForeground), 16, m_selBar);
    m_selCancel->setObjectName(QStringLiteral("selectionCancel"));
    m_selectAll = barIconButton(chatIcon(ChatIcon::SelectAll, 24, QColor::fromRgba(Theme::kAppBarForeground)),
                                QStringLiteral("全选"), m_selBar);
    m_selBar->addAction(m_selectAll);

    QVBoxLayout *col = mobilepage::column(this, Theme::color(Theme::kPageBackground), nullptr);
    col->addWidget(m_bar);
    col->addWidget(m_selBar);
    m_list = new MessageList(m_convId, m_scroller, this);
    col->addWidget(m_list, 1);
    m_quitBar = new QuitBar(this);
    m_selectionBar = new SelectionBar(this);
    m_input = new ChatInputBar(m_convId, m_targetId, m_isGroup, this);
    col->addWidget(m_quitBar);
    col->addWidget(m_selectionBar);
    col->addWidget(m_input);
    m_jump = new JumpToBottomButton(this);
    m_jump->hide();

    m_list->onReply = [this](const MessageModel &m) { setReplyTo(m); };
    m_list->onBubbleMenu = [this](const MessageModel &m, const QRect &bubble) { showMessageMenu(m, bubble); };
    // A mention means something only in a group.
    m_list->onMention = [this](qint64 uid, const QString &name) { m_input->insertAtSingle(uid, name); };
    m_input->onPanelToggled = [this] { afterPanelToggle(); };
    // A tap on the list puts the keyboard and any open panel away. The list itself never
    // holds the keys: it shows no caret, so letters typed there would vanish.
    m_list->setFocusPolicy(Qt::NoFocus);
    connect(m_list, &MessageList::pressed, this, [this] {
        AppNavigator::dropKeys(this);
        m_input->closePanels();
    });
    // The jump button floats above whatever bar or panel is open under the list.
    m_list->installEventFilter(this);
    connect(m_more, &QToolButton::clicked, this, [this] { openInfoPage(); });
    connect(m_selCancel, &QPushButton::clicked, this, [] { selection().exit(); });
    connect(m_selectAll, &QToolButton::clicked, this, [this] {
        QStringList ids;
        for (const MessageModel &m : ChatStore::instance().getMessagesSync(m_convId))
            ids.append(m.msgId);
        selection().toggleSelectAll(ids);
    });
    connect(m_selectionBar->forwardButton(), &QPushButton::clicked, this, [this] { forwardSelected(); });
    connect(m_selectionBar->deleteButton(), &QPushButton::clicked, this, [this] { confirmDelete(); });
    connect(m_selectionBar->cancelButton(), &QPushButton::clicked, this, [] { selection().exit(); });
    connect(m_jump, &JumpToBottomButton::clicked, this, [this] {
        m_scroller->jumpToBottom();
        setNewMsgCount(0);
    });

    m_markReadTimer.setSingleShot(true);
    m_markReadTimer.setInterval(MarkReadDelayMs);
    connect(&m_markReadTimer, &QTimer::timeout, this, &ChatRoomPage::markConversationRead);
    // Received messages count as read once they were on screen: the first screen at its
    // newest message, and rows that come into view near the bottom later (an end that
    // settled, a list shown again).
    connect(m_list, &MessageList::firstScreenShown, this, [this] {
        if (m_firstScreenLoaded)
            markConversationRead();
    });
    connect(m_list, &VirtualListView::visibleRowsChanged, this, &ChatRoomPage::queueSeenCheck);

    open();
}

ChatRoomPage::~ChatRoomPage()
{
    close();
}

void ChatRoomPage::open()
{
    m_lastNearBottom = m_scroller->isNearBottom();
    connect(m_scroller, &ChatScroller::nearBottomChanged, this, &ChatRoomPage::onNearBottomChanged);
    screenprotection::setScreenshotBlocking(true);
    NotificationService::instance().markReadAll();
    m_lastKeyboardInset = KeyboardInsets::instance().bottom();
    connect(&KeyboardInsets::instance(), &KeyboardInsets::changed, this, &ChatRoomPage::onKeyboardInset);
    openRooms().append(this);
    ChatStore::instance().setCurrentConv(m_convId);
    if (m_isGroup)
        detachedLogged(GroupStore::instance().ensureGroupCached(m_targetId), "group of the room");
    QTimer::singleShot(0, this, [this] { loadFirstScreen(); });
    connect(&ChatStore::instance(), &ChatStore::chatEvent, this, &ChatRoomPage::onChatEvent);
    connect(&selection(), &ChatSelectionController::changed, this, &ChatRoomPage::onSelectionChanged);
    connect(&ChatStore::instance(), &ChatStore::changed, this, &ChatRoomPage::refreshTitle);
    // The selection is the top room's: what of it was recalled, deleted or burnt leaves it.
    connect(&ChatStore::instance(), &ChatStore::changed, this, [this] {
        if (!openRooms().isEmpty() && openRooms().last() == this)
            selection().dropGone(m_convId);
    });
    connect(&FriendStore::instance(), &FriendStore::changed, this, &ChatRoomPage::refreshTitle);
    connect(&GroupStore::instance(), &GroupStore::changed, this, [this] {
        refreshTitle();
        refreshBars();
    });
    m_open = true;
    refreshTitle();
    refreshBars();
}

// Leaving the stack: everything the room started stops, and the store's active
// conversation goes back to the room below, if any. The selection ends with the room: its
// ids belong to this conversation, and a room closed from outside (group dissolved, user
// removed, sign-out) would otherwise hand them to the next room it opens.
void ChatRoomPage::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_open = false;
    m_markReadTimer.stop();
    MessageMenu::removeFor(this);
    screenprotection::setScreenshotBlocking(false);
    screenprotection::setDataLeakageProtection(false);
    disconnect(&ChatStore::instance(), nullptr, this, nullptr);
    disconnect(&FriendStore::instance(), nullptr, this, nullptr);
    disconnect(&GroupStore::instance(), nullptr, this, nullptr);
    disconnect(&KeyboardInsets::instance(), nullptr, this, nullptr);
    disconnect(&selection(), nullptr, this, nullptr);
    openRooms().removeAll(this);
    const qint64 below = activeRoomConv();
    ChatStore::instance().setCurrentConv(below ? std::optional<qint64>(below) : std::nullopt);
    if (selection().isSelecting() || selection().selectedCount() > 0)
        selection().exit();
}

void ChatRoomPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Back on screen (a page above it closed): what arrived meanwhile may be in view now.
    queueSeenCheck();
    if (m_nav)
        return;
    // The room learns that it left the stack from its navigator.
    m_nav = AppNavigator::of(this);
    if (m_nav)
        connect(m_nav, &AppNavigator::pagesChanged, this, [this] {
            if (!m_closed && !AppNavigator::isOpen(this))
                close();
        });
}

QCoro::Task<void> ChatRoomPage::loadFirstScreen()
{
    QPointer<ChatRoomPage> self(this);
    const qint64 convId = m_convId;
    QList<MessageModel> tail;
    try {
        if (const std::optional<Conversation> row = ConversationDAO().findById(convId))
            m_input->setBurnSeconds(row->burnSeconds);
        // Read on a worker: a page of long texts took longer than a frame.
        auto read = MessageDAO::loadPageInWorker(convId, std::nullopt, MessageDAO::TailRows);
        tail = co_await std::move(read);
    } catch (const std::exception &e) {
        qWarning() << "❌ first messages of" << convId << e.what();
    }
    if (!self || m_closed || !AppNavigator::isOpen(self))
        co_return;
    auto set = ChatStore::instance().setMessages(convId, tail);
    co_await std::move(set);
    if (!self || m_closed || !AppNavigator::isOpen(self))
        co_return;
    m_list->syncFromStore();
    detachedLogged(ChatStore::instance().clearUnread(convId), "unread count of the room");
    m_firstScreenLoaded = true;
    if (m_list->isFirstScreenShown())
        markConversationRead();
    emit firstScreenLoaded();
    // The voice player, once per process, after the first screen is up, when that screen
    // holds a voice clip to play: the media library (tens of MB) loads on a worker, and a
    // clip played later waits for the same loading on its first play.
    const QList<MessageModel> &shown = m_list->messages();
    const bool voice = std::any_of(shown.cbegin(), shown.cend(),
                                   [](const MessageModel &m) { return m.msgType == MessageType::Voice; });
    if (voice)
        AudioManager::instance().prepare();
}

void ChatRoomPage::onChatEvent(const ChatEvent &event)
{
    // An event without a conversation counts as this room's.
    if ((event.convId != 0 && event.convId != m_convId) || event.type != QLatin1String("append"))
        return;
    const bool near = m_scroller->isNearBottom();
    QPointer<ChatRoomPage> self(this);
    QTimer::singleShot(0, this, [self, near] {
        if (!self || self->m_closed)
            return;
        if (near) {
            self->setNewMsgCount(0);
            self->scheduleMarkRead();
        } else {
            self->setNewMsgCount(self->m_newMsgCount + 1);
        }
    });
}

void ChatRoomPage::onNearBottomChanged(bool near)
{
    if (near && !m_lastNearBottom) {
        setNewMsgCount(0);
        scheduleMarkRead();
    }
    m_lastNearBottom = near;
    m_jump->setVisible(isJumpButtonShown());
    m_jump->raise();
}

void ChatRoomPage::onKeyboardInset(int bottom)
{
    // Only a keyboard that opens or grows brings the newest messages into view.
    if (bottom > m_lastKeyboardInset) {
        QPointer<ChatRoomPage> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self || self->m_closed)
                return;
            self->m_scroller->jumpToBottom();
            self->setNewMsgCount(0);
            self->scheduleMarkRead();
        });
    }
    m_lastKeyboardInset = bottom;
}

void ChatRoomPage::scheduleMarkRead()
{
    if (m_isGroup)
        return;
    m_markReadTimer.start();
}

bool ChatRoomPage::unreadSeen(int seenRow) const
{
    const qint64 me = AuthStore::instance().uid();
    const QList<MessageModel> &rows = m_list->messages();
    for (int i = std::min(seenRow, int(rows.size()) - 1); i >= 0; --i) {
        const MessageModel &m = rows.at(i);
        if (m.fromUid == me)
            continue;
        // Older ones were listed with this one.
        if (m.status == MessageStatus::Read || m_readSent.contains(m.msgId))
            return false;
        return true;
    }
    return false;
}

void ChatRoomPage::queueSeenCheck()
{
    if (m_isGroup || m_seenCheckQueued)
        return;
    m_seenCheckQueued = true;
    QPointer<ChatRoomPage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->m_seenCheckQueued = false;
        if (self->m_closed || !self->m_firstScreenLoaded || !self->m_list->isFirstScreenShown()
            || !self->m_scroller->isNearBottom() || self->m_markReadTimer.isActive())
            return;
        if (self->unreadSeen(self->m_list->lastRowMostlyShown()))
            self->scheduleMarkRead();
    });
}

// Received messages not yet marked read go out in one READ frame: those up to the last row
// the user has on screen, never one below it (the peer is told it was read). Each id once
// per room (the store changes only one's own messages in memory, so the same received ids
// would otherwise be listed again at every trigger).
void ChatRoomPage::markConversationRead()
{
    if (m_isGroup || m_markingRead || m_closed)
        return;
    // The view is still going after arrivals: one frame once it got there.
    if (m_scroller->isFollowing()) {
        scheduleMarkRead();
        return;
    }
    m_markingRead = true;
    const qint64 me = AuthStore::instance().uid();
    const QList<MessageModel> &rows = m_list->messages();
    const int seen = std::min(m_list->lastRowMostlyShown(), int(rows.size()) - 1);
    QStringList ids;
    for (int i = 0; i <= seen; ++i) {
        const MessageModel &m = rows.at(i);
        if (m.fromUid != me && m.status != MessageStatus::Read && !m_readSent.contains(m.msgId))
            ids.append(m.msgId);
    }
    if (!ids.isEmpty()) {
        Json list = Json::array();
        for (const QString &id : std::as_const(ids))
            list.push_back(json::toStd(id));
        WSClient::instance().send(Json{{"type", "READ"}, {"data", Json{{"convId", m_convId}, {"msgIds", list}}}});
        for (const QString &id : std::as_const(ids))
            m_readSent.insert(id);
        detachedLogged(ChatStore::instance().onReadBatch(m_convId, ids), "read receipt of the room");
    }
    m_markingRead = false;
}

void ChatRoomPage::setNewMsgCount(int n)
{
    if (n == m_newMsgCount)
        return;
    m_newMsgCount = n;
    m_jump->setCount(n);
}

bool ChatRoomPage::isJumpButtonShown() const
{
    return !m_scroller->isNearBottom();
}

void ChatRoomPage::refreshTitle()
{
    QString name;
    if (m_isGroup) {
        const Json *g = GroupStore::instance().getGroup(m_targetId);
        // As far as the title shows it: a group's name may be megabytes.
        name = g ? showntext::boundedField(*g, "name") : QString();
        if (name.isEmpty())
            name = QStringLiteral("群聊");
        const QList<Json> members = GroupStore::instance().getMembers(m_targetId);
        if (!members.isEmpty())
            name += QStringLiteral(" (%1)").arg(members.size());
    } else {
        name = FriendStore::instance().getDisplayName(m_targetId, QString());
    }
    const ChatStore &store = ChatStore::instance();
    const bool muted = store.conversation(m_convId).value_or(Conversation::empty()).mute;
    m_title->setValues(name, muted, store.isConnecting() || !store.isConnected());
}

ChatRoomPage::Bar ChatRoomPage::bar() const
{
    if (m_isGroup && GroupStore::instance().isQuitGroup(m_targetId))
        return Bar::Quit;
    return selection().isSelecting() ? Bar::Selection : Bar::Input;
}

void ChatRoomPage::refreshBars()
{
    const Bar b = bar();
    const bool selecting = selection().isSelecting();
    m_quitBar->setVisible(b == Bar::Quit);
    m_selectionBar->setVisible(b == Bar::Selection);
    m_input->setVisible(b == Bar::Input);
    m_bar->setVisible(!selecting);
    m_selBar->setVisible(selecting);
    if (selecting)
        m_selBar->setTitle(QStringLiteral("已选择 %1 条").arg(selection().selectedCount()));
}

void ChatRoomPage::onSelectionChanged()
{
    if (!m_open)
        return;
    const bool wasSelecting = !m_selBar->isHidden();
    if (selection().isSelecting()) {
        AppNavigator::dropKeys(m_input);
        m_input->closePanels();
    }
    refreshBars();
    // Selection over (取消, Esc, its action done): typing goes on in the input.
    if (wasSelecting && !selection().isSelecting())
        AppNavigator::returnKeys(this);
}

bool ChatRoomPage::allowUserBack()
{
    return !selection().isSelecting() && !m_input->emojiShown() && !m_input->attachShown();
}

QWidget *ChatRoomPage::keysHome() const
{
    // None while selecting or in voice mode: the field is hidden then.
    return m_closed || selection().isSelecting() ? nullptr : m_input->field();
}

void ChatRoomPage::userBackRefused()
{
    if (selection().isSelecting())
        selection().exit();
    else
        m_input->closePanelByBack();
}

// The arrow leaves selection mode, else goes back to the tab shell.
void ChatRoomPage::onBack()
{
    if (selection().isSelecting()) {
        selection().exit();
        return;
    }
    if (AppNavigator *nav = AppNavigator::of(this))
        nav->popToFirst();
}

QList<MessageModel> ChatRoomPage::selectedMessages() const
{
    QList<MessageModel> out = offered::stillThere(m_convId, selection().selectedIds());
    std::stable_sort(out.begin(), out.end(), [](const MessageModel &a, const MessageModel &b) {
        return a.localSeq.value_or(a.timestamp) < b.localSeq.value_or(b.timestamp);
    });
    return out;
}

QCoro::Task<void> ChatRoomPage::confirmDelete()
{
    const QStringList ids = selection().selectedIds();
    if (ids.isEmpty())
        co_return;
    QPointer<ChatRoomPage> self(this);
    auto ask = showConfirmDialog(this, QStringLiteral("删除消息"),
                                 QStringLiteral("确定删除选中的 %1 条消息？").arg(ids.size()), QStringLiteral("删除"),
                                 true);
    const std::optional<bool> answer = co_await std::move(ask);
    if (!self || !AppNavigator::isOpen(self) || answer != true)
        co_return;
    const qint64 convId = m_convId;
    // What is still there now: a message recalled or burnt while the question was up stays.
    QStringList still;
    for (const MessageModel &m : offered::stillThere(convId, ids))
        still.append(m.msgId);
    if (still.isEmpty()) {
        TopToast::show(this, offered::goneText(offered::find(convId, ids.first()).state));
        selection().exit();
        co_return;
    }
    try {
        auto remove = ChatStore::instance().deleteMessagesBatch(convId, still);
        co_await std::move(remove);
    } catch (const std::exception &e) {
        qWarning() << "❌ delete selected messages" << e.what();
    }
    if (self)
        selection().exit();
}

QCoro::Task<void> ChatRoomPage::openInfoPage()
{
    AppNavigator *nav = AppNavigator::of(this);
    if (!nav)
        co_return;
    QPointer<ChatRoomPage> self(this);
    QWidget *page = m_isGroup ? static_cast<QWidget *>(new GroupInfoPage(m_targetId))
                              : static_cast<QWidget *>(new ChatInfoPage(m_targetId));
    auto wait = nav->pushForResult(page);
    const QVariant result = co_await std::move(wait);
    if (!self || !AppNavigator::isOpen(self) || !result.isValid() || result.isNull())
        co_return;
    jumpFromSearchResult(result);
}

void ChatRoomPage::jumpFromSearchResult(const QVariant &result)
{
    if (result.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap map = result.toMap();
    const qint64 convId = map.value(QStringLiteral("convId")).toLongLong();
    const QString msgId = map.value(QStringLiteral("msgId")).toString();
    if (msgId.isEmpty())
        return;
    // Two frames: the page under the closed one is laid out again first.
    QPointer<ChatRoomPage> self(this);
    QTimer::singleShot(2 * 16, this, [self, convId, msgId] {
        if (self && !self->m_closed)
            ReplyJumpSystem::jumpToMsgId(convId, msgId, self->m_scroller);
    });
}

qint64 ChatRoomPage::burnSeconds() const
{
    return m_input->burnSeconds();
}

std::optional<MessageModel> ChatRoomPage::replyTo() const
{
    return m_input->replyTo();
}

void ChatRoomPage::setReplyTo(std::optional<MessageModel> message)
{
    m_input->setReplyTo(std::move(message));
}

void ChatRoomPage::showMessageMenu(const MessageModel &message, const QRect &bubble)
{
    if (m_closed || message.msgType == MessageType::System || message.msgType == MessageType::SystemGlobal)
        return;
    MessageMenu::Hooks hooks;
    hooks.onReply = [this](const MessageModel &m) {
        setReplyTo(m);
        m_input->field()->setFocus(Qt::OtherFocusReason);
    };
    hooks.onMultiSelect = [](const MessageModel &m) { selection().enter(m.msgId); };
    MessageMenu::show(m_list->viewport(), message, bubble, std::move(hooks));
}

QCoro::Task<void> ChatRoomPage::forwardSelected()
{
    const QList<MessageModel> messages = selectedMessages();
    if (messages.isEmpty())
        co_return;
    QPointer<ChatRoomPage> self(this);
    QStringList ids;
    for (const MessageModel &m : messages)
        ids.append(m.msgId);
    const qint64 convId = m_convId;
    auto pick = MobileForwardSheet::show(this, convId, ids);
    const std::optional<QList<ForwardTarget>> targets = co_await std::move(pick);
    if (!self)
        co_return;
    // A dismissed sheet keeps the selection; one that closed itself found every message gone.
    if (!targets || targets->isEmpty()) {
        if (offered::stillThere(convId, ids).isEmpty())
            TopToast::show(self, offered::goneText(offered::find(convId, ids.first()).state));
        co_return;
    }
    QString failure;
    bool allGone = false;
    try {
        auto send = ForwardService::forwardOffered(convId, ids, *targets);
        const ForwardService::Offered done = co_await std::move(send);
        allGone = done.copies == 0 && done.leftOut;
        if (allGone)
            failure = offered::goneText(*done.leftOut);
    } catch (const ForwardService::NotUploaded &) {
        failure = QStringLiteral("文件尚未上传完成，无法转发");
    } catch (const DbFull &) {
        co_return; // the forwarding said why
    } catch (const ForwardService::TooLong &) {
        co_return; // the same
    } catch (const std::exception &e) {
        qWarning() << "❌ forward selected messages" << e.what();
        failure = QStringLiteral("转发失败");
    }
    if (!self || !AppNavigator::isOpen(self))
        co_return;
    TopToast::show(self, failure.isEmpty() ? QStringLiteral("已转发") : failure);
    if (failure.isEmpty() || allGone)
        selection().exit();
}

// A panel opened or closed: the newest messages stay in view when they were.
void ChatRoomPage::afterPanelToggle()
{
    if (!m_closed && m_scroller->isNearBottom())
        m_scroller->jumpToBottom();
}

void ChatRoomPage::placeOverlays()
{
    // The title between the arrow and the "more" action, centred on the bar.
    constexpr int side = 56;
    m_title->setGeometry(side, 0, std::max(0, m_bar->width() - 2 * side), MobileAppBar::kHeight);
    m_selCancel->setGeometry(4, 0, 56, MobileAppBar::kHeight);
    // The list ends where the bars begin (the input with its reply strip and panel, the
    // selection bar or the quit bar): the button keeps its gap above them.
    const QRect circle = m_jump->circleRect();
    const int listBottom = m_list->geometry().bottom() + 1;
    m_jump->move(width() - JumpButtonRight - (circle.right() + 1), listBottom - JumpButtonGap - (circle.bottom() + 1));
    m_jump->raise();
}

void ChatRoomPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

bool ChatRoomPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeOverlays();
    return QWidget::eventFilter(watched, event);
}

} // namespace mobile
