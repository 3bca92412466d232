/*
 * Decides whether a file may be sent from its name, its type on disk and its size, without reading
 * its contents. check() takes the extension from extOf(), looks up its limit through limitOf(),
 * and only then asks the file system. The first failed step returns its message, so a missing file
 * with an unlisted extension is reported as an unsupported type.
 */
#include "core/update/file_send_guard.h"

#include <QFileInfo>
#include <QHash>
#include <algorithm>

namespace {
constexpr qint64 kMiB = 1048576;

const QHash<QString, qint64> &limits()
{
    // Keys must be lower-case and keep their dot, because extOf() returns them in that form and
    // the lookup is exact.
    static const QHash<QString, qint64> table{
        {".jpg", 10 * kMiB},  {".jpeg", 10 * kMiB}, {".png", 10 * kMiB},  {".gif", 15 * kMiB},
        {".webp", 10 * kMiB}, {".mp4", 200 * kMiB}, {".mov", 200 * kMiB}, {".webm", 200 * kMiB},
        {".m4a", 10 * kMiB},  {".aac", 10 * kMiB},  {".amr", 5 * kMiB},   {".pdf", 50 * kMiB},
        {".doc", 50 * kMiB},  {".docx", 50 * kMiB}, {".xls", 50 * kMiB},  {".xlsx", 50 * kMiB},
        {".ppt", 50 * kMiB},  {".pptx", 50 * kMiB}, {".txt", 5 * kMiB},   {".zip", 200 * kMiB},
        {".rar", 200 * kMiB}, {".7z", 200 * kMiB},  {".exe", 200 * kMiB}, {".json", 5 * kMiB},
    };
    return table;
}
} // namespace

QString FileSendGuard::extOf(const QString &path)
{
    const QString p = path.toLower().trimmed();
    // The file's own name: a dot in a folder name ("john.doe") is no extension.
    const qsizetype nameStart = std::max(p.lastIndexOf(u'/'), p.lastIndexOf(u'\\')) + 1;
    const qsizetype dot = p.lastIndexOf(u'.');
    // Covers a name without a dot too: for "C:\john.doe\readme" the name starts at 12 and the last
    // dot is at 7, so the result is empty.
    return dot < nameStart ? QString() : p.mid(dot);
}

std::optional<qint64> FileSendGuard::limitOf(const QString &ext)
{
    const auto it = limits().constFind(ext);
    if (it == limits().cend())
        return std::nullopt;
    return *it;
}

std::optional<QString> FileSendGuard::check(const QString &file)
{
    const QString ext = extOf(file);
    if (ext.isEmpty())
        return QStringLiteral("无法识别文件类型（缺少扩展名）");
    const auto limit = limitOf(ext);
    if (!limit)
        return QStringLiteral("不支持发送该类型：") + ext;
    const QFileInfo info(file);
    if (!info.isFile())
        return QStringLiteral("读取文件大小失败");
    const qint64 length = info.size();
    // A file of exactly the limit passes, and so does an empty one.
    if (length > *limit)
        return QStringLiteral("文件过大：%1 MB，最大允许：%2 MB")
            .arg(double(length) / double(kMiB), 0, 'f', 1)
            .arg(*limit / kMiB);
    return std::nullopt;
}
