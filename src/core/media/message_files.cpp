#include "core/media/message_files.h"

#include "core/app/ui_bridge.h"
#include "platform/system_opener.h"
#include "platform/system_shell.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextBoundaryFinder>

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

// Directional marks, embeddings, overrides and isolates: invisible, yet they reorder what
// other programs show of the name.
bool isBidiControl(char16_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

qsizetype utf8Size(QStringView text) { return text.toUtf8().size(); }

// The longest start of `text`, cut between graphemes, of at most `budget` UTF-8 bytes.
QString leading(const QString &text, qsizetype budget)
{
    if (utf8Size(text) <= budget)
        return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0, bytes = 0;
    for (qsizetype next = graphemes.toNextBoundary(); next > 0; next = graphemes.toNextBoundary()) {
        bytes += utf8Size(QStringView(text).mid(end, next - end));
        if (bytes > budget)
            break;
        end = next;
    }
    return text.left(end);
}

// `stem` cut so that stem + tail fits kMaxNameBytes.
QString fitted(const QString &stem, const QString &tail)
{
    return leading(stem, kMaxNameBytes - utf8Size(tail)).trimmed() + tail;
}

// Splits a name into its stem and extension (".gz" of "archive.tar.gz"); a dot file or a
// name without a dot has no extension, nor has one whose "extension" is too long to be one.
std::pair<QString, QString> splitName(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || name.size() - dot > 32)
        return {name, QString()};
    return {name.left(dot), name.mid(dot)};
}

} // namespace

QString safeName(const QString &fileName)
{
    QString name = fileName;
    name.replace(u'\\', u'/');
    name = name.section(u'/', -1);
    QString clean;
    clean.reserve(name.size());
    for (const QChar c : std::as_const(name))
        if (c.category() != QChar::Other_Control && c != u':' && !isBidiControl(c.unicode()))
            clean.append(c);
    const auto tidy = [](QString &n) {
        n = n.trimmed();
        while (n.endsWith(u'.') || n.endsWith(u' '))
            n.chop(1);
    };
    tidy(clean);
    if (utf8Size(clean) > kMaxNameBytes) {
        const auto [stem, suffix] = splitName(clean);
        clean = fitted(stem, suffix);
        tidy(clean);
    }
    if (clean.isEmpty() || clean == QLatin1String(".") || clean == QLatin1String(".."))
        return QStringLiteral("file");
    return clean;
}

QString sizeBeyondText(qint64 bytes)
{
    return bytes > kMaxShownFileBytes ? QStringLiteral("超过 1 TB") : QString();
}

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

QString heldFile(const Json &payload, const QString &name, bool own)
{
    if (const QString path = ownPath(payload); !path.isEmpty() && QFileInfo(path).isFile())
        return path;
    const QString folder = downloadFolder();
    if (!own || name.isEmpty() || folder.isEmpty())
        return {};
    const QString path = folder + u'/' + safeName(name);
    return inside(folder, path) && QFileInfo(path).isFile() ? path : QString();
}

namespace {

// The n-th path a download of `base` takes in `folder`: the name itself, then "stem (2).ext" ...
// ("archive.tar.gz" numbers as "archive.tar (2).gz"; ".profile" as ".profile (2)").
QString numberedPath(const QString &folder, const QString &base, int n)
{
    if (n < 2)
        return folder + u'/' + base;
    const auto [stem, suffix] = splitName(base);
    return folder + u'/' + fitted(stem, QStringLiteral(" (%1)").arg(n) + suffix);
}

constexpr int kMaxNumbered = 9999;

} // namespace

QString findInFolder(const QString &name, qint64 size)
{
    const QString folder = downloadFolder();
    if (folder.isEmpty() || size <= 0 || name.trimmed().isEmpty())
        return {};
    const QString base = safeName(name);
    // Downloads take the first free number, so the copies of a name run without a gap
    // unless the user deleted one; the search ends at the first missing number.
    for (int n = 1; n <= kMaxNumbered; ++n) {
        const QString path = numberedPath(folder, base, n);
        const QFileInfo info(path);
        if (!info.exists() && n > 1)
            return {};
        if (info.isFile() && info.size() == size && inside(folder, path))
            return path;
    }
    return {};
}

QString freePath(const QString &name, const QSet<QString> &reserved)
{
    const QString folder = downloadFolder();
    if (folder.isEmpty())
        return {};
    const QString base = safeName(name);
    const auto taken = [&reserved](const QString &p) {
        return reserved.contains(p) || QFileInfo::exists(p) || QFileInfo::exists(p + QStringLiteral(".part"));
    };
    QString path = numberedPath(folder, base, 1);
    for (int n = 2; taken(path); ++n) {
        if (n > kMaxNumbered)
            return {};
        path = numberedPath(folder, base, n);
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

void openDownloaded(const QString &path)
{
    if (isExecutable(path)) {
        const QString folder = QFileInfo(path).absolutePath();
        systemopener::openFolder(folder, [folder] { UiBridge::instance().showToast(QStringLiteral("打开文件夹失败：") + folder); });
        return;
    }
    SystemShell::current().openFileChecked(
        path, [] { UiBridge::instance().showToast(QStringLiteral("没有可打开此文件的应用")); });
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
