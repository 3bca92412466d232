/*
 * Shows a message in a strip at the bottom of the navigator that holds the given widget. show()
 * removes the strip on view, sizes a new one to its wrapped text, adds it as an overlay and leaves
 * its deletion to a timer. No pointer to the strip is kept: current() finds it among the
 * navigator's overlays by object name.
 */
#include "widgets/snack_bar.h"

#include "utils/shown_text.h"
#include "widgets/app_navigator.h"
#include "widgets/theme.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace {

constexpr int kPadH = 16;
constexpr int kPadV = 14;
constexpr unsigned kFill = 0xFF323232;
int g_durationMs = SnackBar::kDurationMs;

class SnackStrip : public QWidget
{
public:
    // A message from a reply may be any length: cut before it is measured.
    SnackStrip(const QString &message, QWidget *parent) : QWidget(parent), m_message(showntext::bounded(message))
    {
        // current() searches for this very name; with another one, a new message would no longer
        // replace the old.
        setObjectName(QStringLiteral("SnackBar"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(m_message);
        QFont f = font();
        f.setPixelSize(Theme::kFontBody);
        setFont(f);
    }
    QString message() const { return m_message; }

    void place(QWidget *area)
    {
        const int w = area->width();
        // Wraps to the same width as paintEvent() does, with 10000 px as ample room downwards. In
        // a 400 px area the text gets 368 px, and a text 18 px high makes a strip of 46 px.
        const QRect text = fontMetrics().boundingRect(QRect(0, 0, w - 2 * kPadH, 10000), Qt::TextWordWrap, m_message);
        const int h = text.height() + 2 * kPadV;
        setGeometry(0, area->height() - h, w, h);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgba(kFill));
        p.setPen(Qt::white);
        p.drawText(rect().adjusted(kPadH, kPadV, -kPadH, -kPadV), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                   m_message);
    }

private:
    QString m_message;
};

} // namespace

int SnackBar::durationMs()
{
    return g_durationMs;
}

void SnackBar::setDurationMs(int ms)
{
    g_durationMs = ms;
}

QWidget *SnackBar::current(QWidget *context)
{
    AppNavigator *nav = AppNavigator::of(context);
    if (!nav)
        return nullptr;
    for (QWidget *o : nav->overlays())
        if (o->objectName() == QLatin1String("SnackBar"))
            return o;
    return nullptr;
}

void SnackBar::show(QWidget *context, const QString &message)
{
    AppNavigator *nav = AppNavigator::of(context);
    if (!nav)
        return;
    if (QWidget *old = current(context)) {
        // deleteLater() waits for the event loop, so the old strip is hidden at once.
        old->hide();
        old->deleteLater();
    }
    auto *strip = new SnackStrip(message, nav);
    strip->place(nav);
    // With the strip as context the connection ends when it is deleted, and the captured pointer
    // is not used afterwards.
    QObject::connect(nav, &AppNavigator::resized, strip, [strip, nav] { strip->place(nav); });
    nav->addOverlay(strip);
    // A strip deleted earlier takes its timer call with it. The duration is read now, so a later
    // setDurationMs() does not affect this strip.
    QTimer::singleShot(durationMs(), strip, &QObject::deleteLater);
}
