#include "platform/taskbar_overlay.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

namespace {
TaskbarOverlay *g_override = nullptr;

constexpr QRgb kRed = 0xFFFF3B30;
constexpr QRgb kGrey = 0xFF9E9E9E;
constexpr int kSizes[] = {16, 24, 32, 48, 64, 128, 256};

QPixmap withDot(const QIcon &base, int side, QColor colour)
{
    QPixmap pm(side, side);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    base.paint(&p, QRect(0, 0, side, side));
    // A dot a little over a third of the icon, ringed in white so it reads on any icon.
    const qreal d = side * 0.42;
    const QRectF dot(side - d, 0, d, d);
    p.setPen(QPen(Qt::white, qMax(1.0, side / 24.0)));
    p.setBrush(colour);
    p.drawEllipse(dot.adjusted(0.5, 0.5, -0.5, -0.5));
    return pm;
}
} // namespace

TaskbarOverlay &TaskbarOverlay::instance()
{
    if (g_override)
        return *g_override;
    static WindowIconTaskbarOverlay platform;
    return platform;
}

void TaskbarOverlay::setInstance(TaskbarOverlay *overlay) { g_override = overlay; }

void WindowIconTaskbarOverlay::setOverlay(Mark mark)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    // The icon without a mark is the one set before the first overlay.
    static const QIcon plain = QGuiApplication::windowIcon();
    if (mark == Mark::None) {
        QGuiApplication::setWindowIcon(plain);
        return;
    }
    QIcon &marked = mark == Mark::Red ? m_red : m_grey;
    if (marked.isNull()) {
        const QColor colour = QColor::fromRgba(mark == Mark::Red ? kRed : kGrey);
        for (int side : kSizes)
            marked.addPixmap(withDot(plain, side, colour));
    }
    QGuiApplication::setWindowIcon(marked);
}
