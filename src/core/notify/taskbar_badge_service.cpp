/*
 * Keeps the current badge mode and passes each change of it to the taskbar overlay, once init has
 * set the ready flag. instance yields the override when one is set, else a default object built on
 * first use.
 */
#include "core/notify/taskbar_badge_service.h"

#include "platform/taskbar_overlay.h"

namespace {
TaskbarBadgeService *g_override = nullptr;

class DefaultTaskbarBadgeService : public TaskbarBadgeService
{
};

TaskbarOverlay::Mark markOf(BadgeColorMode mode)
{
    switch (mode) {
    case BadgeColorMode::Red:
        return TaskbarOverlay::Mark::Red;
    case BadgeColorMode::Grey:
        return TaskbarOverlay::Mark::Grey;
    case BadgeColorMode::None:
        break;
    }
    return TaskbarOverlay::Mark::None;
}
} // namespace

TaskbarBadgeService &TaskbarBadgeService::instance()
{
    if (g_override)
        return *g_override;
    static DefaultTaskbarBadgeService self;
    return self;
}

// The pointer is not owned: the caller keeps the service alive while it is set, and null brings
// the default back.
void TaskbarBadgeService::setInstance(TaskbarBadgeService *service) { g_override = service; }

QCoro::Task<void> TaskbarBadgeService::init()
{
    m_ready = true;
    co_return;
}

QCoro::Task<void> TaskbarBadgeService::setMode(BadgeColorMode mode)
{
    // Calls before init, and repeats of the mode shown, are dropped.
    if (!m_ready || mode == m_mode)
        co_return;
    m_mode = mode;
    TaskbarOverlay::instance().setOverlay(markOf(mode));
}
