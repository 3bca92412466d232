/*
 * Stores, updates, deletes and reads chat messages in the SQLite table im_message_local. Methods
 * returning a DBHelper::Written only build SQL with its bound values for the caller to run; the
 * others go through the shared DBHelper instance. Full messages are selected in one fixed column
 * order and turned into models by fromRow, and pages are fetched newest first, then reversed. Text
 * search uses the same queries and result reader on the shared connection and on a worker's. The
 * two worker coroutines need an open user database when they start: they take its path first, then
 * give a pool thread copies to work with on its own connection.
 */
#include "core/db/message_dao.h"

#include "core/auth/session_uid.h"
#include "core/db/db_helper.h"
#include "core/models/im_constants.h"
#include "utils/background_pool.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QFile>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QtConcurrent/QtConcurrentRun>
#include <array>
#include <limits>
#include <atomic>
#include <sqlite3.h>
#include <QDebug>

namespace {

// fromRow reads these by position, so a change of order here must be made there too, and in
// newestIn, which spells out the same list by hand.
const QString kColumns = QStringLiteral(
    "local_seq, msg_id, conv_id, from_uid, to_uid, msg_type, payload, timestamp, status, reply_to");

// The columns a caller may set through updateFields.
const QSet<QString> &writableColumns()
{
    // fieldsWritten puts the map's keys into the SQL text, where they cannot be bound as values,
    // so this set decides what may appear there. local_seq is absent: a row's place in the order
    // cannot be set through it.
    static const QSet<QString> columns{
        QStringLiteral("msg_id"), QStringLiteral("conv_id"), QStringLiteral("from_uid"),
        QStringLiteral("to_uid"), QStringLiteral("msg_type"), QStringLiteral("payload"),
        QStringLiteral("timestamp"), QStringLiteral("status"), QStringLiteral("deleted"),
        QStringLiteral("reply_to")};
    return columns;
}

// Types and statuses take a handful of values: a row gets the one shared string of its value
// instead of decoding and allocating its own (a page of history reads thousands of rows).
template<size_t N>
QString sharedText(const DbValue &v, const std::array<QString, N> &known)
{
    const QByteArrayView bytes = v.utf8();
    if (!bytes.isNull()) {
        // The size test comes first because it is cheap and rules out nearly all candidates. A
        // value outside the list is still read correctly by toText() below; it just gets a string
        // of its own.
        for (const QString &k : known) {
            if (k.size() == bytes.size() && QLatin1StringView(bytes) == k)
                return k;
        }
    }
    return v.toText();
}

// Initialised once and then only read, so worker threads can share these strings through fromRow.
// A type missing here costs an allocation per row, not a wrong result.
const std::array<QString, 8> kTypes{QString(MessageType::Text),    QString(MessageType::Image),
                                     QString(MessageType::Voice),   QString(MessageType::Video),
                                     QString(MessageType::File),    QString(MessageType::Sticker),
                                     QString(MessageType::System),  QString(MessageType::SystemGlobal)};
const std::array<QString, 5> kStatuses{QString(MessageStatus::Sending), QString(MessageStatus::Sent),
                                        QString(MessageStatus::Received), QString(MessageStatus::Read),
                                        QString(MessageStatus::Failed)};

// A stored row (selected with kColumns) under the rules of MessageModel::fromMap. Each
// column is fetched once: a page of history reads thousands of rows.
MessageModel fromRow(const DbRow &q)
{
    // Positions in kColumns: 0 local_seq, 1 msg_id, 5 msg_type, 7 timestamp, 8 status, 9 reply_to.
    // These six are held in variables because each is tested for NULL before it is converted.
    const DbValue seq = q.at(0), id = q.at(1), type = q.at(5), at = q.at(7), status = q.at(8), reply = q.at(9);
    // NULL columns get defaults: the id becomes the text "null", the type Text, the status
    // Received and the timestamp the present moment, so such a row shows a different time at each
    // read. A NULL local_seq or reply_to stays absent.
    return MessageModel(id.isNull() ? QStringLiteral("null") : id.toText(), q.at(2).toInt64(), q.at(3).toInt64(),
                        q.at(4).toInt64(), type.isNull() ? QString(MessageType::Text) : sharedText(type, kTypes),
                        q.at(6).toText(), at.isNull() ? QDateTime::currentMSecsSinceEpoch() : at.toInt64(),
                        status.isNull() ? QString(MessageStatus::Received) : sharedText(status, kStatuses),
                        seq.isNull() ? std::nullopt : std::optional<qint64>(seq.toInt64()),
                        reply.isNull() ? std::nullopt : std::optional<QString>(reply.toText()));
}

// Rows come newest first (so that the limit keeps the newest); callers get them oldest first.
QList<MessageModel> readPage(DbCursor &rows, qsizetype limit)
{
    QList<MessageModel> page;
    // The limit only sizes the allocation here; the number of rows is set by the query's own
    // LIMIT, and further rows would still be appended.
    page.reserve(limit);
    while (rows.next())
        page.append(fromRow(rows.row()));
    std::reverse(page.begin(), page.end());
    return page;
}

QString placeholders(qsizetype n)
{
    // For n = 3 this gives "?,?,?", and for n = 0 an empty string. Only the marks go into the SQL;
    // the ids themselves are bound as values.
    QString s;
    s.reserve(n * 2);
    for (qsizetype i = 0; i < n; ++i)
        s += i ? QStringLiteral(",?") : QStringLiteral("?");
    return s;
}

// The search matches the message's text, never the payload's field names or JSON escapes; a
// payload that is not JSON matches nothing and fails nothing.
const QString kContentLike = QStringLiteral(
    "(CASE WHEN json_valid(m.payload) THEN CASE WHEN json_type(m.payload, '$.content') = 'text' "
    "THEN json_extract(m.payload, '$.content') END END) LIKE ? ESCAPE '\\'");

// The keyword taken literally by LIKE ... ESCAPE '\'.
QString likeEscaped(const QString &keyword)
{
    QString out;
    out.reserve(keyword.size() + 8);
    // The backslash needs escaping as well as the two wildcards, since LIKE would otherwise read
    // it as the start of an escape. The keyword 5%_a becomes 5\%\_a.
    for (const QChar c : keyword) {
        if (c == u'\\' || c == u'%' || c == u'_')
            out += u'\\';
        out += c;
    }
    return out;
}

// REPLACE removes the conflicting row and inserts a fresh one, so columns not listed here, such as
// local_seq and deleted, do not carry over from the old row. Both insert and insertStatement must
// bind their nine values in this order.
const QString kInsertSql = QStringLiteral(
    "INSERT OR REPLACE INTO im_message_local "
    "(msg_id, conv_id, from_uid, to_uid, msg_type, payload, timestamp, status, reply_to) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");

} // namespace

MessageModel MessageDAO::insert(const MessageModel &m)
{
    // write() returns the new row's local_seq, which the caller's message cannot know beforehand;
    // the copy returned below carries it while m stays as it was.
    const qint64 seq = DBHelper::instance().write(kInsertSql, {m.msgId, m.convId, m.fromUid, m.toUid, m.msgType,
                                                               m.payload, m.timestamp, m.status, m.replyTo});
    return m.copyWith({.localSeq = seq});
}

DBHelper::Written MessageDAO::insertStatement(const MessageModel &m)
{
    // A message without a reply gets an invalid QVariant for the last value, standing for NULL,
    // which fromRow reads back as no reply.
    return {kInsertSql,
            {m.msgId, m.convId, m.fromUid, m.toUid, m.msgType, m.payload, m.timestamp, m.status,
             m.replyTo ? QVariant(*m.replyTo) : QVariant()}};
}

void MessageDAO::updateStatus(const QString &msgId, const QString &status)
{
    const DBHelper::Written statement = updateStatusStatement(msgId, status);
    DBHelper::instance().run(statement.sql, statement.args);
}

DBHelper::Written MessageDAO::updateStatusStatement(const QString &msgId, const QString &status)
{
    // Matches on the id alone, whatever the conversation and whatever the present status, so it
    // can also move a status backwards; markEchoedStatement is the guarded form.
    static const QString sql = QStringLiteral("UPDATE im_message_local SET status = ? WHERE msg_id = ?");
    return {sql, {status, msgId}};
}

bool MessageDAO::markEchoed(const QString &msgId)
{
    const DBHelper::Written statement = markEchoedStatement(msgId);
    auto st = DBHelper::instance().run(statement.sql, statement.args);
    // A second echo of the same message returns false: the first one turned "sending" into "sent",
    // which the statement's status list no longer matches. An unknown id gives false too.
    return st->numRowsAffected() > 0;
}

DBHelper::Written MessageDAO::markEchoedStatement(const QString &msgId)
{
    static const QString sql = QStringLiteral("UPDATE im_message_local SET status = ? WHERE msg_id = ? "
                                              "AND status IN (?, ?)");
    // The first value is the new status; the last two are the old ones it may replace. Testing
    // them inside the UPDATE makes check and change one step, so a "read" written just before is
    // not overwritten.
    return {sql, {QString(MessageStatus::Sent), msgId, QString(MessageStatus::Sending), QString(MessageStatus::Failed)}};
}

void MessageDAO::deleteInConv(qint64 convId, const QString &msgId)
{
    static const QString sql = QStringLiteral("DELETE FROM im_message_local WHERE conv_id = ? AND msg_id = ?");
    DBHelper::instance().run(sql, {convId, msgId});
}

void MessageDAO::updateStatusBatch(const QStringList &msgIds)
{
    if (msgIds.isEmpty())
        return;
    // The status comes first because its mark stands in SET, ahead of the id list. Two ids give
    // three bound values and "IN (?,?)".
    QVariantList args{QString(MessageStatus::Read)};
    for (const QString &id : msgIds)
        args.append(id);
    // The text varies with the number of ids, so it goes through runOnce rather than being kept as
    // a prepared statement for reuse.
    DBHelper::instance().runOnce(QStringLiteral("UPDATE im_message_local SET status = ? WHERE msg_id IN (%1) "
                                                "AND (deleted IS NULL OR deleted=0)")
                                     .arg(placeholders(msgIds.size())),
                                 args);
}

std::optional<QString> MessageDAO::newestFrom(qint64 convId, qint64 fromUid)
{
    // Newest means the highest local_seq, not the latest timestamp, so a message stored again
    // through insert counts as the newest.
    static const QString sql = QStringLiteral(
        "SELECT msg_id FROM im_message_local WHERE conv_id = ? AND from_uid = ? AND (deleted IS NULL OR deleted=0) "
        "ORDER BY local_seq DESC LIMIT 1");
    auto st = DBHelper::instance().run(sql, {convId, fromUid});
    if (!st->next())
        return std::nullopt;
    return st->value(0).toString();
}

void MessageDAO::updateStatusIn(qint64 convId, const QStringList &msgIds, const QString &status)
{
    QStringList ids;
    ids.reserve(msgIds.size());
    for (const QString &id : msgIds)
        if (!id.isEmpty())
            ids.append(id);
    // Fewer ids than were passed in means that empty ones were dropped; this is logged once for
    // the whole call. If none are left, the loop below does not run.
    if (ids.size() < msgIds.size())
        qDebug().noquote() << "⚠️ 跳过空 msgId 或空更新字段";
    // 450 ids go out as 200, 200 and 50. The chunks are separate statements, so an error in a
    // later one does not by itself undo those before it.
    for (qsizetype at = 0; at < ids.size(); at += kIdsPerStatement) {
        const qsizetype n = std::min(kIdsPerStatement, ids.size() - at);
        // Bound in the order of the marks: SET status, then conv_id, then the ids of this chunk.
        QVariantList args{status, convId};
        args.reserve(n + 2);
        for (qsizetype i = at; i < at + n; ++i)
            args.append(ids[i]);
        // "+conv_id": looked up by the unique msg_id, never by scanning the conversation.
        const QString sql = QStringLiteral("UPDATE im_message_local SET status = ? WHERE +conv_id = ? AND msg_id IN (%1)")
                                .arg(placeholders(int(n)));
        // Full chunks share one prepared statement; the last, shorter one is run once.
        if (n == kIdsPerStatement)
            DBHelper::instance().run(sql, args);
        else
            DBHelper::instance().runOnce(sql, args);
    }
}

DBHelper::Written MessageDAO::updateStatusInStatement(qint64 convId, const QString &msgId, const QString &status)
{
    // The unary plus keeps SQLite from using an index on conv_id, as in updateStatusIn; it does
    // not change which row matches.
    static const QString sql = QStringLiteral("UPDATE im_message_local SET status = ? WHERE +conv_id = ? AND msg_id = ?");
    return {sql, {status, convId, msgId}};
}

std::optional<DBHelper::Written> MessageDAO::fieldsWritten(const QString &msgId, qint64 convId,
                                                           const QVariantMap &fields)
{
    if (msgId.isEmpty() || fields.isEmpty()) {
        qDebug().noquote() << "⚠️ 跳过空 msgId 或空更新字段";
        return std::nullopt;
    }
    QStringList sets;
    QVariantList args;
    // QVariantMap iterates in key order, so the same set of fields gives the same SQL text however
    // it was filled: status and payload always yield "payload = ?, status = ?".
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        // One unknown key rejects the whole update; since nothing has been run yet, no column is
        // written in part.
        if (!writableColumns().contains(it.key()))
            throw DbError(("[DB] no such column in im_message_local: " + it.key()).toStdString());
        sets.append(it.key() + QStringLiteral(" = ?"));
        // Booleans are bound as the integers 1 and 0, the form that conditions such as deleted = 0
        // in the reads compare against.
        args.append(it.value().typeId() == QMetaType::Bool ? QVariant(it.value().toBool() ? 1 : 0) : it.value());
    }
    // These go last because the WHERE marks follow all the SET marks.
    args << msgId << convId;
    return DBHelper::Written{
        QStringLiteral("UPDATE im_message_local SET %1 WHERE msg_id = ? AND conv_id = ?").arg(sets.join(u", ")), args};
}

void MessageDAO::updateFields(const QString &msgId, qint64 convId, const QVariantMap &fields)
{
    // No statement means an empty id or map, already logged by fieldsWritten. Its DbError for an
    // unknown column passes through to the caller.
    if (const auto written = fieldsWritten(msgId, convId, fields))
        DBHelper::instance().run(written->sql, written->args);
}

void MessageDAO::deleteByMsgId(const QString &msgId)
{
    if (msgId.isNull())
        return;
    DBHelper::instance().run(QStringLiteral("DELETE FROM im_message_local WHERE msg_id = ?"), {msgId});
}

void MessageDAO::deleteBatchByMsgIds(qint64 convId, const QSet<QString> &msgIds)
{
    // A set cannot be indexed, so it is copied into a list that can be cut into chunks. The order
    // is arbitrary, which does not matter for a delete.
    const QStringList ids(msgIds.cbegin(), msgIds.cend());
    for (qsizetype at = 0; at < ids.size(); at += kIdsPerStatement) {
        const qsizetype n = std::min(kIdsPerStatement, ids.size() - at);
        // conv_id is bound ahead of the ids, as in the statement, and repeated for each chunk so
        // that the conversation test holds in all of them.
        QVariantList args{convId};
        args.reserve(n + 1);
        for (qsizetype i = at; i < at + n; ++i)
            args.append(ids[i]);
        DBHelper::instance().runOnce(
            QStringLiteral("DELETE FROM im_message_local WHERE +conv_id = ? AND msg_id IN (%1)").arg(placeholders(int(n))),
            args);
    }
}

void MessageDAO::deleteByConv(qint64 convId)
{
    // Removes the whole conversation in one statement, rows marked deleted included;
    // deleteByConvUpTo does it in slices.
    DBHelper::instance().run(QStringLiteral("DELETE FROM im_message_local WHERE conv_id=?"), {convId});
}

int MessageDAO::deleteByConvUpTo(qint64 convId, qint64 maxSeq, int limit)
{
    // The limit sits in a subquery because plain SQLite builds do not accept LIMIT on DELETE
    // itself. With 2500 matching rows and a limit of 1000, successive calls return 1000, 1000, 500
    // and then 0. A maxSeq taken beforehand, as from maxLocalSeq, spares messages stored while the
    // slices run. There is no ORDER BY, so a slice need not hold the oldest rows.
    static const QString sql = QStringLiteral(
        "DELETE FROM im_message_local WHERE local_seq IN "
        "(SELECT local_seq FROM im_message_local WHERE conv_id = ? AND local_seq <= ? LIMIT ?)");
    auto st = DBHelper::instance().run(sql, {convId, maxSeq, limit});
    return st->numRowsAffected();
}

std::optional<qint64> MessageDAO::maxLocalSeq(qint64 convId)
{
    static const QString sql = QStringLiteral("SELECT MAX(local_seq) FROM im_message_local WHERE conv_id = ?");
    auto rows = DBHelper::instance().select(sql, {convId});
    // MAX over no rows still yields one row, holding NULL, so the NULL test is what detects an
    // empty conversation. Rows marked deleted count here.
    if (!rows.next() || rows.row().isNull(0))
        return std::nullopt;
    return rows.row().int64(0);
}

void MessageDAO::clear() { DBHelper::instance().run(QStringLiteral("DELETE FROM im_message_local")); }

QList<MessageModel> MessageDAO::loadTail(qint64 convId)
{
    // The 30 in the text, the 30 given to readPage and TailRows in the header are separate
    // literals that must be changed together.
    static const QString sql = QStringLiteral("SELECT %1 FROM im_message_local "
                                              "WHERE conv_id = ? AND (deleted IS NULL OR deleted = 0) "
                                              "ORDER BY local_seq DESC LIMIT 30")
                                   .arg(kColumns);
    auto st = DBHelper::instance().select(sql, {convId});
    return readPage(st, 30);
}

QList<MessageModel> MessageDAO::loadBeforeSeq(qint64 convId, qint64 beforeSeq, int limit)
{
    // The comparison is strict, so a caller can pass the local_seq of its oldest loaded message
    // without getting it twice: before 71 with limit 30, an unbroken history returns 41 to 70.
    static const QString sql = QStringLiteral("SELECT %1 FROM im_message_local "
                                              "WHERE conv_id = ? AND local_seq < ? AND (deleted IS NULL OR deleted = 0) "
                                              "ORDER BY local_seq DESC LIMIT ?")
                                   .arg(kColumns);
    auto st = DBHelper::instance().select(sql, {convId, beforeSeq, limit});
    // The clamp affects only the memory reserved up front. The query gets the limit unchanged, and
    // SQLite takes a negative LIMIT as no limit.
    return readPage(st, std::clamp(limit, 0, 1000));
}

std::optional<MessageDAO::Newest> MessageDAO::newestIn(qint64 convId, std::optional<qint64> beforeSeq, qint64 longUnits)
{
    // The first ten columns keep the order of kColumns so that fromRow can read them; the eleventh
    // tells whether the payload was held back. With longUnits 1000, a payload of 999 characters is
    // returned with flag 0, one of 1000 comes as NULL with flag 1.
    static const QString sql = QStringLiteral(
        "SELECT local_seq, msg_id, conv_id, from_uid, to_uid, msg_type, "
        "CASE WHEN length(payload) < ? THEN payload END, timestamp, status, reply_to, length(payload) >= ? "
        "FROM im_message_local WHERE conv_id = ? AND local_seq < ? AND (deleted IS NULL OR deleted = 0) "
        "ORDER BY local_seq DESC LIMIT 1");
    // longUnits is bound twice, once for each length test. Without beforeSeq the largest 64-bit
    // value stands in, so one SQL text serves both cases.
    auto st = DBHelper::instance().select(
        sql, {longUnits, longUnits, convId, beforeSeq.value_or(std::numeric_limits<qint64>::max())});
    if (!st.next())
        return std::nullopt;
    const auto row = st.row();
    return Newest{fromRow(row), row.at(10).toInt64() != 0};
}

std::optional<qint64> MessageDAO::findLocalSeqByMsgId(qint64 convId, const QString &msgId)
{
    static const QString sql = QStringLiteral("SELECT local_seq FROM im_message_local "
                                              "WHERE conv_id = ? AND msg_id = ? AND (deleted IS NULL OR deleted = 0) "
                                              "LIMIT 1");
    auto st = DBHelper::instance().run(sql, {convId, msgId});
    if (!st->next())
        return std::nullopt;
    // A stored value that does not convert to a number is reported as not found rather than as
    // position 0.
    bool ok = false;
    const qint64 seq = st->value(0).toLongLong(&ok);
    return ok ? std::optional<qint64>(seq) : std::nullopt;
}

std::optional<MessageModel> MessageDAO::findByMsgId(const QString &msgId)
{
    static const QString sql = QStringLiteral("SELECT %1 FROM im_message_local WHERE msg_id = ? LIMIT 1").arg(kColumns);
    auto rows = DBHelper::instance().select(sql, {msgId});
    if (!rows.next())
        return std::nullopt;
    return fromRow(rows.row());
}

std::optional<MessageDAO::Owner> MessageDAO::ownerOf(const QString &msgId)
{
    // Has no test of the deleted mark, so a row marked deleted still has an owner here, as in
    // findByMsgId.
    static const QString sql =
        QStringLiteral("SELECT conv_id, from_uid, msg_type, status FROM im_message_local WHERE msg_id = ? LIMIT 1");
    auto st = DBHelper::instance().run(sql, {msgId});
    if (!st->next())
        return std::nullopt;
    return Owner{st->value(0).toLongLong(), st->value(1).toLongLong(), st->value(2).toString(), st->value(3).toString()};
}

namespace {

const QString &searchSql(bool isGroup)
{
    // Both queries return the same ten columns in the same order so that readHits can serve
    // either; the group one fills the remark's place with NULL. The deleted test on the joined
    // table belongs in ON: in WHERE it would act after the join and drop messages whose only
    // matching member row is marked deleted, instead of returning them without a name. The marks
    // are conv_id, then the LIKE pattern inside kContentLike.
    static const QString groupSql = QStringLiteral(
        "SELECT m.msg_id AS msgId, m.conv_id AS convId, m.local_seq AS localSeq, m.msg_type AS msgType, "
        "m.payload AS payload, m.timestamp AS timestamp, m.from_uid AS fromUid, "
        "g.nickname AS senderName, NULL AS remark, g.avatar AS avatar "
        "FROM im_message_local m "
        "LEFT JOIN im_group_member_local g ON g.user_id = m.from_uid AND g.group_id = m.conv_id "
        "AND (g.deleted IS NULL OR g.deleted = 0) "
        "WHERE m.conv_id = ? AND m.msg_type = 'text' AND %1 AND (m.deleted IS NULL OR m.deleted = 0) "
        "ORDER BY m.timestamp DESC LIMIT 100").arg(kContentLike);
    static const QString privateSql = QStringLiteral(
        "SELECT m.msg_id AS msgId, m.conv_id AS convId, m.local_seq AS localSeq, m.msg_type AS msgType, "
        "m.payload AS payload, m.timestamp AS timestamp, m.from_uid AS fromUid, "
        "f.name AS senderName, f.remark AS remark, f.avatar AS avatar "
        "FROM im_message_local m "
        "LEFT JOIN im_friend_local f ON f.friend_id = m.from_uid AND (f.deleted IS NULL OR f.deleted = 0) "
        "WHERE m.conv_id = ? AND m.msg_type = 'text' AND %1 AND (m.deleted IS NULL OR m.deleted = 0) "
        "ORDER BY m.timestamp DESC LIMIT 100").arg(kContentLike);
    return isGroup ? groupSql : privateSql;
}

// The outer percent signs are added after escaping so that they stay wildcards: 5% becomes %5\%%.
// An empty keyword gives %%, which matches any text content.
QString searchPattern(const QString &keyword) { return u'%' + likeEscaped(keyword) + u'%'; }

// The hits of an executed search statement.
QList<MessageSearchHit> readHits(QSqlQuery &st, bool isGroup, qint64 me)
{
    QList<MessageSearchHit> hits;
    while (st.next()) {
        MessageSearchHit hit;
        hit.msgId = st.value(0).toString();
        hit.localSeq = st.value(2).toLongLong();
        const QVariant payload = st.value(4);
        hit.timestamp = st.value(5).toLongLong();
        hit.fromUid = st.value(6).toLongLong(); // a NULL sender (old notices) reads as 0
        const QVariant name = st.value(7);
        const QVariant remark = st.value(8);
        hit.avatar = st.value(9).toString();
        // A NULL payload leaves the content as a null string.
        if (!payload.isNull()) {
            const QString text = payload.toString();
            const auto doc = json::parse(text);
            if (doc && doc->is_object()) {
                auto c = doc->find("content");
                // Missing or null content gives an empty string, text gives itself, and any other
                // type gives the whole payload text. kContentLike lets only text content through,
                // so the other branches are fallbacks.
                hit.content = c == doc->end() || c->is_null() ? QString()
                              : c->is_string()               ? json::toQString(c->get_ref<const std::string &>())
                                                             : text;
            } else {
                hit.content = text;
            }
        }
        // The user's own messages are tested first, so the stored name is not used for them. In a
        // private chat the remark wins over the friend's name. Both names are NULL when the join
        // found no row, which leads to the fixed labels.
        if (hit.fromUid == me)
            hit.senderName = QStringLiteral("我");
        else if (isGroup)
            hit.senderName = name.isNull() ? QStringLiteral("未知用户") : name.toString();
        else
            hit.senderName = !remark.isNull() ? remark.toString() : !name.isNull() ? name.toString() : QStringLiteral("对方");
        hits.append(hit);
    }
    return hits;
}

// The search on a connection of its own, on the calling (worker) thread.
QList<MessageSearchHit> searchOnOwnConnection(const QString &path, qint64 convId, bool isGroup,
                                              const QString &keyword, qint64 me)
{
    static std::atomic<quint64> serial{0};
    // Qt keeps connections in a registry by name, and adding a name again replaces the earlier
    // connection. The atomic counter gives searches running at the same time distinct names.
    const QString name = QStringLiteral("im_search_%1").arg(++serial);
    QList<MessageSearchHit> hits;
    QString error;
    {
        // The block ends the lives of the query and the database handle before removeDatabase,
        // which requires that neither is still in use. Errors are therefore noted in a string and
        // thrown only after the removal.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // Waits up to 5000 ms for a lock held by another connection instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            q.prepare(searchSql(isGroup));
            q.addBindValue(convId);
            q.addBindValue(searchPattern(keyword));
            if (q.exec())
                hits = readHits(q, isGroup, me);
            else
                error = q.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!error.isNull())
        throw DbError(("[DB] search failed: " + error).toStdString());
    return hits;
}

// A page read on a connection opened for it, on the calling (worker) thread.
QList<MessageModel> pageOnOwnConnection(const QString &path, qint64 convId, std::optional<qint64> beforeSeq, int limit)
{
    sqlite3 *db = nullptr;
    // Set up before the open because SQLite can hand back a handle even when opening fails, and it
    // must be closed as well. Closing a null handle does nothing.
    const auto close = qScopeGuard([&db] { sqlite3_close_v2(db); });
    // Without the CREATE flag a missing file is an error instead of a new, empty database. NOMUTEX
    // fits because this connection stays within one call on one thread.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK)
        throw DbError(std::string("[DB] page read failed: ") + (db ? sqlite3_errmsg(db) : "no memory"));
    sqlite3_busy_timeout(db, 5000);
    // Numbered parameters keep the limit at ?3 whether or not the ?2 condition is present, so the
    // binds below need no renumbering.
    const QByteArray sql = QStringLiteral("SELECT %1 FROM im_message_local WHERE conv_id = ?1 %2"
                                         "AND (deleted IS NULL OR deleted = 0) ORDER BY local_seq DESC LIMIT ?3")
                               .arg(kColumns, beforeSeq ? QStringLiteral("AND local_seq < ?2 ") : QString())
                               .toUtf8();
    sqlite3_stmt *st = nullptr;
    // Declared after the closing guard, so it runs before it: the statement is finalized first,
    // then the connection is closed, also when an exception leaves the function.
    const auto finalize = qScopeGuard([&st] { sqlite3_finalize(st); });
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK)
        throw DbError(std::string("[DB] page read failed: ") + sqlite3_errmsg(db));
    sqlite3_bind_int64(st, 1, convId);
    if (beforeSeq)
        sqlite3_bind_int64(st, 2, *beforeSeq);
    sqlite3_bind_int(st, 3, limit);
    QList<MessageModel> page;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        page.append(fromRow(DbRow(st)));
    // The loop ends on any code other than a row, errors included. Only SQLITE_DONE means that the
    // page is whole; otherwise the rows read so far are discarded by the throw.
    if (rc != SQLITE_DONE)
        throw DbError(std::string("[DB] page read failed: ") + sqlite3_errmsg(db));
    std::reverse(page.begin(), page.end());
    return page;
}

} // namespace

QList<MessageSearchHit> MessageDAO::searchText(qint64 convId, bool isGroup, const QString &keyword)
{
    auto st = DBHelper::instance().run(searchSql(isGroup), {convId, searchPattern(keyword)});
    return readHits(st.query(), isGroup, sessionuid::current());
}

QCoro::Task<QList<MessageSearchHit>> MessageDAO::searchTextInWorker(qint64 convId, bool isGroup, QString keyword)
{
    // The user id, path and own uid are read here, before the pool thread starts, so the worker
    // does not touch DBHelper or the session. The keyword is taken by value because a reference
    // could dangle once the coroutine is suspended.
    const std::optional<qint64> uid = DBHelper::instance().dbUid();
    if (!uid || !DBHelper::instance().isOpen())
        throw DbError("[DB] ❌ 未登录，无法打开用户数据库");
    const QString path = DBHelper::databasePath(*uid);
    const qint64 me = sessionuid::current();
    QFuture<QList<MessageSearchHit>> work = QtConcurrent::run(backgroundPool(), 
        [path, convId, isGroup, keyword, me] { return searchOnOwnConnection(path, convId, isGroup, keyword, me); });
    co_return co_await std::move(work);
}

QCoro::Task<QList<MessageModel>> MessageDAO::loadPageInWorker(qint64 convId, std::optional<qint64> beforeSeq, int limit)
{
    const std::optional<qint64> uid = DBHelper::instance().dbUid();
    if (!uid || !DBHelper::instance().isOpen())
        throw DbError("[DB] ❌ 未登录，无法打开用户数据库");
    const QString path = DBHelper::databasePath(*uid);
    QList<MessageModel> page;
    for (int read = 0; read < 3; ++read) {
        // Sampled before the read starts, so that a write at any moment during it shows up as a
        // difference. With 41 before and 42 after, the page is read again; with 42 both times it
        // is kept.
        const qint64 changes = DBHelper::instance().changeCount();
        QFuture<QList<MessageModel>> work = QtConcurrent::run(
            backgroundPool(), [path, convId, beforeSeq, limit] { return pageOnOwnConnection(path, convId, beforeSeq, limit); });
        page = co_await std::move(work);
        // While the coroutine was suspended the user may have logged out or switched. The page
        // came from the earlier user's file, so it is dropped rather than shown to another one.
        if (DBHelper::instance().dbUid() != uid || !DBHelper::instance().isOpen())
            co_return {};
        if (DBHelper::instance().changeCount() == changes)
            break;
    }
    // If the count changed during the third read too, that last page is returned as it is, which
    // keeps steady writing from delaying the result without end.
    co_return page;
}
