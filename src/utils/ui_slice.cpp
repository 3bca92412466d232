#include "utils/ui_slice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace {
QElapsedTimer g_clock;
bool g_open = false;
} // namespace

qint64 uislice::elapsed()
{
    if (!g_open) {
        g_open = true;
        g_clock.start();
        // Posted now, this runs early in the next pass: control has been back in the loop.
        if (QCoreApplication *app = QCoreApplication::instance())
            QTimer::singleShot(0, app, [] { g_open = false; });
        else
            g_open = false;
    }
    return g_clock.elapsed();
}
