#pragma once
#include <QColor>
#include <QString>

class QWidget;

// The client's one feedback message: a dark pill 80 px below the top of the window on every
// page (under a phone page's title bar, at the same height where a page has none) that lets
// clicks through and goes away after one second. Toasts that come while
// others show stack under them, each for its own full second; the same toast again restarts
// its time.
class TopToast
{
public:
    // On the navigator that shows `context`, in the default colour.
    static void show(QWidget *context, const QString &message);
    // On the app's navigator, for code without a view at hand; nothing when there is no window.
    static void showGlobal(const QString &message, const QColor &color = QColor(Qt::black));
    // Same as showGlobal with the default colour.
    static void show(const QString &message) { showGlobal(message); }

    // The pill for `message`, filled with `color` at 92 % opacity (child of `parent`, not shown).
    static QWidget *buildEntry(QWidget *parent, const QString &message, const QColor &color);
    static constexpr int durationMs() { return 1000; }
};
