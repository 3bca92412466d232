#pragma once
#include <QCoro/QCoroTask>

enum class BadgeColorMode { None, Red, Grey };

// The small red or grey dot over the window's taskbar button. Tests replace the instance.
class TaskbarBadgeService
{
public:
    virtual ~TaskbarBadgeService() = default;

    static TaskbarBadgeService &instance();
    static void setInstance(TaskbarBadgeService *service);

    virtual QCoro::Task<void> init();
    virtual QCoro::Task<void> setMode(BadgeColorMode mode);

    bool isReady() const { return m_ready; }
    BadgeColorMode mode() const { return m_mode; }

protected:
    TaskbarBadgeService() = default;
    bool m_ready = false;
    BadgeColorMode m_mode = BadgeColorMode::None;
};
