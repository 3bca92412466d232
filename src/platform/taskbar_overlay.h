#pragma once
// A small mark over the application's taskbar button. On Linux there is no overlay slot:
// the default implementation draws a dot onto the window icon, which the taskbar shows.
#include <QtGlobal>

class TaskbarOverlay
{
public:
    enum class Mark { None, Red, Grey };

    virtual ~TaskbarOverlay() = default;
    virtual void setOverlay(Mark mark) = 0;

    // The platform's overlay, unless a test installed another.
    static TaskbarOverlay &instance();
    // Replaces the instance (tests); nullptr restores the platform's. Not owned.
    static void setInstance(TaskbarOverlay *overlay);
};

// Draws a red or grey dot at the top right of the application's window icon.
class WindowIconTaskbarOverlay : public TaskbarOverlay
{
public:
    void setOverlay(Mark mark) override;
};
