#include "core/notify/notification_service.h"

namespace {
NotificationService *g_override = nullptr;

class DefaultNotificationService : public NotificationService
{
};
}

NotificationService &NotificationService::instance()
{
    if (g_override)
        return *g_override;
    static DefaultNotificationService self;
    return self;
}

void NotificationService::setInstance(NotificationService *service) { g_override = service; }

QCoro::Task<void> NotificationService::init()
{
    m_inited = true;
    co_return;
}

void NotificationService::notify(const QString &, const QString &, const QString &, bool) {}

void NotificationService::playForegroundSound() {}

void NotificationService::markReadAll() {}
