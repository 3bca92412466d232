#include "widgets/top_toast.h"

#include "utils/shown_text.h"
#include "widgets/app_navigator.h"
#include "widgets/line_breaks.h"
#include "widgets/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <utility>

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

// Where the first pill's top edge goes: 80 px below the top of the window's safe area, on
// every page, with a title bar or without one (the sign-in page, the scanner, a profile's
// cover). Neither the desktop window nor the phone window has a safe-area inset.
int firstTop() { return Theme::kToastTop; }

// The toasts of one navigator, one under the other in the order they came. Each shows its own
// full time, so a failure that comes while another toast shows is never cut short nor hidden.
class ToastStack : public QObject
{
public:
    static constexpr int kGap = 8;

    explicit ToastStack(AppNavigator *nav) : QObject(nav), m_nav(nav)
    {
        setObjectName(QStringLiteral("TopToastStack"));
        connect(nav, &AppNavigator::resized, this, &ToastStack::place);
    }

    static ToastStack *of(AppNavigator *nav)
    {
        QObject *stack = nav->findChild<QObject *>(QStringLiteral("TopToastStack"), Qt::FindDirectChildrenOnly);
        return stack ? static_cast<ToastStack *>(stack) : new ToastStack(nav);
    }

    void add(const QString &message, const QColor &color)
    {
        // The same toast again (a button pressed twice) shows once, its time starting anew.
        for (QWidget *pill : std::as_const(m_shown)) {
            if (pill->accessibleName() == showntext::bounded(message) && pill->property("toastColor") == color) {
                if (auto *timer = pill->findChild<QTimer *>())
                    timer->start();
                return;
            }
        }
        showPill(message, color);
    }

private:
    void showPill(const QString &message, const QColor &color)
    {
        QWidget *pill = TopToast::buildEntry(m_nav, message, color);
        pill->setProperty("toastColor", color);
        m_shown.append(pill);
        connect(pill, &QObject::destroyed, this, [this, pill] { gone(pill); });
        auto *timer = new QTimer(pill);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer); // a coarse one may end it 5 % early
        timer->setInterval(TopToast::durationMs());
        connect(timer, &QTimer::timeout, pill, &QObject::deleteLater);
        place();
        m_nav->addOverlay(pill);
        timer->start();
    }

    void gone(QWidget *pill)
    {
        m_shown.removeOne(pill);
        place();
    }

    void place()
    {
        int top = firstTop();
        for (QWidget *pill : std::as_const(m_shown)) {
            pill->move((m_nav->width() - pill->width()) / 2, top);
            top += pill->height() + kGap;
        }
    }

    AppNavigator *m_nav;
    QList<QWidget *> m_shown;
};

void insert(AppNavigator *nav, const QString &message, const QColor &color)
{
    if (nav)
        ToastStack::of(nav)->add(message, color);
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
