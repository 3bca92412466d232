// The local database: schema, upgrade, query plans, opening and transactions.
#include "test_support.h"

#include "core/auth/session_uid.h"
#include "core/db/conversation_dao.h"
#include "core/db/db_file.h"
#include "core/db/db_helper.h"
#include "core/db/db_schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Builds database files in the state each test needs, opens them through DBHelper and checks the
// result with plain SQL. column() collects one result column as strings; scalar() and schemaOf()
// rest on it, so two schemas can be compared as string lists. The tests share the DBHelper
// singleton and the pinned session uid. Each run therefore starts from uid 7, and cleanup() closes
// the database before it deletes the users' files.
QStringList column(QSqlDatabase db, const QString &sql, int col = 0)
{
    QSqlQuery q(db);
    // A failed query ends the whole program, because an empty list would look the same as a query
    // that found no rows.
    if (!q.exec(sql))
        qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    QStringList out;
    while (q.next())
        out << q.value(col).toString();
    return out;
}

// Every table's columns (name, type, not null, default, primary key) sorted by name, and
// the named indexes with their columns: what readers of the file rely on.
QStringList schemaOf(QSqlDatabase db)
{
    QStringList out;
    const QStringList tables = column(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' "
                                                         "AND name LIKE 'im_%' ORDER BY name"));
    for (const QString &t : tables) {
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(t));
        QStringList cols;
        while (q.next())
            cols << QStringLiteral("%1.%2 %3 nn=%4 d=%5 pk=%6")
                        .arg(t, q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                             q.value(4).toString(), q.value(5).toString());
        // Sorting makes the position of a column irrelevant: SQLite's ADD COLUMN appends at the
        // end, while a fresh file has burn_seconds before avatar.
        cols.sort();
        out << cols;
    }
    // Indexes that SQLite makes itself for PRIMARY KEY or UNIQUE have a null sql and are skipped.
    // For the others the full CREATE INDEX text is compared, so a different column order or
    // direction shows up too.
    out << column(db, QStringLiteral("SELECT name || ':' || tbl_name || ':' || sql FROM sqlite_master "
                                     "WHERE type='index' AND sql IS NOT NULL ORDER BY name"));
    return out;
}

// Gives 0 when the query returns no row or the text is not a number, since value(0) then yields an
// empty string.
qint64 scalar(QSqlDatabase db, const QString &sql) { return column(db, sql).value(0).toLongLong(); }

} // namespace

class DbSchemaTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void freshFile();
    void upgradeFromVersion2_data();
    void upgradeFromVersion2();
    void otherShapes_data();
    void otherShapes();
    void hotQueriesUseAnIndex_data();
    void hotQueriesUseAnIndex();
    void notSignedIn();
    void fileRefusedTwice();
    void reopensAfterCloseAndSwitches();
    void withLockRollsBack();
};

// Qt Test calls this before each test and each data row, so a test that pins uid 0 or 8 does not
// affect the next one.
void DbSchemaTest::init() { sessionuid::pinForTests(7); }

// Runs after each test and data row, also when a check failed. The database is closed first, as an
// open file cannot be deleted on every platform.
void DbSchemaTest::cleanup()
{
    DBHelper::instance().close();
    // The uids whose files are removed here; a test that uses another one, such as 9, has to
    // delete its files itself. The side files -wal and -shm belong to SQLite's WAL mode, and
    // removing a file that is not there does no harm.
    for (qint64 uid : {7, 8, 20, 21})
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(DBHelper::databasePath(uid) + QLatin1String(suffix));
}

void DbSchemaTest::freshFile()
{
    DBHelper::instance().switchUser(7);
    QSqlDatabase db = DBHelper::instance().database();
    QCOMPARE(column(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name LIKE 'im_%' "
                                       "ORDER BY name")),
             QStringList({"im_conversation_local", "im_friend_local", "im_group_local", "im_group_member_local",
                          "im_message_local"}));
    // Unlike schemaOf(), this compares the columns in their declared order, so moving one in the
    // CREATE TABLE text fails the test.
    QCOMPARE(column(db, QStringLiteral("SELECT name FROM pragma_table_info('im_conversation_local')")).join(u','),
             QStringLiteral("conv_id,type,owner_uid,target_id,last_msg,last_msg_type,last_msg_status,last_from_uid,"
                            "last_msg_at,updated_at,unread,mute,pinned,name,burn_seconds,avatar"));
    QCOMPARE(column(db, QStringLiteral("SELECT name FROM pragma_table_info('im_message_local')")).join(u','),
             QStringLiteral("local_seq,msg_id,conv_id,from_uid,to_uid,msg_type,payload,timestamp,status,deleted,reply_to"));
    QCOMPARE(column(db, QStringLiteral("SELECT name FROM pragma_table_info('im_friend_local')")).join(u','),
             QStringLiteral("owner_id,friend_id,name,remark,avatar,status,created_at,deleted"));
    QCOMPARE(column(db, QStringLiteral("SELECT name FROM pragma_table_info('im_group_local')")).join(u','),
             QStringLiteral("group_id,name,avatar,owner_id,notice,member_count,created_at,updated_at,deleted"));
    QCOMPARE(column(db, QStringLiteral("SELECT name FROM pragma_table_info('im_group_member_local')")).join(u','),
             QStringLiteral("group_id,user_id,nickname,avatar,role,mute_until,joined_at,deleted"));
    // The four indexes of the file format, and the three the hot look-ups need.
    QCOMPARE(column(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL "
                                       "ORDER BY name")),
             QStringList({"idx_conv_order", "idx_conv_time", "idx_friend_friend", "idx_friend_owner",
                          "idx_group_member", "idx_group_owner", "idx_msg_conv_seq"}));
    QCOMPARE(scalar(db, QStringLiteral("PRAGMA user_version")), 3);
    // SQLite keeps this setting per connection and not in the file, so it has to be switched on at
    // each opening; the cascade checked below depends on it.
    QCOMPARE(scalar(db, QStringLiteral("PRAGMA foreign_keys")), 1);
    QCOMPARE(column(db, QStringLiteral("PRAGMA journal_mode")).value(0), QStringLiteral("wal"));
    // The mask 0x0077 keeps the group and other bits of Qt's permission flags. A file only its
    // owner may read and write has 0x6600, and 0x6600 & 0x0077 is 0.
    QCOMPARE(QFile::permissions(DBHelper::databasePath(7)) & 0x0077, QFileDevice::Permissions());

    // Foreign key: no message without its conversation; deleting the conversation cascades.
    QSqlQuery q(db);
    QVERIFY(!q.exec(QStringLiteral("INSERT INTO im_message_local (msg_id, conv_id, msg_type, payload) "
                                   "VALUES ('m', 5, 'text', '{}')")));
    QVERIFY(q.exec(QStringLiteral("INSERT INTO im_conversation_local (conv_id, type) VALUES (5, 1)")));
    // The same statement that failed above now succeeds, which shows that the missing conversation
    // was the reason and not some other constraint.
    QVERIFY(q.exec(QStringLiteral("INSERT INTO im_message_local (msg_id, conv_id, msg_type, payload) "
                                  "VALUES ('m', 5, 'text', '{}')")));
    QVERIFY(q.exec(QStringLiteral("DELETE FROM im_conversation_local WHERE conv_id = 5")));
    QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM im_message_local")), 0);
}

void DbSchemaTest::upgradeFromVersion2_data()
{
    // Both rows carry version number 2, so the number alone cannot tell whether the column is
    // there; adding a column that already exists is an error in SQLite.
    QTest::addColumn<bool>("hasBurnSeconds");
    QTest::newRow("without burn_seconds") << false;
    QTest::newRow("already has burn_seconds") << true;
}

void DbSchemaTest::upgradeFromVersion2()
{
    QFETCH(bool, hasBurnSeconds);
    // The fresh schema, for comparison.
    DBHelper::instance().switchUser(21);
    // Taken from another user's file (21), so that the upgraded file of uid 20 is compared with
    // one that never went through an upgrade.
    const QStringList fresh = schemaOf(DBHelper::instance().database());
    DBHelper::instance().close();

    // A version 2 file as an older build left it: the tables and the four indexes.
    {
        // The connection and its query live in this inner block, because Qt requires all handles
        // to be gone before removeDatabase() is called for their name.
        QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v2"));
        old.setDatabaseName(DBHelper::databasePath(20));
        QVERIFY(old.open());
        QSqlQuery q(old);
        for (QString sql : dbschema::createTables()) {
            // The piece must match the text in createTables() exactly, with its trailing comma and
            // space; if it is not found, remove() changes nothing and the column stays.
            if (!hasBurnSeconds)
                sql.remove(QStringLiteral("burn_seconds INTEGER DEFAULT 0, "));
            QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
        }
        // Relies on createIndexes() listing the version 2 indexes as its first four entries. The
        // remaining three have to come from the upgrade, or the comparison with the fresh schema
        // fails.
        for (const QString &sql : dbschema::createIndexes().mid(0, 4))
            QVERIFY(q.exec(sql));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO im_conversation_local (conv_id, type, name) VALUES (1, 1, 'a')")));
        QVERIFY(q.exec(QStringLiteral("PRAGMA user_version = 2")));
        // Ends the active statement, so that the connection can close fully and leave the file
        // free for DBHelper.
        q.finish();
        old.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("v2"));

    testsupport::LogCapture log;
    DBHelper::instance().switchUser(20);
    {
        QSqlDatabase db = DBHelper::instance().database();
        QVERIFY(log.contains(QStringLiteral("[DB] 🔼 数据库升级: 2 → 3")));
        // The message about the added column is expected only when the column was cut out above;
        // the upgrade itself is logged in both cases.
        QCOMPARE(log.contains(QStringLiteral("[DB] ✨ 已添加 burn_seconds 字段")), !hasBurnSeconds);
        QCOMPARE(scalar(db, QStringLiteral("PRAGMA user_version")), 3);
        QCOMPARE(column(db, QStringLiteral("SELECT name FROM pragma_table_info('im_conversation_local') "
                                           "WHERE name = 'burn_seconds'"))
                     .size(),
                 1);
        QCOMPARE(scalar(db, QStringLiteral("SELECT burn_seconds FROM im_conversation_local WHERE conv_id = 1")), 0);
        QCOMPARE(schemaOf(db), fresh);
    }

    // A second open changes nothing.
    log.clear();
    DBHelper::instance().switchUser(20);
    QVERIFY(!log.contains(QStringLiteral("数据库升级")));
    QCOMPARE(schemaOf(DBHelper::instance().database()), fresh);
}

// A file whose tables lack what this client reads and writes, and that no upgrade gives
// them, is kept aside and a fresh one takes its place; one that has all of it (a newer
// build's, with more) is used as it is.
void DbSchemaTest::otherShapes_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("drop"); // a column left out, or a whole table
    // A statement run after the tables are made, to give the file something this client does not
    // know.
    QTest::addColumn<QString>("extra");
    QTest::addColumn<bool>("kept");
    QTest::newRow("newer build, one more table") << 9 << "" << "CREATE TABLE im_draft_local (id INTEGER)" << true;
    QTest::newRow("newer build, no friend table") << 9 << "im_friend_local" << "" << false;
    // The file already claims version 3, so the number gives no hint; only a look at the columns
    // can find that remark is gone.
    QTest::newRow("current version, a column short") << 3 << "remark TEXT, " << "" << false;
    QTest::newRow("version 2, a column short") << 2 << "mute_until INTEGER, " << "" << false;
    // 0 is what SQLite reports for user_version in a file where nobody set it.
    QTest::newRow("no version, a column short") << 0 << "reply_to TEXT DEFAULT NULL, " << "" << false;
}

void DbSchemaTest::otherShapes()
{
    QFETCH(int, version);
    QFETCH(QString, drop);
    QFETCH(QString, extra);
    QFETCH(bool, kept);
    // SQLite creates a missing file but not a missing directory, and this test writes its file
    // before DBHelper has opened anything.
    QVERIFY(QDir().mkpath(DBHelper::databasesDir()));
    {
        QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        old.setDatabaseName(DBHelper::databasePath(8));
        QVERIFY(old.open());
        QSqlQuery q(old);
        for (QString sql : dbschema::createTables()) {
            // `drop` serves two purposes. A table name with a space on either side is found in its
            // CREATE TABLE text, and the whole table is skipped. A column piece already ends in a
            // space, so it is not meant to match here and is cut out of the statement below.
            if (!drop.isEmpty() && sql.contains(u' ' + drop + u' '))
                continue;
            QVERIFY2(q.exec(sql.remove(drop)), qPrintable(q.lastError().text()));
        }
        if (!extra.isEmpty())
            QVERIFY(q.exec(extra));
        // This row marks the file: it is still there if the file was used as it is, and gone if a
        // fresh one took its place.
        QVERIFY(q.exec(QStringLiteral("INSERT INTO im_conversation_local (conv_id, type, name) VALUES (1, 1, 'a')")));
        QVERIFY(q.exec(QStringLiteral("PRAGMA user_version = %1").arg(version)));
        q.finish();
        old.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));

    // Called once with the result ignored, so that the check after switchUser() speaks for this
    // opening alone.
    dbfile::takeRecreated();
    DBHelper::instance().switchUser(8);
    QCOMPARE(dbfile::takeRecreated(), !kept);
    QSqlDatabase db = DBHelper::instance().database();
    QCOMPARE(scalar(db, QStringLiteral("SELECT count(*) FROM im_conversation_local")), kept ? 1 : 0);
    // A kept file keeps its number: version 9 stays 9 and is not lowered to 3. A replaced one
    // starts at 3.
    QCOMPARE(scalar(db, QStringLiteral("PRAGMA user_version")), kept ? version : 3);
    const QDir dir(DBHelper::databasesDir());
    const QStringList aside = dir.entryList({QStringLiteral("im_velmora_local_8.unreadable-*")}, QDir::Files);
    QCOMPARE(aside.isEmpty(), kept);
    // cleanup() knows only the regular file names, so the files set aside are deleted here.
    for (const QString &name : aside)
        QFile::remove(dir.filePath(name));
}

void DbSchemaTest::hotQueriesUseAnIndex_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("message tail") << "SELECT * FROM im_message_local WHERE conv_id = 1 AND (deleted IS NULL OR "
                                     "deleted = 0) ORDER BY local_seq DESC LIMIT 30";
    QTest::newRow("message page") << "SELECT * FROM im_message_local WHERE conv_id = 1 AND local_seq < 100 AND "
                                     "(deleted IS NULL OR deleted = 0) ORDER BY local_seq DESC LIMIT 30";
    QTest::newRow("message by id") << "SELECT local_seq FROM im_message_local WHERE conv_id = 1 AND msg_id = 'x' "
                                      "AND (deleted IS NULL OR deleted = 0) LIMIT 1";
    // LIKE with a leading % cannot use an index, so payloads are tested row by row. The index has
    // to narrow by conversation and deliver the rows in timestamp order, or a sort would follow.
    QTest::newRow("search") << "SELECT * FROM im_message_local m WHERE m.conv_id = 1 AND m.msg_type = 'text' AND "
                               "m.payload LIKE '%a%' ORDER BY m.timestamp DESC LIMIT 100";
    // Without a WHERE the whole table is read; an index in exactly this order is what spares the
    // sort.
    QTest::newRow("conversation list") << "SELECT * FROM im_conversation_local ORDER BY pinned DESC, last_msg_at DESC";
    QTest::newRow("friend by uid") << "SELECT * FROM im_friend_local WHERE friend_id = 42 AND deleted = 0 LIMIT 1";
    QTest::newRow("friends of owner") << "SELECT * FROM im_friend_local WHERE owner_id = 7 AND deleted = 0";
    QTest::newRow("members") << "SELECT * FROM im_group_member_local WHERE group_id = 3001 AND deleted = 0";
    QTest::newRow("member") << "SELECT * FROM im_group_member_local WHERE group_id = 3001 AND user_id = 42";
    QTest::newRow("group") << "SELECT * FROM im_group_local WHERE group_id = 3001 AND deleted = 0 LIMIT 1";
}

void DbSchemaTest::hotQueriesUseAnIndex()
{
    QFETCH(QString, sql);
    DBHelper::instance().switchUser(7);
    // Column 3 of EXPLAIN QUERY PLAN is the readable detail, such as "SEARCH t USING INDEX ...".
    const QStringList steps = column(DBHelper::instance().database(), "EXPLAIN QUERY PLAN " + sql, 3);
    // Every step reads through an index (or the primary key), and nothing is sorted afterwards.
    for (const QString &step : steps) {
        // A plain table scan reads "SCAN t" without USING and fails here, while a scan along an
        // index passes, as the conversation list needs.
        QVERIFY2(step.contains(QLatin1String(" USING ")), qPrintable(steps.join(u'\n')));
        QVERIFY2(!step.contains(QLatin1String("TEMP B-TREE")), qPrintable(steps.join(u'\n')));
    }
}

void DbSchemaTest::notSignedIn()
{
    // Uid 0 stands for nobody signed in. The DAO call below finds no open database and must throw
    // instead of opening a file for user 0.
    sessionuid::pinForTests(0);
    try {
        ConversationDAO().loadAll();
        QFAIL("no exception");
    } catch (const DbError &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("[DB] ❌ 未登录，无法打开用户数据库"));
    }
    QVERIFY(!DBHelper::instance().isOpen());
}

namespace {

// Another program that puts its link back where the database file was, as soon as the
// client has moved the first one aside (it logs that it will make a fresh file).
struct LinkPutBack {
    // Static, because a Qt message handler is a plain function pointer and cannot carry an object
    // along.
    static inline QString path, target;
    // Counts the links really put back: QFile::link() fails while something still exists at the
    // path, and such a try is not counted.
    static inline int times = 0;
    static inline QtMessageHandler previous = nullptr;
    static void handler(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
    {
        // At most three times: a client that kept retrying must come to an end here.
        if (msg.contains(QStringLiteral("原文件已另存为")) && times < 3 && QFile::link(target, path))
            ++times;
        // Passes each message on, so that logging goes on as before while this handler is
        // installed.
        if (previous)
            previous(type, ctx, msg);
    }
};

} // namespace

// The link at the file's place is moved aside; when another one is there again before the
// fresh file is made, opening fails at once (no endless moving aside), touching neither the
// link nor what it points at.
void DbSchemaTest::fileRefusedTwice()
{
    DBHelper &h = DBHelper::instance();
    h.close();
    QDir dir(DBHelper::databasesDir());
    QVERIFY(dir.mkpath(QStringLiteral(".")));
    QTemporaryDir outside;
    LinkPutBack::path = DBHelper::databasePath(9);
    LinkPutBack::target = outside.filePath(QStringLiteral("theirs.db"));
    LinkPutBack::times = 0;
    {
        QFile theirs(LinkPutBack::target);
        QVERIFY(theirs.open(QIODevice::WriteOnly) && theirs.write("someone else's file") > 0);
    }
    QVERIFY(QFile::link(LinkPutBack::target, LinkPutBack::path));
    LinkPutBack::previous = qInstallMessageHandler(&LinkPutBack::handler);
    // The outcome is only noted inside the try and checked after the old handler is back, since a
    // failing QVERIFY returns from the function at once and would leave this handler installed.
    bool refused = false;
    try {
        h.switchUser(9);
    } catch (const DbError &) {
        refused = true;
    }
    qInstallMessageHandler(LinkPutBack::previous);
    QVERIFY2(refused, "a database was opened");
    // Exactly one: the first link was moved aside and the second was left alone. A client that
    // kept retrying would reach 3.
    QCOMPARE(LinkPutBack::times, 1);
    QVERIFY(!h.isOpen());
    QVERIFY(QFileInfo(LinkPutBack::path).isSymLink());
    QFile theirs(LinkPutBack::target);
    QVERIFY(theirs.open(QIODevice::ReadOnly));
    QCOMPARE(theirs.readAll(), QByteArray("someone else's file"));
    const QStringList kept =
        dir.entryList({QStringLiteral("im_velmora_local_9.unreadable-*")}, QDir::System | QDir::Files | QDir::Hidden);
    QCOMPARE(kept.size(), 1);
    QVERIFY(QFileInfo(dir.filePath(kept.first())).isSymLink());
    // Removes the link set aside and the one still in place. QFile::remove() deletes a link
    // itself, not the file it points at.
    for (const QString &name : dir.entryList({QStringLiteral("im_velmora_local_9*")}, QDir::System | QDir::Files | QDir::Hidden))
        QVERIFY(QFile::remove(dir.filePath(name)));
}

void DbSchemaTest::reopensAfterCloseAndSwitches()
{
    DBHelper &h = DBHelper::instance();
    h.switchUser(7);
    Conversation c = Conversation::fromJson(Json{{"convId", 5}, {"targetId", 5}, {"name", "seven"}});
    ConversationDAO().insertOrReplace(c);
    h.close();
    // A data-access call with a user still signed in opens that user's file.
    QCOMPARE(ConversationDAO().loadAll().size(), 1);
    QCOMPARE(h.dbUid(), std::optional<qint64>(7));

    // The session uid changes along with the open file, because DAO calls go by the signed-in
    // user.
    sessionuid::pinForTests(8);
    h.switchUser(8);
    // Conversation 5 belongs to uid 7's file and must not show up here.
    QVERIFY(ConversationDAO().loadAll().isEmpty());
    QVERIFY(QFile::exists(DBHelper::databasePath(8)));
}

void DbSchemaTest::withLockRollsBack()
{
    DBHelper &h = DBHelper::instance();
    h.switchUser(7);
    ConversationDAO dao;
    auto insert = [&](qint64 id) { dao.insertOrReplace(Conversation::fromJson(Json{{"convId", id}, {"targetId", id}})); };
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, h.withLock([&] {
        insert(1);
        throw std::runtime_error("boom");
    }));
    // The insert had succeeded before the exception, so its absence shows that the exception undid
    // it and still reached the caller.
    QVERIFY(!dao.findById(1));

    // A failing inner block rolls back only its own part when the outer one goes on.
    h.withLock([&] {
        // Conversation 2 is written before the inner block fails. If that failure rolled back the
        // whole transaction, 2 would be lost together with 3.
        insert(2);
        try {
            // A nested call on the same thread has to get through, so the lock must be re-entrant
            // and the inner part must be undoable separately.
            h.withLock([&] {
                insert(3);
                throw std::runtime_error("inner");
            });
        } catch (const std::runtime_error &) {
        }
    });
    QVERIFY(dao.findById(2));
    QVERIFY(!dao.findById(3));
    // withLock() hands back what the callable returns, and it still works after the two rollbacks
    // above.
    QCOMPARE(h.withLock([] { return 42; }), 42);
}

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file and
// not in a header.
JIXUN_TEST_MAIN(DbSchemaTest)
#include "db_schema_test.moc"
