/*
 * Hands out one process-wide object created on the first instance() call.
 */
#include "widgets/notification_service.h"

NotificationService &NotificationService::instance()
{
    static NotificationService self;
    return self;
}

QCoro::Task<void> NotificationService::init()
{
    m_inited = true;
    co_return;
}
