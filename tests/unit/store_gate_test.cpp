// Every kind of write of the chat store passes its one gate: while a worker writes a long
// row, while the disk is full, and while another connection holds the file's lock, each is
// kept in order behind the rows it needs, and lands once the gate opens; none is lost, none
// throws, and only a full disk is said to be one.
#include "chat_store_fixture.h"
#include "full_disk.h"

#include "core/db/worker_connection.h"
#include "core/store/chat_store_calls.h"

#include <QScopeGuard>
#include <sqlite3.h>

using namespace chattest;

namespace {

constexpr qint64 kAt = 1600000000000; // the kinds' own times, far from now

qint64 seqOf(const QString &msgId)
{
    const auto m = stored(msgId);
    return m && m->localSeq ? *m->localSeq : -1;
}

// The id of the conversation's message whose text is `text` (in memory; stored or not).
QString idOfText(qint64 convId, const QString &text)
{
    for (const MessageModel &m : ChatStore::instance().getMessages(convId))
        if (m.contentText().contains(text))
            return m.msgId;
    return {};
}

} // namespace

class StoreGateTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        fulldisk::install();
        start();
    }
    void init()
    {
        fulldisk::setFull(false);
        reset();
    }
    void cleanup() { fulldisk::setFull(false); }

    void everyWriteKindPassesTheGate_data();
    void everyWriteKindPassesTheGate();

private:
    // Runs the write of `kind`; the message row it leaves (empty for a conversation's fields).
    QString writeKind(const QString &kind);
    // Whether what `kind` wrote is stored as it should be, `row` its message row.
    void checkKind(const QString &kind, const QString &row);
};

void StoreGateTest::everyWriteKindPassesTheGate_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("shut"); // what keeps the gate shut
    for (const char *kind : {"message", "recall line", "system line", "call record", "group event", "tip",
                             "global notice", "conversation fields", "group name"})
        for (const char *shut : {"worker writing", "full disk"})
            QTest::addRow("%s, %s", kind, shut) << QString::fromLatin1(kind) << QString::fromLatin1(shut);
    // Each try on this thread waits out the lock's time-out: two kinds show it.
    for (const char *kind : {"message", "conversation fields"})
        QTest::addRow("%s, locked", kind) << QString::fromLatin1(kind) << QStringLiteral("locked");
}

QString StoreGateTest::writeKind(const QString &kind)
{
    if (kind == QLatin1String("message")) {
        Json d = privateData(kCarol, kMe, "8200001", text("卡罗尔的消息"));
        d["timestamp"] = kAt;
        wait(store.onMessage(d));
        return QStringLiteral("8200001");
    }
    if (kind == QLatin1String("recall line")) {
        wait(store.handleSystemEvent(Json{{"event", "MEMBER_RECALL"}, {"convId", kBobConv}, {"actorUid", kBob},
                                          {"actorName", "鲍勃"}, {"msgId", "8200002"}, {"timestamp", kAt}}));
        return QStringLiteral("8200002");
    }
    if (kind == QLatin1String("system line")) {
        wait(store.addSystemMessage(kCarolConv, QStringLiteral("对方已开启验证"), kAt, false, kCarol));
        return idOfText(kCarolConv, QStringLiteral("对方已开启验证"));
    }
    if (kind == QLatin1String("call record")) {
        wait(store.onCallRecord(QStringLiteral("9"), kCarol, kMe, kAt));
        return QStringLiteral("call_9");
    }
    if (kind == QLatin1String("group event")) {
        wait(store.handleGroupSystemEvent(Json{{"event", "QUIT_MEMBER"}, {"groupId", kGroup},
                                               {"extra", Json{{"nickname", "甲"}, {"timestamp", kAt}}}}));
        return idOfText(kGroup, QStringLiteral("甲 退出群聊"));
    }
    if (kind == QLatin1String("tip")) {
        // Its conversation is new too: the tip waits behind its row.
        wait(store.ensureConvExists(kCarolConv, kCarol));
        wait(store.addLocalTipMessage(kCarolConv, QStringLiteral("本地提示")));
        return idOfText(kCarolConv, QStringLiteral("本地提示"));
    }
    if (kind == QLatin1String("global notice")) {
        wait(store.handleSystemGlobal(Json{{"title", "公告"}, {"content", "维护通知"}, {"timestamp", kAt}}));
        return idOfText(SystemConvId, QStringLiteral("维护通知"));
    }
    if (kind == QLatin1String("conversation fields"))
        wait(store.updateConvFields(kBobConv, {{QStringLiteral("mute"), 1}, {QStringLiteral("pinned"), 1}}));
    else if (kind == QLatin1String("group name"))
        ChatStoreCalls::instance().updateConversationName(kGroup, QStringLiteral("新群名"));
    return {};
}

void StoreGateTest::checkKind(const QString &kind, const QString &row)
{
    if (kind == QLatin1String("conversation fields")) {
        const auto bob = ConversationDAO().findById(kBobConv);
        QVERIFY(bob && bob->mute && bob->pinned);
        return;
    }
    if (kind == QLatin1String("group name")) {
        QCOMPARE(ConversationDAO().findById(kGroup)->name, QStringLiteral("新群名"));
        return;
    }
    QVERIFY2(!row.isEmpty(), "the line is not even shown");
    const auto m = stored(row);
    QVERIFY2(m, qPrintable(row));
    if (kind == QLatin1String("recall line")) {
        QCOMPARE(m->msgType, QStringLiteral("system"));
        QCOMPARE(m->contentText(), QStringLiteral("鲍勃 撤回了一条消息"));
    }
    // Its conversation's row was written before it, and shows it (bob's shows the message after it).
    const auto conv = ConversationDAO().findById(m->convId);
    QVERIFY(conv);
    if (m->convId != kBobConv)
        QCOMPARE(ConversationDAO::timeToMillis(conv->lastMsgAt), m->timestamp);
}

void StoreGateTest::everyWriteKindPassesTheGate()
{
    QFETCH(QString, kind);
    QFETCH(QString, shut);
    const bool fullDisk = shut == QLatin1String("full disk");
    // What the kinds act on, stored while the gate is open.
    seedBobMessage("8200002");
    if (kind == QLatin1String("group name"))
        wait(store.getOrCreateGroupConv(kGroup, QStringLiteral("测试群"), {}));

    sqlite3 *other = nullptr;
    std::optional<QCoro::Task<qint64>> workerWrite;
    if (fullDisk) {
        fulldisk::setFull(true);
    } else {
        // Another connection holds the file's write lock: a worker's write waits for it, and
        // stays under way as a long row's write does on a busy disk. Without a worker, the
        // store's own writes meet the lock.
        QCOMPARE(sqlite3_open(QFile::encodeName(DBHelper::databasePath(kMe)).constData(), &other), SQLITE_OK);
        sqlite3_busy_timeout(other, int(30000 * testsupport::slowdown()));
        QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    if (shut == QLatin1String("worker writing")) {
        workerWrite.emplace(WorkerConnection::writeInWorker(
            DBHelper::databasePath(kMe), {{QStringLiteral("UPDATE im_conversation_local SET unread = unread WHERE conv_id = -1"), {}}}));
        QVERIFY(WorkerWrites::instance().underWay());
    }
    const auto closeOther = qScopeGuard([&other] {
        if (other) {
            sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(other);
        }
    });

    // A message before it and one after it, each kept in its turn.
    Json before = privateData(kBob, kMe, "8200010", text("之前"));
    before["timestamp"] = kAt - 1;
    wait(store.onMessage(before));
    QVERIFY(!storeIdle());
    const QString row = writeKind(kind);
    Json after = privateData(kBob, kMe, "8200011", text("之后"));
    after["timestamp"] = kAt + 1;
    wait(store.onMessage(after));
    // Held, not written around the gate.
    QVERIFY(!stored("8200010"));
    if (!row.isEmpty() && kind != QLatin1String("recall line"))
        QVERIFY(!stored(row));

    // Only a full disk is said to be one.
    QCOMPARE(m_ui.toasts.contains(QStringLiteral("存储空间不足")), fullDisk);

    if (fullDisk) {
        fulldisk::setFull(false);
    } else {
        QCOMPARE(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        if (workerWrite)
            wait(std::move(*workerWrite));
    }
    QTRY_VERIFY_WITH_TIMEOUT(UnsavedWrites::instance().isEmpty(), UnsavedWrites::kRetryMs * 3);
    checkKind(kind, row);
    if (!row.isEmpty()) {
        QVERIFY2(seqOf("8200010") < seqOf(row), "written before what was kept ahead of it");
        QVERIFY2(seqOf(row) < seqOf("8200011"), "written after what was kept behind it");
    }
    QVERIFY(stored("8200010") && stored("8200011"));
}

JIXUN_TEST_MAIN(StoreGateTest)
#include "store_gate_test.moc"
