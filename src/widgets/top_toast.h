#pragma once
#include <QString>

// The global toast shown near the top of the window.
class TopToast
{
public:
    static void show(const QString &text, int durationMs = 2000);
};
