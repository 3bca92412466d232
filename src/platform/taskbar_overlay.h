#pragma once
// A small mark over the application's taskbar button. On Linux there is no overlay slot:
// the default implementation draws a dot onto the window icon, which the taskbar shows.
#include <QIcon>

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
// The two marked icons are drawn once and kept: the mark can flip with every message (an own
// message clears the unread count, the next one sets it), and each icon is seven pixmaps,
// 360 KB, that drawing anew left behind as heap the process kept.
class WindowIconTaskbarOverlay : public TaskbarOverlay
{
public:
    void setOverlay(Mark mark) override;

private:
    QIcon m_red;
    QIcon m_grey;
};
