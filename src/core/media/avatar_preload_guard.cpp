/*
 * Remembers requested URLs in one process-wide set that is never emptied.
 */
#include "core/media/avatar_preload_guard.h"

#include <QSet>

bool AvatarPreloadGuard::need(const QString &url)
{
    static QSet<QString> s_done;
    if (s_done.contains(url))
        return false;
    s_done.insert(url);
    return true;
}
