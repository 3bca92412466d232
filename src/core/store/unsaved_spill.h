#pragma once
// Messages a full disk keeps from the user's database, written as they are held to a
// journal in the user's runtime folder (memory-backed on most systems, so not on the full
// disk): any end of the process keeps them, and the next sign-in of the same user stores
// them. One JSON value per line:
//   {"run":R,"held":N,"before":M,"entries":[{"peer":P,"message":{…}},…]}
//       held write N of run R (placed before held write M, when given): its messages, each
//       with its peer (0: a group; -1: worked out from the message);
//   {"run":R,"done":[N,…]}
//       those held writes went in (or are moot): nothing of them is stored again;
//   {"run":R,"seen":C,"upTo":N}
//       the user read conversation C: its messages of held writes up to N count as read;
// and a bare array of entries, as an older version wrote them. The file is the owner's
// alone, never written through a link, and bounded in size.
#include "core/models/message_model.h"
#include "utils/json.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <utility>

namespace unsavedspill {

inline constexpr qsizetype kMaxBytes = 32 * 1024 * 1024;

// "<runtime folder>/jixun/unsaved-<uid>.jsonl" ("" when there is no private runtime folder).
QString path(qint64 uid);

// The record of held messages, each with its peer (0: a group; -1: worked out from it).
Json record(const QList<MessageModel> &messages, qint64 peerUid);

// This run's journal of one user's held writes. UI thread.
class Journal
{
public:
    Journal();
    ~Journal();
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    // Appends held write `id` with its record, placed before held write `before` when given.
    // False when it is not kept there (no runtime folder, the bound reached, a failed write).
    bool held(qint64 uid, quint64 id, std::optional<quint64> before, const Json &record);
    // These held writes went in or are moot. With none left the file goes.
    void done(const QList<quint64> &ids);
    // The user deleted these messages of the conversation (none named: all of it): no held
    // write brings them back.
    void forget(qint64 convId, const QSet<QString> &msgIds);
    // The user read the conversation: what it holds of it so far counts as read.
    void seen(qint64 convId);
    // The process goes on without it (a sign-out, a quit): what it holds waits, in the file,
    // for the next sign-in.
    void close();
    // The file this run writes for `uid`, if it writes one.
    bool writes(qint64 uid) const { return m_fd >= 0 && m_uid == uid; }
    qsizetype heldCount() const { return m_live.size(); }

private:
    struct Live
    {
        QByteArray line;
        QList<std::pair<qint64, QString>> messages; // conversation, message id
    };
    bool open(qint64 uid);
    bool append(const QByteArray &line);
    QByteArray seenLine(qint64 convId, quint64 upTo) const;
    void index(quint64 id, const Json &entries);
    void unindex(quint64 id);
    // The file again with the live lines alone: what went in takes no room any more.
    bool compact();
    void removeFile();
    void clearState(); // what this run knew of the file

    int m_fd = -1;
    qint64 m_uid = 0;
    QString m_path;
    quint32 m_run;
    qsizetype m_size = 0;
    qsizetype m_liveBytes = 0;
    QMap<quint64, Live> m_live; // the held writes not done yet, by id
    quint64 m_lastHeld = 0;
    QHash<qint64, quint64> m_seen; // by conversation: read up to that held write
    // For deletions. Trees and lists rather than hash tables: a table rehashing 100 000
    // entries at once would hold the thread that holds the messages.
    QHash<qint64, QList<quint64>> m_byConv; // ids in their order, some of them done since
    std::map<QString, quint64> m_byMessage;
    bool m_toldFull = false;
};

// The files an earlier run left for `uid`, oldest first, to store at this sign-in: its
// journal is taken aside for that, unless `own` writes it.
QStringList takeForReplay(qint64 uid, const Journal &own);

struct Kept
{
    qint64 peer; // 0: a group
    MessageModel message;
};
struct Replay
{
    QList<Kept> kept;  // what is still to store, in its order, each message once
    int refused = 0;   // records that no arriving frame could carry
    QSet<qint64> seen; // conversations the user read before that run ended
    bool readable = true;
};
// Reads a file to replay (any thread): each message checked on its own as an arriving frame
// is, its latest record kept; a file that cannot be read is kept aside (logged), never
// removed. What needs the database (the user's groups, the stored conversations) is left to
// the caller.
Replay read(const QString &file, qint64 uid);
// Done with a replayed file.
void finish(const QString &file);
// What stands at `file` goes aside, unfollowed and kept for a look; logged with its new name.
void setAside(const QString &file, const char *why);

} // namespace unsavedspill
