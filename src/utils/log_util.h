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

// A media address or path for the log: whole in debug builds, else as safeUrl (a path
// only by its file name).
inline QString mediaSource(const QString &source)
{
#ifdef QT_DEBUG
    return source;
#else
    if (source.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || source.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return safeUrl(source);
    return QStringLiteral("…/") + source.section(u'/', -1).section(u'\\', -1);
#endif
}

} // namespace logutil
