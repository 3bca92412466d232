#include "features_desktop/chat/chat_desktop_page.h"

#include "utils/turns.h"

#include "core/auth/auth_store.h"
#include "core/db/message_dao.h"
#include "core/store/avatar_names.h"
#include "core/store/chat_scroller_pc.h"
#include "core/store/friend_store.h"
#include "core/store/group_store.h"
#include "core/ws/ws_client.h"
#include "widgets/app_navigator.h"
#include "features_desktop/chat/chat_drawer_layer.h"
#include "features_desktop/chat/chat_page_parts.h"
#include "core/store/chat_selection_controller.h"
#include "features_desktop/chat/desktop_chat_input.h"
#include "features_desktop/chat/desktop_chat_input_parts.h"
#include "features_desktop/chat/desktop_message_list.h"
#include "features_desktop/chat/desktop_sticker_library_popup.h"
#include "features_desktop/chat/chat_media_controller.h"
#include "features_desktop/chat/full_text_popup.h"
#include "features_desktop/chat/message_item_desktop.h"
#include "features_desktop/chat/link_confirm_dialog.h"
#include "features_desktop/chat/message_menu_desktop.h"
#include "features_desktop/chat/multi_select_bar.h"
#include "features_desktop/contacts/friend_detail_drawer.h"
#include "features_desktop/chat/reply_jump_system_pc.h"
#include "features_desktop/chat/text_tokenizer.h"
#include "core/update/file_send_guard.h"
#include "platform/system_shell.h"
#include "widgets/pc/pc_notice.h"
#include "utils/logged_task.h"
#include "widgets/outside_drop.h"
#include "widgets/top_toast.h"

#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollBar>
#include <QVBoxLayout>
#include <chrono>

namespace {

QString textField(const std::optional<Json> &record, const char *key)
{
    if (!record || !record->is_object() || !record->contains(key) || !(*record)[key].is_string())
        return {};
    return json::toQString((*record)[key].get_ref<const std::string &>());
}

} // namespace

QString ChatDesktopPage::badgeText(int count)
{
    if (count < 1)
        return {};
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

ChatDesktopPage::ChatDesktopPage(qint64 convId, qint64 targetId, bool isGroup, QWidget *parent)
    : QWidget(parent), m_convId(convId), m_targetId(targetId), m_isGroup(isGroup)
{
    setObjectName(QStringLiteral("ChatDesktopPage"));
    outsidedrop::install(); // files dropped from another program are read without waiting on it
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xF5, 0xF5, 0xF5));
    setPalette(pal);

    m_selection = new ChatSelectionController(this);
    m_scroller = ChatStore::instance().resetScrollerPc(convId);

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_header = new DesktopChatAppBar(this);
    col->addWidget(m_header);
    m_area = new QWidget(this);
    auto *areaLayout = new QVBoxLayout(m_area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    m_list = new DesktopMessageList(convId, m_scroller, m_selection, m_area);
    areaLayout->addWidget(m_list);
    col->addWidget(m_area, 1);
    m_area->installEventFilter(this);
    m_input = new DesktopChatInput1(convId, targetId, isGroup, [this] { setReplyTo(std::nullopt); }, this);
    col->addWidget(m_input);

    m_toBottom = new ToBottomButton(m_area);
    m_toBottom->hide();
    connect(m_toBottom, &ToBottomButton::clicked, this, &ChatDesktopPage::onToBottomClicked);

    connect(m_list, &DesktopMessageList::linkActivated, this, [this](const QString &text) { openLink(text); });
    connect(m_list, &DesktopMessageList::numberActivated, this, [this](const QString &number) {
        QApplication::clipboard()->setText(number);
        TopToast::show(this, QStringLiteral("已复制"));
    });
    connect(m_list, &DesktopMessageList::fullTextRequested, this, [this](const MessageModel &m) {
        // Closed, the popup gives the keys back to the input, not to the list clicked.
        m_input->textEdit()->setFocus(Qt::OtherFocusReason);
        detachedLogged(fulltextpopup::show(this, MessageItemDesktop::bodyText(m)), "full text");
    });
    connect(m_list, &DesktopMessageList::avatarClicked, this,
            [this](qint64 uid) { FriendDetailDrawer::show(this, uid); });
    // The menu hangs from the pointer moved 10 px up.
    connect(m_list, &DesktopMessageList::menuRequested, this, [this](const MessageModel &m, QPoint globalPos) {
        QPointer<ChatDesktopPage> self(this);
        MessageMenuDesktop::show(this, m, [self](const MessageModel &reply) {
            if (!self)
                return;
            self->setReplyTo(reply);
            self->focusInput(); // the answer is typed at once
        }, globalPos - QPoint(0, 10), m_selection);
    });
    connect(m_list, &DesktopMessageList::stickerLibraryRequested, this, &ChatDesktopPage::stickerLibraryRequested);
    connect(this, &ChatDesktopPage::stickerLibraryRequested, this, [this](const StickerLibraryRequest &r) {
        detachedLogged(DesktopStickerLibraryPopup::show(this, r.burnSeconds, r.convId, r.isGroup,
                                                     DesktopStickerLibraryPopup::catalogueLoader(), {r.pack},
                                                     r.isGroup ? 0 : r.targetId),
                    "sticker library");
    });
    // Multi-select covers the input with its bar.
    m_multiBar = new MultiSelectBar(m_selection, [this] { return m_convId; }, this);
    connect(m_selection, &ChatSelectionController::changed, this, &ChatDesktopPage::followSelectionMode);
    // What of the selection was recalled, deleted or burnt leaves it.
    connect(&ChatStore::instance(), &ChatStore::changed, m_selection, [this] { m_selection->dropGone(m_convId); });
    connect(m_header, &DesktopChatAppBar::moreClicked, this, [this] { setDetailShown(!m_showDetail); });
    // A press in the message area closes the drawer.
    m_list->viewport()->installEventFilter(this);
    // The list keeps the keys only after a click on it (to copy from a bubble); typing
    // there goes on in the input.
    m_list->installEventFilter(this);
    m_drawer = new ChatDrawerLayer(this);
    connect(m_drawer, &ChatDrawerLayer::veilClicked, this, [this] { setDetailShown(false); });
    // The drawer is built when first opened: a group's drawer reads and sorts all members.
    connect(&FriendStore::instance(), &FriendStore::changed, this, &ChatDesktopPage::refreshHeader);
    connect(&GroupStore::instance(), &GroupStore::changed, this, &ChatDesktopPage::refreshHeader);
    connect(&ChatStore::instance(), &ChatStore::chatEvent, this, &ChatDesktopPage::onChatEvent);

    m_markReadTimer.setSingleShot(true);
    m_markReadTimer.setInterval(MarkReadDebounceMs);
    connect(&m_markReadTimer, &QTimer::timeout, this, [this] { markConversationRead(); });
    // Rows scrolled into view are read once the scrolling rests.
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!m_firstScreenPending)
            scheduleMarkRead();
    });

    setAcceptDrops(true);
    m_dropHint = new DropHint(this);
    m_dropHint->hide();

    refreshHeader();
    attachScroller();
    ReplyJumpSystemPC::initConv(convId);
    // After the first frame: the current conversation and the first page.
    QTimer::singleShot(0, this, &ChatDesktopPage::open);
}

ChatDesktopPage::~ChatDesktopPage()
{
    m_markReadTimer.stop();
    if (m_scroller)
        m_scroller->setOnLoadMore(nullptr);
}

void ChatDesktopPage::attachScroller()
{
    QPointer<ChatDesktopPage> self(this);
    m_scroller->setOnLoadMore([self](std::function<void(bool)> done) {
        if (self)
            self->loadMoreHistory(std::move(done));
        else
            done(true);
    });
    connect(m_scroller.get(), &ChatScrollerPc::atBottomChanged, this, &ChatDesktopPage::handleAtBottomChanged);
    connect(m_scroller.get(), &ChatScrollerPc::nearBottomChanged, this, &ChatDesktopPage::updateToBottom);
}

void ChatDesktopPage::open()
{
    ChatStore::instance().setCurrentConv(m_convId);
    loadMembers();
    loadFirstScreen();
}

void ChatDesktopPage::loadMembers()
{
    // The sender lines and avatars of a group read its members: fetch them when the group
    // opens (the stored ones at once, the server's in the background).
    if (m_isGroup)
        GroupStore::instance().ensureGroupCached(m_targetId);
}

void ChatDesktopPage::setConversation(qint64 convId, qint64 targetId, bool isGroup)
{
    if (convId == m_convId)
        return;
    m_firstScreenPending = true;
    // The input keeps what was written here, quote included, and shows the other's.
    m_input->setConversation(convId, targetId, isGroup);
    setNewMsgCount(0);
    m_convId = convId;
    m_targetId = targetId;
    m_isGroup = isGroup;
    m_readSent.clear();
    ReplyJumpSystemPC::initConv(convId);
    ChatStore::instance().setCurrentConv(convId);
    loadMembers();
    m_drawer->setOpen(false, false);
    m_showDetail = false;
    m_drawer->setContent(nullptr); // the next conversation's drawer is built when opened
    refreshHeader();
    freshFirstScreen();
}

// The database was replaced under the pane (a restored backup): what it shows is read again.
void ChatDesktopPage::reloadConversation()
{
    m_firstScreenPending = true;
    setReplyTo(std::nullopt);
    setNewMsgCount(0);
    m_readSent.clear();
    freshFirstScreen();
}

void ChatDesktopPage::freshFirstScreen()
{
    disconnect(m_scroller.get(), nullptr, this, nullptr);
    m_scroller->setOnLoadMore(nullptr);
    m_scroller = ChatStore::instance().resetScrollerPc(m_convId);
    attachScroller();
    m_scroller->resetForNewList();
    m_list->setConversation(m_convId, m_scroller);
    m_hasMore = true;
    updateToBottom();
    ++m_openEpoch;
    QTimer::singleShot(0, this, [this] { loadFirstScreen(); });
}

// In multi-select mode the bar takes the input's place at the foot of the pane: nothing can
// be typed or sent mid-selection, and the list ends where the bar begins.
void ChatDesktopPage::followSelectionMode()
{
    const bool selecting = m_selection->isSelecting();
    if (selecting == m_input->isHidden())
        return;
    QWidget *focus = QApplication::focusWidget();
    if (selecting) {
        if (focus && m_input->isAncestorOf(focus))
            m_list->setFocus(Qt::OtherFocusReason);
        m_input->hide();
        layout()->setContentsMargins(0, 0, 0, MultiSelectBar::kHeight);
    } else {
        layout()->setContentsMargins(0, 0, 0, 0);
        m_input->show();
        if (!focus || isAncestorOf(focus))
            m_input->textEdit()->setFocus(Qt::OtherFocusReason);
    }
}

std::optional<MessageModel> ChatDesktopPage::replyTo() const { return m_input->replyTo(); }

void ChatDesktopPage::setReplyTo(std::optional<MessageModel> message)
{
    m_input->setReplyTo(std::move(message));
}

void ChatDesktopPage::refreshHeader()
{
    QString title, avatar;
    if (m_isGroup) {
        const Json *g = GroupStore::instance().getGroup(m_targetId);
        const std::optional<Conversation> conv = ChatStore::instance().conversation(m_convId);
        title = avatarname::group(m_targetId, conv && !conv->name.trimmed().isEmpty() ? conv->name.trimmed()
                                                                                     : QStringLiteral("群聊"));
        avatar = g ? json::str(*g, "avatar") : QString();
    } else {
        // The name the conversation list shows: a friend's remark, else the friend's name,
        // else the conversation's own name (a stranger's), else "聊天". A blank remark or
        // name counts as none, so the header is never empty.
        const std::optional<Conversation> conv = ChatStore::instance().conversation(m_convId);
        const QString convName = conv ? conv->name.trimmed() : QString();
        title = avatarname::person(m_targetId, convName.isEmpty() ? QStringLiteral("聊天") : convName);
        avatar = textField(FriendStore::instance().friendRecord(m_targetId), "avatar");
        if (avatar.isEmpty() && conv)
            avatar = conv->avatar;
    }
    m_header->setValues(title, m_isGroup ? QStringLiteral("群聊") : QStringLiteral("私聊"), avatar);
}

QCoro::Task<void> ChatDesktopPage::loadFirstScreen()
{
    QPointer<ChatDesktopPage> self(this);
    const qint64 convId = m_convId;
    const quint64 epoch = m_openEpoch;
    m_scroller->resetForNewList();
    QList<MessageModel> page;
    try {
        // Read on a worker: a page of long texts took longer than a frame.
        auto read = MessageDAO::loadPageInWorker(convId, std::nullopt, MessageDAO::TailRows);
        page = co_await std::move(read);
    } catch (const std::exception &e) {
        qWarning() << "❌ first page of conversation" << convId << e.what();
    }
    if (!self || epoch != m_openEpoch)
        co_return;
    auto set = ChatStore::instance().setMessages(convId, page);
    co_await std::move(set);
    if (!self || epoch != m_openEpoch)
        co_return;
    m_hasMore = page.size() >= PageSize;
    m_list->syncFromStore();
    auto clear = ChatStore::instance().clearUnread(convId);
    co_await std::move(clear);
    if (!self || epoch != m_openEpoch)
        co_return;
    QTimer::singleShot(0, this, [this] {
        scheduleMarkRead();
        if (m_firstScreenPending) {
            m_firstScreenPending = false;
            updateToBottom();
        }
        emit firstScreenLoaded();
    });
}

void ChatDesktopPage::loadMoreHistory(std::function<void(bool)> done)
{
    loadMoreTask(std::move(done));
}

QCoro::Task<void> ChatDesktopPage::loadMoreTask(std::function<void(bool)> done)
{
    // Layout passes before the first screen reaches the bottom sit at offset 0; they are
    // no request for history.
    if (!m_hasMore || m_loadingMore || m_firstScreenPending) {
        done(true);
        co_return;
    }
    const QList<MessageModel> held = ChatStore::instance().getMessagesSync(m_convId);
    if (held.isEmpty()) {
        done(true);
        co_return;
    }
    // Older pages are read below the smallest stored order held; a timestamp is no order
    // and would bring the newest page back.
    std::optional<qint64> anchor;
    for (const MessageModel &m : held) {
        if (m.localSeq && (!anchor || *m.localSeq < *anchor))
            anchor = m.localSeq;
    }
    if (!anchor) {
        m_hasMore = false;
        done(true);
        co_return;
    }
    m_loadingMore = true;
    QPointer<ChatDesktopPage> self(this);
    const qint64 convId = m_convId;
    const quint64 epoch = m_openEpoch;
    bool ok = true;
    try {
        ++m_pageReads;
        // Read on a worker: a page of long texts took longer than a frame.
        auto read = MessageDAO::loadPageInWorker(convId, *anchor, PageSize);
        const QList<MessageModel> page = co_await std::move(read);
        if (!self || epoch != m_openEpoch) {
            if (self)
                m_loadingMore = false;
            done(true);
            co_return;
        }
        if (page.isEmpty()) {
            m_hasMore = false;
        } else {
            // Where the view stands now, read after the page came.
            m_scroller->markPrependAnchorByIndex();
            auto prepend = ChatStore::instance().prependMessages(convId, page);
            co_await std::move(prepend);
            if (!self) {
                done(true);
                co_return;
            }
            if (page.size() < PageSize)
                m_hasMore = false;
            // The rows are in before the next paint, so the view never shows them moved.
            m_list->syncFromStore();
            m_scroller->restoreAfterPrepend();
        }
    } catch (const std::exception &e) {
        qWarning() << "❌ older page of conversation" << convId << e.what();
        ok = false;
    }
    if (self)
        m_loadingMore = false;
    done(ok);
}

void ChatDesktopPage::onChatEvent(const ChatEvent &event)
{
    if (event.type == QLatin1String("reload")) {
        reloadConversation();
        return;
    }
    if (event.convId != m_convId || event.type != QLatin1String("append"))
        return;
    const bool near = m_scroller->isNearBottom() || m_scroller->isAtBottom();
    if (!isVisible())
        return;
    if (near) {
        setNewMsgCount(0);
        scheduleMarkRead();
    } else {
        setNewMsgCount(m_newMsgCount + 1);
    }
}

void ChatDesktopPage::handleAtBottomChanged(bool atBottom)
{
    if (!atBottom)
        return;
    setNewMsgCount(0);
    scheduleMarkRead();
}

void ChatDesktopPage::setNewMsgCount(int n)
{
    if (n == m_newMsgCount)
        return;
    m_newMsgCount = n;
    m_toBottom->setBadge(badgeText(n));
}

void ChatDesktopPage::scheduleMarkRead()
{
    if (m_isGroup)
        return;
    m_markReadTimer.start();
}

QCoro::Task<void> ChatDesktopPage::markConversationRead()
{
    if (m_isGroup || m_markingRead)
        co_return;
    m_markingRead = true;
    QPointer<ChatDesktopPage> self(this);
    const qint64 convId = m_convId;
    const qint64 me = AuthStore::instance().uid();
    // Only what has been on screen: the rows up to the last one the user has mostly in view,
    // never an arrival still below it (the peer is told it was read). Each id once per
    // conversation shown: the store marks only one's own messages read in memory.
    const QList<MessageModel> &rows = m_list->messages();
    const int seen = isVisible() ? std::min(m_list->lastRowMostlyShown(), int(rows.size()) - 1) : -1;
    QStringList ids;
    for (int i = 0; i <= seen; ++i) {
        const MessageModel &m = rows.at(i);
        if (m.fromUid != me && m.status != MessageStatus::Read && !m_readSent.contains(m.msgId))
            ids.append(m.msgId);
    }
    for (const QString &id : std::as_const(ids))
        m_readSent.insert(id);
    if (ids.isEmpty()) {
        m_markingRead = false;
        co_return;
    }
    Json idList = Json::array();
    for (const QString &id : std::as_const(ids))
        idList.push_back(id.toStdString());
    Json frame;
    frame["type"] = "READ";
    frame["data"] = Json{{"convId", convId}, {"msgIds", idList}};
    WSClient::instance().send(frame);
    try {
        auto batch = ChatStore::instance().onReadBatch(convId, ids);
        co_await std::move(batch);
        auto clear = ChatStore::instance().clearUnread(convId);
        co_await std::move(clear);
    } catch (const std::exception &e) {
        qWarning() << "❌ mark read" << convId << e.what();
    }
    if (self)
        m_markingRead = false;
}

bool ChatDesktopPage::isToBottomShown() const
{
    return !m_firstScreenPending && !m_scroller->isNearBottom();
}

void ChatDesktopPage::updateToBottom()
{
    m_toBottom->setVisible(isToBottomShown());
    m_toBottom->raise();
}

void ChatDesktopPage::onToBottomClicked()
{
    m_scroller->scrollToBottomSmooth();
    setNewMsgCount(0);
}

void ChatDesktopPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_multiBar->setGeometry(0, height() - MultiSelectBar::kHeight, width(), MultiSelectBar::kHeight);
    m_dropHint->setGeometry(rect());
    QTimer::singleShot(0, this, &ChatDesktopPage::placeToBottom);
}

void ChatDesktopPage::placeToBottom()
{
    // The circle 16 px from the right and bottom edges of the message area.
    const QRect circle = ToBottomButton::circleRect();
    m_toBottom->move(m_area->width() - ToBottomButton::kEdgeGap - circle.right() - 1,
                     m_area->height() - ToBottomButton::kEdgeGap - circle.bottom() - 1);
}

bool ChatDesktopPage::focusInput()
{
    ChatTextEdit *edit = m_input->textEdit();
    if (m_selection->isSelecting() || m_input->isHidden() || !edit->isEnabled() || !isVisible())
        return false;
    edit->setFocus(Qt::OtherFocusReason);
    return true;
}

// The keys that reach the message list without a click on it (given back after a viewer, a
// popup or a menu opened from a bubble, or sent along the tab chain) belong to the input, and
// so does what is typed while the list holds them (text, a paste, a deletion): the list shows
// no caret.
bool ChatDesktopPage::filterListKeys(QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::MouseFocusReason && reason != Qt::ActiveWindowFocusReason)
            focusInput();
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const bool text = plain && !key->text().isEmpty() && key->text().at(0).isPrint();
    const bool edit = key->matches(QKeySequence::Paste) || key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete;
    if (!(text || edit) || !focusInput())
        return false;
    QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
    QCoreApplication::sendEvent(m_input->textEdit(), &copy);
    return true;
}

void ChatDesktopPage::keyPressEvent(QKeyEvent *event)
{
    // Esc closes the pane's reply bar, then multi-select (an open drawer is a layer of the
    // window's back, closed before the key reaches any widget).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (replyTo()) {
            setReplyTo(std::nullopt);
            return;
        }
        if (m_selection->isSelecting()) {
            m_selection->exit();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

bool ChatDesktopPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list)
        return filterListKeys(event) || QWidget::eventFilter(watched, event);
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonPress)
        setDetailShown(false);
    if (watched == m_area && event->type() == QEvent::Resize)
        placeToBottom();
    return QWidget::eventFilter(watched, event);
}

void ChatDesktopPage::setDetailShown(bool shown)
{
    if (shown == m_showDetail)
        return;
    m_showDetail = shown;
    if (shown && !m_drawer->content())
        buildDrawer();
    if (AppNavigator *nav = shown ? AppNavigator::of(this) : nullptr)
        nav->addPageLayer(m_drawer);
    m_drawer->setOpen(shown);
    emit detailToggled(shown);
}

// The drawer of the conversation shown; its callbacks reach this pane while it lives.
void ChatDesktopPage::buildDrawer()
{
    QPointer<ChatDesktopPage> self(this);
    ChatDrawerCallbacks callbacks;
    callbacks.onClose = [self] {
        if (self)
            self->setDetailShown(false);
    };
    callbacks.onJumpToSeq = [self](qint64 seq) {
        if (self)
            self->jumpToSeqFromSearch(seq);
    };
    m_drawer->setContent(ChatDrawerLayer::makeContent(m_convId, m_targetId, m_isGroup, callbacks, nullptr));
}

QCoro::Task<void> ChatDesktopPage::jumpToSeqFromSearch(qint64 seq)
{
    QPointer<ChatDesktopPage> self(this);
    if (isVisible() && m_showDetail)
        setDetailShown(false);
    auto wait = turns::after(std::chrono::milliseconds(16));
    if (!co_await std::move(wait) || !self)
        co_return;
    auto jump = ReplyJumpSystemPC::jumpToSeq(m_scroller.get(), m_convId, seq);
    co_await std::move(jump);
}

// Only http(s) addresses are opened, and only after the user confirmed them.
QCoro::Task<void> ChatDesktopPage::openLink(QString tokenText)
{
    co_await LinkConfirmDialog::askAndOpen(this, std::move(tokenText));
}

namespace {

QStringList localFiles(const QMimeData *mime)
{
    QStringList out;
    // Read ahead for a drop from another program: its source is not asked here.
    for (const QUrl &url : outsidedrop::urls(mime))
        if (url.isLocalFile())
            out.append(url.toLocalFile());
    return out;
}

} // namespace

void ChatDesktopPage::setDragging(bool on)
{
    if (m_dragging == on)
        return;
    m_dragging = on;
    m_dropHint->setGeometry(rect());
    m_dropHint->setVisible(on);
    m_dropHint->raise();
}

// While a drag passes, only the formats it announced are looked at: its data is asked of the
// program it comes from, which may not answer, and a move comes many times a second.
void ChatDesktopPage::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData() || !event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    setDragging(true);
}

void ChatDesktopPage::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void ChatDesktopPage::dragLeaveEvent(QDragLeaveEvent *)
{
    setDragging(false);
}

void ChatDesktopPage::dropEvent(QDropEvent *event)
{
    setDragging(false);
    const QStringList files = localFiles(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    detachedLogged(sendDroppedFiles(files), "drop");
}

QCoro::Task<void> ChatDesktopPage::sendDroppedFiles(QStringList files)
{
    QPointer<ChatDesktopPage> self(this);
    // The conversation of the drop, also when the pane switches while a notice is open.
    const qint64 convId = m_convId, target = m_targetId;
    const bool group = m_isGroup;
    for (const QString &file : files) {
        const std::optional<QString> refusal = FileSendGuard::check(file);
        if (!refusal) {
            DesktopChatInput1::sendDroppedFile(convId, file, group, target);
            continue;
        }
        if (!self || !isVisible())
            co_return;
        auto notice = PCNotice::showDialog(this, *refusal);
        co_await std::move(notice);
        if (!self)
            co_return;
    }
}
