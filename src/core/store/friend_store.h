#pragma once
#include "core/ws/frame_sinks.h"
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <coroutine>
#include <optional>
#include <utility>

// The signed-in user's friends, cached from the friend table and the server's list, and
// whether a friend request is waiting. Friend records are kept as they come: table rows
// (snake_case) or server objects (camelCase); readers accept either form of the id.
class FriendStore : public QObject, public FriendFrameSink
{
    Q_OBJECT
public:
    static FriendStore &instance();

    // Friend uid → record. Views must not keep a record across a change notification.
    const QMap<qint64, Json> &friends() const { return m_friends; }
    std::optional<Json> friendRecord(qint64 uid) const;
    bool hasNewRequest() const { return m_hasNewRequest; }
    bool isSyncing() const { return m_runningSync != 0; }
    // A longer list from the server is refused (and logged), the friends kept as they are:
    // twenty times the most friends a real account may have (10 000).
    static constexpr size_t kListCap = 200'000;

    // The table first, then the server. Nothing without a signed-in user.
    QCoro::Task<void> preload();
    // One sync at a time: a call while one runs returns at once. A failed sync keeps the
    // cache and the table as they were.
    QCoro::Task<void> syncFromServer();
    // A list asked of the server after this call, on the next turn: at once when none is
    // under way, else once the one under way (which may have left before the change) is in.
    // Calls meanwhile share that one list.
    void requestFreshList();

    // The trimmed remark, else the trimmed name, as far as a line shows it; else `fallback`.
    QString getDisplayName(qint64 uid, const QString &fallback = {}) const;
    // Cached for a cached friend; written for any, after a list being written.
    void updateRemark(qint64 uid, const QString &remark);
    void setHasNewRequest(bool flag);
    // Sign-out.
    void clear();

    QCoro::Task<void> handleFriendRequest() override;
    QCoro::Task<void> handleFriendAccepted(Json data) override;
    QCoro::Task<void> handleFriendRemove(Json data) override;
    QCoro::Task<void> handleFriendBlocked(Json data) override;
    void linkReady() override;

signals:
    void changed();

private:
    FriendStore() = default;
    static QMap<qint64, Json> byId(const QList<Json> &records, const char *key, const char *otherKey);
    // Takes the server's list, written already, as the cache.
    void adoptList(QMap<qint64, Json> fresh);
    QCoro::Task<void> writeRemark(qint64 uid, QString remark);

    // Waits for a list asked for after the call: a sync already running may have asked
    // before the friendship existed. Frames of one turn share one sync, and a sync that
    // ends wakes every frame it serves (resumed one by one, never through a signal that
    // could reach an awaiter twice).
    struct FreshList
    {
        FriendStore *store;
        quint64 needed;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle);
        void await_resume() const noexcept {}
    };
    FreshList freshList() { return FreshList{this, m_syncsStarted + 1}; }
    bool listWanted() const;
    void scheduleSync();
    void wakeServed(quint64 sync);

    QMap<qint64, Json> m_friends;
    // Remarks set while a list was under way: the list was asked for before them.
    QHash<qint64, QString> m_remarksSet;
    // What getDisplayName() found for a friend (empty: no remark and no name), made once per
    // list: a name can be a megabyte, and every row of a chat asks for it. Follows m_friends.
    mutable QHash<qint64, QString> m_displayNames;
    bool m_hasNewRequest = false;
    quint64 m_syncsStarted = 0;
    quint64 m_runningSync = 0;   // the number of the sync under way; 0 when none
    bool m_syncScheduled = false;
    quint64 m_freshWanted = 0;   // the first sync number that serves requestFreshList()
    bool m_linkWasReady = false; // the link was ready before in this session
    QList<std::pair<quint64, std::coroutine_handle<>>> m_listWaiters;
    // New friends greeted since they last were missing from the list: a repeated frame
    // greets nobody twice.
    QSet<qint64> m_greeted;
};
