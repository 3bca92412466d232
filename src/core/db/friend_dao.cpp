#include "core/db/friend_dao.h"

#include "core/db/db_helper.h"
#include "core/db/sql_values.h"
#include "core/db/worker_connection.h"
#include "utils/shown_text.h"

#include <QDebug>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace {

QVariant field(const Json &record, const char *key, const QVariant &fallback = QVariant())
{
    auto it = record.find(key);
    if (it == record.end() || it->is_null())
        return fallback;
    return sqlvalues::fromJson(*it);
}

// A checked id (see json::idsValid) as an integer, NULL when absent.
QVariant id(const Json &record, const char *key)
{
    auto it = record.find(key);
    if (it == record.end() || it->is_null())
        return QVariant();
    return *json::positiveId(*it);
}

// Trimmed, and only as much as a row shows: a name from outside may be megabytes.
QString trimmedText(const Json &v)
{
    if (!v.is_string())
        return {};
    std::string_view text = v.get_ref<const std::string &>();
    text.remove_prefix(std::min(text.size(), text.find_first_not_of(" \t\r\n\f\v")));
    return showntext::boundedUtf8(text).trimmed();
}

} // namespace

namespace {

// The rows loadAll() reads: every column, or the name and remark cut (in characters, well
// past what a row shows, so that blanks in front still leave a full line) where SQLite reads
// them, so that no megabyte is converted and copied into the row.
QString loadAllSql(bool oneOwner, FriendDAO::Texts texts)
{
    const QString where = oneOwner ? QStringLiteral("owner_id = ? AND deleted = 0") : QStringLiteral("deleted = 0");
    const QString columns = texts == FriendDAO::Texts::Whole
                                ? QStringLiteral("*")
                                : QStringLiteral("owner_id, friend_id, substr(name, 1, %1) AS name, substr(remark, 1, %1) "
                                                 "AS remark, avatar, status, created_at, deleted")
                                      .arg(2 * showntext::kLine.weight);
    return QStringLiteral("SELECT %1 FROM im_friend_local WHERE %2 ORDER BY remark").arg(columns, where);
}

// A stored row with "displayName": the trimmed remark, else the trimmed name.
Json shownRow(const QSqlQuery &q)
{
    Json row = sqlvalues::rowToJson(q);
    const QString remark = trimmedText(row["remark"]);
    row["displayName"] = json::toStd(remark.isEmpty() ? trimmedText(row["name"]) : remark);
    return row;
}

} // namespace

QList<Json> FriendDAO::loadAll(std::optional<qint64> ownerId, Texts texts)
{
    DBHelper &db = DBHelper::instance();
    auto st = ownerId ? db.run(loadAllSql(true, texts), {*ownerId}) : db.run(loadAllSql(false, texts));
    QList<Json> rows;
    while (st->next())
        rows.append(shownRow(st.query()));
    return rows;
}

QList<Json> FriendDAO::loadAllOn(const QSqlDatabase &db, qint64 ownerId, Texts texts)
{
    QSqlQuery q(db);
    q.prepare(loadAllSql(true, texts));
    q.addBindValue(ownerId);
    if (!q.exec())
        throw DbError("[DB] " + q.lastError().text().toStdString());
    QList<Json> rows;
    while (q.next())
        rows.append(shownRow(q));
    return rows;
}

int FriendDAO::count(qint64 ownerId)
{
    auto st = DBHelper::instance().run(QStringLiteral("SELECT count(*) FROM im_friend_local WHERE owner_id = ? AND deleted = 0"),
                                       {ownerId});
    return st->next() ? st.query().value(0).toInt() : 0;
}

std::optional<Json> FriendDAO::findByFriendId(qint64 friendId)
{
    // Read for every message that arrives: the cached statement on the SQLite handle, the
    // row keyed by column name as a full row read gives it.
    static const char *const kColumns[] = {"owner_id", "friend_id",  "name",   "remark",
                                           "avatar",   "status",     "created_at", "deleted"};
    static const QString sql = [] {
        QStringList names;
        for (const char *c : kColumns)
            names.append(QLatin1String(c));
        return QStringLiteral("SELECT %1 FROM im_friend_local WHERE friend_id = ? AND deleted = 0 LIMIT 1")
            .arg(names.join(u", "));
    }();
    auto rows = DBHelper::instance().select(sql, {friendId});
    if (!rows.next())
        return std::nullopt;
    const DbRow r = rows.row();
    Json row = Json::object();
    for (int i = 0; i < int(std::size(kColumns)); ++i)
        row[kColumns[i]] = sqlvalues::toJson(r.value(i));
    return row;
}

namespace {

const QString kInsertSql = QStringLiteral(
    "INSERT OR REPLACE INTO im_friend_local (owner_id, friend_id, name, remark, avatar, status, created_at, deleted) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");

// The values kInsertSql binds for `r`; none (logged) for a record without valid ids.
std::optional<QVariantList> insertArgs(const Json &r)
{
    if (!json::idsValid(r, {"ownerId", "friendId"})) {
        qDebug().noquote() << "[DB] ⚠️ 跳过 id 无效的好友记录";
        return std::nullopt;
    }
    return QVariantList{id(r, "ownerId"), id(r, "friendId"), field(r, "name"), field(r, "remark"), field(r, "avatar"),
                        field(r, "status", 1), field(r, "createdAt"), field(r, "deleted", 0)};
}

} // namespace

void FriendDAO::insertOrReplaceAll(const QList<Json> &records)
{
    if (records.isEmpty())
        return;
    DBHelper &db = DBHelper::instance();
    db.withLock([&] {
        for (const Json &r : records)
            if (const auto args = insertArgs(r))
                db.run(kInsertSql, *args);
    });
}

bool FriendDAO::replaceAllOn(const QSqlDatabase &db, const QList<Json> &records, const QMap<qint64, Json> &stored)
{
    QSet<std::pair<qint64, qint64>> listed;
    QSet<qint64> seen;
    QList<const Json *> changed;
    for (const Json &r : records) {
        // A record without valid ids is skipped (and logged) where it would be written.
        const bool valid = json::idsValid(r, {"ownerId", "friendId"});
        const QVariant owner = valid ? id(r, "ownerId") : QVariant();
        const QVariant friendId = valid ? id(r, "friendId") : QVariant();
        if (owner.isNull() || friendId.isNull()) {
            changed.append(&r);
            continue;
        }
        listed.insert({owner.toLongLong(), friendId.toLongLong()});
        // A later record of the same friend wins, as it would written over the earlier one.
        const bool again = seen.contains(friendId.toLongLong());
        seen.insert(friendId.toLongLong());
        const auto row = stored.constFind(friendId.toLongLong());
        if (again || row == stored.cend() || !rowMatches(*row, r))
            changed.append(&r);
    }
    // Rows the list no longer names go, whoever's they are, as clear() took them.
    QList<std::pair<qint64, qint64>> gone;
    QSqlQuery q(db);
    WorkerConnection::check(q, q.exec(QStringLiteral("SELECT owner_id, friend_id FROM im_friend_local")));
    while (q.next()) {
        const std::pair<qint64, qint64> key{q.value(0).toLongLong(), q.value(1).toLongLong()};
        if (!listed.contains(key))
            gone.append(key);
    }
    q.finish();
    WorkerConnection::check(q, q.prepare(QStringLiteral("DELETE FROM im_friend_local WHERE owner_id = ? AND friend_id = ?")));
    for (const auto &[owner, friendId] : std::as_const(gone)) {
        q.bindValue(0, owner);
        q.bindValue(1, friendId);
        WorkerConnection::check(q, q.exec());
    }
    WorkerConnection::check(q, q.prepare(kInsertSql));
    for (const Json *r : std::as_const(changed)) {
        const auto args = insertArgs(*r);
        if (!args)
            continue;
        for (qsizetype i = 0; i < args->size(); ++i)
            q.bindValue(int(i), args->at(i));
        WorkerConnection::check(q, q.exec());
    }
    return !gone.isEmpty() || !changed.isEmpty();
}

bool FriendDAO::rowMatches(const Json &row, const Json &record)
{
    using sqlvalues::sameStored;
    return row.is_object() && record.is_object() && sameStored(row, record, {"owner_id", "ownerId"})
           && sameStored(row, record, {"friend_id", "friendId"}) && sameStored(row, record, {"name"})
           && sameStored(row, record, {"remark"}) && sameStored(row, record, {"avatar"})
           && sameStored(row, record, {"status"}, 1) && sameStored(row, record, {"created_at", "createdAt"})
           && sameStored(row, record, {"deleted"}, 0);
}

void FriendDAO::clear() { DBHelper::instance().run(QStringLiteral("DELETE FROM im_friend_local")); }

void FriendDAO::updateRemark(qint64 friendId, const QString &remark)
{
    DBHelper::instance().run(QStringLiteral("UPDATE im_friend_local SET remark = ? WHERE friend_id = ?"),
                             {remark, friendId});
}

void FriendDAO::updateRemarkOn(const QSqlDatabase &db, qint64 friendId, const QString &remark)
{
    QSqlQuery q(db);
    WorkerConnection::check(q, q.prepare(QStringLiteral("UPDATE im_friend_local SET remark = ? WHERE friend_id = ?")));
    q.bindValue(0, remark);
    q.bindValue(1, friendId);
    WorkerConnection::check(q, q.exec());
}
