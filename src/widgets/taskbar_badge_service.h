#pragma once

// The red or grey dot over the taskbar button.
class TaskbarBadgeService
{
public:
    static TaskbarBadgeService &instance();
    void init();
    bool isInitialized() const { return m_inited; }

private:
    TaskbarBadgeService() = default;
    bool m_inited = false;
};
