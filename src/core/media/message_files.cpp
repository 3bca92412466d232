#include "core/media/message_files.h"

#include "core/store/chat_store.h"
#include "platform/system_opener.h"
#include "platform/system_shell.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace MessageFiles {

namespace {

const char *const kExecutableSuffixes[] = {"exe", "msi", "bat", "sh", "desktop", "appimage", "run", "jar", "py",
                                           "cmd", "com", "scr", "ps1", "vbs", "lnk"};

bool inside(const QString &folder, const QString &path)
{
    if (folder.isEmpty() || path.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(path);
    if (!clean.startsWith(folder + u'/'))
        return false;
    // A link inside the folder may still lead out of it.
    const QFileInfo info(clean);
    if (info.exists()) {
        const QString realFolder = QFileInfo(folder).canonicalFilePath();
        const QString real = info.canonicalFilePath();
        if (realFolder.isEmpty() || !real.startsWith(realFolder + u'/'))
            return false;
    }
    return true;
}

// The key spelt out, or possibly hidden behind a JSON escape ("\u006cocalPath"): either way
// the text must be parsed to know.
bool mayHoldPath(const QString &payloadText)
{
    return payloadText.contains(QLatin1String(kLocalPathKey)) || payloadText.contains(QLatin1String("\\u"));
}

} // namespace

QString downloadFolder()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty())
        return {};
    return QDir::cleanPath(downloads + QStringLiteral("/澄话"));
}

QString ownPath(const Json &payload)
{
    const QString path = json::str(payload, kLocalPathKey);
    return inside(downloadFolder(), path) ? QDir::cleanPath(path) : QString();
}

QString ownPath(const QString &payloadText)
{
    if (!mayHoldPath(payloadText))
        return {};
    return ownPath(json::parse(payloadText).value_or(Json()));
}

bool isDownloaded(const QString &payloadText)
{
    const QString path = ownPath(payloadText);
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QString freePath(const QString &name, const QSet<QString> &reserved)
{
    const QString folder = downloadFolder();
    if (folder.isEmpty())
        return {};
    const QString base = ChatStore::safeFileName(name);
    const QFileInfo info(base);
    // "archive.tar.gz" numbers as "archive.tar (2).gz"; ".profile" as ".profile (2)".
    QString stem = info.completeBaseName();
    QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    if (stem.isEmpty()) {
        stem = base;
        suffix.clear();
    }
    const auto taken = [&reserved](const QString &p) {
        return reserved.contains(p) || QFileInfo::exists(p) || QFileInfo::exists(p + QStringLiteral(".part"));
    };
    QString path = folder + u'/' + base;
    for (int n = 2; taken(path); ++n) {
        if (n > 9999)
            return {};
        path = folder + u'/' + stem + QStringLiteral(" (%1)").arg(n) + suffix;
    }
    return path;
}

bool isExecutable(const QString &path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    for (const char *s : kExecutableSuffixes)
        if (suffix == QLatin1String(s))
            return true;
    return info.isFile() && info.isExecutable();
}

bool openDownloaded(const QString &path)
{
    if (isExecutable(path))
        return systemopener::openFolder(QFileInfo(path).absolutePath());
    return SystemShell::current().openFile(path);
}

bool strip(Json &payload)
{
    if (!payload.is_object())
        return false;
    return payload.erase(kLocalPathKey) > 0;
}

QString stripText(const QString &payloadText)
{
    if (!mayHoldPath(payloadText))
        return payloadText;
    auto payload = json::parse(payloadText);
    if (!payload || !strip(*payload))
        return payloadText;
    return json::dumpString(*payload);
}

QString withPath(const QString &payloadText, const QString &path)
{
    auto payload = json::parse(payloadText);
    if (!payload || !payload->is_object())
        return payloadText;
    (*payload)[kLocalPathKey] = json::toStd(path);
    return json::dumpString(*payload);
}

} // namespace MessageFiles
