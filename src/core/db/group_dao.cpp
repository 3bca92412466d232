#include "core/db/group_dao.h"

#include "core/db/db_helper.h"
#include "core/db/sql_values.h"
#include "core/db/worker_connection.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace {

const QSet<QString> &groupColumns()
{
    static const QSet<QString> columns{
        QStringLiteral("group_id"), QStringLiteral("name"), QStringLiteral("avatar"),
        QStringLiteral("owner_id"), QStringLiteral("notice"), QStringLiteral("member_count"),
        QStringLiteral("created_at"), QStringLiteral("updated_at"), QStringLiteral("deleted")};
    return columns;
}

const Json *present(const Json &record, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        auto it = record.find(key);
        if (it != record.end() && !it->is_null())
            return &*it;
    }
    return nullptr;
}

QVariant value(const Json &record, std::initializer_list<const char *> keys, const QVariant &fallback = QVariant())
{
    const Json *v = present(record, keys);
    return v ? sqlvalues::fromJson(*v) : fallback;
}

// A checked id (see json::idsValid) under the first key that holds one, NULL when none does.
QVariant idValue(const Json &record, std::initializer_list<const char *> keys)
{
    const Json *v = present(record, keys);
    return v ? QVariant(*json::positiveId(*v)) : QVariant();
}

// The tables' columns in their order, as SELECT * gives them.
constexpr const char *kGroupColumns[] = {"group_id", "name", "avatar", "owner_id", "notice",
                                         "member_count", "created_at", "updated_at", "deleted"};
constexpr const char *kMemberColumns[] = {"group_id", "user_id", "nickname", "avatar",
                                          "role", "mute_until", "joined_at", "deleted"};

// The rows of `cursor` as objects keyed by `columns`. A text goes into its record as stored,
// not through a QString and back: a name or notice of megabytes cost two conversions.
template <std::size_t N>
QList<Json> readRows(DbCursor cursor, const char *const (&columns)[N])
{
    QList<Json> rows;
    while (cursor.next()) {
        const DbRow row = cursor.row();
        Json record = Json::object();
        for (std::size_t i = 0; i < N; ++i) {
            const DbValue v = row.at(int(i));
            const QByteArrayView text = v.utf8();
            record[columns[i]] = text.isNull() ? sqlvalues::toJson(v.value()) : Json(std::string(text.data(), size_t(text.size())));
        }
        rows.append(std::move(record));
    }
    return rows;
}

bool memberIdValid(const Json &record)
{
    if (json::idsValid(record, {"user_id", "userId"}))
        return true;
    qDebug().noquote() << "[DB] ⚠️ 跳过 id 无效的群成员记录";
    return false;
}

const QString kMemberSql = QStringLiteral(
    "INSERT OR REPLACE INTO im_group_member_local (group_id, user_id, nickname, avatar, role, deleted) "
    "VALUES (?, ?, ?, ?, ?, 0)");

} // namespace

namespace {
const char *const kLoadAllGroupsSql = "SELECT * FROM im_group_local WHERE deleted = 0 ORDER BY name ASC";
}

QList<Json> GroupDAO::loadAll()
{
    return readRows(DBHelper::instance().select(
                        QStringLiteral("SELECT group_id, name, avatar, owner_id, notice, member_count, created_at, updated_at, deleted "
                                       "FROM im_group_local WHERE deleted = 0 ORDER BY name ASC")),
                    kGroupColumns);
}

QList<Json> GroupDAO::loadAllOn(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec(QString::fromLatin1(kLoadAllGroupsSql)))
        throw DbError("[DB] " + q.lastError().text().toStdString());
    QList<Json> rows;
    while (q.next())
        rows.append(sqlvalues::rowToJson(q));
    return rows;
}

std::optional<Json> GroupDAO::findLocalGroup(qint64 groupId)
{
    QList<Json> rows = readRows(
        DBHelper::instance().select(
            QStringLiteral("SELECT group_id, name, avatar, owner_id, notice, member_count, created_at, updated_at, deleted "
                           "FROM im_group_local WHERE group_id = ? AND deleted = 0 LIMIT 1"),
            {groupId}),
        kGroupColumns);
    if (rows.isEmpty())
        return std::nullopt;
    return std::move(rows.first());
}

namespace {

// The statement that stores the group record `r` (times missing: `now`); none (logged) for a
// record without a valid group id: SQLite would invent one.
std::optional<DBHelper::Written> insertStatement(const Json &r, qint64 now)
{
    static const std::pair<const char *, const char *> kColumns[] = {
        {"groupId", "group_id"}, {"name", "name"},           {"avatar", "avatar"},         {"ownerId", "owner_id"},
        {"notice", "notice"},    {"createdAt", "created_at"}, {"updatedAt", "updated_at"}, {"deleted", "deleted"}};
    if (!present(r, {"groupId"})) {
        qDebug().noquote() << "[DB] ⚠️ 跳过缺少 groupId 的群记录";
        return std::nullopt;
    }
    if (!json::idsValid(r, {"groupId", "ownerId"})) {
        qDebug().noquote() << "[DB] ⚠️ 跳过 id 无效的群记录";
        return std::nullopt;
    }
    QStringList columns;
    QVariantList args;
    for (const auto &[key, column] : kColumns) {
        const bool isId = qstrcmp(key, "groupId") == 0 || qstrcmp(key, "ownerId") == 0;
        QVariant v = isId ? idValue(r, {key}) : value(r, {key});
        if (v.isNull() && (qstrcmp(key, "createdAt") == 0 || qstrcmp(key, "updatedAt") == 0))
            v = now;
        else if (v.isNull() && qstrcmp(key, "deleted") == 0)
            v = 0;
        if (v.isNull())
            continue;
        columns.append(QLatin1String(column));
        args.append(v);
    }
    return DBHelper::Written{QStringLiteral("INSERT OR REPLACE INTO im_group_local (%1) VALUES (%2)")
                                 .arg(columns.join(u", "), QStringList(columns.size(), QStringLiteral("?")).join(u", ")),
                             std::move(args)};
}

} // namespace

namespace {

// Runs `statements` on the window's connection, all or nothing.
void runAll(const QList<DBHelper::Written> &statements)
{
    if (statements.isEmpty())
        return;
    DBHelper &db = DBHelper::instance();
    db.withLock([&] {
        for (const DBHelper::Written &w : statements)
            db.run(w.sql, w.args);
    });
}

} // namespace

QList<DBHelper::Written> GroupDAO::groupsWritten(const QList<Json> &records)
{
    QList<DBHelper::Written> out;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const Json &r : records)
        if (auto written = insertStatement(r, now))
            out.append(std::move(*written));
    return out;
}

void GroupDAO::insertOrReplaceAll(const QList<Json> &records) { runAll(groupsWritten(records)); }

void GroupDAO::replaceAllOn(const QSqlDatabase &db, const QList<Json> &records, const QMap<qint64, Json> &stored)
{
    // Whether storing the listed `record` would leave the stored `row` as it is (the times
    // only when the list gives them: without, the row's own are as good as the present).
    const auto matches = [](const Json &row, const Json &record) {
        using sqlvalues::sameStored;
        return groupRowMatches(row, record) && sameStored(row, record, {"deleted"}, 0)
               && (!present(record, {"createdAt"}) || sameStored(row, record, {"created_at", "createdAt"}))
               && (!present(record, {"updatedAt"}) || sameStored(row, record, {"updated_at", "updatedAt"}));
    };
    QSet<qint64> listed;
    QSet<qint64> seen;
    QList<const Json *> changed;
    for (const Json &r : records) {
        // A record the insert skips is neither listed nor compared.
        const QVariant id = present(r, {"groupId"}) && json::idsValid(r, {"groupId", "ownerId"})
                                ? idValue(r, {"groupId"})
                                : QVariant();
        if (id.isNull()) {
            changed.append(&r);
            continue;
        }
        const qint64 groupId = id.toLongLong();
        listed.insert(groupId);
        // A later record of the same group wins, as it would written over the earlier one.
        const bool again = seen.contains(groupId);
        seen.insert(groupId);
        const auto row = stored.constFind(groupId);
        if (again || row == stored.cend() || !matches(*row, r))
            changed.append(&r);
    }
    // Groups the list no longer names go, as clear() took them (their members stay).
    QList<qint64> gone;
    QSqlQuery q(db);
    WorkerConnection::check(q, q.exec(QStringLiteral("SELECT group_id FROM im_group_local")));
    while (q.next())
        if (!listed.contains(q.value(0).toLongLong()))
            gone.append(q.value(0).toLongLong());
    q.finish();
    WorkerConnection::check(q, q.prepare(QStringLiteral("DELETE FROM im_group_local WHERE group_id = ?")));
    for (const qint64 groupId : std::as_const(gone)) {
        q.bindValue(0, groupId);
        WorkerConnection::check(q, q.exec());
    }
    // One prepared statement per set of columns the records give.
    QHash<QString, QSqlQuery> inserts;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const Json *r : std::as_const(changed)) {
        const auto written = insertStatement(*r, now);
        if (!written)
            continue;
        auto insert = inserts.find(written->sql);
        if (insert == inserts.end()) {
            insert = inserts.insert(written->sql, QSqlQuery(db));
            WorkerConnection::check(*insert, insert->prepare(written->sql));
        }
        for (qsizetype i = 0; i < written->args.size(); ++i)
            insert->bindValue(int(i), written->args.at(i));
        WorkerConnection::check(*insert, insert->exec());
    }
}

QList<DBHelper::Written> GroupDAO::groupUpdateWritten(qint64 groupId, const QVariantMap &fields)
{
    QStringList sets;
    QVariantList args;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        if (it.value().isNull())
            continue;
        if (!groupColumns().contains(it.key()))
            throw DbError(("[DB] no such column in im_group_local: " + it.key()).toStdString());
        sets.append(it.key() + QStringLiteral(" = ?"));
        args.append(it.value().typeId() == QMetaType::Bool ? QVariant(it.value().toBool() ? 1 : 0) : it.value());
    }
    if (sets.isEmpty())
        return {};
    args.append(groupId);
    return {{QStringLiteral("UPDATE im_group_local SET %1 WHERE group_id = ?").arg(sets.join(u", ")), args}};
}

void GroupDAO::updateGroup(qint64 groupId, const QVariantMap &fields) { runAll(groupUpdateWritten(groupId, fields)); }

QList<DBHelper::Written> GroupDAO::groupDeleteWritten(qint64 groupId)
{
    return {{QStringLiteral("DELETE FROM im_group_member_local WHERE group_id = ?"), {groupId}},
            {QStringLiteral("DELETE FROM im_group_local WHERE group_id = ?"), {groupId}}};
}

void GroupDAO::deleteGroup(qint64 groupId) { runAll(groupDeleteWritten(groupId)); }

void GroupDAO::clear() { DBHelper::instance().run(QStringLiteral("DELETE FROM im_group_local")); }

QList<Json> GroupDAO::findLocalMembers(qint64 groupId)
{
    return readRows(DBHelper::instance().select(
                        QStringLiteral("SELECT group_id, user_id, nickname, avatar, role, mute_until, joined_at, deleted "
                                       "FROM im_group_member_local WHERE group_id = ? AND deleted = 0"),
                        {groupId}),
                    kMemberColumns);
}

QList<DBHelper::Written> GroupDAO::membersWritten(qint64 groupId, const QList<Json> &records)
{
    QList<DBHelper::Written> out;
    for (const Json &r : records)
        if (memberIdValid(r))
            out.append({kMemberSql, {groupId, idValue(r, {"user_id", "userId"}), value(r, {"nickname"}),
                                     value(r, {"avatar"}), value(r, {"role"})}});
    return out;
}

void GroupDAO::insertOrReplaceMembers(qint64 groupId, const QList<Json> &records)
{
    runAll(membersWritten(groupId, records));
}

void GroupDAO::clearMembers(qint64 groupId)
{
    DBHelper::instance().run(QStringLiteral("DELETE FROM im_group_member_local WHERE group_id = ?"), {groupId});
}

DBHelper::Written GroupDAO::memberCountWritten(qint64 groupId)
{
    return {QStringLiteral("UPDATE im_group_local SET member_count = (SELECT COUNT(*) FROM im_group_member_local "
                           "WHERE group_id = ? AND deleted = 0) WHERE group_id = ?"),
            {groupId, groupId}};
}

QList<DBHelper::Written> GroupDAO::memberDeleteWritten(qint64 groupId, qint64 userId)
{
    return {{QStringLiteral("DELETE FROM im_group_member_local WHERE group_id = ? AND user_id = ?"), {groupId, userId}},
            memberCountWritten(groupId)};
}

void GroupDAO::deleteMember(qint64 groupId, qint64 userId)
{
    try {
        runAll(memberDeleteWritten(groupId, userId));
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ deleteMember(%1, %2) 失败: %3").arg(groupId).arg(userId).arg(
            QString::fromUtf8(e.what()));
    }
}

DBHelper::Written GroupDAO::memberRoleWritten(qint64 groupId, qint64 userId, qint64 role)
{
    return {QStringLiteral("UPDATE im_group_member_local SET role = ? WHERE group_id = ? AND user_id = ?"),
            {role, groupId, userId}};
}

void GroupDAO::updateMemberRole(qint64 groupId, qint64 userId, qint64 role)
{
    runAll({memberRoleWritten(groupId, userId, role)});
}

qint64 GroupDAO::countMembers(qint64 groupId)
{
    auto st = DBHelper::instance().run(
        QStringLiteral("SELECT COUNT(*) as cnt FROM im_group_member_local WHERE group_id = ? AND deleted = 0"),
        {groupId});
    return st->next() ? st->value(0).toLongLong() : 0;
}

namespace {

// Whether the stored `row` holds in `columns` what storing `keys` of the server's `record`
// (`fallback` when it has none) would write there.
bool sameColumn(const Json &row, std::initializer_list<const char *> columns, const Json &record,
                std::initializer_list<const char *> keys, const QVariant &fallback = QVariant())
{
    const Json *stored = present(row, columns);
    const Json *incoming = present(record, keys);
    // A parsed reply's texts are valid UTF-8 and come back from the table as they went in:
    // compared in place, not converted there and back (names and notices of megabytes).
    if (stored && incoming && stored->is_string() && incoming->is_string())
        return *stored == *incoming;
    const Json written = sqlvalues::toJson(incoming ? sqlvalues::fromJson(*incoming) : fallback);
    return stored ? *stored == written : written.is_null();
}

// Whether storing the server's member `record` would leave the stored member `row` as it is.
bool memberRowMatches(const Json &row, const Json &record)
{
    return sameColumn(row, {"nickname"}, record, {"nickname"})
           && sameColumn(row, {"avatar"}, record, {"avatar"}, QStringLiteral("/default-avatar.png"))
           && sameColumn(row, {"role"}, record, {"role"});
}

} // namespace

bool GroupDAO::groupRowMatches(const Json &row, const Json &info)
{
    // `row` may be the group list's record (stored from it unchanged), hence both key forms.
    if (!row.is_object() || !info.is_object() || !json::idsValid(info, {"owner_id", "ownerId"}))
        return false;
    const Json *owner = present(row, {"owner_id", "ownerId"});
    return sameColumn(row, {"name"}, info, {"name"}) && sameColumn(row, {"avatar"}, info, {"avatar"})
           && sameColumn(row, {"notice"}, info, {"notice"})
           && (owner ? *owner : Json()) == sqlvalues::toJson(idValue(info, {"owner_id", "ownerId"}));
}

bool GroupDAO::memberRowsMatch(const QList<Json> &rows, const QList<Json> &records)
{
    // Any record the store would skip or merge counts as a change: it is then written and read back.
    if (rows.size() != records.size())
        return false;
    QHash<qint64, const Json *> byId;
    for (const Json &r : rows) {
        const auto id = json::intOpt(r.value("user_id", Json()));
        if (!id || byId.contains(*id))
            return false;
        byId.insert(*id, &r);
    }
    for (const Json &r : records) {
        if (!r.is_object() || !json::idsValid(r, {"user_id", "userId"}))
            return false;
        const QVariant id = idValue(r, {"user_id", "userId"});
        if (!id.isValid())
            return false;
        const Json *row = byId.take(id.toLongLong());
        if (!row || !memberRowMatches(*row, r))
            return false;
    }
    return byId.isEmpty();
}

bool GroupDAO::storeSyncedGroup(qint64 groupId, const std::optional<Json> &info,
                                const std::optional<QList<Json>> &members, const QList<Json> *storedMembers)
{
    DBHelper &db = DBHelper::instance();
    // The row is stored under the group that was asked for, whatever id the reply names; a
    // reply without a name (or with a malformed owner) would only break or blank the row.
    const bool storeInfo = info && present(*info, {"name"}) && json::idsValid(*info, {"owner_id", "ownerId"});
    if (info && !storeInfo)
        qDebug().noquote() << "[DB] ⚠️ 跳过无效的群信息:" << groupId;
    // Rows already as the server has them are not written again: a member's name may be
    // megabytes, and rewriting it (and the group's row, for its count) is most of a refresh.
    QHash<qint64, const Json *> known;
    for (const Json &row : storedMembers ? *storedMembers : QList<Json>())
        if (const auto id = json::intOpt(row.value("user_id", Json())))
            known.insert(*id, &row);
    bool groupWritten = storeInfo;
    db.withLock([&] {
        if (storeInfo) {
            // A stored row keeps the times it was stored with (the group's creation above all)
            // and its member count: only what the answer tells is set.
            db.run(QStringLiteral("INSERT INTO im_group_local (group_id, name, avatar, owner_id, notice, deleted) "
                                  "VALUES (?, ?, ?, ?, ?, 0) ON CONFLICT(group_id) DO UPDATE SET "
                                  "name = excluded.name, avatar = excluded.avatar, owner_id = excluded.owner_id, "
                                  "notice = excluded.notice, deleted = 0"),
                   {groupId, value(*info, {"name"}), value(*info, {"avatar"}), idValue(*info, {"owner_id", "ownerId"}),
                    value(*info, {"notice"})});
        }
        if (!members)
            return;
        QSet<qint64> gone;
        {
            auto st = db.run(QStringLiteral("SELECT user_id FROM im_group_member_local WHERE group_id = ?"), {groupId});
            while (st->next())
                gone.insert(st->value(0).toLongLong());
        }
        QSet<qint64> seen;
        qint64 stored = 0;
        for (const Json &r : *members) {
            if (!memberIdValid(r))
                continue;
            ++stored;
            const QVariant id = idValue(r, {"user_id", "userId"});
            const qint64 uid = id.toLongLong();
            gone.remove(uid);
            const Json *row = known.value(uid);
            const bool again = seen.contains(uid); // a later record of the same member wins
            seen.insert(uid);
            if (row && !again && memberRowMatches(*row, r))
                continue;
            db.run(kMemberSql, {groupId, id, value(r, {"nickname"}),
                                value(r, {"avatar"}, QStringLiteral("/default-avatar.png")), value(r, {"role"})});
        }
        for (const qint64 uid : std::as_const(gone))
            db.run(QStringLiteral("DELETE FROM im_group_member_local WHERE group_id = ? AND user_id = ?"), {groupId, uid});
        auto count = db.run(QStringLiteral("UPDATE im_group_local SET member_count = ? WHERE group_id = ? "
                                           "AND member_count IS NOT ?"),
                            {stored, groupId, stored});
        groupWritten = groupWritten || count->numRowsAffected() > 0;
    });
    return groupWritten;
}
