#pragma once
#include <QString>

class QWidget;

// The mobile interface's snack bar: a dark strip along the bottom of the window with one
// line of white text, shown for four seconds above every page. One shows at a time: a new
// message replaces the one showing. It lets clicks through.
class SnackBar
{
public:
    // On the navigator that shows `context`; nothing without one.
    static void show(QWidget *context, const QString &message);
    // The strip now showing on that navigator, or null (for tests).
    static QWidget *current(QWidget *context);
    static constexpr int kDurationMs = 4000;
    static int durationMs();
    static void setDurationMs(int ms); // tests shorten the wait
};
