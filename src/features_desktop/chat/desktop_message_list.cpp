#include "features_desktop/chat/desktop_message_list.h"

#include "core/auth/auth_store.h"
#include "core/models/im_constants.h"
#include "core/store/chat_scroller_pc.h"
#include "core/store/chat_store.h"
#include "features_desktop/chat/chat_selection_controller.h"
#include "features_desktop/chat/message_item_desktop.h"
#include "features_desktop/chat/reply_jump_system_pc.h"
#include "utils/time_utils.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>
#include <cmath>

namespace {

qint64 seqKey(const MessageModel &m)
{
    return m.localSeq.value_or(m.timestamp);
}

bool sameMessage(const MessageModel &a, const MessageModel &b)
{
    return a.msgId == b.msgId && a.localSeq == b.localSeq && a.status == b.status && a.payload == b.payload
        && a.timestamp == b.timestamp && a.msgType == b.msgType && a.replyTo == b.replyTo;
}

} // namespace

DesktopMessageList::DesktopMessageList(qint64 convId, std::shared_ptr<ChatScrollerPc> scroller,
                                       ChatSelectionController *selection, QWidget *parent)
    : VirtualListView(parent), m_convId(convId), m_scroller(std::move(scroller)), m_selection(selection)
{
    setObjectName(QStringLiteral("list_%1").arg(convId));
    viewport()->setAutoFillBackground(false);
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
    connect(&ReplyJumpSystemPC::instance(), &ReplyJumpSystemPC::highlightSeqChanged, this,
            &DesktopMessageList::onHighlight);
    setDelegate(this);
    build();
}

DesktopMessageList::~DesktopMessageList()
{
    if (m_scroller && m_scroller->controller() == this)
        m_scroller->setController(nullptr);
}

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
    build();
    jumpToOffset(0);
}

void DesktopMessageList::syncFromStore()
{
    build();
}

void DesktopMessageList::onStoreChanged()
{
    const QList<MessageModel> next = ChatStore::instance().getMessages(m_convId);
    const std::optional<Conversation> conv = ChatStore::instance().conversation(m_convId);
    const Conversation c = conv.value_or(Conversation::empty());
    bool same = next.size() == m_messages.size() && c.type == m_conv.type && c.targetId == m_conv.targetId;
    for (int i = 0; same && i < next.size(); ++i)
        same = sameMessage(next[i], m_messages[i]);
    if (!same)
        build();
}

void DesktopMessageList::build()
{
    m_messages = ChatStore::instance().getMessages(m_convId);
    m_conv = ChatStore::instance().conversation(m_convId).value_or(Conversation::empty());
    const int count = int(m_messages.size());
    if (m_rememberedConv != m_convId) {
        // A switch of conversation is never taken for an append.
        m_rememberedConv = m_convId;
        m_rememberedCount = count;
        m_rememberedLastId = count ? std::optional<QString>(m_messages.last().msgId) : std::nullopt;
        m_rememberedLastSeq = count ? std::optional<qint64>(seqKey(m_messages.last())) : std::nullopt;
    }
    const bool atBottom = m_scroller ? m_scroller->isAtBottom() : true;
    reload();
    if (m_scroller)
        m_scroller->setItemCount(count);
    const bool isAppend = count > m_rememberedCount && count > 0
        && (m_messages.last().msgId != m_rememberedLastId || seqKey(m_messages.last()) != m_rememberedLastSeq);
    if (m_scroller) {
        if (m_scroller->consumeInitial()) {
            std::weak_ptr<ChatScrollerPc> weak = m_scroller;
            QTimer::singleShot(0, this, [weak] {
                if (auto s = weak.lock())
                    s->ensureFirstScreenBottom();
            });
        } else if (isAppend) {
            m_scroller->onAppend(atBottom || m_messages.last().fromUid == AuthStore::instance().uid());
        }
    }
    m_rememberedCount = count;
    m_rememberedLastId = count ? std::optional<QString>(m_messages.last().msgId) : std::nullopt;
    m_rememberedLastSeq = count ? std::optional<qint64>(seqKey(m_messages.last())) : std::nullopt;
    scheduleBurns();
}

bool DesktopMessageList::shouldShowTime(const QList<MessageModel> &list, int i)
{
    if (i == 0)
        return true;
    return std::llabs(list[i].timestamp - list[i - 1].timestamp) > 300000;
}

QPair<bool, int> DesktopMessageList::uploadState(const QString &payload)
{
    // Most payloads carry no upload state; skip parsing them on every rebuild.
    if (payload.isEmpty() || (!payload.contains(QLatin1String("\"uploading\"")) && !payload.contains(QLatin1String("\"progress\""))))
        return {false, 0};
    const Json j = json::parse(payload).value_or(Json());
    if (!j.is_object())
        return {false, 0};
    const bool uploading = j.contains("uploading") && j["uploading"].is_boolean() && j["uploading"].get<bool>();
    double progress = 0;
    if (j.contains("progress") && j["progress"].is_number())
        progress = std::clamp(j["progress"].get<double>(), 0.0, 1.0);
    return {uploading, int(std::lround(progress * 100))};
}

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
    const MessageModel &m = m_messages[row];
    const qint64 burn = m.burnLeftNotifier ? m.burnLeftNotifier->value() : m.burnLeft;
    return rowKeyFor(m_convId, m) + QLatin1Char('_') + m.status + QLatin1Char('_')
        + QString::number(seqKey(m)) + (shouldShowTime(m_messages, row) ? QLatin1String("_t") : QLatin1String("_n"))
        + (m_selection && m_selection->isSelecting() ? QLatin1String("_m") : QLatin1String(""))
        + (burn >= 1 ? QLatin1String("_b") : QLatin1String("")) + QLatin1Char('_') + QString::number(m_conv.type);
}

std::unique_ptr<MessageItemDesktop> DesktopMessageList::itemFor(int row, int width) const
{
    const MessageModel &m = m_messages[row];
    MessageItemDesktop::Context ctx;
    ctx.conversation = m_conv;
    ctx.myUid = AuthStore::instance().uid();
    if (shouldShowTime(m_messages, row))
        ctx.chipText = TimeUtils::formatMessageTimestamp(m.timestamp);
    ctx.selecting = m_selection && m_selection->isSelecting();
    ctx.selected = ctx.selecting && m_selection->isSelected(m.msgId);
    ctx.hovered = ctx.selecting && row == m_hoverRow;
    ctx.highlight = m_highlightSeq == seqKey(m) ? m_highlight : 0;
    return std::make_unique<MessageItemDesktop>(m, ctx, width);
}

int DesktopMessageList::measureRow(int row, int width)
{
    return itemFor(row, width)->height();
}

void DesktopMessageList::paintRow(QPainter &painter, int row, const QRect &rect)
{
    itemFor(row, rect.width())->paint(painter, rect.topLeft());
}

bool DesktopMessageList::rowMouseEvent(int row, QMouseEvent *event, const QPoint &local)
{
    if (row < 0 || row >= m_messages.size())
        return false;
    const bool selecting = m_selection && m_selection->isSelecting();
    if (event->type() == QEvent::MouseMove) {
        if (selecting && m_hoverRow != row) {
            const int old = m_hoverRow;
            m_hoverRow = row;
            updateRow(old);
            updateRow(row);
        }
        return false;
    }
    if (event->type() != QEvent::MouseButtonRelease || event->button() != Qt::LeftButton)
        return false;
    const auto hit = itemFor(row, viewport()->width())->hitTest(local);
    if (hit.kind == MessageItemDesktop::HitKind::Url) {
        emit linkActivated(hit.text);
        return true;
    }
    if (hit.kind == MessageItemDesktop::HitKind::Number) {
        emit numberActivated(hit.text);
        return true;
    }
    if (selecting && hit.kind != MessageItemDesktop::HitKind::Avatar) {
        m_selection->toggle(m_messages[row].msgId);
        return true;
    }
    return false;
}

Qt::CursorShape DesktopMessageList::rowCursor(int row, const QPoint &local)
{
    if (row < 0 || row >= m_messages.size())
        return Qt::ArrowCursor;
    const auto hit = itemFor(row, viewport()->width())->hitTest(local);
    switch (hit.kind) {
    case MessageItemDesktop::HitKind::Avatar:
    case MessageItemDesktop::HitKind::Url:
    case MessageItemDesktop::HitKind::Number:
        return Qt::PointingHandCursor;
    default:
        break;
    }
    if (m_selection && m_selection->isSelecting())
        return Qt::PointingHandCursor;
    return hit.kind == MessageItemDesktop::HitKind::Bubble ? Qt::IBeamCursor : Qt::ArrowCursor;
}

void DesktopMessageList::rowLeft(int row)
{
    if (m_hoverRow == row) {
        m_hoverRow = -1;
        updateRow(row);
    }
}

void DesktopMessageList::onHighlight(std::optional<qint64> seq)
{
    if (!seq)
        return;
    int row = -1;
    for (int i = 0; i < m_messages.size(); ++i) {
        if (seqKey(m_messages[i]) == *seq) {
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
    anim->setDuration(520);
    anim->setStartValue(0.0);
    anim->setEndValue(0.0);
    anim->setKeyValueAt(0.5, 1.0);
    connect(anim, &QVariantAnimation::valueChanged, this, [this, anim](const QVariant &v) {
        if (m_highlightAnim != anim)
            return;
        m_highlight = v.toReal();
        viewport()->update();
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

// Text messages with a countdown start it once they have been shown, own ones too.
void DesktopMessageList::scheduleBurns()
{
    QList<MessageModel> pending;
    for (const MessageModel &m : std::as_const(m_messages)) {
        if (m.msgType == MessageType::Text && m.burnSeconds() > 0 && !m.burnStarted
            && !ChatStore::instance().isBurning(m.msgId))
            pending.append(m);
    }
    if (pending.isEmpty())
        return;
    for (const MessageModel &m : std::as_const(pending)) {
        BurnLeftNotifier *n = m.burnLeftNotifier.get();
        if (n && !m_burnWatched.contains(n)) {
            m_burnWatched.insert(n);
            connect(n, &BurnLeftNotifier::valueChanged, this, [this] { reload(); });
            connect(n, &QObject::destroyed, this, [this, n] { m_burnWatched.remove(n); });
        }
    }
    QTimer::singleShot(0, this, [this, pending]() mutable {
        if (!isVisible())
            return;
        for (MessageModel &m : pending)
            ChatStore::instance().burnAfterRead(m);
    });
}
