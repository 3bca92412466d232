/*
 * Keeps the current bridge pointer, which is never null because a no-op object stands in, and
 * queues start-up toasts until a real bridge is set.
 */
#include "core/app/ui_bridge.h"

#include "core/app/startup_toasts.h"

#include <QStringList>
#include <utility>

namespace {
UiBridge g_noop;
UiBridge *g_current = &g_noop;
QStringList g_waitingToasts;
} // namespace

UiBridge &UiBridge::instance() { return *g_current; }

void UiBridge::set(UiBridge *bridge)
{
    // Switched before the flush, so the waiting toasts reach the new bridge.
    g_current = bridge ? bridge : &g_noop;
    startuptoasts::flush();
}

void startuptoasts::show(const QString &text)
{
    if (g_current == &g_noop)
        g_waitingToasts.append(text);
    else
        g_current->showToast(text);
}

void startuptoasts::flush()
{
    if (g_current != &g_noop)
        for (const QString &text : std::exchange(g_waitingToasts, {}))
            g_current->showToast(text);
}
