/*
 * Picks the file name for a downloaded installer, first from its address and then against what the
 * folder already holds. Both functions only compute names and create nothing, so a free path can
 * be taken before the caller uses it.
 */
#include "core/update/installer_file.h"

#include <QFileInfo>
#include <QUrl>

namespace installerfile {

QString guessFileName(const QString &url)
{
    const QString fallback = QLatin1String(kFallbackName);
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty())
        return fallback;
    // Decoded first, so "%2F", "%5C" and "%2E%2E" cannot hide a separator or a dot name.
    const QString path = parsed.path(QUrl::FullyDecoded);
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    const QString name = path.mid(cut + 1);
    // The 200-byte cap is counted in UTF-8, as many file systems do, and leaves room for a suffix
    // such as " (1)".
    if (name.isEmpty() || !name.contains(u'.') || name.startsWith(u'.') || name.toUtf8().size() > 200)
        return fallback;
    for (const QChar ch : name)
        if (ch.category() == QChar::Other_Control || ch.category() == QChar::Other_Format || ch == u':')
            return fallback;
    return name;
}

QString freePath(const QString &dir, const QString &name, int attempt)
{
    QString candidate = dir + u'/' + name;
    // exists() follows links and is false for a dangling one, so the link itself is tested too.
    if (attempt == 0 && !QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
        return candidate;
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    // Attempt 0 with the plain name taken starts at 1: "Setup.exe" becomes "Setup (1).exe".
    for (int n = std::max(1, attempt);; ++n) {
        candidate = QStringLiteral("%1/%2 (%3)%4").arg(dir, stem).arg(n).arg(ext);
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
}

} // namespace installerfile
