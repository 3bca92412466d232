// Chat backup and restore: the export, the round trip through the local test server,
// refused files that leave every table as it was, and the private temporary files.
#include "build_speed.h"
#include "signed_in_server.h"
#include "test_support.h"

#include "core/api/api_client.h"
#include "core/app/server_config.h"
#include "core/auth/auth_store.h"
#include "core/auth/session_uid.h"
#include "core/auth/token_storage.h"
#include "core/backup/backup_file_reader.h"
#include "core/backup/chat_backup_service.h"
#include "core/backup/im_backup_service.h"
#include "core/db/db_helper.h"
#include "core/store/store_hooks.h"
#include "test_server.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlQuery>
#include <algorithm>
#include <atomic>
#include <thread>
#include <unistd.h>

namespace {

// One object serves as both the friend and the group hook, so each hook that is asked to reload
// adds its own "preload" to the same list. The remark and request notices are ignored.
struct CountingHooks : FriendStoreHooks, GroupStoreHooks {
    QStringList calls;
    void updateRemark(qint64, const QString &) override {}
    void setHasNewRequest(bool) override {}
    QCoro::Task<void> preload() override
    {
        calls.append(QStringLiteral("preload"));
        co_return;
    }
};

// For statements whose result doesn't matter; the query that runOnce() returns is dropped here.
void exec(const QString &sql, const QVariantList &args = {}) { DBHelper::instance().runOnce(sql, args); }

// Rows picked to be awkward to carry through JSON: quotes inside a text, Chinese text, NULLs, a
// fraction (1.5), a message marked deleted and a missing local_seq. Needs a fresh database, since
// the ids are fixed.
void seed()
{
    exec(QStringLiteral("INSERT INTO im_conversation_local (conv_id, type, owner_uid, target_id, last_msg, unread, name, avatar) "
                        "VALUES (700000042, 1, 7, 42, '你好 \"quoted\"', 2, '鲍勃', NULL)"));
    exec(QStringLiteral("INSERT INTO im_conversation_local (conv_id, type, owner_uid, target_id, name, burn_seconds) "
                        "VALUES (3001, 2, 7, 3001, '测试群', 30)"));
    // m0 to m2 go to the private conversation, m3 and m4 to the group, and only m1 is marked
    // deleted. Timestamps rise by one millisecond per message.
    for (int i = 0; i < 5; ++i)
        exec(QStringLiteral("INSERT INTO im_message_local (msg_id, conv_id, from_uid, to_uid, msg_type, payload, timestamp, status, deleted) "
                            "VALUES (?, ?, 7, 42, 'text', ?, ?, 'sent', ?)"),
             {QStringLiteral("m%1").arg(i), i < 3 ? 700000042LL : 3001LL,
              QStringLiteral(R"({"content":"第%1条"})").arg(i), 1700000000000LL + i, i == 1 ? 1 : 0});
    // A gap in the local order must survive the round trip.
    exec(QStringLiteral("DELETE FROM im_message_local WHERE msg_id = 'm2'"));
    exec(QStringLiteral("INSERT INTO im_friend_local (owner_id, friend_id, name, remark, deleted) VALUES (7, 42, '鲍勃', 'C++ 老友', 0)"));
    exec(QStringLiteral("INSERT INTO im_group_local (group_id, name, owner_id, notice, member_count) VALUES (3001, '测试群', 7, NULL, 3)"));
    exec(QStringLiteral("INSERT INTO im_group_member_local (group_id, user_id, nickname, role, mute_until) VALUES (3001, 42, 'bob', 1, 1.5)"));
}

// Each table's rows as sorted compact texts: the export's order is unspecified.
QStringList snapshot()
{
    const Json doc = IMBackupService::exportJson();
    QStringList out;
    // Walks the service's own section list, so a section added there is compared here too.
    for (const auto &s : IMBackupService::kSections) {
        QStringList rows;
        for (const Json &row : doc[s.member])
            rows.append(json::dumpString(row));
        rows.sort();
        // The section name is kept even without rows, so an empty database still gives one entry
        // per section, such as "friends:".
        out.append(QLatin1String(s.member) + u':' + rows.join(u'|'));
    }
    return out;
}

QStringList schema()
{
    // The SQL text of each table and index, so a dropped or altered table shows as a difference.
    // Sorted by name to make two calls comparable.
    QSqlQuery q = DBHelper::instance().runOnce(QStringLiteral("SELECT sql FROM sqlite_master ORDER BY name"), {});
    QStringList out;
    while (q.next())
        out.append(q.value(0).toString());
    return out;
}

// Each call overwrites the same file, so a path from an earlier call then names the new content.
// The QFile closes when it goes out of scope, which flushes the bytes before a caller opens the
// path.
QString writeTemp(const QByteArray &bytes)
{
    const QString path = testsupport::homeDir() + QStringLiteral("/crafted.json");
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return path;
}

// Rows this connection has changed since it was opened, rolled back ones included.
qint64 totalChanges()
{
    QSqlQuery q = DBHelper::instance().runOnce(QStringLiteral("SELECT total_changes()"), {});
    return q.next() ? q.value(0).toLongLong() : -1;
}

// Resident memory of this process in MiB.
double residentMb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // The second field of statm is the resident size in pages: 25600 pages of 4096 bytes give 100
    // MiB.
    return double(f.readAll().split(' ').value(1).toLongLong()) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The highest resident memory while it lives, sampled every 2 ms on a thread of its own.
class PeakResident
{
public:
    // The thread starts sampling as soon as it is constructed, possibly before this constructor
    // returns.
    PeakResident()
        : m_thread([this] {
              while (!m_stop.load()) {
                  // Load, compare and store are separate steps, which is enough because this
                  // thread is the only writer.
                  m_peak.store(std::max(m_peak.load(), residentMb()));
                  // A peak shorter than this pause can fall between two samples.
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          })
    {
    }
    // Destroying a std::thread that is still joinable ends the program, so an early return from a
    // test must pass through here.
    ~PeakResident() { stop(); }
    // Joins before reading, so the last sample is included. The joinable() check lets the
    // destructor call it again after a test has.
    double stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
        return m_peak.load();
    }

private:
    // The thread reads both atomics, so they must stay declared before m_thread: members are
    // initialized in the order of their declaration.
    std::atomic<bool> m_stop{false};
    std::atomic<double> m_peak{0};
    std::thread m_thread;
};

// A backup as an export writes it, with one conversation and `messages` messages of
// about 400 bytes each; `members` is the text of the last section.
QString writeLargeBackup(int messages, const QByteArray &members = "[]")
{
    // The name is fixed, so a second call replaces the first file; a caller who wants two must
    // rename the first.
    const QString path = testsupport::homeDir() + QStringLiteral("/large.json");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    f.write(R"({"conversation":[{"conv_id":700000042,"type":1,"owner_uid":7,"target_id":42,"name":"鲍勃"}],"messages":[)");
    // Dumped twice: the payload column holds JSON as text, so the inner document becomes a string
    // whose quotes are escaped, ready to be pasted into a row as it is.
    const QByteArray payload = json::dump(Json(json::dump(Json{{"content", std::string(360, 'x')}}).toStdString()));
    QByteArray chunk;
    for (int i = 0; i < messages; ++i) {
        // Message i gets the id "big" plus i and local_seq i + 1, so the highest local_seq equals
        // the number of messages. Even ones go from 7 to 42, odd ones back.
        const QByteArray n = QByteArray::number(i);
        const QByteArray from = i % 2 ? "42" : "7", to = i % 2 ? "7" : "42";
        chunk += (i > 0 ? ",{\"local_seq\":" : "{\"local_seq\":") + QByteArray::number(i + 1) + ",\"msg_id\":\"big" + n
                 + "\",\"conv_id\":700000042,\"from_uid\":" + from + ",\"to_uid\":" + to
                 + ",\"msg_type\":\"text\",\"payload\":" + payload + ",\"timestamp\":" + QByteArray::number(1700000000000LL + i)
                 + ",\"status\":\"read\",\"deleted\":0}";
        // Written out whenever it passes 1 MiB, so the writer never holds the whole file in
        // memory.
        if (chunk.size() > (1 << 20)) {
            f.write(chunk);
            chunk.resize(0);
        }
    }
    f.write(chunk);
    // `members` is pasted in unchecked, which lets a caller make the very end of a long file
    // wrong: "{}" gives an object where an array belongs.
    f.write(R"(],"friends":[],"groups":[],"members":)" + members + "}");
    return path;
}

// The smallest document with a message in it; the message needs conversation 1 for its foreign
// key. Its local_seq is 9, which a table counting from 1 would not give a first row, so a test can
// tell a kept number from a new one.
Json validDoc()
{
    return Json{{"conversation", Json::array({Json{{"conv_id", 1}, {"type", 1}}})},
                {"messages", Json::array({Json{{"local_seq", 9}, {"msg_id", "x"}, {"conv_id", 1}, {"msg_type", "text"}, {"payload", "{}"}}})},
                {"friends", Json::array()},
                {"groups", Json::array()},
                {"members", Json::array()}};
}

} // namespace

// The server, the hooks and the signed-in user 7 are shared by all tests. init() runs before each
// test and each data row, so every one starts from an empty database, an empty request log and no
// backup on the server.
class BackupTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void emptyDatabaseExport();
    void roundTripThroughServer();
    void refusedFilesChangeNothing_data();
    void refusedFilesChangeNothing();
    void restoreWithoutBackupOrUser();
    void restoreSaysWhy_data();
    void restoreSaysWhy();
    void sectionsInAnyOrder();
    void largeRestoreStaysSmall();
    void restoreThatOutlivesItsUserChangesNothing();
    void temporaryFilesArePrivateAndRemoved();

private:
    void freshDatabase();
    TestServer m_server;
    // StoreHooks keeps plain pointers to this object, so it has to live as long as the tests run.
    CountingHooks m_hooks;
};

void BackupTest::initTestCase()
{
    // roundTripThroughServer() looks into the body of the upload request, so bodies have to be
    // logged.
    m_server.setLogBodies(true);
    QVERIFY(testsupport::startSignedInAsAlice(m_server));
    StoreHooks::friends = &m_hooks;
    StoreHooks::groups = &m_hooks;
}

void BackupTest::init()
{
    freshDatabase();
    m_server.clearLogs();
    // Without this a backup uploaded by an earlier test would still be the latest one, and the "no
    // backup" cases would find it.
    m_server.state().erase("latestBackup");
    m_hooks.calls.clear();
}

void BackupTest::freshDatabase()
{
    // Closed first: on Linux an open file can be removed, but the connection would go on using the
    // removed one.
    DBHelper::instance().close();
    QFile::remove(DBHelper::databasePath(7));
    // The write-ahead log and its index belong to the removed database; left behind, they would
    // lie beside a new file they don't match.
    QFile::remove(DBHelper::databasePath(7) + QStringLiteral("-wal"));
    QFile::remove(DBHelper::databasePath(7) + QStringLiteral("-shm"));
    // Opens the file anew, with the empty tables that seed() fills.
    DBHelper::instance().switchUser(7);
}

void BackupTest::emptyDatabaseExport()
{
    // Compared as text, which also fixes the order of the sections and that empty ones are written
    // as [] and not left out.
    QCOMPARE(json::dump(IMBackupService::exportJson()),
             QByteArray(R"({"conversation":[],"messages":[],"friends":[],"groups":[],"members":[]})"));
}

void BackupTest::roundTripThroughServer()
{
    seed();
    const QStringList before = snapshot();
    testsupport::LogCapture log;

    const std::optional<QString> url = QCoro::waitFor(ChatBackupService::backup());
    QVERIFY(url);
    QVERIFY(url->contains(QStringLiteral("sig=")));
    // The last request, so backup() may send nothing after the upload.
    const LoggedRequest upload = m_server.requests().last();
    QCOMPARE(upload.path, QStringLiteral("/api/backup/upload"));
    QVERIFY(upload.headers.value("content-type").startsWith("multipart/form-data"));
    QVERIFY(upload.body.contains("filename=\"im_backup.json\""));

    freshDatabase();
    // Shows that the rows really are gone; otherwise the comparison after the restore would prove
    // nothing.
    QCOMPARE(snapshot().join(QString()), QStringLiteral("conversation:messages:friends:groups:members:"));
    QVERIFY(QCoro::waitFor(ChatBackupService::restore()));
    QCOMPARE(snapshot(), before);
    // The inner query sorts because group_concat() joins rows in the order they reach it.
    QSqlQuery seqs = DBHelper::instance().runOnce(QStringLiteral("SELECT group_concat(local_seq) FROM (SELECT local_seq FROM im_message_local ORDER BY local_seq)"), {});
    QVERIFY(seqs.next());
    // Five messages were numbered 1 to 5 and m2, the third, was deleted. A restore that numbered
    // them anew would give 1,2,3,4.
    QCOMPARE(seqs.value(0).toString(), QStringLiteral("1,2,4,5"));
    // One call for the friends and one for the groups: the backup itself reloads nothing, and the
    // restore reloads each store once.
    QCOMPARE(m_hooks.calls, (QStringList{QStringLiteral("preload"), QStringLiteral("preload")}));

    // The backup file was fetched without the bearer token, and its address never logged.
    const LoggedRequest download = m_server.requests().last();
    QVERIFY(download.path.startsWith(QStringLiteral("/backups/7/")));
    QVERIFY(!download.headers.contains("authorization"));
    QVERIFY(!log.contains(QStringLiteral("sig=")));
    QVERIFY(!log.contains(QStringLiteral("/backups/")));
}

void BackupTest::refusedFilesChangeNothing_data()
{
    QTest::addColumn<QByteArray>("file");
    // Whether the file is refused before any row is changed (else rows were tried and rolled back).
    QTest::addColumn<bool>("checkedFirst");
    // Every case starts from a fresh valid document and breaks one thing, so a refusal can only
    // come from that.
    Json noMembers = validDoc();
    noMembers.erase("members");
    Json notArray = validDoc();
    notArray["friends"] = Json::object();
    Json rowNotObject = validDoc();
    rowNotObject["groups"] = Json::array({42});
    Json refusedRow = validDoc();
    refusedRow["messages"][0].erase("msg_type"); // NOT NULL
    Json orphan = validDoc();
    orphan["messages"][0]["conv_id"] = 555; // no such conversation
    // Pasted into an INSERT as a column name, this key would end the statement and drop a table;
    // the schema comparison in the test would show it.
    Json injected = validDoc();
    injected["conversation"][0]["type) VALUES (2); DROP TABLE im_friend_local; --"] = 1;
    Json unknown = validDoc();
    unknown["members"] = Json::array({Json{{"group_id", 1}, {"user_id", 2}, {"evil", 1}}});

    Json emptyRow = validDoc();
    emptyRow["members"] = Json::array({Json::object()});
    Json deep = validDoc();
    Json nested = Json::array();
    // Wraps the array in 300 more levels; moving it avoids copying everything built so far at each
    // turn.
    for (int i = 0; i < 300; ++i)
        nested = Json::array({std::move(nested)});
    deep["messages"][0]["reply_to"] = std::move(nested);
    Json longText = validDoc();
    // One byte past the longest token the reader takes.
    longText["messages"][0]["payload"] = std::string(size_t(BackupFileReader::kMaxTokenBytes) + 1, 'x');
    // The members at the end: a file that goes wrong late is refused before anything is written.
    const QByteArray lateGarbage = json::dump(validDoc()).chopped(1) + R"(,"extra":[1,2,)";

    QTest::newRow("not json") << QByteArray("{\"conversation\": [") << true;
    QTest::newRow("not an object") << QByteArray("[]") << true;
    QTest::newRow("members missing") << json::dump(noMembers) << true;
    QTest::newRow("member not an array") << json::dump(notArray) << true;
    QTest::newRow("row not an object") << json::dump(rowNotObject) << true;
    QTest::newRow("empty row") << json::dump(emptyRow) << true;
    QTest::newRow("injected column key") << json::dump(injected) << true;
    QTest::newRow("unknown column") << json::dump(unknown) << true;
    QTest::newRow("nested too deep") << json::dump(deep) << true;
    QTest::newRow("text too long") << json::dump(longText) << true;
    // Replaced in the text, because no Json number could hold that many digits.
    QTest::newRow("number too long") << json::dump(validDoc()).replace("\"local_seq\":9", "\"local_seq\":" + QByteArray(int(BackupFileReader::kMaxTokenBytes) + 1, '9')) << true;
    // The closing brace is cut off and an array that never ends is added, so all five sections
    // have been read correctly before the error.
    QTest::newRow("broken after the last section") << lateGarbage << true;
    QTest::newRow("trailing text") << json::dump(validDoc()) + "x" << true;
    // This and the next row are well formed, and only the database can tell that they don't fit:
    // hence false, rows were tried.
    QTest::newRow("row refused by the table") << json::dump(refusedRow) << false;
    QTest::newRow("row breaks a foreign key") << json::dump(orphan) << false;
}

void BackupTest::refusedFilesChangeNothing()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, checkedFirst);
    seed();
    const QStringList before = snapshot();
    const QStringList tables = schema();
    // Taken after seed(), whose own inserts count too.
    const qint64 changes = totalChanges();
    testsupport::LogCapture log;
    const QString path = writeTemp(file);
    QVERIFY(!IMBackupService::restoreFromFile(path));
    QVERIFY(log.contains(QStringLiteral("恢复异常: ")));
    // The file is to blame, not the disk, also for rows the table refuses.
    QCOMPARE(QCoro::waitFor(IMBackupService::restoreFromFileInBackgroundWhy(path)), RestoreFailure::BadFile);
    // Works both ways: for true the counter must not have moved at all, for false it must have,
    // although the snapshot below is the same in both cases.
    QCOMPARE(totalChanges() == changes, checkedFirst);
    QCOMPARE(schema(), tables);
    QCOMPARE(snapshot(), before);

    // The same file made valid restores.
    QVERIFY(IMBackupService::restoreFromFile(writeTemp(json::dump(validDoc()))));
    // seed() left 1, 2, 4 and 5, so finding 9 shows that a restore replaces the messages and keeps
    // the file's numbers.
    QSqlQuery q = DBHelper::instance().runOnce(QStringLiteral("SELECT local_seq FROM im_message_local"), {});
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toLongLong(), 9);
}

void BackupTest::restoreWithoutBackupOrUser()
{
    // No backup on the server: nothing is downloaded.
    QVERIFY(!QCoro::waitFor(ChatBackupService::restore()));
    // init() emptied the log, so this counts the requests of this one restore.
    QCOMPARE(m_server.requests().size(), 1);
    QCOMPARE(m_server.requests().first().path, QStringLiteral("/api/backup/latest"));
    // The stores are not reloaded when nothing was restored.
    QVERIFY(m_hooks.calls.isEmpty());

    // Only http(s) addresses are fetched; the address is not logged.
    testsupport::LogCapture log;
    // The file is a valid backup, so only its file: address can be the reason for the refusal
    // below.
    const QString file = writeTemp(json::dump(validDoc()));
    QVERIFY(!QCoro::waitFor(IMBackupService::restoreFromUrl(QUrl::fromLocalFile(file).toString())));
    QVERIFY(log.contains(QStringLiteral("在线恢复异常: ")));
    QVERIFY(!log.contains(file));

    // Nobody signed in: false without reading the file.
    seed();
    const QStringList before = snapshot();
    sessionuid::pinForTests(0);
    const bool restored = IMBackupService::restoreFromFile(file);
    // Undone before the checks: a failing QVERIFY returns at once and would leave the later tests
    // with nobody signed in.
    sessionuid::pinForTests(std::nullopt);
    QVERIFY(!restored);
    QCOMPARE(snapshot(), before);
}

// A restore that fails tells why: the user sees it in the toast.
void BackupTest::restoreSaysWhy_data()
{
    QTest::addColumn<QByteArray>("latest"); // what the server holds as the latest backup
    QTest::addColumn<int>("failure");
    QTest::newRow("no backup") << QByteArray() << int(RestoreFailure::NoBackup);
    QTest::newRow("file gone") << QByteArray("/backups/7/404/gone.json") << int(RestoreFailure::Network);
    // "garbage" is a mark for the test body, not an address.
    QTest::newRow("not a backup") << QByteArray("garbage") << int(RestoreFailure::BadFile);
}

void BackupTest::restoreSaysWhy()
{
    QFETCH(QByteArray, latest);
    QFETCH(int, failure);
    // The broken text goes through the real upload, so the server hands out a working address and
    // the failure comes from the content. The other case only sets an address, under the user's
    // id, where no file is.
    if (latest == "garbage") {
        FormData form;
        form.addFile(QStringLiteral("file"), writeTemp("{\"conversation\": 1"), QStringLiteral("im_backup.json"));
        QVERIFY(QCoro::waitFor(ApiClient::instance().rawPost(QStringLiteral("/backup/upload"), std::move(form))).isOk());
    } else if (!latest.isEmpty()) {
        m_server.state()["latestBackup"]["7"] = json::toStd(m_server.baseUrl() + QString::fromLatin1(latest));
    }
    seed();
    const QStringList before = snapshot();
    QCOMPARE(int(QCoro::waitFor(ChatBackupService::restoreWhy())), failure);
    QCOMPARE(snapshot(), before);
    // Each reason needs a text of its own to show, not just a code.
    QVERIFY(!restoreOutcomeText(RestoreFailure(failure)).isEmpty());
}

void BackupTest::sectionsInAnyOrder()
{
    // Messages before their conversation, a member of another program and a section given
    // twice (the last counts): rows still go in table order.
    Json messages = validDoc()["messages"];
    // The first "messages" row would be accepted by itself, so it stays out only because the later
    // section replaces it. "other" holds nested values that have to be skipped whole.
    const QByteArray file = R"({"members":[],"messages":[{"msg_id":"dropped","conv_id":1,"msg_type":"text","payload":"{}"}],)"
                            R"("other":{"a":[1,{"b":null}]},"messages":)"
                            + json::dump(messages) + R"(,"groups":[],"friends":[],"conversation":)"
                            + json::dump(validDoc()["conversation"]) + "}";
    QVERIFY(IMBackupService::restoreFromFile(writeTemp(file)));
    QSqlQuery q = DBHelper::instance().runOnce(QStringLiteral("SELECT group_concat(msg_id) FROM im_message_local"), {});
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("x"));
}

void BackupTest::largeRestoreStaysSmall()
{
    // About 27 MB of file: reading it whole and building a document would take several
    // times that; a streamed restore keeps a few batches of rows.
    constexpr int kMessages = 60000;
    // Gives the failing restore some rows it could damage.
    seed();
    const QStringList before = snapshot();
    const QString bad = testsupport::homeDir() + QStringLiteral("/bad.json");
    // QFile::rename() does not replace an existing file, so one left by a broken-off run would
    // make it fail.
    QFile::remove(bad);
    // Renamed before the second call writes to the same path again.
    QVERIFY(QFile::rename(writeLargeBackup(kMessages, "{}"), bad));
    const QString path = writeLargeBackup(kMessages);
    // Runs on an early return from a failed check as well, so the large files don't stay behind.
    const auto removeFiles = qScopeGuard([&] {
        QFile::remove(bad);
        QFile::remove(path);
    });
    QVERIFY(QFileInfo(path).size() > 25'000'000);

    // Measured after both files are written, so the cost of making them is not counted.
    const double start = residentMb();
    PeakResident peak;
    {
        // A bad last section is found before any row is touched, on the worker as on the window.
        testsupport::LogCapture log;
        QVERIFY(!QCoro::waitFor(IMBackupService::restoreFromFileInBackground(bad)));
        QVERIFY(log.contains(QStringLiteral("备份缺少数组: members")));
        QCOMPARE(snapshot(), before);
    }
    QVERIFY(QCoro::waitFor(IMBackupService::restoreFromFileInBackground(path)));
    // Stopped before the queries below, so the peak covers just the two restores.
    const double highest = peak.stop();
    const double after = residentMb();
    QSqlQuery q = DBHelper::instance().runOnce(QStringLiteral("SELECT count(*), max(local_seq) FROM im_message_local"), {});
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), kMessages);
    // The highest local_seq matches the count, so the rows kept the numbers 1 to 60000 and none of
    // the seeded ones is left.
    QCOMPARE(q.value(1).toInt(), kMessages);
    qInfo("resident %.1f MB before, peak %+.1f MB, %+.1f MB after", start, highest - start, after - start);
    const double quarantine = testsupport::quarantineMb();
    // Bounds are relative to the start, with quarantineMb() added to both: at 0, a start of 100 MB
    // allows a peak below 140 MB and less than 116 MB afterwards.
    QVERIFY2(highest - start < 40 + quarantine, qPrintable(QStringLiteral("peak %1 MB over the start").arg(highest - start)));
    QVERIFY2(after - start < 16 + quarantine, qPrintable(QStringLiteral("%1 MB kept after the restore").arg(after - start)));
}

void BackupTest::restoreThatOutlivesItsUserChangesNothing()
{
    seed();
    const std::optional<QString> url = QCoro::waitFor(ChatBackupService::backup());
    QVERIFY(url);
    // Bob has signed in by the time alice's backup is downloaded.
    auto restore = IMBackupService::restoreFromUrl(*url);
    // The restore has begun for alice but cannot finish before waitFor() runs the event loop, so
    // the user and the database change in the middle of it.
    sessionuid::pinForTests(42);
    DBHelper::instance().switchUser(42);
    // Taken after the switch, so it holds the rows of 42 that the late restore must leave alone.
    const QStringList bobs = snapshot();
    testsupport::LogCapture log;
    QVERIFY(!QCoro::waitFor(std::move(restore)));
    QCOMPARE(snapshot(), bobs);
    QVERIFY(log.contains(QStringLiteral("用户已切换")));
    // Back to user 7 and her database, which the next test expects.
    sessionuid::pinForTests(std::nullopt);
    DBHelper::instance().switchUser(7);
}

void BackupTest::temporaryFilesArePrivateAndRemoved()
{
    seed();
    // Only writes the file; ChatBackupService::backup() is the one that also uploads.
    const std::optional<QString> path = IMBackupService::backup();
    QVERIFY(path);
    QCOMPARE(QFileInfo(*path).fileName(), QStringLiteral("im_backup.json"));
    // Qt reports the permissions in four groups of bits; the mask drops the owner's, which repeat
    // the user's here, and keeps user, group and others.
    QCOMPARE(QFileInfo(*path).permissions() & 0x0FFF,
             QFileDevice::ReadUser | QFileDevice::WriteUser); // 0600
    const QFileInfo dir(QFileInfo(*path).absolutePath());
    // Others can neither list nor enter the directory, and the group cannot list it.
    QCOMPARE(dir.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther), QFileDevice::Permissions());
    const QByteArray bytes = [&] {
        QFile f(*path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    const std::optional<Json> written = json::parse(bytes);
    QVERIFY(written);
    // Written row by row, byte for byte what the whole document's compact text is.
    QCOMPARE(bytes, json::dump(IMBackupService::exportJson()));

    // Uploading and restoring leave nothing behind.
    QVERIFY(QCoro::waitFor(ChatBackupService::backup()));
    QVERIFY(QCoro::waitFor(ChatBackupService::restore()));
    // The file from the first backup() lay in this directory too, so it must be gone along with
    // those of the upload and the restore.
    QCOMPARE(QDir(dir.absoluteFilePath()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// The class is declared in a .cpp file, so the moc output for its Q_OBJECT has to be included at
// the end.
JIXUN_TEST_MAIN(BackupTest)
#include "backup_test.moc"
