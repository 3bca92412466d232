/*
 * Keeps one process-wide flag telling whether init has been called.
 */
#include "widgets/taskbar_badge_service.h"

TaskbarBadgeService &TaskbarBadgeService::instance()
{
    static TaskbarBadgeService self;
    return self;
}

void TaskbarBadgeService::init() { m_inited = true; }
