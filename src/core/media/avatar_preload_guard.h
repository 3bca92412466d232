#pragma once
#include <QString>

// Makes sure that each avatar URL is preloaded only once per run.
class AvatarPreloadGuard
{
public:
    // True the first time `url` is asked for, false afterwards.
    static bool need(const QString &url);
};
