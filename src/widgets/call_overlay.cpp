/*
 * Shows a draggable card for a call and keeps one current bubble through a controller. The bubble
 * knows nothing of the call itself: the Spec's functions supply its seconds, their text and the
 * actions, and each CallStore change makes it read the seconds again. Mouse events, including
 * those caught on the labels, end in either a drag or a tap. Hanging up goes through the
 * controller first and calls the Spec's action afterwards.
 */
#include "widgets/call_overlay.h"

#include "core/store/call_store.h"
#include "features_desktop/call/call_icons.h"
#include "widgets/app_navigator.h"
#include "widgets/theme.h"
#include "utils/shown_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

CallMiniBubble::CallMiniBubble(Spec spec, QWidget *parent) : QWidget(parent), m_spec(std::move(spec))
{
    setObjectName(QStringLiteral("CallMiniBubble"));
    setAttribute(Qt::WA_StyledBackground, false);
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::PointingHandCursor);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    // The call pages' own drawings: an emoji or a glyph depends on the fonts installed and
    // was barely visible on the dark card.
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("CallBubbleIcon"));
    icon->setPixmap(callIcon(CallIcon::Accept, kIconSize, kIconColor));
    icon->setFixedSize(kIconSize, kIconSize);
    row->addWidget(icon);

    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    m_title = new QLabel(this);
    // Plain text, so that markup in a title is shown as typed.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setStyleSheet(QStringLiteral("color:white;font-size:13px;font-weight:600;"));
    // The text column is 122 wide: 220 less 24 for margins, 22 for the icon, 32 for the button and
    // two gaps of 10. A title cut at 120 fits it.
    m_title->setText(showntext::elided(fontMetrics(), m_spec.title, Qt::ElideRight, 120));
    m_value = new QLabel(this);
    m_value->setTextFormat(Qt::PlainText);
    m_value->setStyleSheet(QStringLiteral("color:#B0B8C0;font-size:12px;"));
    texts->addWidget(m_title);
    texts->addWidget(m_value);
    row->addLayout(texts, 1);

    auto *hang = new QPushButton(this);
    hang->setObjectName(QStringLiteral("CallBubbleHangup"));
    hang->setAccessibleName(QStringLiteral("挂断"));
    hang->setFixedSize(32, 32);
    hang->setIcon(callIcon(CallIcon::HangUp, kHangupIconSize, Qt::white));
    hang->setIconSize(QSize(kHangupIconSize, kHangupIconSize));
    hang->setCursor(Qt::PointingHandCursor);
    hang->setFocusPolicy(Qt::NoFocus); // a click leaves the keys where they are typed
    hang->setStyleSheet(QStringLiteral("QPushButton{background:#E53935;border:none;border-radius:8px;}"));
    connect(hang, &QPushButton::clicked, this, &CallMiniBubble::pressHangup);
    m_hangup = hang;
    row->addWidget(hang);

    // The hang-up button is left out, so presses on it stay clicks and start no drag.
    for (QWidget *w : {static_cast<QWidget *>(icon), static_cast<QWidget *>(m_title), static_cast<QWidget *>(m_value)})
        w->installEventFilter(this);

    // Read before the text is set, as valueText() formats m_lastValue. Without a value function it
    // stays 0 and the bubble never ends the call by itself.
    m_lastValue = m_spec.value ? m_spec.value() : 0;
    m_value->setText(valueText());
    connect(&CallStore::instance(), &CallStore::changed, this, &CallMiniBubble::onValueChanged);
}

QString CallMiniBubble::valueText() const
{
    return m_spec.format ? m_spec.format(m_lastValue) : QString::number(m_lastValue);
}

QString CallMiniBubble::titleText() const { return m_title->text(); }

void CallMiniBubble::onValueChanged()
{
    const int v = m_spec.value ? m_spec.value() : 0;
    if (v == m_lastValue)
        return;
    m_lastValue = v;
    m_value->setText(valueText());
    // A countdown going from 1 to 0 gets past this line. A duration counting up from 0 does not:
    // an unchanged 0 has returned above, and 1 or more returns here. m_fired is set before the
    // hang-up because the action may change the store and lead back here while the bubble still
    // awaits deletion.
    if (m_fired || v >= 1)
        return;
    // A minimised incoming call ran out of time: the bubble ends it.
    m_fired = true;
    pressHangup();
}

void CallMiniBubble::place()
{
    QWidget *host = parentWidget();
    if (!host)
        return;
    const int maxX = host->width() - 8 - kWidth;
    const int maxY = host->height() - 120;
    // The lower bound wins when the host is too small: 400 wide allows x from 8 to 172, while 200
    // wide gives a maximum of -28 and so x = 8. m_pos stays unclamped, so a host that grows again
    // brings the bubble back to where it was put.
    const int x = qMax(8, qMin(m_pos.x(), maxX));
    const int y = qMax(60, qMin(m_pos.y(), maxY));
    move(x, y);
}

void CallMiniBubble::tap()
{
    if (m_spec.onTap)
        m_spec.onTap();
}

void CallMiniBubble::pressHangup()
{
    // The action is copied first: hiding deletes this bubble.
    const auto action = m_spec.onHangup;
    // The controller lets go of the bubble before the action runs, so a bubble shown by the action
    // is not removed here.
    CallOverlayController::instance().hide();
    if (action)
        action();
}

void CallMiniBubble::dragBy(QPoint delta)
{
    // Overshoot past an edge is kept, so on the way back the bubble leaves the edge when the
    // pointer is over its old grip again.
    m_pos += delta;
    place();
}

void CallMiniBubble::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1E, 0x24, 0x2B, 0xF2));
    p.drawRoundedRect(rect(), 14, 14);
}

void CallMiniBubble::mousePressEvent(QMouseEvent *e)
{
    // Global coordinates, because the bubble moves under the pointer and forwarded events carry
    // positions local to a label.
    m_pressAt = e->globalPosition().toPoint();
    m_dragging = false;
}

void CallMiniBubble::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint now = e->globalPosition().toPoint();
    const QPoint delta = now - m_pressAt;
    // Small jitter still counts as a tap: a move by (2, 1) sums to 3 and is ignored, (2, 2) starts
    // the drag. That first step carries the whole distance, so the bubble catches up with the
    // pointer.
    if (!m_dragging && delta.manhattanLength() < 4)
        return;
    m_dragging = true;
    m_pressAt = now;
    dragBy(delta);
}

void CallMiniBubble::mouseReleaseEvent(QMouseEvent *)
{
    if (!m_dragging)
        tap();
    m_dragging = false;
}

bool CallMiniBubble::eventFilter(QObject *watched, QEvent *e)
{
    // Presses on the labels drive the bubble's drag and tap.
    switch (e->type()) {
    case QEvent::MouseButtonPress:
        mousePressEvent(static_cast<QMouseEvent *>(e));
        return true;
    case QEvent::MouseMove:
        mouseMoveEvent(static_cast<QMouseEvent *>(e));
        return true;
    case QEvent::MouseButtonRelease:
        mouseReleaseEvent(static_cast<QMouseEvent *>(e));
        return true;
    default:
        return QWidget::eventFilter(watched, e);
    }
}

CallOverlayController &CallOverlayController::instance()
{
    static CallOverlayController controller;
    return controller;
}

void CallOverlayController::show(QWidget *context, CallMiniBubble::Spec spec)
{
    // The old bubble goes even when no navigator is found for the new one.
    hide();
    AppNavigator *nav = AppNavigator::of(context);
    if (!nav)
        return;
    auto *bubble = new CallMiniBubble(std::move(spec));
    m_bubble = bubble;
    nav->addOverlay(bubble);
    // Placing needs a parent widget to measure, so it follows the handover to the navigator.
    bubble->place();
    QObject::connect(nav, &AppNavigator::resized, bubble, &CallMiniBubble::place);
}

void CallOverlayController::hide()
{
    if (CallMiniBubble *b = m_bubble.data()) {
        m_bubble.clear();
        b->hide();
        // Deletion is deferred because this can run inside the bubble's own handlers, such as a
        // release whose tap hides it, and they touch members afterwards.
        b->deleteLater();
    }
}
