#pragma once
#include "utils/json.h"

#include <QList>
#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <optional>

// Reads and writes im_friend_local. Records in are camelCase maps as the server sends
// them; rows out are snake_case maps of the columns. Create one per use; failures throw DbError.
class FriendDAO
{
public:
    // Whether a row's name and remark are read whole, or only as far as a list row can show
    // them (a name from outside may be megabytes; a list needs a line of it).
    enum class Texts { Whole, Shown };
    // Undeleted friends (of `ownerId` when given) ordered by remark, each with
    // "displayName": the trimmed remark, else the trimmed name, cut as a row shows it.
    QList<Json> loadAll(std::optional<qint64> ownerId = std::nullopt, Texts texts = Texts::Whole);
    // The same rows of `ownerId` on a worker's own connection (see WorkerConnection), on the
    // worker's thread; throws DbError when the query fails.
    static QList<Json> loadAllOn(const QSqlDatabase &db, qint64 ownerId, Texts texts = Texts::Whole);
    // How many rows loadAll(ownerId) gives.
    int count(qint64 ownerId);
    std::optional<Json> findByFriendId(qint64 friendId);
    // One INSERT OR REPLACE per record in one transaction; a record without "ownerId" or
    // "friendId" fails the whole call.
    void insertOrReplaceAll(const QList<Json> &records);
    // Makes the table hold the fetched list `records`, as clear() then insertOrReplaceAll()
    // would, writing only the rows that differ from `stored` (the rows the table holds by
    // friend id, as its reader keeps them): a name may be a megabyte, and the list is fetched
    // again and again. On a writer's own connection (WorkerConnection::writeWith), inside its
    // transaction; throws as WorkerConnection::check() does.
    // True when a row was written or deleted.
    static bool replaceAllOn(const QSqlDatabase &db, const QList<Json> &records, const QMap<qint64, Json> &stored);
    // Whether storing `record` would leave `row` (a stored row, or the record it was stored
    // from) as it is.
    static bool rowMatches(const Json &row, const Json &record);
    void clear();
    void updateRemark(qint64 friendId, const QString &remark);
    // The same on a writer's own connection (WorkerConnection::writeWith).
    static void updateRemarkOn(const QSqlDatabase &db, qint64 friendId, const QString &remark);
};
