#include "core/media/part_journal.h"

#include "core/media/plain_http.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

namespace partjournal {
namespace {

// What the list holds besides the lines of a run before the sweep (UI thread).
struct Listed {
    QSet<QString> live;  // this run's downloads under way
    QStringList carried; // an earlier run's parts that the sweep left (held, or too new)
    bool swept = false;  // until then the file holds an earlier run's parts nobody has read
};

Listed &listedNow()
{
    static Listed state;
    return state;
}

// One line per event: "+" and the path when a download starts, "-" when it ends. The path
// is percent-encoded, so a line break in a name cannot forge a line.
QByteArray line(char sign, const QString &part)
{
    return sign + QUrl::toPercentEncoding(part, "/ ()") + '\n';
}

void write(const QByteArray &bytes, QIODevice::OpenMode mode)
{
    static bool warned = false;
    const QString path = file();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(mode | QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        && f.write(bytes) == bytes.size() && f.flush())
        return;
    if (!warned) {
        warned = true;
        qWarning().noquote() << "❌ [download] 下载记录无法写入，中断的下载可能留下 .part 文件";
    }
}

QStringList listed(const QString &journal)
{
    QFile f(journal);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList parts;
    while (!f.atEnd()) {
        const QByteArray l = f.readLine().trimmed();
        if (l.size() < 2)
            continue;
        const QString part = QUrl::fromPercentEncoding(l.mid(1));
        if (l[0] == '+' && !parts.contains(part))
            parts.append(part);
        else if (l[0] == '-')
            parts.removeAll(part);
    }
    return parts;
}

} // namespace

QString file()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/parts-under-way");
}

void add(const QString &part)
{
    listedNow().live.insert(part);
    write(line('+', part), QIODevice::Append);
}

void drop(const QString &part)
{
    Listed &state = listedNow();
    if (!state.live.remove(part))
        return;
    state.carried.removeAll(part); // the sweep saw it under way
    // Nothing under way once the sweep has read the list: it starts over (with what the
    // sweep left) instead of growing for the whole run.
    if (state.swept && state.live.isEmpty())
        rewrite(QStringList(state.carried));
    else
        write(line('-', part), QIODevice::Append);
}

Swept sweep(const QString &journal, const QString &folder)
{
    Swept swept;
    const QString inside = QDir::cleanPath(folder) + u'/';
    for (const QString &part : listed(journal)) {
        const QFileInfo info(part);
        if (!info.exists() && !info.isSymLink())
            continue;
        // Only a part file of the download folder, as the downloads name them; a list
        // edited by someone else removes nothing anywhere else.
        if (!QDir::cleanPath(part).startsWith(inside) || !part.endsWith(QLatin1String(".part")) || info.isSymLink()
            || !info.isFile()) {
            continue;
        }
        if (plainhttp::removeStalePart(part))
            ++swept.removed;
        else
            swept.kept.append(part);
    }
    return swept;
}

void rewrite(const QStringList &kept)
{
    Listed &state = listedNow();
    state.swept = true;
    state.carried.clear();
    for (const QString &part : kept)
        if (!state.live.contains(part))
            state.carried.append(part);
    QByteArray bytes;
    QSet<QString> parts(kept.cbegin(), kept.cend());
    parts.unite(state.live);
    for (const QString &part : std::as_const(parts))
        bytes += line('+', part);
    write(bytes, QIODevice::Truncate);
}

} // namespace partjournal
