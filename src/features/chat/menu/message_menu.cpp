/*
 * Floats a card of message actions over the app's navigator and runs the one picked. show() fixes
 * the actions and the card's place, and records the new overlay in g_menu, which the static calls
 * and the overlay's event filter read to know the live menu. A tap on a cell passes through
 * cardPress, cardRelease and pick to the callback made in show(), which closes the menu and then
 * starts handle(). handle() looks the message up again, and the room is held by a QPointer, as it
 * may go during an await.
 */
#include "features/chat/menu/message_menu.h"

#include "core/api/oss_uploader.h"
#include "core/auth/auth_store.h"
#include "core/forward/forward_service.h"
#include "core/models/message_actions.h"
#include "core/store/chat_store.h"
#include "core/store/offered_message.h"
#include "core/ws/ws_client.h"
#include "features/chat/menu/mobile_forward_sheet.h"
#include "widgets/app_navigator.h"
#include "widgets/pc/line_icons.h"
#include "widgets/theme.h"
#include "widgets/top_toast.h"
#include "utils/shown_text.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDebug>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <cmath>

namespace {

constexpr int kMargin = 8;
constexpr int kGap = 10;
constexpr int kSideInset = 8;
// menuHeight() counts this inset twice, above and below the rows, as its 12 px; change both
// together.
constexpr int kTopInset = 6;
constexpr int kSpacing = 6;
constexpr int kAnimMs = 120;

// The one live menu. As a QPointer it turns null by itself when the navigator deletes the overlay
// with its other children.
QPointer<MessageMenuOverlay> g_menu;

struct ActionLook {
    LineIcon icon;
    QColor colour;
};

// Icon and colour of an action's cell. An action matched by no test falls through to the checklist
// look, so a new action needs its own branch here.
ActionLook lookOf(const QString &action)
{
    using namespace MessageActions;
    if (action == QLatin1String(Reply))
        return {LineIcon::Reply, QColor(0x00, 0x89, 0x7B)}; // teal
    if (action == QLatin1String(Copy))
        return {LineIcon::Copy, QColor(0x54, 0x6E, 0x7A)}; // blue-grey
    if (action == QLatin1String(Delete))
        return {LineIcon::Delete, QColor(0xE5, 0x39, 0x35)}; // red
    if (action == QLatin1String(Recall))
        return {LineIcon::Undo, QColor(0xFB, 0x8C, 0x00)}; // orange
    if (action == QLatin1String(Forward))
        return {LineIcon::Forward, QColor(0x39, 0x49, 0xAB)}; // indigo
    if (action == QLatin1String(CancelUpload))
        return {LineIcon::Close, QColor(0xE5, 0x39, 0x35)};
    return {LineIcon::Checklist, QColor(0x21, 0x21, 0x21)}; // select: near-black
}

// Reads the status from the store's current list instead of the copy passed in. A message no
// longer in the list counts as not failed.
bool hasFailed(const MessageModel &message)
{
    for (const MessageModel &m : ChatStore::instance().getMessages(message.convId))
        if (m.msgId == message.msgId)
            return m.status == MessageStatus::Failed;
    return false;
}

// Shows nothing once the context is destroyed or its page is no longer open. Callers rely on this
// after a co_await, when the user may have left the room.
void toast(const QPointer<QWidget> &context, const QString &text)
{
    if (context && AppNavigator::isOpen(context))
        TopToast::show(context, text);
}

} // namespace

// ---- Opening and closing ----

int MessageMenu::menuHeight(int actionCount)
{
    // Division rounded up: 4 actions give (4 + 3) / 4 = 1 row and 62 px, 7 give 10 / 4 = 2 rows
    // and 112 px.
    const int rows = (actionCount + Columns - 1) / Columns;
    return rows * RowHeight + 12;
}

QRect MessageMenu::placement(const QRect &bubble, const QSize &screen, int actionCount)
{
    const int h = menuHeight(actionCount);
    const int W = screen.width(), H = screen.height();
    int left = bubble.x() + bubble.width() / 2 - Width / 2;
    // On a 390 px wide screen, a bubble at x 300 and 80 wide has its centre at 340, so left starts
    // at 220 and is cut to 390 - 240 - 8 = 142. The outer max lets the left margin win when the
    // screen is too narrow for both.
    left = std::max(kMargin, std::min(left, W - Width - kMargin));
    int top = bubble.y() - h - kGap;
    // With 7 actions and a bubble at y 100, 40 high, top is 100 - 112 - 10 = -22, so the card goes
    // below, at 150.
    if (top < kMargin)
        top = bubble.y() + bubble.height() + kGap;
    // When neither side has room, as with a bubble taller than the screen, this clamp lets the
    // card cover part of the bubble.
    top = std::max(kMargin, std::min(top, H - h - kMargin));
    return QRect(left, top, Width, h);
}

// Gives this menu's own wording for three actions and leaves the others to the shared labels.
QString MessageMenu::label(const QString &action)
{
    using namespace MessageActions;
    if (action == QLatin1String(Copy))
        return QStringLiteral("复制");
    if (action == QLatin1String(MultiSelect))
        return QStringLiteral("选择");
    if (action == QLatin1String(CancelUpload))
        return QStringLiteral("取消");
    return MessageActions::label(action);
}

void MessageMenu::show(QWidget *context, const MessageModel &message, const QRect &bubble, Hooks hooks)
{
    // Runs before the checks, so an open menu closes even when no new one can be shown.
    remove();
    AppNavigator *nav = context ? AppNavigator::of(context) : nullptr;
    if (!nav || !bubble.isValid() || bubble.isEmpty())
        return;
    const QList<QString> actions =
        MessageActions::mobileActionsFor(message, AuthStore::instance().uid(), QDateTime::currentMSecsSinceEpoch());
    // The overlay covers the navigator, so the bubble's rectangle has to move from the context's
    // coordinates to the navigator's before the card is placed.
    const QRect inNav(context->mapTo(nav, bubble.topLeft()), bubble.size());
    const QRect panel = placement(inNav, nav->size(), int(actions.size()));
    QPointer<QWidget> ctx(context);
    auto *overlay = new MessageMenuOverlay(
        context, actions, panel,
        [ctx, message, hooks](const QString &action) {
            // Closing comes first, so the menu is off the screen before a toast, a sheet or a hook
            // runs. handle() takes its arguments by value, so they outlive this callback while it
            // waits.
            remove();
            handle(action, ctx, message, hooks);
        },
        nullptr);
    overlay->setGeometry(nav->rect());
    // The menu goes with its message (recalled, deleted, burnt).
    OfferWatch::whenGone(overlay, message.convId, {message.msgId}, [overlay](offered::State) {
        // A closed overlay lives on until its deferred deletion. Without this test, its late
        // notice could close a menu opened after it.
        if (g_menu == overlay)
            remove();
    });
    // The panel was worked out for the navigator's size at opening and isn't placed again, so a
    // resize closes the menu.
    QObject::connect(nav, &AppNavigator::resized, overlay, [] { remove(); });
    QObject::connect(context, &QObject::destroyed, overlay, [] { remove(); });
    g_menu = overlay;
    nav->addOverlay(overlay);
    // Has to follow addOverlay(): attachCard() does nothing while the overlay has no parent.
    overlay->attachCard();
}

void MessageMenu::remove()
{
    if (g_menu) {
        MessageMenuOverlay *m = g_menu;
        // Cleared before the rest, so a nested remove() finds nothing to do and the overlay's
        // event filter already ignores events.
        g_menu = nullptr;
        m->dismiss();
        // The menu takes no keys: what typing follows belongs to the room's input.
        AppNavigator::returnKeys(m);
        // Deletion is deferred because remove() is also called from the overlay's own pick and
        // event filter, which are still on the stack.
        m->deleteLater();
    }
}

void MessageMenu::removeFor(const QWidget *context)
{
    if (g_menu && g_menu->owner() == context)
        remove();
}

QWidget *MessageMenu::current() { return g_menu; }

// ---- Actions ----

QCoro::Task<void> MessageMenu::handle(QString action, QPointer<QWidget> context, MessageModel shown, Hooks hooks)
{
    using namespace MessageActions;
    // The message as it is now: one recalled, deleted or burnt since the menu opened is left alone.
    const offered::Found now = offered::find(shown.convId, shown.msgId);
    if (!now.message) {
        toast(context, offered::goneText(now.state));
        co_return;
    }
    // From here on the store's present message is used, not the one shown at opening, so status
    // and text are current. The copy stays valid across the awaits below.
    const MessageModel m = *now.message;
    if (action == QLatin1String(Copy)) {
        const QString text = extractText(m).trimmed();
        if (text.isEmpty()) {
            toast(context, QStringLiteral("无可复制内容"));
            co_return;
        }
        QApplication::clipboard()->setText(text);
        toast(context, QStringLiteral("已复制"));
    } else if (action == QLatin1String(Reply)) {
        // The hooks belong to the room that opened the menu, so they are not called once that
        // widget is gone.
        if (context && hooks.onReply)
            hooks.onReply(m);
    } else if (action == QLatin1String(Delete)) {
        // Local only, at once: the documented behaviour of this menu.
        auto del = ChatStore::instance().deleteMessage(m.convId, m.msgId);
        co_await std::move(del);
    } else if (action == QLatin1String(Recall)) {
        const qint64 me = AuthStore::instance().uid();
        // Ownership is tested first, so someone else's message gets its own toast and not the one
        // about the five minutes.
        if (m.fromUid != me) {
            toast(context, QStringLiteral("只能撤回自己发送的消息"));
        } else if (!canRecall(m, me, QDateTime::currentMSecsSinceEpoch())) {
            toast(context, QStringLiteral("只能撤回5分钟内的消息"));
        } else {
            // Nothing changes here until the server's recall event comes back.
            WSClient::instance().send(recallFrame(m));
        }
    } else if (action == QLatin1String(CancelUpload)) {
        // The menu keeps the items it opened with: the upload may have ended since. A failed
        // one went nowhere, as a cancelled one, and its bubble says so.
        if (!ChatStore::instance().isUploadPending(m.convId, m.msgId)) {
            if (!hasFailed(m))
                toast(context, QStringLiteral("文件已发送，无法取消"));
            co_return;
        }
        auto cancel = OssUploader::cancelUpload(m.msgId);
        co_await std::move(cancel);
        // Reached only after the cancel has finished, so the store's entry is not updated while
        // the cancel is still running.
        auto mark = ChatStore::instance().updateFileUploadStatus(m.convId, m.msgId);
        co_await std::move(mark);
    } else if (action == QLatin1String(Forward)) {
        auto run = forward(context, m);
        co_await std::move(run);
    } else if (action == QLatin1String(MultiSelect)) {
        if (context && hooks.onMultiSelect)
            hooks.onMultiSelect(m);
    }
}

QCoro::Task<void> MessageMenu::forward(QPointer<QWidget> context, MessageModel message)
{
    if (!context)
        co_return;
    auto pick = MobileForwardSheet::show(context, message.convId, {message.msgId});
    const std::optional<QList<ForwardTarget>> targets = co_await std::move(pick);
    // A sheet the user dismissed ends silently; the toast comes only when the message itself can
    // no longer be found.
    if (!targets || targets->isEmpty()) {
        // The sheet closed itself: the message went.
        if (const offered::Found now = offered::find(message.convId, message.msgId); !now.message)
            toast(context, offered::goneText(now.state));
        co_return;
    }
    try {
        auto run = ForwardService::forwardOffered(message.convId, {message.msgId}, *targets);
        const ForwardService::Offered done = co_await std::move(run);
        // The "gone" toast needs both no copy made and a reason for leaving messages out. If at
        // least one copy went, the flow goes on to the success toast.
        if (done.copies == 0 && done.leftOut) {
            toast(context, offered::goneText(*done.leftOut));
            co_return;
        }
    } catch (const ForwardService::NotUploaded &) {
        toast(context, QStringLiteral("文件尚未上传完成，无法转发"));
        co_return;
    } catch (const std::exception &e) {
        // Other errors are only logged, and returning here skips the success toast.
        qDebug().noquote() << "❌ 转发失败:" << e.what();
        co_return;
    }
    toast(context, QStringLiteral("已转发"));
}

// ---- The overlay ----

namespace {

// The press area of the card: presses there are the menu's, everything else passes by.
class MenuCardArea : public QWidget
{
public:
    // The area is a sibling of the overlay, not its child, because Qt's mouse transparency covers
    // a widget's children too. It paints nothing; the overlay draws the card beneath it. Being
    // separate objects, they need the QPointer back to the overlay.
    MenuCardArea(MessageMenuOverlay *overlay, QWidget *parent) : QWidget(parent), m_overlay(overlay)
    {
        setObjectName(QStringLiteral("MessageMenuCard"));
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        // Goes through global coordinates because cellRect() answers in the overlay's. Other
        // buttons do nothing, yet the event stays accepted and doesn't reach the parent.
        if (m_overlay && e->button() == Qt::LeftButton)
            m_overlay->cardPress(m_overlay->mapFromGlobal(e->globalPosition().toPoint()));
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (m_overlay && e->button() == Qt::LeftButton)
            m_overlay->cardRelease(m_overlay->mapFromGlobal(e->globalPosition().toPoint()));
    }

private:
    QPointer<MessageMenuOverlay> m_overlay;
};

// Far outside any widget: a release there ends a press without a click.
constexpr qreal kAway = -1.0e6;

} // namespace

MessageMenuOverlay::MessageMenuOverlay(QWidget *owner, QList<QString> actions, const QRect &panel,
                                       std::function<void(const QString &)> onPick, QWidget *parent)
    : QWidget(parent), m_owner(owner), m_actions(std::move(actions)), m_panel(panel), m_onPick(std::move(onPick)),
      m_anim(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("MessageMenu"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(1.0);
    m_anim->setDuration(kAnimMs);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_t = v.toReal();
        update();
    });
    m_anim->start();
    // A filter on the application sees events of widgets all over the app, so eventFilter() has to
    // narrow them down. m_watching records that it is installed, for dismiss() to take it out
    // once.
    qApp->installEventFilter(this);
    m_watching = true;
}

MessageMenuOverlay::~MessageMenuOverlay()
{
    dismiss();
    // The card is the parent's child, so it would outlive the overlay if not deleted here. The
    // QPointer is null when the parent has already deleted it.
    delete m_card.data();
}

void MessageMenuOverlay::attachCard()
{
    if (m_card || !parentWidget())
        return;
    m_card = new MenuCardArea(this, parentWidget());
    // The panel is in overlay coordinates, while the card sits in the overlay's parent, so the
    // overlay's own position is added.
    m_card->setGeometry(geometry().topLeft().x() + m_panel.x(), geometry().topLeft().y() + m_panel.y(),
                        m_panel.width(), m_panel.height());
    m_card->show();
    m_card->raise();
}

// Can run twice, from remove() and again from the destructor; the second run changes nothing.
void MessageMenuOverlay::dismiss()
{
    if (m_watching) {
        qApp->removeEventFilter(this);
        m_watching = false;
    }
    m_outside.reset();
    hide();
    if (m_card)
        m_card->hide();
}

bool MessageMenuOverlay::dismissByBack()
{
    // An overlay already closed but not yet deleted reports false, so it doesn't claim a back
    // press or close a newer menu.
    if (MessageMenu::current() != this)
        return false;
    MessageMenu::remove();
    return true;
}

QRect MessageMenuOverlay::cellRect(int index) const
{
    // Cells fill the rows' 50 px each, 6 px apart both ways.
    const int rows = std::max<int>(1, int((m_actions.size() + MessageMenu::Columns - 1) / MessageMenu::Columns));
    const int innerW = m_panel.width() - 2 * kSideInset;
    // For the 240 px card: innerW is 224 and cellW (224 - 18) / 4 = 51, rounded down. Two rows
    // give cellH (100 - 6) / 2 = 47, so action 5 (row 1, column 1) lies at 65, 59 within the
    // panel.
    const int cellW = (innerW - (MessageMenu::Columns - 1) * kSpacing) / MessageMenu::Columns;
    const int cellH = (rows * MessageMenu::RowHeight - (rows - 1) * kSpacing) / rows;
    const int row = index / MessageMenu::Columns, col = index % MessageMenu::Columns;
    return QRect(m_panel.x() + kSideInset + col * (cellW + kSpacing),
                 m_panel.y() + kTopInset + row * (cellH + kSpacing), cellW, cellH);
}

void MessageMenuOverlay::pick(int index)
{
    if (index < 0 || index >= m_actions.size())
        return;
    const QString action = m_actions[index];
    // Calling a copy keeps the callback and its captures alive however the overlay's own member
    // fares.
    auto onPick = m_onPick; // the overlay goes away inside
    if (onPick)
        onPick(action);
}

void MessageMenuOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 15)); // black at 6 %
    const qreal fade = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(m_t);
    // OutBack overshoots, so the card grows from 96 % to slightly over full size before settling.
    // The translations around it keep the centre fixed.
    const qreal scale = 0.96 + 0.04 * QEasingCurve(QEasingCurve::OutBack).valueForProgress(m_t);
    p.setOpacity(fade);
    const QPointF c = QRectF(m_panel).center();
    p.translate(c);
    p.scale(scale, scale);
    p.translate(-c);
    // A soft shadow under the card.
    p.setPen(Qt::NoPen);
    // Four faint layers, each 1 px smaller than the last and shifted 3 px down, add up to a shadow
    // darkest near the card.
    for (int i = 4; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, 10));
        p.drawRoundedRect(QRectF(m_panel).adjusted(-i, -i + 3, i, i + 3), 10 + i, 10 + i);
    }
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(m_panel), 10, 10);
    const QFont labelFont = Theme::pxFont(font(), 11);
    const QFontMetrics fm(labelFont);
    p.setFont(labelFont);
    for (int i = 0; i < m_actions.size(); ++i) {
        const QRect cell = cellRect(i);
        if (i == m_pressed) {
            p.setBrush(QColor(0, 0, 0, 0x10));
            p.drawRoundedRect(QRectF(cell), 6, 6);
        }
        const QString &action = m_actions[i];
        const ActionLook l = lookOf(action);
        const int textH = fm.height();
        const int blockH = 20 + 4 + textH;
        const int top = cell.y() + (cell.height() - blockH) / 2;
        p.drawPixmap(cell.x() + (cell.width() - 20) / 2, top, lineIcon(l.icon, 20, l.colour));
        p.setPen(QColor(0x33, 0x33, 0x33));
        p.drawText(QRect(cell.x(), top + 24, cell.width(), textH), Qt::AlignCenter,
                   showntext::elided(fm, MessageMenu::label(action), Qt::ElideRight, cell.width()));
        // Takes the text pen off again, or the next pressed cell's background would get an
        // outline.
        p.setPen(Qt::NoPen);
    }
}

void MessageMenuOverlay::cardPress(const QPoint &at)
{
    // A press in a gap between cells leaves -1, so its release picks nothing.
    m_pressed = -1;
    for (int i = 0; i < m_actions.size(); ++i)
        if (cellRect(i).contains(at))
            m_pressed = i;
    update();
}

void MessageMenuOverlay::cardRelease(const QPoint &at)
{
    // Taken and cleared before pick(), which closes the menu. Sliding off the pressed cell before
    // letting go cancels the pick.
    const int pressed = m_pressed;
    m_pressed = -1;
    update();
    if (pressed >= 0 && cellRect(pressed).contains(at))
        pick(pressed);
}

bool MessageMenuOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // Non-widgets are passed over, as the window object also receives mouse events and the cast
    // below needs a widget.
    if (g_menu != this || !watched->isWidgetType())
        return false;
    auto *target = static_cast<QWidget *>(watched);
    // The card handles its own presses, and other windows are not this menu's concern.
    if (target == m_card || target->window() != window())
        return false;
    return filterOutside(target, event);
}

bool MessageMenuOverlay::filterOutside(QWidget *target, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto *e = static_cast<QMouseEvent *>(event);
        // Qt offers an ignored press to the parents in turn, and each passes this filter. Keeping
        // the first one holds the innermost widget, and a second button can't replace the press
        // being followed.
        if (!m_outside)
            m_outside = Outside{target, e->globalPosition().toPoint(), e->button(), false};
        return false; // the chat sees every press: it may become a drag or a long press
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        // The distance is the sum of both axes: 5 px across and 3 down is 8, still a tap, while 5
        // and 4 is a drag. Once set, dragged stays set even if the pointer comes back.
        if (m_outside && (e->globalPosition().toPoint() - m_outside->global).manhattanLength() > TapSlopPx)
            m_outside->dragged = true;
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto *e = static_cast<QMouseEvent *>(event);
        // Without a followed press, this release belongs to one that began before the menu opened,
        // such as the long press that opened it, and must not close it.
        if (!m_outside || e->button() != m_outside->button)
            return false;
        const Outside press = *m_outside;
        m_outside.reset();
        if (press.dragged)
            return false; // a scroll: the menu stays
        // A tap: the menu closes and the tap does nothing else. The pressed widget gets its
        // release far away from itself, as after a press dragged off, so it ends the press
        // without a click.
        MessageMenu::remove();
        if (QWidget *w = press.target.data()) {
            // In MessageList this release stops the long-press timer and clears the press, and its
            // distance keeps tapAt() from running. The filter is already removed, so the event
            // doesn't come back here.
            QMouseEvent away(QEvent::MouseButtonRelease, QPointF(kAway, kAway), QPointF(kAway, kAway), e->button(),
                             e->buttons(), e->modifiers(), e->pointingDevice());
            QCoreApplication::sendEvent(w, &away);
        }
        return true;
    }
    default:
        return false;
    }
}
