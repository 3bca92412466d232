/*
 * Takes the place of the application's window manager for as long as the object lives, and appends
 * one word per command to a list, in call order, for a test to compare. Maximize and unmaximize
 * also flip the flag that the views read back.
 */
#pragma once
#include "platform/ui/window_manager.h"

#include <QStringList>

// Records the window calls of the views instead of moving a real window.
class FakeWindowManager : public WindowManager
{
public:
    FakeWindowManager() { WindowManager::setInstance(this); }
    ~FakeWindowManager() override { WindowManager::setInstance(nullptr); }

    QStringList calls;
    bool maximized = false;

    void minimize() override { calls << QStringLiteral("minimize"); }
    bool isMaximized() const override { return maximized; }
    void maximize() override
    {
        calls << QStringLiteral("maximize");
        maximized = true;
    }
    void unmaximize() override
    {
        calls << QStringLiteral("unmaximize");
        maximized = false;
    }
    void close() override { calls << QStringLiteral("close"); }
    void startDragging() override { calls << QStringLiteral("drag"); }
    // The edges are recorded as their flag bits: left (2) with bottom (8) gives "resize:10".
    void startResizing(Qt::Edges edges) override { calls << QStringLiteral("resize:%1").arg(int(edges)); }
    void showAndFocus() override { calls << QStringLiteral("show"); }
};
