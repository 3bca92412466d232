/*
 * Keeps messages that could not be stored in a journal file and hands earlier journals over for
 * replay. held() opens the file on first use, appends one line per held write and mirrors it in
 * m_live; done(), forget() and seen() append marks or rewritten lines. When room runs out,
 * compact() writes the file again from m_live and m_seen, so both must be up to date before it
 * runs. A journal closed with live writes stays under its name until open() or takeForReplay()
 * renames it to a ".replay" file, which finish() later removes.
 */
#include "core/store/unsaved_spill.h"

#include "utils/background_pool.h"
#include "utils/private_dir.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace unsavedspill {

namespace {

// Held records stop short of the bound: the marks of what went in still find room (a
// full replay of the most a file holds marks about a megabyte).
constexpr qsizetype kDoneRoom = 2 * 1024 * 1024;
// O_EXCL makes creation fail on a name already taken, even by a dangling link. O_APPEND puts each
// write at the current end, so once append() has cut off a broken line, the next one starts right
// there without a seek.
constexpr int kOpenFlags = O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

QByteArray local(const QString &path) { return QFile::encodeName(path); }

// "<file>.<ms>.<what>", a name nothing holds yet.
QString besideName(const QString &file, const char *what)
{
    // Padding keeps the stamps equally wide, so the sort by name in takeForReplay() puts different
    // stamps in time order. A name already taken within the same millisecond leads to "-1" after
    // the stamp, then "-2".
    const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch()).rightJustified(13, u'0');
    for (int n = 0;; ++n) {
        const QString name = QStringLiteral("%1.%2%3.%4")
                                 .arg(file, stamp, n ? QStringLiteral("-%1").arg(n) : QString(), QLatin1String(what));
        struct stat st {};
        if (::lstat(local(name).constData(), &st) != 0 && errno == ENOENT)
            return name;
    }
}

// An earlier run's journal at `file` is taken aside to be stored at sign-in; anything else
// there (a link, a folder, a pipe, another user's file) goes aside, never followed.
void takeEarlier(const QString &file)
{
    struct stat st {};
    if (::lstat(local(file).constData(), &st) != 0)
        return;
    if (S_ISLNK(st.st_mode))
        return setAside(file, "是符号链接");
    if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid())
        return setAside(file, "不是本用户的普通文件");
    const QString to = besideName(file, "replay");
    if (::rename(local(file).constData(), local(to).constData()) != 0)
        qWarning().noquote() << "[DB] ❌ 暂存文件无法取出:" << file;
}

// One write may take only part of the data, so the loop goes on from where it stopped. False can
// mean that some bytes are already in the file; the caller has to cut them off or drop the file.
bool writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

void setAside(const QString &file, const char *why)
{
    const QString to = besideName(file, "aside");
    if (::rename(local(file).constData(), local(to).constData()) != 0)
        qWarning().noquote() << "[DB] ❌ 暂存文件" << why << "，且无法移开:" << file;
    else
        qWarning().noquote() << "[DB] ⚠️ 暂存文件" << why << "，已移至" << to;
}

QString path(qint64 uid)
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty() || !privatedir::ensure(runtime + QStringLiteral("/jixun")))
        return {};
    return runtime + QStringLiteral("/jixun/unsaved-%1.jsonl").arg(uid);
}

Json record(const QList<MessageModel> &messages, qint64 peerUid)
{
    Json entries = Json::array();
    for (const MessageModel &m : messages)
        entries.push_back(Json{{"peer", peerUid}, {"message", m.toDbMap()}});
    return entries;
}

// The lowest bit is set so that the run is never 0: the reader files bare arrays under run 0 and
// applies read marks only to other runs.
Journal::Journal() : m_run(QRandomGenerator::system()->generate() | 1u) {}

// Leaves the file where it is; only close() and done() remove a journal with nothing live in it.
Journal::~Journal()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Returns at once when this user's journal is already open, so held() can call it for every write.
// A journal open for another user is closed first, and the new state is set only after the file
// exists.
bool Journal::open(qint64 uid)
{
    if (writes(uid))
        return true;
    close();
    const QString file = path(uid);
    if (file.isEmpty()) {
        if (!m_toldFull)
            qWarning().noquote() << "[DB] ❌ 没有私有的运行时目录，暂存的消息无法写入文件";
        m_toldFull = true;
        return false;
    }
    // Never written through what stands in the way; an earlier run's file is stored at sign-in.
    int fd = -1;
    // Something may take the name between the rename and the exclusive create. The second round
    // moves that away too; after that the open gives up.
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        takeEarlier(file);
        fd = ::open(local(file).constData(), kOpenFlags, 0600);
    }
    if (fd < 0) {
        qWarning().noquote() << "[DB] ❌ 暂存文件无法创建:" << file << ::strerror(errno);
        return false;
    }
    m_fd = fd;
    m_uid = uid;
    m_path = file;
    m_size = m_liveBytes = 0;
    m_live.clear();
    m_byConv.clear();
    m_byMessage.clear();
    m_seen.clear();
    m_lastHeld = 0;
    m_toldFull = false;
    return true;
}

// m_size counts whole lines only, which makes it the right length to cut back to after a failed
// write. errno is saved first because ftruncate may overwrite it.
bool Journal::append(const QByteArray &line)
{
    if (writeAll(m_fd, line.constData(), line.size())) {
        m_size += line.size();
        return true;
    }
    // A line cut short would spoil the next one.
    const int error = errno;
    [[maybe_unused]] const int cut = ::ftruncate(m_fd, m_size);
    qWarning().noquote() << "[DB] ❌ 暂存文件写入失败:" << ::strerror(error);
    return false;
}

// The line reaches the file before m_live learns of it, so a write that returned false leaves no
// trace in the indexes and a later done() for its id is skipped.
bool Journal::held(qint64 uid, quint64 id, std::optional<quint64> before, const Json &record)
{
    if (!open(uid))
        return false;
    Json line{{"run", m_run}, {"held", id}};
    if (before)
        line["before"] = *before;
    line["entries"] = record;
    const QByteArray bytes = json::dump(line) + '\n';
    // Room is 32 - 2 = 30 MiB. Compacting needs at least 7.5 MiB of dead lines and marks; without
    // that threshold, a journal full of live writes would be rewritten on every call. The result
    // needs no check, as the size is tested again below.
    constexpr qsizetype room = kMaxBytes - kDoneRoom;
    if (m_size + bytes.size() > room && m_size - m_liveBytes >= room / 4)
        compact();
    if (m_size + bytes.size() > room) {
        if (!m_toldFull)
            qWarning().noquote() << "[DB] ❌ 暂存文件已满，之后的消息只在内存中";
        m_toldFull = true;
        return false;
    }
    if (!append(bytes))
        return false;
    m_live.insert(id, Live{bytes, {}});
    m_lastHeld = std::max(m_lastHeld, id);
    m_liveBytes += bytes.size();
    index(id, record);
    return true;
}

void Journal::index(quint64 id, const Json &entries)
{
    Live &live = m_live[id];
    live.messages.clear();
    for (const Json &entry : entries.is_array() ? entries : Json::array()) {
        const Json message = entry.is_object() ? entry.value("message", Json()) : Json();
        const qint64 conv = json::int64(message, "conv_id");
        const QString msgId = json::str(message, "msg_id");
        live.messages.append({conv, msgId});
        // Several messages of one conversation in the same write list its id once, because they
        // add the same id in a row.
        if (QList<quint64> &ids = m_byConv[conv]; ids.isEmpty() || ids.last() != id)
            ids.append(id);
        m_byMessage.insert_or_assign(msgId, id);
    }
}

// A message held again under a later id already points to that one, so its entry is erased only
// while it still names this write. Relies on the message list in m_live, so it must run before
// that record is erased or indexed anew.
void Journal::unindex(quint64 id)
{
    const auto it = m_live.constFind(id);
    if (it == m_live.cend())
        return;
    // The conversation's list keeps it until it is looked at.
    for (const auto &[conv, msgId] : it->messages)
        if (const auto byMessage = m_byMessage.find(msgId); byMessage != m_byMessage.end() && byMessage->second == id)
            m_byMessage.erase(byMessage);
}

// Finds the held writes concerned and filters their entries. A write holding a and b, with a
// deleted, is written again with b alone; one left with nothing is collected and passed to done().
// Named messages are looked up by id, a whole conversation through its list, cleared here of
// writes already done.
void Journal::forget(qint64 convId, const QSet<QString> &msgIds)
{
    QSet<quint64> ids;
    if (msgIds.isEmpty()) {
        QList<quint64> &listed = m_byConv[convId];
        listed.removeIf([this](quint64 id) { return !m_live.contains(id); });
        ids = QSet<quint64>(listed.cbegin(), listed.cend());
    } else {
        for (const QString &msgId : msgIds)
            if (const auto found = m_byMessage.find(msgId); found != m_byMessage.end())
                ids.insert(found->second);
    }
    QList<quint64> gone;
    for (const quint64 id : ids) {
        if (!m_live.contains(id))
            continue;
        std::optional<Json> line = json::parse(m_live.value(id).line);
        if (!line)
            continue;
        Json kept = Json::array();
        for (const Json &entry : line->value("entries", Json::array())) {
            const Json message = entry.is_object() ? entry.value("message", Json()) : Json();
            if (json::int64(message, "conv_id") != convId || (!msgIds.isEmpty() && !msgIds.contains(json::str(message, "msg_id"))))
                kept.push_back(entry);
        }
        if (kept.empty()) {
            gone.append(id);
            continue;
        }
        // Written again under its id: the reader takes the later line in the earlier place.
        line->erase("before");
        (*line)["entries"] = kept;
        const QByteArray bytes = json::dump(*line) + '\n';
        // Only the difference counts as live: a line going from 900 to 500 bytes lowers
        // m_liveBytes by 400, though appending it makes the file 500 bytes longer.
        m_liveBytes += bytes.size() - m_live[id].line.size();
        m_live[id].line = bytes;
        unindex(id);
        index(id, kept);
        // m_live already holds the shorter line, so compacting writes it out just as appending
        // would.
        if (m_size + bytes.size() > kMaxBytes ? !compact() : !append(bytes))
            qWarning().noquote() << "[DB] ❌ 暂存文件无法记下删除的消息";
    }
    // Comes after the loop because it may remove the file and clear all state.
    done(gone);
}

QByteArray Journal::seenLine(qint64 convId, quint64 upTo) const
{
    return json::dump(Json{{"run", m_run}, {"seen", convId}, {"upTo", upTo}}) + '\n';
}

// Marks everything up to the last held write as read. With 12 as the last one, a second call
// writes nothing; once write 13 is held, the next call marks up to 13. A conversation with no live
// write needs no mark.
void Journal::seen(qint64 convId)
{
    if (m_fd < 0)
        return;
    QList<quint64> &listed = m_byConv[convId];
    listed.removeIf([this](quint64 id) { return !m_live.contains(id); });
    const auto marked = m_seen.constFind(convId);
    if (listed.isEmpty() || (marked != m_seen.cend() && *marked >= m_lastHeld))
        return;
    // Recorded before the line is written, so that compact() includes the mark if the append
    // fails.
    m_seen.insert(convId, m_lastHeld);
    const QByteArray line = seenLine(convId, m_lastHeld);
    if ((m_size + line.size() > kMaxBytes || !append(line)) && !compact())
        qWarning().noquote() << "[DB] ❌ 暂存文件无法记下已读";
}

// Unknown ids and repeated ones are skipped, since the first pass has already taken them out of
// m_live.
void Journal::done(const QList<quint64> &ids)
{
    Json gone = Json::array();
    for (const quint64 id : ids) {
        const auto it = m_live.find(id);
        if (it == m_live.end())
            continue;
        m_liveBytes -= it->line.size();
        unindex(id);
        m_live.erase(it);
        gone.push_back(id);
    }
    if (gone.empty() || m_fd < 0)
        return;
    // With the whole file gone no mark is needed; the next held() starts a new one.
    if (m_live.isEmpty())
        return removeFile();
    const QByteArray line = json::dump(Json{{"run", m_run}, {"done", gone}}) + '\n';
    // Past the bound the file is written again without them.
    if ((m_size + line.size() > kMaxBytes || !append(line)) && !compact())
        qWarning().noquote() << "[DB] ❌ 暂存文件无法记下已写入的消息";
}

// Builds the new file under a temporary name and renames it over the journal, so a process ending
// midway leaves the old one whole. On failure the old descriptor and size stay in use. Done marks
// are left out, as the writes they cancel are not copied.
bool Journal::compact()
{
    const QString temp = m_path + QStringLiteral(".%1.tmp").arg(QRandomGenerator::system()->generate(), 8, 16, QChar(u'0'));
    const int fd = ::open(local(temp).constData(), kOpenFlags, 0600);
    bool ok = fd >= 0;
    QByteArray buffer;
    qsizetype written = 0;
    // The map yields ids in ascending order, so a line whose "before" names a lower id still
    // follows its target, which the reader must have met already. Writing in pieces of about 1 MiB
    // keeps the buffer small.
    for (auto it = m_live.cbegin(); ok && it != m_live.cend(); ++it) {
        buffer += it->line;
        if (buffer.size() >= (1 << 20)) {
            ok = writeAll(fd, buffer.constData(), buffer.size());
            written += buffer.size();
            buffer.clear();
        }
    }
    // What the user read stays read.
    for (auto it = m_seen.cbegin(); it != m_seen.cend(); ++it)
        buffer += seenLine(it.key(), it.value());
    ok = ok && writeAll(fd, buffer.constData(), buffer.size());
    written += buffer.size();
    // The new file takes the name, whatever stands there now: nothing is written through it.
    ok = ok && ::rename(local(temp).constData(), local(m_path).constData()) == 0;
    if (!ok) {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(local(temp).constData());
        }
        return false;
    }
    ::close(m_fd);
    // Opened with the same append flags, the new descriptor simply carries on as the journal.
    // m_liveBytes stays, since the live lines are unchanged.
    m_fd = fd;
    m_size = written;
    return true;
}

void Journal::removeFile()
{
    // Only the file this run wrote: another one put in its place stays.
    struct stat mine {}, there {};
    // Device and inode together identify a file, so a replacement under the same name compares as
    // different.
    const bool same = ::fstat(m_fd, &mine) == 0 && ::lstat(local(m_path).constData(), &there) == 0
                      && mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
    if (same)
        ::unlink(local(m_path).constData());
    closeInBackground(m_fd); // the unlinked file's pages go with its last close
    m_fd = -1;
    clearState();
}

void Journal::close()
{
    if (m_fd < 0)
        return;
    if (m_live.isEmpty())
        return removeFile();
    ::close(m_fd);
    m_fd = -1;
    clearState();
}

// m_run is kept, as it belongs to the process and not to one file. m_uid and m_path may go stale:
// writes() also asks for an open descriptor.
void Journal::clearState()
{
    m_live.clear();
    m_byConv.clear();
    m_byMessage.clear();
    m_seen.clear();
    m_lastHeld = 0;
    m_size = m_liveBytes = 0;
    m_toldFull = false;
}

QStringList takeForReplay(qint64 uid, const Journal &own)
{
    const QString file = path(uid);
    if (file.isEmpty())
        return {};
    const QFileInfo info(file);
    QDir folder = info.dir();
    // While `own` writes this user's journal, neither it nor temporary files are touched; only
    // files set aside earlier are returned.
    if (!own.writes(uid)) {
        takeEarlier(file);
        // A rewrite the end of the process cut short.
        for (const QString &temp : folder.entryList({info.fileName() + QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden))
            folder.remove(temp);
    }
    // The wide filter also lists links, pipes and folders with such a name, so that read() meets
    // them and sets them aside.
    QStringList names = folder.entryList({info.fileName() + QStringLiteral(".*.replay")},
                                         QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (QString &name : names)
        name = folder.filePath(name);
    return names;
}

void finish(const QString &file)
{
    // Open while unlinked: its pages go when it closes, on a pool thread.
    const int fd = ::open(local(file).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    ::unlink(local(file).constData());
    closeInBackground(fd);
}

} // namespace unsavedspill
