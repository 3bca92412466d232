/*
 * Keeps each user's pending deadlines as a list of text lines under one settings key. Each change
 * reads the list, alters it in memory and writes the whole of it back.
 */
#include "core/store/burn_ledger.h"

#include <QSettings>
#include <QStringList>

namespace burnledger {

namespace {

QString keyOf(qint64 uid) { return QStringLiteral("burnPending/%1").arg(uid); }

// One line per message: "<convId> <deadline> <msgId>".
QString encode(const Entry &e) { return QStringLiteral("%1 %2 %3").arg(e.convId).arg(e.deadlineMs).arg(e.msgId); }

// A line that does not split into exactly three parts is refused; `out` may be partly filled then,
// so it counts only on true.
bool decode(const QString &line, Entry &out)
{
    const QStringList parts = line.split(u' ');
    if (parts.size() != 3)
        return false;
    bool convOk = false, timeOk = false;
    out.convId = parts[0].toLongLong(&convOk);
    out.deadlineMs = parts[1].toLongLong(&timeOk);
    out.msgId = parts[2];
    return convOk && timeOk && !out.msgId.isEmpty();
}

void write(qint64 uid, const QList<Entry> &list)
{
    QSettings settings;
    if (list.isEmpty()) {
        settings.remove(keyOf(uid));
        return;
    }
    QStringList lines;
    for (const Entry &e : list)
        lines.append(encode(e));
    settings.setValue(keyOf(uid), lines);
}

} // namespace

QList<Entry> entries(qint64 uid)
{
    QList<Entry> out;
    if (uid <= 0)
        return out;
    for (const QString &line : QSettings().value(keyOf(uid)).toStringList()) {
        Entry e;
        if (decode(line, e))
            out.append(e);
    }
    return out;
}

void add(qint64 uid, const Entry &entry)
{
    // A space in the id would split into a fourth part and the line would be dropped on reading.
    if (uid <= 0 || entry.msgId.isEmpty() || entry.msgId.contains(u' '))
        return;
    QList<Entry> list = entries(uid);
    // Removing the old entry first keeps one deadline per message.
    list.removeIf([&entry](const Entry &e) { return e.msgId == entry.msgId; });
    list.append(entry);
    write(uid, list);
}

void remove(qint64 uid, const QString &msgId)
{
    QList<Entry> list = entries(uid);
    if (list.removeIf([&msgId](const Entry &e) { return e.msgId == msgId; }) > 0)
        write(uid, list);
}

} // namespace burnledger
