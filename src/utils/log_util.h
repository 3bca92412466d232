#pragma once
// Helpers that keep secrets out of the debug log.
#include <QString>
#include <QUrl>

namespace logutil {

// A URL for the log: scheme, host, port and path only. Query strings and fragments may
// carry signatures or tokens, user info may carry a password.
inline QString safeUrl(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString(QUrl::FullyEncoded);
}
inline QString safeUrl(const QString &url) { return safeUrl(QUrl(url)); }

} // namespace logutil
