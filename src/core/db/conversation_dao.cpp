/*
 * Turns calls about conversations into SQL on im_conversation_local and hands it to the shared
 * DBHelper, which opens the signed-in user's file when needed. Whole rows go through
 * insertOrReplace. Partial updates pass their column map through withUpdatedAt and then buildSets,
 * which builds the SET list and its values in matching order. The values for the WHERE clause are
 * appended last, because placeholders are filled by position.
 */
#include "core/db/conversation_dao.h"

#include "core/db/db_helper.h"
#include "core/models/im_constants.h"
#include "utils/time_utils.h"

#include <QDateTime>
#include <QSet>
#include <QStringList>

namespace {

// Column names cannot be bound as values, so buildSets puts them into the SQL text itself. This
// set decides which names may get there; a new table column must be added here before updateFields
// accepts it.
const QSet<QString> &knownColumns()
{
    static const QSet<QString> columns{
        QStringLiteral("conv_id"), QStringLiteral("type"), QStringLiteral("owner_uid"),
        QStringLiteral("target_id"), QStringLiteral("last_msg"), QStringLiteral("last_msg_type"),
        QStringLiteral("last_msg_status"), QStringLiteral("last_from_uid"), QStringLiteral("last_msg_at"),
        QStringLiteral("updated_at"), QStringLiteral("unread"), QStringLiteral("mute"),
        QStringLiteral("pinned"), QStringLiteral("name"), QStringLiteral("burn_seconds"), QStringLiteral("avatar")};
    return columns;
}

// "a = ?, b = ?" over the map's columns (in key order) and their values.
void buildSets(const QVariantMap &fields, QStringList &sets, QVariantList &args)
{
    // The map iterates in key order, so the same columns give the same text and DBHelper finds its
    // prepared statement again. For example {mute: 1, updated_at: 5} gives "mute = ?" and
    // "updated_at = ?" with the values 1 and 5.
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        if (!knownColumns().contains(it.key()))
            throw DbError(("[DB] no such column in im_conversation_local: " + it.key()).toStdString());
        sets.append(it.key() + QStringLiteral(" = ?"));
        args.append(it.value());
    }
}

void withUpdatedAt(QVariantMap &fields)
{
    const auto it = fields.constFind(QStringLiteral("updated_at"));
    // A null value counts as not given and is replaced by the current time.
    if (it == fields.cend() || it->isNull())
        fields.insert(QStringLiteral("updated_at"), QDateTime::currentMSecsSinceEpoch());
}

} // namespace

qint64 ConversationDAO::timeToMillis(const std::optional<QString> &text)
{
    if (text && !text->isEmpty()) {
        bool ok = false;
        // The number is tried first: "1700000000000" is returned as it is, and even "2024" means
        // 2024 milliseconds, not a year. The dashes of an ISO date make this conversion fail,
        // which leads on to parseIso.
        const qint64 n = text->toLongLong(&ok);
        if (ok)
            return n;
        const QDateTime t = TimeUtils::parseIso(*text);
        if (t.isValid())
            return t.toMSecsSinceEpoch();
    }
    return QDateTime::currentMSecsSinceEpoch();
}

QList<Conversation> ConversationDAO::loadAll()
{
    static const QString sql =
        QStringLiteral("SELECT %1 FROM im_conversation_local ORDER BY pinned DESC, last_msg_at DESC")
            .arg(QLatin1String(Conversation::rowColumns()));
    auto rows = DBHelper::instance().select(sql);
    // Room for as many as the last load found: growing a list of thousands moves every
    // row built so far several times.
    static qsizetype lastCount = 0;
    QList<Conversation> list;
    list.reserve(lastCount);
    while (rows.next())
        list.append(Conversation::fromRow(rows.row()));
    lastCount = list.size();
    return list;
}

std::optional<Conversation> ConversationDAO::findById(qint64 convId)
{
    static const QString sql = QStringLiteral("SELECT %1 FROM im_conversation_local WHERE conv_id = ? LIMIT 1")
                                   .arg(QLatin1String(Conversation::rowColumns()));
    auto rows = DBHelper::instance().select(sql, {convId});
    if (!rows.next())
        return std::nullopt;
    return Conversation::fromRow(rows.row());
}

bool ConversationDAO::exists(qint64 convId)
{
    static const QString sql = QStringLiteral("SELECT 1 FROM im_conversation_local WHERE conv_id = ? LIMIT 1");
    return DBHelper::instance().select(sql, {convId}).next();
}

// Overwrites the stored summary, so `unread` is the new total and not an increment. The timestamp
// is bound twice, for last_msg_at and updated_at. Without a row for convId nothing changes, as
// this never inserts.
void ConversationDAO::setLastMessage(qint64 convId, const QString &preview, const QString &msgType,
                                     const QString &status, qint64 fromUid, qint64 timestamp, qint64 unread)
{
    static const QString sql = QStringLiteral(
        "UPDATE im_conversation_local SET last_from_uid = ?, last_msg = ?, last_msg_at = ?, last_msg_status = ?, "
        "last_msg_type = ?, unread = ?, updated_at = ? WHERE conv_id = ?");
    DBHelper::instance().write(sql, {fromUid, preview, timestamp, status, msgType, unread, timestamp, convId});
}

void ConversationDAO::insertOrReplace(const Conversation &c)
{
    static const QString insertSql = QStringLiteral(
        "INSERT INTO im_conversation_local (conv_id, type, owner_uid, target_id, last_msg, last_msg_type, "
        "last_msg_status, last_msg_at, updated_at, unread, mute, pinned, name, avatar, burn_seconds, last_from_uid) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    static const QString updateSql = QStringLiteral(
        "UPDATE im_conversation_local SET type = ?, owner_uid = ?, target_id = ?, last_msg = ?, "
        "last_msg_type = ?, last_msg_status = ?, last_msg_at = ?, updated_at = ?, unread = ?, mute = ?, pinned = ?, "
        "name = ?, avatar = ?, burn_seconds = ?, last_from_uid = COALESCE(?, last_from_uid) WHERE conv_id = ?");
    // A null lastFromUid leaves the stored sender as it was. The update leaves the key out:
    // setting it, even to itself, has SQLite look through every message of the
    // conversation for its foreign key.
    const QVariantList row{c.convId,
                           c.type,
                           c.ownerUid,
                           c.targetId,
                           c.lastMsg,
                           c.lastMsgType,
                           c.lastMsgStatus,
                           timeToMillis(c.lastMsgAt),
                           timeToMillis(c.updatedAt),
                           c.unread,
                           c.mute ? 1 : 0,
                           c.pinned ? 1 : 0,
                           c.name,
                           c.avatar,
                           c.burnSeconds,
                           c.lastFromUid ? QVariant(*c.lastFromUid) : QVariant()};
    DBHelper &db = DBHelper::instance();
    // The look-up and the write it decides run inside one withLock call.
    db.withLock([&] {
        if (!exists(c.convId)) {
            db.run(insertSql, row);
        } else {
            // The update names its columns in the insert's order, without conv_id. Dropping the
            // first of the 16 values leaves the 15 for SET, and the id goes to the end for WHERE.
            // Reordering either column list means reordering `row` and the other list too.
            QVariantList args = row.mid(1);
            args.append(c.convId);
            db.run(updateSql, args);
        }
    });
}

void ConversationDAO::updateFields(qint64 convId, const QVariantMap &fields)
{
    // Must come before the statement is built: withUpdatedAt would add a column to the empty map
    // and turn it into a write.
    if (fields.isEmpty())
        return;
    const DBHelper::Written statement = updateFieldsStatement(convId, fields);
    DBHelper::instance().run(statement.sql, statement.args);
}

// Builds the statement without touching the database. When updated_at is not given, it is the time
// of this call, not the time the statement is run.
DBHelper::Written ConversationDAO::updateFieldsStatement(qint64 convId, const QVariantMap &fields)
{
    QVariantMap prepared;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        prepared.insert(it.key(),
                        it.value().typeId() == QMetaType::Bool ? QVariant(it.value().toBool() ? 1 : 0) : it.value());
    withUpdatedAt(prepared);
    QStringList sets;
    QVariantList args;
    buildSets(prepared, sets, args);
    args.append(convId);
    return {QStringLiteral("UPDATE im_conversation_local SET %1 WHERE conv_id = ?").arg(sets.join(u", ")), args};
}

void ConversationDAO::updateByTargetId(qint64 targetId, const QVariantMap &fields)
{
    QVariantMap prepared = fields;
    withUpdatedAt(prepared);
    QStringList sets;
    QVariantList args;
    buildSets(prepared, sets, args);
    // These follow the SET values because both WHERE placeholders come last. The type is checked
    // as well, since target_id alone does not say what kind of conversation the row is.
    args << targetId << ConversationType::Group;
    DBHelper::instance().run(
        QStringLiteral("UPDATE im_conversation_local SET %1 WHERE target_id = ? AND type = ?").arg(sets.join(u", ")),
        args);
}

// Gives 0 for a conversation that is not stored, and for a value that is no number, so callers
// cannot tell these from a stored 0.
qint64 ConversationDAO::getBurnSeconds(qint64 convId)
{
    auto st = DBHelper::instance().run(
        QStringLiteral("SELECT burn_seconds FROM im_conversation_local WHERE conv_id = ? LIMIT 1"), {convId});
    if (!st->next())
        return 0;
    bool ok = false;
    const qint64 n = st->value(0).toLongLong(&ok);
    return ok ? n : 0;
}

void ConversationDAO::remove(qint64 convId)
{
    DBHelper::instance().run(QStringLiteral("DELETE FROM im_conversation_local WHERE conv_id = ?"), {convId});
}

void ConversationDAO::clear() { DBHelper::instance().run(QStringLiteral("DELETE FROM im_conversation_local")); }
