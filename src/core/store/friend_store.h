#pragma once
#include "core/ws/frame_sinks.h"
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QObject>
#include <QString>
#include <optional>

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
    bool isSyncing() const { return m_isSyncing; }

    // The table first, then the server. Nothing without a signed-in user.
    QCoro::Task<void> preload();
    // One sync at a time: a call while one runs returns at once. A failed sync keeps the
    // cache and the table as they were.
    QCoro::Task<void> syncFromServer();

    // The trimmed remark, else the trimmed name, else `fallback`.
    QString getDisplayName(qint64 uid, const QString &fallback = {}) const;
    // Only for a cached friend.
    void updateRemark(qint64 uid, const QString &remark);
    void setHasNewRequest(bool flag);
    // Sign-out.
    void clear();

    QCoro::Task<void> handleFriendRequest() override;
    QCoro::Task<void> handleFriendAccepted(Json data) override;
    QCoro::Task<void> handleFriendRemove(Json data) override;
    QCoro::Task<void> handleFriendBlocked(Json data) override;

signals:
    void changed();

private:
    FriendStore() = default;
    static QMap<qint64, Json> byId(const QList<Json> &records, const char *key, const char *otherKey);

    QMap<qint64, Json> m_friends;
    bool m_hasNewRequest = false;
    bool m_isSyncing = false;
};
