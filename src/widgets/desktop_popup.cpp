/*
 * Builds the desktop popups: a titled panel with optional back, trailing and close controls above
 * a body, and a bare square card without a title. The static show functions find the navigator,
 * build the overlay around the caller's widget and wait for showModal() to return. They take over
 * the widget, deleting it when there is no navigator. Both buttons in the bar, and Escape where
 * the options allow it, finish a titled popup with an invalid QVariant.
 */
#include "widgets/desktop_popup.h"

#include "widgets/elided_label.h"
#include "widgets/rounded_clip_effect.h"
#include "widgets/server_save.h"
#include "widgets/theme.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// The panel's share of the window's height, before the limits in the options apply.
constexpr qreal kHeightFactor = 0.62;

// The body area; its bottom corners follow the panel's rounding, smoothly.
class PopupBody : public QWidget
{
public:
    PopupBody(int radius, QWidget *parent) : QWidget(parent)
    {
        // The clip is an effect on the whole body, so the caller's child needn't know about the
        // rounded corners.
        setGraphicsEffect(new RoundedClipEffect(radius, RoundedClipEffect::Corners::Bottom, this));
    }
};

} // namespace

PopupIconButton::PopupIconButton(Icon icon, const QString &tooltip, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon)
{
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(Theme::kPopupIconButton, Theme::kPopupIconButton);
}

void PopupIconButton::enterEvent(QEnterEvent *e)
{
    QAbstractButton::enterEvent(e);
    m_hover = true;
    update();
}

void PopupIconButton::leaveEvent(QEvent *e)
{
    QAbstractButton::leaveEvent(e);
    m_hover = false;
    update();
}

void PopupIconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hover) {
        QPainterPath bg;
        bg.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(bg, Theme::color(Theme::kHoverShade));
    }
    QPen pen(Theme::color(Theme::kTextPrimary), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    // Taken from a QRectF because QRect::center() rounds to whole pixels, which would put the icon
    // off centre in a button of even size.
    const QPointF c = QRectF(rect()).center();
    if (m_icon == Icon::Close) {
        const qreal r = 6;
        p.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
        p.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
    } else {
        // The shaft runs from 7 px left of the centre to 7 px right of it, and the barbs go back
        // from the tip to 1 px left of the centre, 6 px above and below.
        const qreal r = 7;
        p.drawLine(c + QPointF(-r, 0), c + QPointF(r, 0));
        p.drawLine(c + QPointF(-r, 0), c + QPointF(-r + 6, -6));
        p.drawLine(c + QPointF(-r, 0), c + QPointF(-r + 6, 6));
    }
}

// Width and height are clamped separately, so the proportions aren't kept. A window 1000 px high
// asks for 620 px, which is then held between minHeight and maxHeight.
QSize DesktopPopup::panelSize(QSize window, const DesktopPopupOptions &o)
{
    const qreal w = qBound(qreal(o.minWidth), window.width() * o.widthFactor, qreal(o.maxWidth));
    const qreal h = qBound(qreal(o.minHeight), window.height() * kHeightFactor, qreal(o.maxHeight));
    return {qRound(w), qRound(h)};
}

DesktopPopup::DesktopPopup(QWidget *child, const QString &title, const DesktopPopupOptions &opts, QWidget *parent)
    : DialogOverlay(Theme::color(Theme::kPopupBarrier), parent), m_opts(opts), m_child(child)
{
    setObjectName(QStringLiteral("DesktopPopup"));
    setBarrierDismissible(opts.barrierDismissible);
    setEnter({150, 1.0, QEasingCurve::Linear, QEasingCurve::Linear});

    auto *col = new QVBoxLayout(card());
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto *bar = new QWidget(card());
    bar->setObjectName(QStringLiteral("DesktopPopupBar"));
    bar->setFixedHeight(Theme::kPopupBarHeight);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(opts.showBack ? 8 : 18, 0, 10, 0);
    row->setSpacing(6);
    if (opts.showBack) {
        m_back = new PopupIconButton(PopupIconButton::Icon::Back, QStringLiteral("返回"), bar);
        connect(m_back, &QAbstractButton::clicked, this, [this] {
            // While holdsBack() returns true the click does nothing and the popup stays open.
            if (!serversave::holdsBack(this))
                finish(QVariant());
        });
        row->addWidget(m_back);
    }
    m_title = new ElidedLabel(bar);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setText(title);
    QFont tf = m_title->font();
    tf.setPixelSize(Theme::kFontTitle);
    tf.setBold(true);
    m_title->setFont(tf);
    // The title's own width is ignored and it takes the space left over, so a long one can't push
    // the buttons out of the bar.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_title, 1);
    if (opts.trailing) {
        // From here the bar owns the trailing widget, which is deleted along with the popup.
        opts.trailing->setParent(bar);
        row->addWidget(opts.trailing);
    }
    if (opts.showClose) {
        m_close = new PopupIconButton(PopupIconButton::Icon::Close, QStringLiteral("关闭"), bar);
        connect(m_close, &QAbstractButton::clicked, this, [this] {
            if (!serversave::holdsBack(this))
                finish(QVariant());
        });
        row->addWidget(m_close);
    }
    col->addWidget(bar);

    auto *divider = new QWidget(card());
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dp = divider->palette();
    dp.setColor(QPalette::Window, Theme::color(Theme::kDivider));
    divider->setPalette(dp);
    col->addWidget(divider);

    auto *bodyArea = new PopupBody(card()->radius(), card());
    auto *bodyLay = new QVBoxLayout(bodyArea);
    bodyLay->setContentsMargins(opts.padding);
    bodyLay->setSpacing(0);
    // A null child is allowed and leaves the body empty.
    if (child) {
        child->setParent(bodyArea);
        bodyLay->addWidget(child);
    }
    // Bar and divider have fixed heights, so the body takes the rest of the panel.
    col->addWidget(bodyArea, 1);

    // Reads the stored copy of the options: the sizer can run after the constructor's `opts`
    // reference is gone.
    setSizer([this](QSize window) { return panelSize(window, m_opts); });
}

// Returns true only if Escape closed the popup. One showing neither a back nor a close button
// isn't closed this way, even with escDismissible on.
bool DesktopPopup::onEscape()
{
    if (!m_opts.escDismissible || (!m_opts.showBack && !m_opts.showClose))
        return false;
    finish(QVariant());
    return true;
}

QCoro::Task<QVariant> DesktopPopup::show(QWidget *context, QWidget *child, QString title, DesktopPopupOptions opts)
{
    AppNavigator *nav = AppNavigator::of(context);
    if (!nav) {
        // No popup gets built to adopt these two, so they would leak; deleting a null pointer is
        // harmless.
        delete child;
        delete opts.trailing;
        co_return QVariant();
    }
    co_return co_await nav->showModal(new DesktopPopup(child, title, opts));
}

QCoro::Task<void> DesktopDialog::showNoTitle(QWidget *context, QWidget *content)
{
    AppNavigator *nav = AppNavigator::of(context);
    if (!nav) {
        // As in DesktopPopup::show(), the content belongs to this call even when nothing can be
        // shown.
        delete content;
        co_return;
    }
    auto *dlg = new DialogOverlay(Theme::color(Theme::kNoTitleBarrier));
    dlg->setObjectName(QStringLiteral("DesktopDialogNoTitle"));
    dlg->setEnter({150, 1.0, QEasingCurve::Linear, QEasingCurve::Linear});
    auto *lay = new QVBoxLayout(dlg->card());
    lay->setContentsMargins(0, 0, 0, 0);
    if (content) {
        content->setParent(dlg->card());
        lay->addWidget(content);
    }
    // The card is a fixed square, whatever the window's size.
    dlg->setSizer([](QSize) { return QSize(kSide, kSide); });
    // The dialog's result is dropped: the caller only learns that it has closed.
    co_await nav->showModal(dlg);
}
