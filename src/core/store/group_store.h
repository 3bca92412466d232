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
#include <optional>

// The user's groups and the member lists of the groups opened so far, kept in step with
// the group tables, the server and the GROUP_EVENT frames. Records are kept as they come:
// table rows (snake_case) or server objects (camelCase); readers accept either id key.
class GroupStore : public QObject, public GroupFrameSink
{
    Q_OBJECT
public:
    static GroupStore &instance();

    // Group id → record. Views must not keep a record across a change notification.
    const QMap<qint64, Json> &groups() const { return m_groups; }
    // A longer list from the server is refused (and logged), the groups kept as they are:
    // hundreds of times the groups a real account may join.
    static constexpr size_t kListCap = 200'000;

    // The table at once, then the server's list in the background.
    QCoro::Task<void> preload();
    // The server's list for this session: true once one was stored (before, by the sync
    // under way, or by one asked for here when none runs); false when none could be had.
    QCoro::Task<bool> listSynced();
    // Fills the group and its members; `forceRefresh` asks the server before answering.
    QCoro::Task<void> ensureGroupCached(qint64 groupId, bool forceRefresh = false);
    // The stored group (or the server's when not stored), cached.
    QCoro::Task<std::optional<Json>> loadGroup(qint64 groupId);
    // The stored members (or the server's when none are stored), cached.
    QCoro::Task<QList<Json>> loadMembers(qint64 groupId);

    // The cached record, or null; like groups(), valid until the next change notification.
    // Read in place: a record may hold a name and a notice of megabytes, and a copy for each
    // title and list row cost the opening of such a group's chat a large part of a second.
    const Json *getGroup(qint64 groupId) const;
    // The cached members; empty for a group never loaded.
    QList<Json> getMembers(qint64 groupId) const;
    // The cached member's nickname; empty when unknown.
    QString getMemberName(qint64 groupId, qint64 userId) const;
    // The cached member's record, or null; valid as getGroup()'s.
    const Json *findMember(qint64 groupId, qint64 userId) const;

    // Groups the signed-in user left during this run; kept per user across sign-outs.
    bool isQuitGroup(qint64 groupId) const;
    void markQuit(qint64 groupId);

    // Forgets a group in memory and in the tables.
    void removeLocalGroup(qint64 groupId);

    // The member-management requests; false (and a log line) when the server refuses.
    QCoro::Task<bool> removeMembers(qint64 groupId, QList<qint64> userIds);
    QCoro::Task<bool> inviteMembers(qint64 groupId, QList<qint64> userIds);

    // Sign-out: forgets groups and members (not the quit groups); tells nobody.
    void clear();

    QCoro::Task<void> handleGroupEvent(Json data) override;

signals:
    void changed();

private:
    GroupStore() = default;

    QCoro::Task<void> refreshFromServer();
    // Asks the server for the group and its members; writes and caches what differs.
    QCoro::Task<void> refreshGroup(qint64 groupId);
    QCoro::Task<bool> memberRequest(QString path, QString idsField, qint64 groupId, QList<qint64> userIds,
                                    QString failLog, QString errorLog);
    // Caches what was read; tells of it only when it differs from what is cached.
    void cacheGroupAndMembers(qint64 groupId, std::optional<Json> group, QList<Json> members);
    // Replaces a cached group's record by a copy with `key` set.
    void setCachedField(qint64 groupId, const char *key, const Json &value);
    // Replaces the cached member's record by a copy with the role; true when one matched.
    bool setCachedRole(qint64 groupId, qint64 userId, qint64 role);
    // True (and the group forgotten again) when the user left the group while a refresh
    // that started before (`leftBefore` false) was under way.
    bool forgetIfLeft(qint64 groupId, bool leftBefore);
    // Who a load was started for, and which cache: a load whose cache was cleared meanwhile
    // (a sign-out, even when the same user signs in again) drops what it read.
    struct Started
    {
        qint64 uid;
        quint64 epoch;
    };
    Started started() const;
    bool stillCurrent(const Started &load) const;

    // The events, one handler each (group_events.cpp).
    QCoro::Task<void> onGroupCreated(Json data, Json extra);
    void onNameUpdate(const Json &data, const Json &extra, qint64 groupId);
    QCoro::Task<void> onAvatarUpdate(qint64 groupId, Json extra);
    void onNoticeUpdate(const Json &data, const Json &extra, qint64 groupId);
    QCoro::Task<void> onAddMember(Json data, Json extra, qint64 groupId);
    QCoro::Task<void> onRemoveMember(Json data, Json extra, qint64 groupId);
    void onSetAdmin(const Json &data, const Json &extra, qint64 groupId);
    void onRemoveAdmin(const Json &data, const Json &extra, qint64 groupId);
    QCoro::Task<void> onTransferOwner(Json data, Json extra, qint64 groupId);
    QCoro::Task<void> onQuitMember(Json data, Json extra, qint64 groupId);
    static void systemLine(const Json &data);

    QMap<qint64, Json> m_groups;
    QMap<qint64, QList<Json>> m_members;
    QHash<qint64, QSet<qint64>> m_quitGroups; // signed-in uid → groups left
    quint64 m_epoch = 0;                      // counts clear()
    int m_listSyncs = 0;                      // list syncs under way
    std::optional<quint64> m_listedEpoch;     // the session whose list was stored
};
