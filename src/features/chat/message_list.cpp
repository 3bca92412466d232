#include "features/chat/message_list.h"

#include "core/auth/auth_store.h"
#include "core/db/message_dao.h"
#include "core/media/image_decoder.h"
#include "core/models/im_constants.h"
#include "core/store/chat_scroller.h"
#include "core/store/chat_selection_controller.h"
#include "core/store/chat_store.h"
#include "core/store/friend_store.h"
#include "core/store/group_store.h"
#include "core/store/reply_jump_system.h"
#include "features/chat/bubble/sticker_player.h"
#include "features/chat/bubble/voice_file_state.h"
#include "features/chat/bubble/bubble_voice_file.h"
#include "features/chat/full_text_page.h"
#include "core/audio/audio_manager.h"
#include "features/friend/friend_detail_page.h"
#include "features_desktop/chat/link_open.h"
#include "features_desktop/chat/text_tokenizer.h"
#include "utils/logged_task.h"
#include "utils/time_utils.h"
#include "widgets/app_navigator.h"
#include "widgets/avatar_picture_cache.h"
#include "widgets/confirm_dialog.h"
#include "widgets/message_rows.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVariantAnimation>
#include <algorithm>
#include <cstdlib>

namespace mobile {

namespace {

qint64 seqKey(const MessageModel &m)
{
    return m.localSeq.value_or(m.timestamp);
}

// A row also changes when its message takes another countdown.
bool sameCountdown(const MessageModel &a, const MessageModel &b)
{
    return a.burnLeftNotifier == b.burnLeftNotifier;
}

qint64 burnLeftOf(const MessageModel &m)
{
    return m.burnLeftNotifier ? m.burnLeftNotifier.value() : m.burnLeft;
}

} // namespace

MessageList::MessageList(qint64 convId, ChatScroller *scroller, QWidget *parent)
    : VirtualListView(parent), m_convId(convId), m_scroller(scroller)
{
    setObjectName(QStringLiteral("MobileMessageList"));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    VirtualListOptions options;
    options.estimatedRowHeight = EstimatedRowPx;
    options.keepPlaceByKey = true;
    options.keepEnd = true;
    setOptions(options);
    if (m_scroller)
        m_scroller->setController(this);
    m_clock.start();
    m_fadeTick.setInterval(16);
    connect(&m_fadeTick, &QTimer::timeout, this, [this] {
        const qint64 now = m_clock.elapsed();
        for (auto it = m_fades.begin(); it != m_fades.end();) {
            if (now - it->start >= SelectFadeMs)
                it = m_fades.erase(it);
            else
                ++it;
        }
        if (m_fades.isEmpty())
            m_fadeTick.stop();
        viewport()->update();
    });
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(LongPressMs);
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        if (!m_press.active || m_press.dragging)
            return;
        m_press.longFired = true;
        longPressAt(m_press.anchor);
    });

    connect(this, &VirtualListView::scrollNotification, this, &MessageList::onScroll);
    connect(&ChatStore::instance(), &ChatStore::changed, this, &MessageList::onStoreChanged);
    // Appends and older pages of this conversation show without waiting for the coalesced
    // change signal (a jump's target must have its row).
    connect(&ChatStore::instance(), &ChatStore::chatEvent, this, [this](const ChatEvent &e) {
        if (e.convId == m_convId)
            onStoreChanged();
    });
    messagerows::followSenders(this, [this] { m_items.clear(); });
    // Sticker bubbles: a file found, frames decoded, the next frame of an animation.
    connect(&StickerPlayer::instance(), &StickerPlayer::changed, viewport(), qOverload<>(&QWidget::update));
    connect(&ImageDecoder::instance(), &ImageDecoder::ready, viewport(), qOverload<>(&QWidget::update));
    // Voice and file bubbles: the playing clip, download progress, lengths and download states.
    connect(&AudioManager::instance(), &AudioManager::playingKeyChanged, viewport(), qOverload<>(&QWidget::update));
    connect(&VoiceFileState::instance(), &VoiceFileState::changed, viewport(), qOverload<>(&QWidget::update));
    connect(&VoiceFileState::instance(), &VoiceFileState::rowsChanged, this, [this] { refreshRows(0, rowCount()); });
    connect(&ChatSelectionControllerMobile::instance(), &ChatSelectionController::changed, this,
            &MessageList::onSelectionChanged);
    connect(&ReplyJumpSystem::instance(), &ReplyJumpSystem::highlightSeqChanged, this, &MessageList::onHighlight);
    const ChatSelectionController &sel = ChatSelectionControllerMobile::instance();
    m_selecting = sel.isSelecting();
    const QStringList ids = sel.selectedIds();
    m_selected = QSet<QString>(ids.begin(), ids.end());
    setDelegate(this);
    build();
}

MessageList::~MessageList()
{
    if (m_scroller && m_scroller->controller() == this)
        m_scroller->setController(nullptr);
    messagerows::unwatchBurns(this, m_burnWatched);
    m_items.clear();
}

void MessageList::resetState()
{
    ++m_epoch;
    m_loadingHistory = false;
    m_hasMore = true;
    m_firstScreenScheduled = false;
    m_firstScreenShown = false;
    m_lastLastKey.reset();
    m_historyReads = 0;
    m_items.clear();
    m_shownItems.clear();
}

void MessageList::setConversation(qint64 convId, ChatScroller *scroller)
{
    if (m_scroller && m_scroller->controller() == this)
        m_scroller->setController(nullptr);
    m_scroller = scroller;
    if (m_scroller)
        m_scroller->setController(this);
    if (convId != m_convId) {
        m_convId = convId;
        resetState();
        m_messages.clear();
        reload();
    }
    build();
}

QString MessageList::msgKey(qint64 convId, const MessageModel &m)
{
    if (!m.msgId.isEmpty())
        return m.msgId;
    return QString::number(convId) + u'_' + QString::number(seqKey(m));
}

bool MessageList::shouldShowTime(const QList<MessageModel> &list, int i)
{
    if (i <= 0)
        return true;
    if (i >= list.size())
        return false;
    const QDateTime prev = QDateTime::fromMSecsSinceEpoch(list[i - 1].timestamp);
    const QDateTime cur = QDateTime::fromMSecsSinceEpoch(list[i].timestamp);
    if (prev.date() != cur.date())
        return true;
    // Whole minutes, cut toward zero: an older message than its predecessor gets none. Times
    // come from outside: two no clock gives apart (no date either) get one.
    qint64 gap = 0;
    if (__builtin_sub_overflow(list[i].timestamp, list[i - 1].timestamp, &gap))
        return true;
    return gap / 60000 >= 5;
}

void MessageList::syncFromStore()
{
    build();
}

void MessageList::onStoreChanged()
{
    if (messagerows::storeDiffers(m_convId, m_messages, m_conv))
        build();
}

void MessageList::build()
{
    const QList<MessageModel> prev = m_messages;
    const Conversation prevConv = m_conv;
    m_messages = ChatStore::instance().getMessages(m_convId);
    m_conv = ChatStore::instance().conversation(m_convId).value_or(Conversation::empty());
    const int n = int(m_messages.size());
    if (m_scroller)
        m_scroller->setItemCount(n);
    scheduleFirstScreen();
    handleAutoScroll(prev);
    // Rows whose countdown is read again: all, unless only older rows came in front.
    int burnScan = n;
    if (prevConv.type != m_conv.type || prevConv.targetId != m_conv.targetId) {
        m_items.clear();
        reload();
    } else {
        burnScan = messagerows::showRows(*this, prev, m_messages, sameCountdown);
    }
    watchBurns(burnScan);
}

void MessageList::handleAutoScroll(const QList<MessageModel> &prev)
{
    const int n = int(m_messages.size());
    if (n == 0) {
        m_lastLastKey.reset();
        return;
    }
    const QString lastKey = msgKey(m_convId, m_messages.constLast());
    // A new message at the end, whatever happened at the head: the store keeps a bounded
    // number of messages in memory, so an arrival may come with the oldest rows dropped
    // and the list no longer (or even less) long.
    bool appended = m_lastLastKey && *m_lastLastKey != lastKey;
    for (qsizetype i = prev.size() - 1; appended && i >= 0; --i)
        appended = msgKey(m_convId, prev.at(i)) != lastKey;
    if (appended && m_scroller) {
        // Decided now, with the flag as it was before these rows came: the rows themselves
        // push the end away before the view can follow them.
        const bool mine = m_messages.constLast().fromUid == AuthStore::instance().uid();
        if (mine || m_scroller->isNearBottom())
            m_scroller->followAppend(mine);
    }
    m_lastLastKey = lastKey;
}

// Once the list shows messages, the view goes to the newest one; a list not on screen yet
// waits until it is shown.
void MessageList::scheduleFirstScreen()
{
    if (m_firstScreenScheduled || m_firstScreenShown || m_messages.isEmpty() || !isVisible())
        return;
    m_firstScreenScheduled = true;
    QPointer<MessageList> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->firstScreenToBottom();
    });
}

QCoro::Task<void> MessageList::firstScreenToBottom()
{
    QPointer<MessageList> self(this);
    const quint64 epoch = m_epoch;
    bool done = false;
    if (isVisible() && m_scroller) {
        auto jump = m_scroller->ensureFirstScreenBottom();
        done = co_await std::move(jump);
    }
    if (!self || epoch != m_epoch)
        co_return;
    m_firstScreenScheduled = false;
    if (!done)
        co_return; // tried again when the list is shown
    m_firstScreenShown = true;
    emit firstScreenShown();
}

void MessageList::showEvent(QShowEvent *event)
{
    VirtualListView::showEvent(event);
    scheduleFirstScreen();
}

void MessageList::onScroll(const ScrollNotification &n)
{
    if (m_scroller)
        m_scroller->scheduleSync();
    // A jump to a message brings in its own pages.
    const bool jumping = m_scroller && m_scroller->isJumping();
    if (n.offset <= LoadMoreWithinPx && !m_loadingHistory && !m_loadQueued && m_hasMore && !jumping) {
        // Queued: the scroll report returns at once. One wheel step reports twice (the
        // user's scroll and the move): one page, not one per report.
        m_loadQueued = true;
        QPointer<MessageList> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self)
                return;
            self->m_loadQueued = false;
            self->loadMoreHistory();
        });
    }
}

QCoro::Task<void> MessageList::loadMoreHistory()
{
    if (m_loadingHistory || !m_hasMore)
        co_return;
    m_loadingHistory = true;
    const QList<MessageModel> current = ChatStore::instance().getMessagesSync(m_convId);
    if (current.isEmpty() || !current.first().localSeq) {
        m_hasMore = false;
        m_loadingHistory = false;
        co_return;
    }
    QPointer<MessageList> self(this);
    const qint64 convId = m_convId;
    const quint64 epoch = m_epoch;
    QList<MessageModel> older;
    try {
        ++m_historyReads;
        // Read on a worker: a page of long texts took longer than a frame.
        auto read = MessageDAO::loadPageInWorker(convId, *current.first().localSeq, PageSize);
        older = co_await std::move(read);
    } catch (const std::exception &e) {
        // Paging stays on: the next scroll to the top tries again.
        qWarning() << "❌ older messages of" << convId << e.what();
        if (self)
            m_loadingHistory = false;
        co_return;
    }
    if (!self)
        co_return;
    if (epoch != m_epoch) {
        m_loadingHistory = false;
        co_return;
    }
    if (older.isEmpty()) {
        m_hasMore = false;
        m_loadingHistory = false;
        co_return;
    }
    auto prepend = ChatStore::instance().prependMessages(convId, older);
    co_await std::move(prepend);
    if (!self || epoch != m_epoch)
        co_return;
    syncFromStore();
    m_loadingHistory = false;
}

QString MessageList::rowKey(int row) const
{
    // Everything that changes a row's height is part of its cache key.
    const MessageModel &m = m_messages.at(row);
    return msgKey(m_convId, m) + u'|' + m.status + u'|' + m.msgType + u'|' + messagerows::payloadKey(m.payload)
        + u'|' + QString::number(qHash(m.replyTo.value_or(QString())), 16) + u'|' + QString::number(m.timestamp)
        + (shouldShowTime(m_messages, row) ? QLatin1String("|t") : QLatin1String("|n"))
        + (m_selecting ? QLatin1String("|m") : QLatin1String("")) + (burnLeftOf(m) >= 1 ? QLatin1String("|b") : QLatin1String(""))
        + u'|' + QString::number(m_conv.type) + u'|' + QString::number(seqKey(m)) + voiceFileRowKey(m);
}

// Rows are built once per content and width and kept for the rows on screen.
std::shared_ptr<MessageItem> MessageList::itemFor(int row, int width)
{
    const MessageModel &m = m_messages.at(row);
    const QString key = rowKey(row) + u'@' + QString::number(width) + u'_' + QString::number(burnLeftOf(m));
    auto it = m_items.find(key);
    if (it == m_items.end()) {
        // Enough for a few screens; older entries go all at once.
        if (m_items.size() >= 256) {
            m_items.clear();
            m_shownItems.clear();
        }
        MessageItem::Context ctx;
        ctx.conversation = m_conv;
        ctx.myUid = AuthStore::instance().uid();
        if (shouldShowTime(m_messages, row))
            ctx.timeText = TimeUtils::formatMessageTimestamp(m.timestamp);
        ctx.selecting = m_selecting;
        ctx.width = width;
        it = m_items.insert(key, std::make_shared<MessageItem>(m, ctx));
    }
    return *it;
}

MessageItem *MessageList::itemAt(int row)
{
    if (row < 0 || row >= m_messages.size())
        return nullptr;
    return itemFor(row, viewport()->width()).get();
}

int MessageList::measureRow(int row, int width)
{
    return itemFor(row, width)->height();
}

qreal MessageList::fadeOf(const QString &msgId) const
{
    const bool selected = m_selected.contains(msgId);
    const auto it = m_fades.constFind(msgId);
    if (it == m_fades.cend())
        return selected ? 1 : 0;
    const qreal t = std::clamp(qreal(m_clock.elapsed() - it->start) / SelectFadeMs, 0.0, 1.0);
    return it->from + (it->to - it->from) * t;
}

void MessageList::startFade(const QString &msgId, bool selected)
{
    const qreal from = m_fades.contains(msgId) ? fadeOf(msgId) : (selected ? 0 : 1);
    m_fades.insert(msgId, {from, selected ? 1.0 : 0.0, m_clock.elapsed()});
    if (!m_fadeTick.isActive())
        m_fadeTick.start();
}

qreal MessageList::flashOf(int row) const
{
    if (row < 0 || row >= m_messages.size() || !m_flashKey || seqKey(m_messages.at(row)) != *m_flashKey)
        return 0;
    return m_flash;
}

void MessageList::paintRow(QPainter &painter, int row, const QRect &rect)
{
    const std::shared_ptr<MessageItem> item = itemFor(row, rect.width());
    MessageItem::Look look;
    if (m_selecting)
        look.selected = fadeOf(m_messages.at(row).msgId);
    look.highlight = flashOf(row);
    item->paint(painter, rect.topLeft(), look);
    // First paint of this row: its bubble learns it was seen, after the frame.
    if (!m_shownItems.contains(item.get())) {
        m_shownItems.insert(item.get());
        m_toShow.append(item);
        if (m_toShow.size() == 1) {
            QPointer<MessageList> self(this);
            QTimer::singleShot(0, this, [self] {
                if (!self)
                    return;
                const QList<std::weak_ptr<MessageItem>> items = std::exchange(self->m_toShow, {});
                for (const auto &weak : items)
                    if (const auto item = weak.lock())
                        if (MobileBubble *bubble = item->bubble())
                            bubble->shown();
            });
        }
    }
}

// A countdown that starts shows its chip: the row is built again each second. The first
// `scanned` rows are read; the rows after them are rows shown before, already watched.
void MessageList::watchBurns(int scanned)
{
    for (int i = 0; i < scanned && i < m_messages.size(); ++i) {
        const MessageModel &m = m_messages.at(i);
        // Only messages with a countdown get a notifier made for them.
        if (messagerows::hasCountdown(m))
            messagerows::watchBurn(this, m_burnWatched, m.burnLeftNotifier.get(), &m_messages);
    }
}

void MessageList::onSelectionChanged()
{
    const ChatSelectionController &sel = ChatSelectionControllerMobile::instance();
    const QStringList ids = sel.selectedIds();
    const QSet<QString> now(ids.begin(), ids.end());
    if (sel.isSelecting() != m_selecting) {
        // The ticks come or go: every row is laid out again, so rows change height. A view
        // at the bottom stays there (the room swaps its bars next: the resize keeps the
        // end too); otherwise the first row on screen keeps its place.
        const double within = m_scroller ? m_scroller->numbers().atBottomPx : 0;
        const bool atBottom = maxExtent() - offset() <= within;
        m_selecting = sel.isSelecting();
        m_selected = now;
        m_fades.clear();
        m_items.clear();
        m_shownItems.clear();
        reload();
        if (atBottom && rowCount() > 0)
            jumpToIndex(rowCount() - 1, std::nullopt);
        return;
    }
    for (const QString &id : now)
        if (!m_selected.contains(id))
            startFade(id, true);
    for (const QString &id : std::as_const(m_selected))
        if (!now.contains(id))
            startFade(id, false);
    m_selected = now;
    viewport()->update();
}

void MessageList::onHighlight(std::optional<qint64> seq)
{
    if (!seq)
        return;
    const bool held = std::any_of(m_messages.cbegin(), m_messages.cend(),
                                  [&seq](const MessageModel &m) { return seqKey(m) == *seq; });
    if (!held)
        return;
    // Yellow over 300 ms, back over 300 ms.
    if (m_flashAnim)
        m_flashAnim->stop();
    m_flashKey = seq;
    auto *anim = new QVariantAnimation(this);
    m_flashAnim = anim;
    anim->setDuration(2 * FlashMs);
    anim->setStartValue(0.0);
    anim->setKeyValueAt(0.5, 1.0);
    anim->setEndValue(0.0);
    connect(anim, &QVariantAnimation::valueChanged, this, [this, anim](const QVariant &v) {
        if (m_flashAnim != anim)
            return;
        m_flash = v.toReal();
        viewport()->update();
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void MessageList::mousePressEvent(QMouseEvent *event)
{
    // Taken before the room hears of the press: the panels it closes move the rows.
    const Anchor anchor = anchorAt(event->position().toPoint());
    emit pressed();
    if (event->button() == Qt::RightButton) {
        // A right click is the desktop's long press.
        longPressAt(anchor);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    m_press = {event->position().toPoint(), verticalScrollBar()->value(), true, false, false, anchor};
    m_longPress.start();
}

void MessageList::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (m_press.active && (event->buttons() & Qt::LeftButton)) {
        const QPoint d = pos - m_press.pos;
        if (!m_press.dragging && (std::abs(d.y()) > DragSlopPx || std::abs(d.x()) > DragSlopPx)) {
            m_press.dragging = true;
            m_longPress.stop();
        }
        // A drag moves the list with the pointer, as a finger does.
        if (m_press.dragging)
            userScrollTo(m_press.startOffset - d.y());
        return;
    }
    Qt::CursorShape cursor = Qt::ArrowCursor;
    const int row = rowAt(pos.y());
    if (MessageItem *item = itemAt(row)) {
        const MessageItem::Hit hit = item->hitTest(pos - rowRect(row).topLeft());
        const bool pointing = hit.part == MessageItem::Part::Link || hit.part == MessageItem::Part::ShowAll
            || hit.part == MessageItem::Part::Quote
            || hit.part == MessageItem::Part::Avatar || (m_selecting && hit.part != MessageItem::Part::None)
            || (hit.part == MessageItem::Part::Bubble && item->bubble() && item->bubble()->tappable());
        cursor = pointing ? Qt::PointingHandCursor : Qt::ArrowCursor;
    }
    viewport()->setCursor(cursor);
}

void MessageList::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_press.active)
        return;
    m_longPress.stop();
    const Press press = m_press;
    m_press = {};
    // A release away from the press ends it without a tap (a press dragged off, or the
    // message menu closing on this tap).
    const QPoint d = event->position().toPoint() - press.pos;
    const bool away = std::abs(d.x()) > DragSlopPx || std::abs(d.y()) > DragSlopPx;
    if (!press.dragging && !press.longFired && !away)
        tapAt(press.anchor);
}

void MessageList::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click counts as a press of its own.
    mousePressEvent(event);
}

MessageList::Anchor MessageList::anchorAt(const QPoint &pos) const
{
    const int row = rowAt(pos.y());
    if (row < 0 || row >= m_messages.size())
        return {};
    return {rowPlaceKey(row), pos - rowRect(row).topLeft()};
}

std::optional<MessageList::Pressed> MessageList::pressedAt(const Anchor &anchor)
{
    if (anchor.place.isEmpty())
        return std::nullopt;
    for (int row = 0; row < m_messages.size(); ++row) {
        if (rowPlaceKey(row) != anchor.place)
            continue;
        MessageItem *item = itemAt(row);
        if (!item)
            return std::nullopt;
        return Pressed{row, item, m_messages.at(row), item->hitTest(anchor.inRow)};
    }
    return std::nullopt; // the message went meanwhile
}

void MessageList::tapAt(const Anchor &anchor)
{
    const std::optional<Pressed> pressed = pressedAt(anchor);
    if (!pressed || pressed->hit.part == MessageItem::Part::None)
        return;
    MessageItem *item = pressed->item;
    const MessageModel &message = pressed->message;
    const MessageItem::Hit &hit = pressed->hit;
    ChatSelectionController &sel = ChatSelectionControllerMobile::instance();
    if (sel.isSelecting()) {
        sel.toggle(message.msgId);
        return;
    }
    switch (hit.part) {
    case MessageItem::Part::Link:
        detachedLogged(openLinkAfterAsking(this, hit.link), "message link");
        break;
    case MessageItem::Part::ShowAll:
        if (AppNavigator *nav = AppNavigator::of(this))
            nav->push(new FullTextPage(message.contentText()));
        break;
    case MessageItem::Part::Quote: {
        const QString quoted = BubbleReply::quotedMsgId(message.replyTo.value_or(QString()));
        if (!quoted.isEmpty())
            ReplyJumpSystem::jumpToMsgId(message.convId, quoted, m_scroller.data());
        break;
    }
    case MessageItem::Part::Avatar:
        // Any sender's page, one's own included.
        if (AppNavigator *nav = AppNavigator::of(this))
            nav->push(new FriendDetailPage(message.fromUid));
        break;
    case MessageItem::Part::Bubble:
        if (item->bubble() && item->bubble()->tappable())
            item->bubble()->tap(this);
        break;
    default:
        break;
    }
}

void MessageList::longPressAt(const Anchor &anchor)
{
    const std::optional<Pressed> pressed = pressedAt(anchor);
    if (!pressed)
        return;
    MessageItem *item = pressed->item;
    const MessageModel &message = pressed->message;
    const MessageItem::Hit &hit = pressed->hit;
    const bool onFrame = hit.part == MessageItem::Part::Bubble || hit.part == MessageItem::Part::Link
        || hit.part == MessageItem::Part::ShowAll || hit.part == MessageItem::Part::Quote;
    ChatSelectionController &sel = ChatSelectionControllerMobile::instance();
    if (sel.isSelecting()) {
        if (onFrame)
            sel.toggle(message.msgId);
        return;
    }
    if (hit.part == MessageItem::Part::Avatar) {
        if (!item->isOwn() && onMention)
            onMention(message.fromUid, item->sender().name);
        return;
    }
    if (onFrame && onBubbleMenu)
        onBubbleMenu(message, item->frameRect().translated(rowRect(pressed->row).topLeft()));
}

// Only after the user said yes, and only http(s).
QCoro::Task<void> openLinkAfterAsking(QPointer<QWidget> context, QString target)
{
    auto ask = showConfirmDialog(context, QStringLiteral("打开链接"), TextTokenizer::displayLink(target), QStringLiteral("打开"));
    const std::optional<bool> answer = co_await std::move(ask);
    if (!context || !AppNavigator::isOpen(context) || answer != true)
        co_return;
    linkopen::open(context, target);
}

} // namespace mobile
