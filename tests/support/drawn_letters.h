#pragma once
// Where a letter bar's letters are seen: the bar's strip as the window shows it (clipped by
// the list it floats over), read for the rows of dark ink. Each run of inked rows is one
// letter; its middle is where a finger aims at it.
#include <QCoreApplication>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace drawnletters {

// The vertical middles of the inked runs in `area` (in `window`'s coordinates), top to bottom,
// in window coordinates. Ink: opaque pixels darker than light grey (dividers and shades are
// lighter).
inline QList<int> middles(QWidget *window, const QRect &area)
{
    const QImage shot = window->grab(area).toImage().convertToFormat(QImage::Format_ARGB32);
    const double scale = double(shot.height()) / std::max(1, area.height());
    QList<int> out;
    int runStart = -1;
    for (int y = 0; y <= shot.height(); ++y) {
        bool ink = false;
        for (int x = 0; y < shot.height() && x < shot.width() && !ink; ++x) {
            const QRgb p = shot.pixel(x, y);
            ink = qAlpha(p) > 128 && qGray(p) < 200;
        }
        if (ink && runStart < 0)
            runStart = y;
        if (!ink && runStart >= 0) {
            out.append(area.top() + int((runStart + y - 1) / 2.0 / scale + 0.5));
            runStart = -1;
        }
    }
    return out;
}

// `bar`'s strip in `window`, cut to what the list `clip` it floats over shows, once the
// window is laid out and on screen; empty when it is not.
inline QRect seenIn(QWidget *window, const QWidget *bar, const QWidget *clip)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (!QTest::qWaitFor([window] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 5000))
        return {};
    const QRect own(bar->mapTo(window, QPoint(0, 0)), bar->size());
    const QRect bounds(clip->mapTo(window, QPoint(0, 0)), clip->size());
    return own & bounds;
}

// Rows of the letter bar tests: every initial, and a few, at list heights `heights`.
inline void addRows(const QList<int> &heights)
{
    QTest::addColumn<QString>("initials");
    QTest::addColumn<int>("height");
    for (const QString &initials : {QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ#"), QStringLiteral("ACLSZ#")})
        for (int h : heights)
            QTest::addRow("%d letters, %d px", int(initials.size()), h) << initials << h;
}

} // namespace drawnletters
