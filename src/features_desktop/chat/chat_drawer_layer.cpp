/*
 * Overlays the chat pane below its header and slides a fixed-width panel in from the right edge.
 * The position m_pos, from 0 to 1, drives both the panel's geometry and its shadow: the animation
 * or an immediate setOpen() writes it, and place() turns it into pixels. m_open holds the
 * requested state and flips before the slide has run. A click on the veil or a back request only
 * emits veilClicked(), so the layer stays open until setOpen(false) is called.
 */
#include "features_desktop/chat/chat_drawer_layer.h"

#include "features_desktop/chat/chat_info_drawer.h"
#include "features_desktop/group/group_detail_drawer.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// Shared by all layers and read in setOpen(), so turning it off does not stop a slide that is
// already running.
bool g_animations = true;
constexpr int kShadow = 12; // the panel's elevation, painted on the veil beside it

} // namespace

void ChatDrawerLayer::setAnimationsEnabled(bool on) { g_animations = on; }

ChatDrawerLayer::ChatDrawerLayer(QWidget *pane) : QWidget(pane), m_anim(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("ChatDrawerLayer"));
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("ChatDrawerPanel"));
    m_panel->setAutoFillBackground(true);
    QPalette pal = m_panel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    m_panel->setPalette(pal);
    auto *lay = new QVBoxLayout(m_panel);
    lay->setContentsMargins(0, 0, 0, 0);

    m_anim->setDuration(SlideMs);
    m_anim->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_pos = v.toReal();
        place();
    });
    // The layer is hidden only once the slide has ended, so the panel stays visible on its way
    // out. A slide cut short by stop() does not emit finished().
    connect(m_anim, &QVariantAnimation::finished, this, [this] { setVisible(m_open); });

    // A child gets no event of its own when its parent is resized, so eventFilter() watches the
    // pane.
    pane->installEventFilter(this);
    followPane();
    hide();
}

QWidget *ChatDrawerLayer::makeContent(qint64 convId, qint64 targetId, bool isGroup, ChatDrawerCallbacks callbacks,
                                      QWidget *parent)
{
    if (isGroup)
        return new GroupDetailDrawer(targetId, std::move(callbacks.onClose), std::move(callbacks.onJumpToSeq), parent);
    return new ChatInfoDrawer(convId, targetId, std::move(callbacks.onJumpToSeq), std::move(callbacks.onClose), parent);
}

void ChatDrawerLayer::setContent(QWidget *content)
{
    // The old content goes first, so the argument must be another widget or null; null just
    // empties the panel.
    delete m_content;
    m_content = content;
    if (content) {
        // The drawers hold no field: a click in them (on a row, a switch or beside them)
        // leaves the keys in the chat input, and so do the dialogs they open once closed.
        for (QAbstractScrollArea *area : content->findChildren<QAbstractScrollArea *>())
            area->setFocusPolicy(Qt::NoFocus);
        content->setParent(m_panel);
        m_panel->layout()->addWidget(content);
        content->show();
    }
}

void ChatDrawerLayer::setOpen(bool open, bool animate)
{
    // A repeated request leaves a running slide alone, while setOpen(false) halfway through
    // opening gets past this check and turns it round.
    if (open == m_open && (m_anim->state() == QAbstractAnimation::Running || m_pos == (open ? 1.0 : 0.0)))
        return;
    m_open = open;
    m_anim->stop();
    if (open) {
        show();
        raise();
    }
    if (!animate || !g_animations) {
        m_pos = open ? 1 : 0;
        place();
        setVisible(open);
        return;
    }
    // Starting from the present position avoids a jump: closing at 0.4 runs from 0.4 to 0, still
    // over the full SlideMs.
    m_anim->setStartValue(m_pos);
    m_anim->setEndValue(open ? 1.0 : 0.0);
    m_anim->start();
}

bool ChatDrawerLayer::dismissByBack()
{
    // True means that the request was emitted; the actual closing is left to the receiver.
    if (!m_open)
        return false;
    emit veilClicked();
    return true;
}

void ChatDrawerLayer::followPane()
{
    const QWidget *pane = parentWidget();
    // A pane shorter than the header gives height 0: 40 − 58 = −18 is clamped.
    setGeometry(0, HeaderHeight, pane->width(), std::max(0, pane->height() - HeaderHeight));
    place();
}

void ChatDrawerLayer::place()
{
    // Right offset −300 when closed, 0 when open.
    const int x = width() - int(std::lround(DrawerWidth * m_pos));
    // With a layer 800 px wide, x is 800 closed, 650 halfway and 500 open. The panel moves before
    // update(), because paintEvent() reads its x to place the shadow.
    m_panel->setGeometry(x, 0, DrawerWidth, height());
    update();
}

bool ChatDrawerLayer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        followPane();
    return QWidget::eventFilter(watched, event);
}

void ChatDrawerLayer::paintEvent(QPaintEvent *)
{
    // The veil is transparent; only the panel's shadow falls on it.
    if (m_pos <= 0)
        return;
    QPainter p(this);
    const int x = m_panel->x();
    QLinearGradient g(x - kShadow, 0, x, 0);
    g.setColorAt(0, QColor(0, 0, 0, 0));
    g.setColorAt(1, QColor(0, 0, 0, 28));
    p.fillRect(QRect(x - kShadow, 0, kShadow, height()), g);
}

void ChatDrawerLayer::mousePressEvent(QMouseEvent *event)
{
    if (!m_panel->geometry().contains(event->position().toPoint()))
        emit veilClicked();
    // Accepting the press keeps it from propagating to the pane, also when it came up unhandled
    // from the panel.
    event->accept();
}
