#pragma once
#include "core/db/db_helper.h"
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QSqlDatabase>
#include <QVariantMap>
#include <optional>

// Reads and writes im_group_local and im_group_member_local. Records in are camelCase maps
// as the server sends them (members also snake_case); rows out are snake_case maps of the
// columns. Create one per use; failures throw DbError unless said otherwise.
class GroupDAO
{
public:
    // Undeleted groups by name.
    QList<Json> loadAll();
    // The same rows on a worker's own connection (see WorkerConnection), on the worker's
    // thread; throws DbError when the query fails.
    static QList<Json> loadAllOn(const QSqlDatabase &db);
    // The stored undeleted group, without asking the server.
    std::optional<Json> findLocalGroup(qint64 groupId);
    // One INSERT OR REPLACE per record in one transaction, null entries left out. A record
    // without "groupId" is skipped: SQLite would invent an id for it.
    void insertOrReplaceAll(const QList<Json> &records);
    // Makes the table hold the fetched group list `records`, as clear() then
    // insertOrReplaceAll() would, writing only the rows that differ from `stored` (the rows
    // the table holds by group id, as the store keeps them): a name and a notice may be
    // megabytes, and the list is fetched again and again. A row left as it was keeps its
    // times and member count. On a writer's own connection (WorkerConnection::writeWith),
    // inside its transaction; throws as WorkerConnection::check() does.
    static void replaceAllOn(const QSqlDatabase &db, const QList<Json> &records, const QMap<qint64, Json> &stored);
    // Sets the given columns (null entries left out) of one group.
    void updateGroup(qint64 groupId, const QVariantMap &fields);
    // Deletes the group's members, then the group.
    void deleteGroup(qint64 groupId);
    // Deletes every group; member rows stay.
    void clear();

    // The stored undeleted members of a group, without asking the server.
    QList<Json> findLocalMembers(qint64 groupId);
    // One INSERT OR REPLACE per member record ("user_id" or "userId", "nickname", "avatar",
    // "role"; missing values NULL) in one transaction.
    void insertOrReplaceMembers(qint64 groupId, const QList<Json> &records);
    void clearMembers(qint64 groupId);
    // Deletes one member and recounts the group's member_count. Never fails: logs instead.
    void deleteMember(qint64 groupId, qint64 userId);
    void updateMemberRole(qint64 groupId, qint64 userId, qint64 role);
    qint64 countMembers(qint64 groupId);

    // The writing half of a group synchronisation, in one transaction: `info` (the server's
    // group, when it answered) sets the group row's name, avatar, owner and notice (its times
    // and member count stay); `members` (when it answered) replace
    // all of the group's members (a missing avatar becomes "/default-avatar.png") and set
    // member_count to their number. `storedMembers`, when given, are the member rows the
    // table holds (as read from it): a record that would leave its row as it is, is not
    // written again. True when the group's row was written (its information or its count).
    bool storeSyncedGroup(qint64 groupId, const std::optional<Json> &info, const std::optional<QList<Json>> &members,
                          const QList<Json> *storedMembers = nullptr);
    // Whether storing the server's `info` would leave `row` (a stored group row) as it is.
    static bool groupRowMatches(const Json &row, const Json &info);
    // Whether storing the server's member `records` would leave the stored member `rows` as
    // they are (in any order).
    static bool memberRowsMatch(const QList<Json> &rows, const QList<Json> &records);

    // Server-backed reads. They hold no transaction while a request is under way, and are
    // static so that nothing refers to the (stateless) DAO across an await.

    // The stored group; else "/group/info", stored and returned as a snake_case map. Null
    // when the server does not answer with it. Errors of the local read pass on.
    static QCoro::Task<std::optional<Json>> loadGroupById(qint64 groupId);
    // The stored members unless `forceRefresh`; else "/group/members", stored (members
    // missing from the answer stay) and returned as the server sent them.
    static QCoro::Task<QList<Json>> loadMembers(qint64 groupId, bool forceRefresh = false);
    // Fetches the group and its members, then applies both answers in one short
    // transaction (all or nothing). Never fails: logs instead.
    static QCoro::Task<void> syncGroupAndMembers(qint64 groupId);
    // The answers of "/group/info" and "/group/members" (each when the server gave it),
    // nothing stored; nullopt when the session changed meanwhile or the answer is malformed.
    struct Synced
    {
        std::optional<Json> info;
        std::optional<QList<Json>> members;
    };
    static QCoro::Task<std::optional<Synced>> fetchGroupAndMembers(qint64 groupId);
    // The stored member count; when there is none, one synchronisation and the new count.
    static QCoro::Task<qint64> getMemberCount(qint64 groupId);

    // The writes above as statements, for the store's writer thread
    // (WorkerConnection::writeInWorker): they land after the long list writes asked for
    // before them, and the window never waits on the writer's lock.
    static QList<DBHelper::Written> groupsWritten(const QList<Json> &records);
    static QList<DBHelper::Written> groupUpdateWritten(qint64 groupId, const QVariantMap &fields);
    static QList<DBHelper::Written> groupDeleteWritten(qint64 groupId);
    static QList<DBHelper::Written> membersWritten(qint64 groupId, const QList<Json> &records);
    static QList<DBHelper::Written> memberDeleteWritten(qint64 groupId, qint64 userId);
    static DBHelper::Written memberRoleWritten(qint64 groupId, qint64 userId, qint64 role);
    // Sets the group's member_count to the number of its stored members.
    static DBHelper::Written memberCountWritten(qint64 groupId);
};
