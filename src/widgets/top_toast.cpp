#include "widgets/top_toast.h"

#include "core/app/app_profile.h"
#include "utils/shown_text.h"
#include "widgets/app_navigator.h"
#include "widgets/line_breaks.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kPadH = 16;
constexpr int kPadV = 9;
constexpr int kRadius = 8;
constexpr int kTextFlags = Qt::AlignHCenter | Qt::TextWordWrap;

class ToastPill : public QWidget
{
public:
    // A message from a reply may be any length: cut before it is measured.
    ToastPill(QWidget *parent, const QString &message, const QColor &fill)
        : QWidget(parent), m_message(showntext::bounded(message)), m_fill(fill)
    {
        setObjectName(QStringLiteral("TopToast"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(m_message);
        QFont f = font();
        f.setPixelSize(Theme::kFontBody);
        setFont(f);
        m_flags = kTextFlags;
        const int maxText = Theme::kToastMaxWidth - 2 * kPadH;
        // Lines end where they read well: not inside a 《title》, no lone last characters.
        m_message = linebreaks::placed(m_message, f, maxText);
        setProperty("shownText", m_message);
        QRect r = fontMetrics().boundingRect(QRect(0, 0, maxText, 10000), m_flags, m_message);
        if (r.width() > maxText) { // one unbreakable run longer than the pill: break anywhere
            m_flags |= Qt::TextWrapAnywhere;
            r = fontMetrics().boundingRect(QRect(0, 0, maxText, 10000), m_flags, m_message);
        }
        // A pixel to spare: the text drawn in its own measured width must not wrap again.
        resize(qMin(r.width() + 1, maxText) + 2 * kPadH, r.height() + 2 * kPadV);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
        p.fillPath(path, m_fill);
        // A light edge: on the black pages (the viewers, the scanner) the black pill would
        // otherwise vanish; on light pages it blends into the ground.
        p.strokePath(path, QPen(QColor(255, 255, 255, 110), 1));
        p.setPen(Qt::white);
        p.drawText(rect().adjusted(kPadH, kPadV, -kPadH, -kPadV), m_flags, m_message);
    }

private:
    QString m_message;
    QColor m_fill;
    int m_flags;
};

// The bar at the top of the page on top (a phone page's title bar), or null.
const QWidget *topBar(const AppNavigator *nav)
{
    const QWidget *page = nav->currentPage();
    if (!page)
        return nullptr;
    for (const MobileAppBar *bar : page->findChildren<MobileAppBar *>())
        if (bar->isVisible() && bar->mapTo(nav, QPoint()).y() <= 0)
            return bar;
    return nullptr;
}

void place(QWidget *pill, AppNavigator *nav)
{
    // Over a phone page's title bar, clear of the content beneath it; on a phone page without
    // one (我的, a profile's cover) where its bar would be, clear of its header; on the desktop
    // below the top. A desktop window has no safe-area inset.
    int top = Theme::kToastTop;
    if (const QWidget *bar = topBar(nav))
        top = std::max(0, bar->mapTo(nav, QPoint()).y() + (bar->height() - pill->height()) / 2);
    else if (AppProfile::isMobile())
        top = std::max(0, (MobileAppBar::kHeight - pill->height()) / 2);
    pill->move((nav->width() - pill->width()) / 2, top);
}

void insert(AppNavigator *nav, const QString &message, const QColor &color)
{
    if (!nav)
        return;
    // One toast at a time: a new one replaces the one showing ("正在恢复…" gives way to
    // the outcome) instead of drawing over it.
    qDeleteAll(nav->findChildren<QWidget *>(QStringLiteral("TopToast"), Qt::FindDirectChildrenOnly));
    QWidget *pill = TopToast::buildEntry(nav, message, color);
    place(pill, nav);
    QObject::connect(nav, &AppNavigator::resized, pill, [pill, nav] { place(pill, nav); });
    nav->addOverlay(pill);
    QTimer::singleShot(TopToast::durationMs(), pill, &QObject::deleteLater);
}

} // namespace

QWidget *TopToast::buildEntry(QWidget *parent, const QString &message, const QColor &color)
{
    QColor fill = color;
    fill.setAlphaF(0.92f);
    auto *pill = new ToastPill(parent, message, fill);
    pill->hide();
    return pill;
}

void TopToast::show(QWidget *context, const QString &message)
{
    if (!context)
        return;
    insert(AppNavigator::of(context), message, QColor(Qt::black));
}

void TopToast::showGlobal(const QString &message, const QColor &color)
{
    insert(AppNavigator::root(), message, color);
}
