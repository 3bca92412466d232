/*
 * Shows one conversation's messages as virtual rows and turns mouse and keyboard input into
 * signals, text selection and media actions. build() copies the messages from ChatStore, updates
 * the rows, tells the scroller about the new count or an append, and schedules countdowns.
 * Measuring, painting and hit testing go through itemFor(), so they share one layout per row,
 * cached in m_items under a key of what shapes it. Selection, hover and flash stay out of that key
 * and are set on each use. Media state comes from m_media, which is replaced with the
 * conversation.
 */
#include "features_desktop/chat/desktop_message_list.h"

#include "core/auth/auth_store.h"
#include "core/models/im_constants.h"
#include "core/store/chat_scroller_pc.h"
#include "core/store/chat_store.h"
#include "core/store/friend_store.h"
#include "core/store/group_store.h"
#include "core/audio/audio_manager.h"
#include "core/store/chat_selection_controller.h"
#include "features_desktop/chat/chat_media_controller.h"
#include "features_desktop/chat/message_item_desktop.h"
#include "features_desktop/chat/reply_jump_system_pc.h"
#include "utils/graphemes.h"
#include "utils/time_utils.h"
#include "widgets/avatar_picture_cache.h"
#include "widgets/message_rows.h"
#include "widgets/pc/thin_scroll_bar.h"

#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QHideEvent>
#include <QShowEvent>
#include <QTimer>
#include <QVariantAnimation>
#include <cmath>

namespace {

// The value a jump's highlight is matched against, and half of the test for a new last message. A
// message without localSeq falls back to its timestamp.
qint64 seqKey(const MessageModel &m)
{
    return m.localSeq.value_or(m.timestamp);
}

} // namespace

DesktopMessageList::DesktopMessageList(qint64 convId, std::shared_ptr<ChatScrollerPc> scroller,
                                       ChatSelectionController *selection, QWidget *parent)
    : VirtualListView(parent), m_convId(convId), m_scroller(std::move(scroller)), m_selection(selection)
{
    setObjectName(QStringLiteral("list_%1").arg(convId));
    viewport()->setAutoFillBackground(false);
    styleThinScrollBar(this);
    setFocusPolicy(Qt::ClickFocus);
    // A list may have no scroller; it then counts as being at the bottom and reports no scrolling.
    if (m_scroller)
        m_scroller->setController(this);
    connect(this, &VirtualListView::scrollNotification, this, [this](const ScrollNotification &n) {
        if (m_scroller)
            m_scroller->handleScrollNotification(n);
    });
    connect(&ChatStore::instance(), &ChatStore::changed, this, &DesktopMessageList::onStoreChanged);
    // Appends and prepends of this conversation show without waiting for the coalesced
    // change notification (a jump target must have its row).
    connect(&ChatStore::instance(), &ChatStore::chatEvent, this, [this](const ChatEvent &e) {
        if (e.convId == m_convId)
            onStoreChanged();
    });
    if (m_selection)
        connect(m_selection, &ChatSelectionController::changed, this, [this] { reload(); });
    // The row key holds nothing about how a sender looks, so the cached items have to be dropped
    // for a sender's change to show.
    messagerows::followSenders(this, [this] { m_items.clear(); });
    connect(&ReplyJumpSystemPC::instance(), &ReplyJumpSystemPC::highlightSeqChanged, this,
            &DesktopMessageList::onHighlight);
    m_media = new ChatMediaController(this);
    connect(m_media, &ChatMediaController::changed, this, &DesktopMessageList::onMediaChanged);
    connect(m_media, &ChatMediaController::frameTurned, this, &DesktopMessageList::onFrameTurned);
    connect(m_media, &ChatMediaController::stickerLibraryRequested, this, &DesktopMessageList::stickerLibraryRequested);
    setDelegate(this);
    // Comes after m_media and the delegate are set, because the row keys ask m_media whether a
    // file is downloading.
    build();
}

DesktopMessageList::~DesktopMessageList()
{
    // Another list may have taken the scroller over meanwhile; its registration must not be
    // cleared.
    if (m_scroller && m_scroller->controller() == this)
        m_scroller->setController(nullptr);
    messagerows::unwatchBurns(this, m_burnWatched);
}

// Reuses the widget for another conversation. The old scroller is released before the new one is
// attached, the per-row state is reset, and build() runs before the jump so that the offset
// applies to the new rows.
void DesktopMessageList::setConversation(qint64 convId, std::shared_ptr<ChatScrollerPc> scroller)
{
    if (m_scroller && m_scroller->controller() == this)
        m_scroller->setController(nullptr);
    m_convId = convId;
    m_scroller = std::move(scroller);
    if (m_scroller)
        m_scroller->setController(this);
    setObjectName(QStringLiteral("list_%1").arg(convId));
    m_hoverRow = -1;
    m_hoverMedia.clear();
    m_press = {};
    // Nothing of the old conversation's rows carries over (its downloads run on in the
    // download service).
    delete m_media;
    // The connections went with the old controller, so they are made again as in the constructor.
    m_media = new ChatMediaController(this);
    connect(m_media, &ChatMediaController::changed, this, &DesktopMessageList::onMediaChanged);
    connect(m_media, &ChatMediaController::frameTurned, this, &DesktopMessageList::onFrameTurned);
    connect(m_media, &ChatMediaController::stickerLibraryRequested, this, &DesktopMessageList::stickerLibraryRequested);
    build();
    jumpToOffset(0);
}

// Rebuilds without asking whether anything differs, unlike onStoreChanged().
void DesktopMessageList::syncFromStore()
{
    build();
}

void DesktopMessageList::onStoreChanged()
{
    // The store's change signal does not name a conversation, and an event of this one may be
    // followed by a general change. The comparison turns calls without news for this list into
    // nothing.
    if (messagerows::storeDiffers(m_convId, m_messages, m_conv))
        build();
}

// The old messages and the scroll position are read first, then the rows change, then the scroller
// hears of it, and last the new end of the list is remembered for the next append test.
void DesktopMessageList::build()
{
    const QList<MessageModel> prev = m_messages;
    const Conversation prevConv = m_conv;
    m_messages = ChatStore::instance().getMessages(m_convId);
    m_conv = ChatStore::instance().conversation(m_convId).value_or(Conversation::empty());
    const int count = int(m_messages.size());
    const bool switched = m_rememberedConv != m_convId;
    // The remembered end is set to the new conversation's last message already here, so the append
    // test below finds no difference.
    if (switched) {
        // A switch of conversation is never taken for an append.
        m_rememberedConv = m_convId;
        m_rememberedCount = count;
        m_rememberedLastId = count ? std::optional<QString>(m_messages.constLast().msgId) : std::nullopt;
        m_rememberedLastSeq = count ? std::optional<qint64>(seqKey(m_messages.constLast())) : std::nullopt;
    }
    // Has to be read before the rows change: once a new row is in, a list that was at its end may
    // no longer be.
    const bool atBottom = m_scroller ? m_scroller->isAtBottom() : true;
    // Rows whose burn state is read again: all, unless only older rows came at the front.
    int burnScan = count;
    // The conversation's type and target shape every row, so a change of either drops all items,
    // as a switch does.
    if (switched || prevConv.type != m_conv.type || prevConv.targetId != m_conv.targetId) {
        m_items.clear();
        reload();
    } else {
        burnScan = messagerows::showRows(*this, prev, m_messages);
    }
    if (m_scroller)
        m_scroller->setItemCount(count);
    // A new message at the end, also when the store dropped the oldest in memory for it
    // (it keeps a bounded number) and the list did not grow.
    bool isAppend = count > 0
        && (m_messages.constLast().msgId != m_rememberedLastId || seqKey(m_messages.constLast()) != m_rememberedLastSeq);
    // A different last message may also be an old one. If A, B, C loses C, then B is last but was
    // there before, so this is no append. If A, B, C becomes B, C, D, then D is new and counts,
    // though the number stayed at three.
    for (qsizetype i = prev.size() - 1; isAppend && i >= 0; --i)
        isAppend = prev.at(i).msgId != m_messages.constLast().msgId;
    if (m_scroller) {
        // The first load comes before the append test: it goes to the bottom whatever the position
        // was.
        if (m_scroller->consumeInitial()) {
            // Straight away when laid out, so the first frame already shows the newest
            // rows; once more after the layout pass.
            if (m_scroller->hasClients())
                m_scroller->ensureFirstScreenBottom();
            // The timer is tied to the list and not to the scroller, which may be exchanged and
            // freed before it fires.
            std::weak_ptr<ChatScrollerPc> weak = m_scroller;
            QTimer::singleShot(0, this, [weak] {
                if (auto s = weak.lock())
                    s->ensureFirstScreenBottom();
            });
        } else if (isAppend) {
            // The argument is true when the user was at the bottom or sent the message personally;
            // otherwise the scroller learns that the reader is further up.
            m_scroller->onAppend(atBottom || m_messages.constLast().fromUid == AuthStore::instance().uid());
        }
    }
    m_rememberedCount = count;
    m_rememberedLastId = count ? std::optional<QString>(m_messages.constLast().msgId) : std::nullopt;
    m_rememberedLastSeq = count ? std::optional<qint64>(seqKey(m_messages.constLast())) : std::nullopt;
    scheduleBurns(burnScan);
}

// The first row has a time chip, and so has a row more than 300000 away from the one before it, in
// either direction. After 1000000, a timestamp of 1300000 gets none and 1300001 gets one.
bool DesktopMessageList::shouldShowTime(const QList<MessageModel> &list, int i)
{
    if (i == 0)
        return true;
    // Times come from outside: the distance is taken without a signed overflow.
    const qint64 a = list[i].timestamp, b = list[i - 1].timestamp;
    return (a > b ? quint64(a) - quint64(b) : quint64(b) - quint64(a)) > 300000;
}

QPair<bool, int> DesktopMessageList::uploadState(const QString &payload)
{
    // Most payloads carry no upload state; skip parsing them on every rebuild. Only media
    // are uploaded, and their payloads are short: a long one (a text) is not searched.
    if (payload.isEmpty() || payload.size() > kUploadPayloadUnits || (!payload.contains(QLatin1String("\"uploading\"")) && !payload.contains(QLatin1String("\"progress\""))))
        return {false, 0};
    // Text that does not parse becomes a null value, fails the object test and counts as not
    // uploading.
    const Json j = json::parse(payload).value_or(Json());
    if (!j.is_object())
        return {false, 0};
    const bool uploading = j.contains("uploading") && j["uploading"].is_boolean() && j["uploading"].get<bool>();
    double progress = 0;
    // A field of the wrong type is treated as missing. A progress of 0.456 gives 46, and 1.7 is
    // cut to 1 and gives 100.
    if (j.contains("progress") && j["progress"].is_number())
        progress = std::clamp(j["progress"].get<double>(), 0.0, 1.0);
    return {uploading, int(std::lround(progress * 100))};
}

// Message m1 of conversation 7, uploading at 0.456, gives item_7_m1_utrue_p46. Each new percent is
// therefore a new key and a new item.
QString DesktopMessageList::rowKeyFor(qint64 convId, const MessageModel &m)
{
    const auto [uploading, percent] = uploadState(m.payload);
    return QStringLiteral("item_%1_%2_u%3_p%4")
        .arg(convId)
        .arg(m.msgId, uploading ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(percent);
}

QString DesktopMessageList::rowKey(int row) const
{
    // Everything that changes a row's height is part of its cache key.
    const MessageModel &m = m_messages.at(row);
    // The notifier, where there is one, holds the running value and is preferred to the stored
    // number. Only whether a countdown exists goes into this key, so a tick does not count as a
    // change of height; itemFor() adds the exact number for its cache.
    const qint64 burn = m.burnLeftNotifier ? m.burnLeftNotifier.value() : m.burnLeft;
    return rowKeyFor(m_convId, m) + QLatin1Char('_') + m.status + QLatin1Char('_') + m.msgType + QLatin1Char('_')
        + messagerows::payloadKey(m.payload) + QLatin1Char('_') + QString::number(m.timestamp) + QLatin1Char('_')
        + QString::number(seqKey(m)) + (shouldShowTime(m_messages, row) ? QLatin1String("_t") : QLatin1String("_n"))
        + (m_selection && m_selection->isSelecting() ? QLatin1String("_m") : QLatin1String(""))
        + (burn >= 1 ? QLatin1String("_b") : QLatin1String("")) + QLatin1Char('_') + QString::number(m_conv.type)
        + (m_media && m.msgType == MessageType::File && m_media->isDownloading(m.msgId) ? QLatin1String("_d")
                                                                                           : QLatin1String(""));
}

// Items are built once per layout and width and kept for the rows on screen; the looks
// that change without a new layout (selection, hover, the jump flash) are set per use.
MessageItemDesktop *DesktopMessageList::itemFor(int row, int width)
{
    // The returned pointer belongs to m_items and lasts until the cache is next cleared, which a
    // call for another row can do. Use it at once and do not store it.
    const MessageModel &m = m_messages.at(row);
    const qint64 burn = m.burnLeftNotifier ? m.burnLeftNotifier.value() : m.burnLeft;
    const QString key = rowKey(row) + QLatin1Char('@') + QString::number(width) + QLatin1Char('_')
        + QString::number(burn);
    auto it = m_items.find(key);
    if (it == m_items.end()) {
        // Enough for a few screens of rows; older entries go all at once.
        if (m_items.size() >= 256)
            m_items.clear();
        MessageItemDesktop::Context ctx;
        ctx.conversation = m_conv;
        ctx.myUid = AuthStore::instance().uid();
        if (shouldShowTime(m_messages, row))
            ctx.chipText = TimeUtils::formatMessageTimestamp(m.timestamp);
        ctx.selecting = m_selection && m_selection->isSelecting();
        ctx.fileDownloading = m_media && m.msgType == MessageType::File && m_media->isDownloading(m.msgId);
        it = m_items.insert(key, std::make_shared<MessageItemDesktop>(m, ctx, width));
    }
    MessageItemDesktop *item = it->get();
    const bool selecting = m_selection && m_selection->isSelecting();
    // The hover look applies in multi-select mode alone. An unset m_highlightSeq equals no
    // message, so the flash is then 0.
    item->setLook(selecting && m_selection->isSelected(m.msgId), selecting && row == m_hoverRow,
                  m_highlightSeq == seqKey(m) ? m_highlight : 0);
    // The item is shared between uses and may still carry an earlier selection, so rows other than
    // the selected one are set back explicitly.
    if (m.msgId == m_textSel.msgId)
        item->setTextSelection(m_textSel.anchor, m_textSel.cursor);
    else
        item->setTextSelection(0, 0);
    return item;
}

// Measuring builds the item, and painting at the same width then finds it in the cache.
int DesktopMessageList::measureRow(int row, int width)
{
    return itemFor(row, width)->height();
}

void DesktopMessageList::paintRow(QPainter &painter, int row, const QRect &rect)
{
    MessageItemDesktop *item = itemFor(row, rect.width());
    BubbleLook look;
    // Text bodies have no media state. For the others prepare() runs before state() is read, with
    // the body's size and the pixel ratio, so what it sets up can show in this same paint.
    if (item->body() != MessageItemDesktop::Body::Text && m_media) {
        const MessageModel &m = m_messages.at(row);
        m_media->prepare(m, item->data(), item->bodyRect().size(), devicePixelRatioF());
        look.media = m_media->state(m.msgId);
        look.hovered = m_hoverMedia == m.msgId;
        // An empty content is ruled out first, since it would equal an empty playing key.
        look.playing = item->body() == MessageItemDesktop::Body::Voice && !item->data().content.isEmpty()
            && AudioManager::instance().playingKey() == item->data().content;
        look.spinAngle = m_media->spinAngle();
    }
    item->paint(painter, rect.topLeft(), look);
}

// Falls back to a search from the newest message backwards and gives -1 for a message that is not
// loaded.
int DesktopMessageList::rowOf(const QString &msgId) const
{
    // Rows on screen first: state changes come from them.
    const auto [first, last] = visibleRange();
    for (int i = std::max(0, first); i >= 0 && i <= last && i < m_messages.size(); ++i)
        if (m_messages.at(i).msgId == msgId)
            return i;
    for (int i = int(m_messages.size()) - 1; i >= 0; --i)
        if (m_messages.at(i).msgId == msgId)
            return i;
    return -1;
}

// An empty id means that no single row is concerned and repaints the whole view. With `relayout`
// the row's height may have changed, which matters to the scroll positions off screen too, so the
// row is looked up among all messages.
void DesktopMessageList::onMediaChanged(const QString &msgId, bool relayout)
{
    if (msgId.isEmpty()) {
        viewport()->update();
        return;
    }
    if (!relayout) {
        // A repaint matters only on screen; rows out of view ask again when painted.
        const auto [first, last] = visibleRange();
        for (int i = std::max(0, first); i >= 0 && i <= last && i < m_messages.size(); ++i) {
            if (m_messages.at(i).msgId == msgId) {
                updateRow(i);
                return;
            }
        }
        return;
    }
    const int row = rowOf(msgId);
    if (row < 0)
        return;
    // Has the row measured again before it is repainted.
    refreshRows(row, 1);
    updateRow(row);
}

// A sticker's next frame repaints its body alone, and only on screen.
void DesktopMessageList::onFrameTurned(const QString &msgId)
{
    const auto [first, last] = visibleRange();
    for (int i = std::max(0, first); i >= 0 && i <= last && i < m_messages.size(); ++i) {
        if (m_messages.at(i).msgId == msgId) {
            viewport()->update(bodyRectOf(i));
            return;
        }
    }
}

// Mouse moves call this constantly; the early return keeps them from repainting while the pointer
// stays on the same message. The old and the new row are both repainted, as each changes its look.
void DesktopMessageList::setHoverMedia(const QString &msgId)
{
    if (m_hoverMedia == msgId)
        return;
    const QString old = m_hoverMedia;
    m_hoverMedia = msgId;
    if (!old.isEmpty())
        updateRow(rowOf(old));
    if (!msgId.isEmpty())
        updateRow(rowOf(msgId));
}

// Items count from their own top-left corner; this adds the row's position and so gives viewport
// coordinates. A row without a valid rectangle gives an empty one.
QRect DesktopMessageList::bodyRectOf(int row)
{
    const QRect r = rowRect(row);
    return r.isValid() ? itemFor(row, r.width())->bodyRect().translated(r.topLeft()) : QRect();
}

QRect DesktopMessageList::quoteRectOf(int row)
{
    const QRect r = rowRect(row);
    if (!r.isValid())
        return {};
    const QRect q = itemFor(row, r.width())->quoteRect();
    return q.isValid() ? q.translated(r.topLeft()) : QRect();
}

// Handles one mouse event with `local` counted from the row's corner; true means it was used up
// here. The order of the tests matters: the menu and moves come first, then media and quotes, then
// the "show all" link, then text selection, and last the click targets, which are reached by
// releases alone. In multi-select mode text cannot be selected, and a release on no other target
// toggles the message.
bool DesktopMessageList::rowMouseEvent(int row, QMouseEvent *event, const QPoint &local)
{
    if (row < 0 || row >= m_messages.size())
        return false;
    const bool selecting = m_selection && m_selection->isSelecting();
    const QEvent::Type type = event->type();
    const MessageModel &message = m_messages.at(row);
    if (type == QEvent::MouseMove) {
        const auto kind = itemFor(row, viewport()->width())->hitTest(local).kind;
        setHoverMedia(kind == MessageItemDesktop::HitKind::Media || kind == MessageItemDesktop::HitKind::Quote
                          ? message.msgId
                          : QString());
    }
    if (type == QEvent::MouseButtonPress && event->button() == Qt::RightButton) {
        // A right press beside the frame is not used up here and opens no menu.
        if (!itemFor(row, viewport()->width())->frameContains(local))
            return false;
        emit menuRequested(message, event->globalPosition().toPoint());
        return true;
    }
    if (type == QEvent::MouseMove) {
        // The hovered row is followed in multi-select mode only, where it is tinted; the row left
        // and the row entered are both repainted.
        if (selecting && m_hoverRow != row) {
            const int old = m_hoverRow;
            m_hoverRow = row;
            updateRow(old);
            updateRow(row);
        }
        // A drag with the left button selects text within the bubble it started in.
        if ((event->buttons() & Qt::LeftButton) && m_textDrag && m_textSel.msgId == m_messages.at(row).msgId) {
            const int pos = itemFor(row, viewport()->width())->cursorAt(local);
            // A negative position means no text at this point, and the selection keeps its last
            // end.
            if (pos >= 0 && pos != m_textSel.cursor) {
                m_textSel.cursor = pos;
                // Once set it stays set: dragging back to the anchor still counts as a drag, so
                // the release does not open a link.
                m_textDragMoved = m_textDragMoved || pos != m_textSel.anchor;
                updateRow(row);
            }
        }
        return false;
    }
    if (event->button() != Qt::LeftButton)
        return false;
    MessageItemDesktop *item = itemFor(row, viewport()->width());
    const auto hit = item->hitTest(local);
    // Media bodies and quotes keep their clicks, in multi-select mode too.
    if (hit.kind == MessageItemDesktop::HitKind::Media || hit.kind == MessageItemDesktop::HitKind::Quote
        || (type == QEvent::MouseButtonRelease && !m_press.msgId.isEmpty())) {
        if (type == QEvent::MouseButtonPress) {
            m_press = {message.msgId, int(hit.kind)};
            return true;
        }
        if (type == QEvent::MouseButtonRelease) {
            // Both message and kind must match, so a press on the quote released on the picture of
            // the same message does nothing.
            const bool click = m_press.msgId == message.msgId && m_press.kind == int(hit.kind);
            m_press = {};
            if (!click)
                return true;
            if (hit.kind == MessageItemDesktop::HitKind::Quote) {
                const QString quoted = item->quote().quotedMsgId();
                // The values are copied for the timer: when it fires, the list may show another
                // conversation and the scroller may be gone.
                std::weak_ptr<ChatScrollerPc> weak = m_scroller;
                const qint64 convId = m_convId;
                if (!quoted.isEmpty())
                    QTimer::singleShot(16, this, [weak, convId, quoted] {
                        if (auto s = weak.lock())
                            ReplyJumpSystemPC::jumpToMsgId(s.get(), convId, quoted);
                    });
            } else if (m_media) {
                m_media->click(message, item->data());
            }
            return true;
        }
        // A double click on media or a quote is used up as well, so it cannot reach the text
        // selection below.
        return true;
    }
    // The press is used up too, so it does not start a selection. In multi-select mode this is
    // passed over, and the release toggles the message instead.
    if (hit.kind == MessageItemDesktop::HitKind::ShowAll && !selecting) {
        if (type == QEvent::MouseButtonRelease)
            emit fullTextRequested(message);
        return true;
    }
    const bool onText = !selecting
        && (hit.kind == MessageItemDesktop::HitKind::Bubble || hit.kind == MessageItemDesktop::HitKind::Url
            || hit.kind == MessageItemDesktop::HitKind::Number);
    if (type == QEvent::MouseButtonPress && onText) {
        const int pos = item->cursorAt(local);
        if (pos >= 0) {
            // The last value is the length of the shown text if it is cut short, else -1;
            // selectedText() uses it to tell when the selection reaches the visible end.
            m_textSel = {m_messages.at(row).msgId, pos, pos, item->isCut() ? int(item->text().size()) : -1};
            m_textDrag = true;
            m_textDragMoved = false;
            // Copy and select-all arrive as key events, which need the focus here.
            setFocus(Qt::MouseFocusReason);
        }
        return true;
    }
    if (type == QEvent::MouseButtonDblClick && onText) {
        const auto [start, end] = item->wordAt(item->cursorAt(local));
        m_textSel = {m_messages.at(row).msgId, start, end, item->isCut() ? int(item->text().size()) : -1};
        // With the drag off, small moves before the release cannot shrink the picked word, and
        // m_wordPicked makes that release end the selection instead of clicking.
        m_textDrag = false;
        m_textDragMoved = true;
        m_wordPicked = true;
        updateRow(row);
        return true;
    }
    if (type != QEvent::MouseButtonRelease)
        return false;
    // The release of a drag or of a double click ends a selection, not a click.
    const bool dragged = (m_textDrag && m_textDragMoved) || m_wordPicked;
    // Reset before any return below, so the next press starts without them.
    m_textDrag = false;
    m_wordPicked = false;
    if (dragged)
        return true;
    if (hit.kind == MessageItemDesktop::HitKind::Url) {
        emit linkActivated(hit.text);
        return true;
    }
    if (hit.kind == MessageItemDesktop::HitKind::Number) {
        emit numberActivated(hit.text);
        return true;
    }
    if (hit.kind == MessageItemDesktop::HitKind::Avatar) {
        emit avatarClicked(m_messages.at(row).fromUid);
        return true;
    }
    if (hit.kind == MessageItemDesktop::HitKind::FailedMark) {
        // A click tells at once what the pointer would tell after a rest.
        showFailedReason(row);
        return true;
    }
    // Links, numbers, avatars and failed marks have returned above, so they keep their own action
    // in multi-select mode; a release anywhere else in the row toggles it.
    if (selecting) {
        m_selection->toggle(m_messages.at(row).msgId);
        return true;
    }
    return false;
}

// Ends a press that gets no release of its own. If m_press stayed set, the next left release on a
// row would be taken for its end and swallowed.
void DesktopMessageList::rowPressAborted(int)
{
    // A drag that selected text keeps what it selected; nothing is clicked.
    m_press = {};
    m_textDrag = false;
    m_wordPicked = false;
}

QString DesktopMessageList::selectedText() const
{
    if (m_textSel.msgId.isEmpty() || m_textSel.anchor == m_textSel.cursor)
        return {};
    for (const MessageModel &m : m_messages) {
        if (m.msgId != m_textSel.msgId)
            continue;
        // The message's full text is used and not what the bubble shows, which may be cut short.
        const QString text = MessageItemDesktop::bodyText(m);
        // A drag to the left leaves the cursor before the anchor, hence min and max. The clamps
        // keep both ends inside the text even if it is now shorter than when it was selected.
        const int a = std::clamp(std::min(m_textSel.anchor, m_textSel.cursor), 0, int(text.size()));
        // With 200 units shown of 5000, a selection from 10 to 200 reaches the shown end, so b
        // becomes 5000 and 4990 units are returned; a selection from 10 to 150 is taken as it is.
        int b = std::clamp(std::max(m_textSel.anchor, m_textSel.cursor), 0, int(text.size()));
        // A selection to the end of a text shown cut short takes the rest of it.
        if (m_textSel.shownEnd >= 0 && b >= m_textSel.shownEnd)
            b = int(text.size());
        return text.mid(a, b - a);
    }
    return {};
}

QRect DesktopMessageList::textRectOf(int row)
{
    const QRect r = rowRect(row);
    if (!r.isValid())
        return {};
    const QRect text = itemFor(row, r.width())->textRect();
    return text.isValid() ? text.translated(r.topLeft()) : QRect();
}

QRect DesktopMessageList::showAllRectOf(int row)
{
    const QRect r = rowRect(row);
    if (!r.isValid())
        return {};
    const QRect more = itemFor(row, r.width())->showAllRect();
    return more.isValid() ? more.translated(r.topLeft()) : QRect();
}

// The whole viewport is repainted, which spares looking up a row that may no longer be loaded.
void DesktopMessageList::clearTextSelection()
{
    if (m_textSel.msgId.isEmpty())
        return;
    m_textSel = {};
    viewport()->update();
}

void DesktopMessageList::mousePressEvent(QMouseEvent *event)
{
    // A new press drops the old selection; a press on text starts the next one.
    if (event->button() == Qt::LeftButton)
        clearTextSelection();
    // Comes after the clearing, since the base class passes the press on to rowMouseEvent(), where
    // the new selection begins.
    VirtualListView::mousePressEvent(event);
}

void DesktopMessageList::hideEvent(QHideEvent *event)
{
    VirtualListView::hideEvent(event);
    // Spontaneous events come from the window system, for instance when the window is minimised;
    // the scroller hears only of hiding by the application itself.
    if (m_scroller && !event->spontaneous())
        m_scroller->listHidden();
}

void DesktopMessageList::showEvent(QShowEvent *event)
{
    VirtualListView::showEvent(event);
    // The counterpart of hideEvent(), after the base class has handled the event.
    if (m_scroller && !event->spontaneous())
        m_scroller->listShown();
}

void DesktopMessageList::keyPressEvent(QKeyEvent *event)
{
    // The key is used up even with nothing selected, and the clipboard then keeps its content.
    if (event->matches(QKeySequence::Copy)) {
        const QString text = selectedText();
        if (!text.isEmpty())
            QApplication::clipboard()->setText(text);
        event->accept();
        return;
    }
    // Works within the message whose text was last pressed, and not on the whole conversation. The
    // cursor goes to the length of the full text, so copying takes the hidden rest of a shortened
    // one too.
    if (event->matches(QKeySequence::SelectAll) && !m_textSel.msgId.isEmpty()) {
        for (const MessageModel &m : std::as_const(m_messages)) {
            if (m.msgId == m_textSel.msgId) {
                m_textSel.anchor = 0;
                m_textSel.cursor = int(MessageItemDesktop::bodyText(m).size());
                viewport()->update();
            }
        }
        event->accept();
        return;
    }
    VirtualListView::keyPressEvent(event);
}

Qt::CursorShape DesktopMessageList::rowCursor(int row, const QPoint &local)
{
    if (row < 0 || row >= m_messages.size())
        return Qt::ArrowCursor;
    const auto hit = itemFor(row, viewport()->width())->hitTest(local);
    switch (hit.kind) {
    case MessageItemDesktop::HitKind::Media:
        // The sticker shows the ordinary arrow; the other bodies are clickable.
        return m_messages.at(row).msgType == MessageType::Sticker ? Qt::ArrowCursor : Qt::PointingHandCursor;
    case MessageItemDesktop::HitKind::Quote:
    case MessageItemDesktop::HitKind::Avatar:
    case MessageItemDesktop::HitKind::Url:
    case MessageItemDesktop::HitKind::Number:
    case MessageItemDesktop::HitKind::FailedMark:
    case MessageItemDesktop::HitKind::ShowAll:
        return Qt::PointingHandCursor;
    default:
        break;
    }
    // In multi-select mode the rest of the row can be clicked to toggle it, so the text cursor
    // gives way to the hand.
    if (m_selection && m_selection->isSelecting())
        return Qt::PointingHandCursor;
    return hit.kind == MessageItemDesktop::HitKind::Bubble ? Qt::IBeamCursor : Qt::ArrowCursor;
}

QRect DesktopMessageList::failedMarkRectOf(int row)
{
    const QRect r = rowRect(row);
    if (!r.isValid())
        return {};
    const QRect mark = itemFor(row, r.width())->failedMarkRect();
    return mark.isValid() ? mark.translated(r.topLeft()) : QRect();
}

void DesktopMessageList::showFailedReason(int row)
{
    const QRect onViewport = failedMarkRectOf(row);
    if (!onViewport.isValid())
        return;
    // The rectangle passed last bounds the tip: Qt hides it once the pointer leaves the mark.
    QToolTip::showText(viewport()->mapToGlobal(onViewport.bottomLeft()), MessageItemDesktop::failedReason(), viewport(),
                       onViewport);
}

// Answers tooltip requests itself: a failed mark shows its reason, and any other place hides a tip
// still open. The position is turned into row coordinates by taking off the row's corner, as
// hitTest() expects.
bool DesktopMessageList::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const QPoint pos = static_cast<QHelpEvent *>(event)->pos();
        const int row = rowAt(pos.y());
        const QRect r = rowRect(row);
        if (row >= 0 && row < m_messages.size() && r.isValid()
            && itemFor(row, viewport()->width())->hitTest(pos - r.topLeft()).kind
                   == MessageItemDesktop::HitKind::FailedMark) {
            showFailedReason(row);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return VirtualListView::viewportEvent(event);
}

// Resets only what still belongs to the row that was left. If the hover has already moved on to
// another row, that one keeps it.
void DesktopMessageList::rowLeft(int row)
{
    if (row >= 0 && row < m_messages.size() && m_messages.at(row).msgId == m_hoverMedia)
        setHoverMedia(QString());
    if (m_hoverRow == row) {
        m_hoverRow = -1;
        updateRow(row);
    }
}

// Gives 0 for a row out of range or not highlighted, else the current strength between 0 and 1.
qreal DesktopMessageList::flashOf(int row) const
{
    if (row < 0 || row >= m_messages.size() || m_highlightSeq != seqKey(m_messages.at(row)))
        return 0;
    return m_highlight;
}

void DesktopMessageList::onHighlight(std::optional<qint64> seq)
{
    // Clearing the highlight does not cut a flash short; a running one fades to its end.
    if (!seq)
        return;
    // The row serves only to tell whether the message is loaded here. The flash itself follows
    // m_highlightSeq, so it stays with its message when rows shift.
    int row = -1;
    for (int i = 0; i < m_messages.size(); ++i) {
        if (seqKey(m_messages.at(i)) == *seq) {
            row = i;
            break;
        }
    }
    if (row < 0)
        return;
    // 260 ms in, 260 ms out.
    if (m_highlightAnim)
        m_highlightAnim->stop();
    m_highlightSeq = seq;
    auto *anim = new QVariantAnimation(this);
    m_highlightAnim = anim;
    // The strength goes from 0 to 1 at 260 ms and back to 0 at 520 ms; at 130 ms it is 0.5.
    anim->setDuration(520);
    anim->setStartValue(0.0);
    anim->setEndValue(0.0);
    anim->setKeyValueAt(0.5, 1.0);
    // An animation replaced by a newer one must not write its value over the new flash.
    connect(anim, &QVariantAnimation::valueChanged, this, [this, anim](const QVariant &v) {
        if (m_highlightAnim != anim)
            return;
        m_highlight = v.toReal();
        viewport()->update();
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

// Text, voice and sticker messages with a countdown start it once they have been shown,
// own ones too. Images, videos and files start theirs when opened.
void DesktopMessageList::scheduleBurns(int scanned)
{
    // The first `scanned` rows are read; any rows after them are the previous rows unchanged
    // (an older page came in front), whose countdown rows are known already.
    QList<int> rows;
    for (int i = 0; i < scanned; ++i)
        if (messagerows::hasCountdown(m_messages.at(i)))
            rows.append(i);
    // With countdowns known in rows 3 and 10 and 20 older rows added in front, `scanned` is 20 and
    // they become rows 23 and 30, after any found among the first 20.
    if (scanned < m_messages.size()) {
        for (int row : std::as_const(m_burnRows))
            rows.append(row + scanned);
    }
    m_burnRows = rows;
    QList<MessageModel> pending;
    for (int row : std::as_const(rows)) {
        const MessageModel &m = m_messages.at(row);
        // Every countdown shows its chip, whoever started it (a viewer, a download).
        messagerows::watchBurn(this, m_burnWatched, m.burnLeftNotifier.get(), &m_messages);
        const bool onShow = m.msgType == MessageType::Text || m.msgType == MessageType::Voice
            || m.msgType == MessageType::Sticker;
        // Messages whose countdown runs already are left out, so a rebuild does not start it
        // again.
        if (onShow && !m.burnStarted && !ChatStore::instance().isBurning(m.msgId))
            pending.append(m);
    }
    if (pending.isEmpty())
        return;
    // Runs after the current event, on copies, so a change of m_messages in between does no harm.
    // A list hidden by then starts nothing; its messages stay unstarted and a later build()
    // collects them again.
    QTimer::singleShot(0, this, [this, pending]() mutable {
        if (!isVisible())
            return;
        for (MessageModel &m : pending)
            ChatStore::instance().burnAfterRead(m);
    });
}
