/*
 * Builds a window title bar with minimize, maximize and close buttons, and lets its free area drag
 * the window or toggle its size. Button clicks and the gestures caught by WindowDragArea end in
 * calls to WindowManager. The close button's hover lives in one flag for the whole process: its
 * hoverChanged signal sets the flag through CloseHoverSignal, whose own signal then repaints the
 * close button of each bar.
 */
#include "widgets/pc/desktop_title_bar.h"

#include "platform/ui/window_manager.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace {

// Shared by every title bar, so all close buttons show the same hover state.
bool g_closeHover = false;

// Repaints every close button when the shared flag moves.
class CloseHoverSignal : public QObject
{
    Q_OBJECT
public:
    // Made on first use and not deleted, so it outlives the title bars connected to it.
    static CloseHoverSignal &instance()
    {
        static CloseHoverSignal *s = new CloseHoverSignal();
        return *s;
    }
    void set(bool hover)
    {
        if (g_closeHover == hover)
            return;
        // Set before the signal, so that slots already see the new value.
        g_closeHover = hover;
        emit changed();
    }
signals:
    void changed();
};

} // namespace

TitleBarButton::TitleBarButton(Icon icon, QSize size, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon), m_size(size), m_hoverBg(Theme::color(Theme::kHoverShade))
{
    setFixedSize(size);
    setCursor(Qt::PointingHandCursor);
    // Clicking a button leaves the keyboard focus where it was, for example in a text field.
    setFocusPolicy(Qt::NoFocus);
}

// An invalid `icon` colour keeps the lines black on hover, as paintEvent checks isValid.
void TitleBarButton::setHoverColors(const QColor &background, const QColor &icon)
{
    m_hoverBg = background;
    m_hoverIcon = icon;
    update();
}

void TitleBarButton::enterEvent(QEnterEvent *e)
{
    m_hover = true;
    emit hoverChanged(true);
    update();
    QAbstractButton::enterEvent(e);
}

void TitleBarButton::leaveEvent(QEvent *e)
{
    m_hover = false;
    emit hoverChanged(false);
    update();
    QAbstractButton::leaveEvent(e);
}

void TitleBarButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool hot = shaded();
    if (hot)
        p.fillRect(rect(), m_hoverBg);
    QColor ink = (hot && m_hoverIcon.isValid()) ? m_hoverIcon : QColor(Qt::black);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, 1.2));
    // The icon spans 72 % of m_iconSize: a size of 10 gives 7.2, that is 3.6 to each side of the
    // centre.
    const qreal s = m_iconSize * 0.72;
    // QRectF gives the true centre, (16, 16) for a 32 x 32 button; the integer QRect would round
    // it to (15, 15).
    const QPointF c = QRectF(rect()).center();
    switch (m_icon) {
    case Icon::Minimize:
        p.drawLine(QPointF(c.x() - s / 2, c.y()), QPointF(c.x() + s / 2, c.y()));
        break;
    case Icon::Maximize:
        p.drawRect(QRectF(c.x() - s / 2, c.y() - s / 2, s, s));
        break;
    case Icon::Close:
        p.drawLine(QPointF(c.x() - s / 2, c.y() - s / 2), QPointF(c.x() + s / 2, c.y() + s / 2));
        p.drawLine(QPointF(c.x() - s / 2, c.y() + s / 2), QPointF(c.x() + s / 2, c.y() - s / 2));
        break;
    }
}

// The target is the parent, so this object is deleted with it and the creator need not keep a
// pointer.
WindowDragArea::WindowDragArea(QWidget *target, bool doubleClickToggles) : QObject(target), m_toggles(doubleClickToggles)
{
    target->installEventFilter(this);
}

bool WindowDragArea::eventFilter(QObject *obj, QEvent *e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(e);
        if (me->button() == Qt::LeftButton) {
            m_pressed = true;
            // Kept in global coordinates, the same ones the move below is measured in. The press
            // itself is not consumed.
            m_pressPos = me->globalPosition().toPoint();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *me = static_cast<QMouseEvent *>(e);
        // A drag, not a click: the system takes over once the pointer really moves.
        if (m_pressed && (me->buttons() & Qt::LeftButton)
            && (me->globalPosition().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
            // Cleared before the system takes over, as the release may then not arrive here, and
            // so that one press starts at most one drag. With a drag distance of 10, a move of 6
            // across and 4 down is enough, since the two are added.
            m_pressed = false;
            WindowManager::instance().startDragging();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        m_pressed = false;
        break;
    case QEvent::MouseButtonDblClick:
        if (m_toggles && static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton) {
            // Keeps a move with the button still down after the double click from starting a drag.
            m_pressed = false;
            WindowManager::instance().toggleMaximize();
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(obj, e);
}

DesktopTitleBar::DesktopTitleBar(const QString &title, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DesktopTitleBar"));
    setFixedHeight(kHeight);
    // The white set in the palette is painted only with auto-fill on.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(12, 0, 12, 0);
    lay->setSpacing(0);
    auto *label = new QLabel(title, this);
    // A title that contains markup is shown as typed.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("font-size:13px;color:#1F1F1F;"));
    lay->addWidget(label);
    lay->addStretch(1);

    m_min = new TitleBarButton(TitleBarButton::Icon::Minimize, {32, 32}, this);
    // A transparent background and an invalid icon colour mean that hovering changes nothing in
    // how this button is drawn.
    m_min->setHoverColors(Qt::transparent, QColor());
    m_min->setToolTip(QStringLiteral("最小化"));
    m_max = new TitleBarButton(TitleBarButton::Icon::Maximize, {32, 32}, this);
    m_max->setHoverColors(Qt::transparent, QColor());
    m_max->setToolTip(QStringLiteral("最大化"));
    m_close = new TitleBarButton(TitleBarButton::Icon::Close, {32, 32}, this);
    m_close->setHoverColors(QColor(0xE8, 0x11, 0x23), Qt::white);
    // The button keeps a pointer to the flag, which is static and so outlives it.
    m_close->setHoverSource(&g_closeHover);
    m_close->setToolTip(QStringLiteral("关闭窗口"));
    lay->addWidget(m_min);
    lay->addWidget(m_max);
    lay->addWidget(m_close);

    connect(m_min, &QAbstractButton::clicked, this, [] { WindowManager::instance().minimize(); });
    connect(m_max, &QAbstractButton::clicked, this, [] { WindowManager::instance().toggleMaximize(); });
    connect(m_close, &QAbstractButton::clicked, this, [] { WindowManager::instance().close(); });
    connect(m_close, &TitleBarButton::hoverChanged, this, [](bool h) { CloseHoverSignal::instance().set(h); });
    // Repaints this bar's close button also when the hover changed on another bar. m_close is the
    // receiver, so the connection ends with the button.
    connect(&CloseHoverSignal::instance(), &CloseHoverSignal::changed, m_close, qOverload<>(&QWidget::update));

    // Owned by the bar. Buttons accept their own presses, so those do not reach it; the label
    // ignores them, so a drag can start on the title text.
    new WindowDragArea(this);
}

bool DesktopTitleBar::closeHovered() { return g_closeHover; }

#include "desktop_title_bar.moc"
