#pragma once
#include <QCoro/QCoroTask>

// Desktop notices: toast, tray icon with its menu, message sound.
class NotificationService
{
public:
    static NotificationService &instance();
    QCoro::Task<void> init();
    bool isInitialized() const { return m_inited; }

private:
    NotificationService() = default;
    bool m_inited = false;
};
