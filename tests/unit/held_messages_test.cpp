// Messages a full disk held back outlive the process that held them: they reach a journal
// in the runtime folder as they are held, follow what goes in meanwhile, and are stored at
// the next sign-in, each once, without holding the window; a journal that is not ours (a
// link, a pipe, records of other people's chats) is set aside or refused, never trusted.
// The program itself is run again as the user's client to end it the ways a process ends.
#include "chat_store_fixture.h"
#include "full_disk.h"
#include "stored_rows.h"
#include "tray_menu.h"
#include "turn_probe.h"

#include "app/main_window.h"
#include "app/startup.h"
#include "core/app/quit_signals.h"
#include "core/notify/message_sound.h"
#include "core/store/store_registration.h"
#include "core/store/unsaved_spill.h"
#include "core/store/unsaved_writes.h"
#include "platform/toast_notifier.h"
#include "platform/ui/system_tray_icon.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QScopeGuard>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace chattest;

namespace {

// ---- The program run again as the user's client ----

// A tray on a desktop without one (offscreen); otherwise the program's own icon and menu.
class ShownTray : public SystemTrayIcon
{
protected:
    bool available() const override { return true; }
};

class NoToasts : public ToastNotifier
{
public:
    bool available() const override { return false; }
    void show(const QString &, const QString &, const QString &, bool) override {}
    void removeAll() override {}
};

class NoSound : public MessageSound
{
public:
    void preload() override {}
    void play() override {}
};

void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Tells the test what it shows ("ready" once signed in with its link up, "shown N" with
// the unread messages) and does what a line on its input says: "read" (the user reads bob's
// chat), "close" (the window system closes the window), "tray" (退出程序 in the tray icon's
// menu), either with "+room" (the disk has room again just before), or "room" alone.
class ChildDriver : public QObject
{
public:
    explicit ChildDriver(Startup *startup) : m_startup(startup)
    {
        connect(&m_watch, &QTimer::timeout, this, [this] { look(); });
        m_watch.start(20);
        auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(input, &QSocketNotifier::activated, this, [this, input] {
            char bytes[256];
            const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
            if (n <= 0) {
                input->setEnabled(false);
                return;
            }
            m_input.append(bytes, qsizetype(n));
            for (qsizetype end = m_input.indexOf('\n'); end >= 0; end = m_input.indexOf('\n')) {
                const QByteArray line = m_input.left(end).trimmed();
                m_input.remove(0, end + 1);
                act(line);
            }
        });
    }

private:
    void look()
    {
        // Ready once the list shows what the database holds (its loading would drop what a
        // full disk holds meanwhile) and the link is up.
        ChatStore &store = ChatStore::instance();
        if (!m_ready && !m_toldWhy && m_since.elapsed() > 20000) {
            m_toldWhy = true; // for the test's log, should it give up waiting
            qWarning("not ready after 20 s: page %d, link %d, chat %d, recovering %d", m_startup->root() != nullptr,
                     WSClient::instance().isReady(), store.hasConversation(kBobConv), store.isRecovering());
        }
        if (!m_ready && m_startup->root() && WSClient::instance().isReady() && store.hasConversation(kBobConv)
            && !store.isRecovering()) {
            m_ready = true;
            fulldisk::setFull(true);
            say("ready");
        }
        const qint64 shown = store.totalUnread();
        if (m_ready && shown != m_shown) {
            m_shown = shown;
            say("shown " + QByteArray::number(shown));
        }
    }

    void act(const QByteArray &line)
    {
        const bool room = line.endsWith("room");
        if (line == "room") {
            fulldisk::setFull(false);
            say("room");
        } else if (line == "read") {
            auto read = ChatStore::instance().clearUnread(kBobConv);
            QCoro::connect(std::move(read), this, [] { say("read"); });
        } else if (line.startsWith("close")) {
            if (room)
                fulldisk::setFull(false);
            m_startup->window()->windowHandle()->close();
        } else if (line.startsWith("tray")) {
            // The tray host opens the icon's menu; the user clicks 退出程序 in it.
            const auto [menu, quit] = traymenu::find(QStringLiteral("退出程序"));
            const QPoint at = menu ? traymenu::open(menu, quit) : QPoint();
            if (at.isNull())
                return say("no tray menu");
            if (room)
                fulldisk::setFull(false);
            QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, at);
        }
    }

    Startup *m_startup;
    QTimer m_watch;
    QByteArray m_input;
    bool m_ready = false;
    bool m_toldWhy = false;
    QElapsedTimer m_since = [] { QElapsedTimer t; t.start(); return t; }();
    qint64 m_shown = -1;
};

// Alice's client as main() starts it: its own end-of-session handling, the real window,
// tray icon and stores, on the test's server and folders.
int runClient(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("zendal-test"));
    QCoreApplication::setApplicationName(QStringLiteral("HeldMessagesTest"));
    QApplication::setQuitOnLastWindowClosed(true);
    quitsignals::install();
    fulldisk::install();
    TokenStorage::install(std::make_unique<MemoryTokenStorage>());
    NoToasts toasts;
    StartupHooks hooks = StartupHooks::defaults();
    hooks.restoreSession = [] {
        return AuthService::instance().loginByQr(QStringLiteral("token-alice-7"),
                                                 Json{{"userId", kMe}, {"username", "alice"}, {"nickname", "爱丽丝"}});
    };
    hooks.initNotifications = [&toasts] {
        NotificationService::Backends backends;
        backends.toast = &toasts;
        backends.tray = [] { return std::make_unique<ShownTray>(); };
        backends.sound = std::make_unique<NoSound>();
        auto *service = new NotificationService(std::move(backends));
        service->setParent(qApp);
        NotificationService::setInstance(service);
        return service->init();
    };
    hooks.instanceName = QStringLiteral("held-messages-client");
    Startup startup;
    ChildDriver driver(&startup);
    QTimer::singleShot(0, &app, [&startup, hooks] { startup.run({}, hooks); });
    return app.exec();
}

// Alice's client run again by the test (JIXUN_TEST_CHILD: how it is to end), on the test's
// server; killed if still running at the end, its log shown when the test failed.
struct ChildClient
{
    ChildClient(const TestServer &server, const QString &how)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("JIXUN_TEST_CHILD"), how);
        env.insert(QStringLiteral("JIXUN_BASE_URL"), server.baseUrl());
        env.insert(QStringLiteral("JIXUN_WS_URL"), server.wsUrl());
        process.setProcessEnvironment(env);
        process.start(QCoreApplication::applicationFilePath(), {});
    }
    ~ChildClient()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
        if (QTest::currentTestFailed())
            qWarning().noquote() << "the client's log:\n" << read().right(2000) << log.right(6000);
    }
    const QByteArray &read()
    {
        said += process.readAllStandardOutput();
        log += process.readAllStandardError();
        return said;
    }

    QProcess process;
    QByteArray said, log;
};

// ---- Files as an earlier run leaves them ----

Json bobSays(const QString &msgId, const QString &text, qint64 at = QDateTime::currentMSecsSinceEpoch())
{
    return MessageModel(msgId, kBobConv, kBob, kMe, QStringLiteral("text"), json::dumpString(chattest::text(text)), at,
                        QStringLiteral("received"))
        .toDbMap();
}

// A journal an earlier run left: each record one held write of one message.
void leaveJournal(const QList<Json> &entries)
{
    unsavedspill::Journal journal;
    quint64 id = 0;
    for (const Json &entry : entries)
        QVERIFY(journal.held(kMe, ++id, std::nullopt, Json::array({entry})));
}

QStringList filesBeside(const QString &file)
{
    const QFileInfo info(file);
    return info.dir().entryList({info.fileName() + QStringLiteral("*")},
                                QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class HeldMessagesTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        fulldisk::install();
        // As the program has them: recovery waits for the group list through them.
        registerFriendAndGroupStores();
        start();
    }
    void init()
    {
        fulldisk::setFull(false);
        if (!DBHelper::instance().isOpen())
            signIn(); // a test that failed while another client was alice's
        reset();
        // Nothing of an earlier test's files.
        const QString journal = unsavedspill::path(kMe);
        QDir folder = QFileInfo(journal).dir();
        for (const QString &name : filesBeside(journal))
            QVERIFY(folder.remove(name) || QDir(folder.filePath(name)).removeRecursively());
    }
    void cleanup() { fulldisk::setFull(false); }

    void quittingAsTheUserDoesKeepsWhatWasHeld_data();
    void quittingAsTheUserDoesKeepsWhatWasHeld();
    void theJournalFollowsWhatIsWritten();
    void aGroupFirstSeenWhileFullWaitsForTheGroupList();
    void aFullJournalIsStoredWithoutHoldingTheWindow();
    void recordsNoFrameCouldCarryAreRefused_data();
    void recordsNoFrameCouldCarryAreRefused();
    void whatStandsInTheJournalsPlaceIsSetAside_data();
    void whatStandsInTheJournalsPlaceIsSetAside();

private:
    // Waits until the store is done with what an earlier run held.
    void recover()
    {
        wait(store.loadLocalCache());
        QTRY_VERIFY_WITH_TIMEOUT(!store.isRecovering(), 60000);
    }
    QTemporaryDir m_dir;
};

void HeldMessagesTest::quittingAsTheUserDoesKeepsWhatWasHeld_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("room"); // the disk has room again when the process ends
    QTest::addColumn<bool>("read"); // the user read bob's chat before
    QTest::newRow("window closed, disk full") << "close" << false << false;
    QTest::newRow("window closed, room again") << "close" << true << false;
    QTest::newRow("tray 退出程序, disk full") << "tray" << false << false;
    QTest::newRow("tray 退出程序, room again") << "tray" << true << false;
    QTest::newRow("SIGTERM, room again") << "term" << true << false;
    QTest::newRow("SIGKILL, disk full") << "kill" << false << false;
    QTest::newRow("read, then window closed, disk full") << "close" << false << true;
    QTest::newRow("read, then SIGKILL, disk full") << "kill" << false << true;
}

// The user's client holds 50 messages of bob's and one of the group on a full disk, then
// ends. Ended politely with room again, it writes them itself before it goes; ended on a
// full disk or killed, its journal keeps them (the owner's alone), and the next sign-in
// stores them once there is room, each once, in their order; while the disk is still full
// then, they wait.
void HeldMessagesTest::quittingAsTheUserDoesKeepsWhatWasHeld()
{
    QFETCH(QString, how);
    QFETCH(bool, room);
    QFETCH(bool, read);
    seedBobMessage();
    wait(AuthService::instance().logout()); // the client is alice's only device now

    ChildClient child(m_server, how);
    QProcess &client = child.process;
    const auto readOn = [&child] { return child.read(); };
    QTRY_VERIFY_WITH_TIMEOUT(readOn().contains("ready\n"), 60000);

    QStringList ids;
    for (int i = 0; i < 50; ++i) {
        ids.append(QString::number(8300000 + i));
        m_server.pushFrame(kMe, Json{{"type", "PRIVATE"}, {"data", privateData(kBob, kMe, ids.last(), text(QStringLiteral("第%1条").arg(i)))}});
    }
    m_server.pushFrame(kMe, Json{{"type", "GROUP"},
                                 {"data", Json{{"convId", kGroup}, {"msgId", "8300100"}, {"fromUid", kBob}, {"toUid", 0},
                                               {"msgType", "text"}, {"payload", text(QStringLiteral("群里"))}}}});
    QTRY_VERIFY_WITH_TIMEOUT(readOn().contains("shown 52\n"), 30000);
    const QString journal = unsavedspill::path(kMe);
    QTRY_VERIFY(QFileInfo::exists(journal));
    QCOMPARE(QFileInfo(journal).permissions() & 0x0077, QFileDevice::Permissions());
    if (read) {
        client.write("read\n");
        QTRY_VERIFY(readOn().contains("read\n"));
    }

    if (how == QLatin1String("term") || how == QLatin1String("kill")) {
        if (room) {
            client.write("room\n");
            QTRY_VERIFY(readOn().contains("room\n"));
        }
        how == QLatin1String("term") ? client.terminate() : client.kill();
    } else {
        client.write((how + (room ? QStringLiteral("+room") : QString()) + u'\n').toUtf8());
    }
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QProcess::NotRunning, 30000);
    if (how == QLatin1String("kill")) {
        QCOMPARE(client.exitStatus(), QProcess::CrashExit);
    } else {
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 0);
    }

    signIn();
    const QString countAll = QStringLiteral("SELECT count(*) FROM im_message_local");
    if (room) {
        // It wrote them before it went.
        QCOMPARE(storedrows::number(countAll), 52);
        QVERIFY(!QFileInfo::exists(journal));
    } else {
        QCOMPARE(storedrows::number(countAll), 1);
        // The next start, the disk still full: nothing is lost.
        fulldisk::setFull(true);
        recover();
        fulldisk::setFull(false);
        QCOMPARE(storedrows::number(countAll), 1);
    }
    recover();
    QCOMPARE(storedrows::number(countAll), 52);
    QCOMPARE(storedrows::order(kBobConv).mid(1), ids);
    QVERIFY(stored(QStringLiteral("8300100")));
    const auto conv = ConversationDAO().findById(kBobConv);
    QCOMPARE(conv->lastMsg, QStringLiteral("第49条"));
    // What the user read comes back read.
    QCOMPARE(conv->unread, read ? 0 : 51);
    QCOMPARE(ConversationDAO().findById(kGroup)->lastMsg, QStringLiteral("群里"));
    QCOMPARE(ConversationDAO().findById(kGroup)->unread, 1);
    QCOMPARE(store.conversation(kBobConv)->lastMsg, QStringLiteral("第49条"));
    QCOMPARE(store.getUnread(kBobConv), read ? 0 : 51);
    QCOMPARE(filesBeside(journal), QStringList());
}

// The journal holds what waits, no more: what went in leaves it, so does what the user
// deleted meanwhile, and a write kept again under its key stands for the earlier one. What
// a process killed at any of these moments leaves is what the next sign-in reads.
void HeldMessagesTest::theJournalFollowsWhatIsWritten()
{
    seedBobMessage();
    const QString journal = unsavedspill::path(kMe);
    const auto heldNow = [&] {
        QStringList ids;
        for (const unsavedspill::Kept &k : unsavedspill::read(journal, kMe).kept)
            ids.append(k.message.msgId);
        return ids;
    };
    const auto arrive = [&](int from, int to) {
        m_server.pushFrame(kMe, Json{{"type", "GROUP"},
                                     {"data", Json{{"convId", kGroup}, {"msgId", QString::number(8500900 + to).toStdString()},
                                                   {"fromUid", kBob}, {"toUid", 0}, {"msgType", "text"}, {"payload", text(QStringLiteral("群里"))}}}});
        for (int i = from; i < to; ++i)
            m_server.pushFrame(kMe, Json{{"type", "PRIVATE"},
                                         {"data", privateData(kBob, kMe, QString::number(8500000 + i), text(QStringLiteral("第%1条").arg(i)))}});
    };
    fulldisk::setFull(true);
    arrive(0, 10);
    QTRY_COMPARE(store.getUnread(kBobConv), 11);
    QTRY_COMPARE(heldNow().size(), 11);

    // The group's conversation deleted while it waits: its message is no longer held.
    wait(store.deleteConversation(kGroup));
    QCOMPARE(heldNow().size(), 10);
    QVERIFY(!heldNow().contains(QStringLiteral("8500910")));

    // Room: all of it goes in, and the journal goes.
    fulldisk::setFull(false);
    QTRY_VERIFY_WITH_TIMEOUT(UnsavedWrites::instance().isEmpty(), UnsavedWrites::kRetryMs * 3);
    QVERIFY(!QFileInfo::exists(journal));
    QCOMPARE(storedrows::order(kBobConv).size(), 11);

    // Full again: only what is held now.
    fulldisk::setFull(true);
    arrive(10, 15);
    const QStringList heldAgain{QStringLiteral("8500010"), QStringLiteral("8500011"), QStringLiteral("8500012"),
                                QStringLiteral("8500013"), QStringLiteral("8500014"), QStringLiteral("8500915")};
    QTRY_COMPARE(heldNow().size(), 6);
    QStringList held = heldNow();
    held.sort();
    QCOMPARE(held, heldAgain);

    // Kept again under its key: the later write stands, the earlier one is gone.
    UnsavedWrites &unsaved = UnsavedWrites::instance();
    const auto write = [] { throw DbFull("full"); };
    unsaved.keep(QStringLiteral("msg:test;"), write, -1, unsavedspill::record({MessageModel::fromMap(bobSays("8500500", "旧"))}, kBob));
    QCOMPARE(heldNow().last(), QStringLiteral("8500500"));
    unsaved.keep(QStringLiteral("msg:test;"), write, -1, unsavedspill::record({MessageModel::fromMap(bobSays("8500501", "新"))}, kBob));
    QCOMPARE(heldNow().last(), QStringLiteral("8500501"));
    QVERIFY(!heldNow().contains(QStringLiteral("8500500")));
    unsaved.keep(QStringLiteral("msg:test;"), write);
    QVERIFY(!heldNow().contains(QStringLiteral("8500501")));
    unsaved.drop(QStringLiteral("msg:test;"));
    QCOMPARE(heldNow().size(), 6);

    // A run killed now leaves those six; stored at the next sign-in, each once.
    const QString left = m_dir.filePath(QStringLiteral("left.jsonl"));
    QFile::remove(left);
    QVERIFY(QFile::copy(journal, left));
    fulldisk::setFull(false);
    QTRY_VERIFY_WITH_TIMEOUT(unsaved.isEmpty(), UnsavedWrites::kRetryMs * 3);
    QVERIFY(QFile::copy(left, journal));
    recover();
    QCOMPARE(storedrows::order(kBobConv).size(), 16);
    QCOMPARE(storedrows::number(QStringLiteral("SELECT count(DISTINCT msg_id) FROM im_message_local")),
             storedrows::number(QStringLiteral("SELECT count(*) FROM im_message_local")));
    QVERIFY(!stored(QStringLiteral("8500910")));
    QCOMPARE(filesBeside(journal), QStringList());
}

// A friend creates a group with the user while the disk is full: the group's row is not
// stored, its 30 messages are held beside one of bob's, and the process is killed. At the
// next sign-in, with room, the group is known only to the server's list, which the server
// holds until recovery has run: bob's message is stored, the group's wait (kept in the
// journal), and once the list comes all 30 are stored.
void HeldMessagesTest::aGroupFirstSeenWhileFullWaitsForTheGroupList()
{
    constexpr qint64 kNewGroup = 4100;
    seedBobMessage();
    wait(AuthService::instance().logout()); // the client is alice's only device now
    Json &groups = m_server.state()["groups"];
    const Json before = groups;
    const auto restore = qScopeGuard([&] { m_server.state()["groups"] = before; });
    groups.push_back(Json{{"groupId", kNewGroup}, {"name", "新群"}, {"ownerId", kBob}, {"notice", ""}, {"avatar", ""},
                          {"members", Json::array({kBob, kMe})}, {"admins", Json::array()}});

    // The list is held from the start: the first run must not learn the group from it (its
    // sign-in would store the row before the disk fills), only from the frames.
    const QString groupList = QStringLiteral("/api/group/list");
    m_server.holdPath(groupList);
    const auto release = qScopeGuard([&] { m_server.releasePath(groupList); });
    ChildClient child(m_server, QStringLiteral("kill"));
    QTRY_VERIFY_WITH_TIMEOUT(child.read().contains("ready\n"), 60000);
    const Json created{{"groupId", kNewGroup}, {"name", "新群"}, {"ownerId", kBob}, {"timestamp", QDateTime::currentMSecsSinceEpoch()}};
    m_server.pushFrame(kMe, Json{{"type", "GROUP_EVENT"},
                                 {"data", Json{{"event", "GROUP_CREATED"}, {"groupId", kNewGroup}, {"extra", created}}}});
    QStringList ids;
    for (int i = 0; i < 30; ++i) {
        ids.append(QString::number(8400000 + i));
        m_server.pushFrame(kMe, Json{{"type", "GROUP"},
                                     {"data", Json{{"convId", kNewGroup}, {"msgId", ids.last().toStdString()}, {"fromUid", kBob},
                                                   {"toUid", 0}, {"msgType", "text"},
                                                   {"payload", text(QStringLiteral("新群第%1条").arg(i))}}}});
    }
    const QString bobsId = QStringLiteral("8400100");
    m_server.pushFrame(kMe, Json{{"type", "PRIVATE"}, {"data", privateData(kBob, kMe, bobsId, text(QStringLiteral("同时")))}});
    const QString journal = unsavedspill::path(kMe);
    // In the journal, or in the file recovery took it as.
    const auto heldOfGroup = [&] {
        int n = 0;
        for (const QString &file : filesBeside(journal))
            for (const unsavedspill::Kept &k : unsavedspill::read(QFileInfo(journal).dir().filePath(file), kMe).kept)
                n += k.message.convId == kNewGroup && ids.contains(k.message.msgId);
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(heldOfGroup(), 30, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(unsavedspill::read(journal, kMe).kept.size() > 30, 30000); // bob's too
    child.process.kill();
    QVERIFY(child.process.waitForFinished(30000));

    signIn();
    wait(store.loadLocalCache());
    // Recovery has run while the list is still on its way: what it could store is in, the
    // group's messages wait for the list.
    QTRY_VERIFY_WITH_TIMEOUT(stored(bobsId), 60000);
    QVERIFY(store.isRecovering());
    QVERIFY(!GroupDAO().findLocalGroup(kNewGroup));
    QCOMPARE(storedrows::order(kNewGroup), QStringList());
    QCOMPARE(heldOfGroup(), 30);
    m_server.releasePath(groupList);
    QTRY_VERIFY_WITH_TIMEOUT(!store.isRecovering(), 60000);
    QVERIFY(GroupDAO().findLocalGroup(kNewGroup));
    QStringList got = storedrows::order(kNewGroup);
    got.removeIf([&ids](const QString &id) { return !ids.contains(id); }); // the group's own notice aside
    QCOMPARE(got, ids);
    QCOMPARE(ConversationDAO().findById(kNewGroup)->lastMsg, QStringLiteral("新群第29条"));
    QCOMPARE(filesBeside(journal), QStringList());
}

// A run killed at the journal's bound left 32 MiB: the next sign-in shows its list at
// once and stores every message, each once, in slices no turn of the window notices.
void HeldMessagesTest::aFullJournalIsStoredWithoutHoldingTheWindow()
{
    seedBobMessage();
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    const QString filler(60, u'字');
    const QString longText(100000, u'长'); // one row too long for the window's thread
    int kept = 0;
    {
        unsavedspill::Journal journal;
        while (journal.held(kMe, quint64(kept) + 1, std::nullopt,
                            Json::array({Json{{"peer", kBob},
                                              {"message", bobSays(QString::number(9100000 + kept),
                                                                  QStringLiteral("第%1条 ").arg(kept) + (kept == 1000 ? longText : filler),
                                                                  start + kept)}}})))
            ++kept;
    }
    QVERIFY2(QFileInfo(unsavedspill::path(kMe)).size() > 29 << 20, qPrintable(QString::number(kept)));

    testsupport::TurnProbe probe;
    wait(store.loadLocalCache());
    // Listed before anything is stored.
    QVERIFY(store.isRecovering());
    QVERIFY(store.hasConversation(kBobConv));
    QTRY_VERIFY_WITH_TIMEOUT(!store.isRecovering(), int(120000 * testsupport::slowdown()));
    qInfo().noquote() << QStringLiteral("%1 messages, longest turn %2 ms of CPU time").arg(kept).arg(probe.longestMs());
    QVERIFY2(probe.longestMs() <= 50, qPrintable(QStringLiteral("longest turn %1 ms").arg(probe.longestMs())));

    const QStringList order = storedrows::order(kBobConv);
    QCOMPARE(order.size(), kept + 1);
    QCOMPARE(QSet<QString>(order.cbegin(), order.cend()).size(), kept + 1);
    QCOMPARE(order.last(), QString::number(9100000 + kept - 1));
    QCOMPARE(order.at(1001), QStringLiteral("9101000"));
    QVERIFY(stored(QStringLiteral("9101000"))->payload.contains(longText));
    QCOMPARE(ConversationDAO().findById(kBobConv)->unread, kept + 1);
    QCOMPARE(store.getUnread(kBobConv), kept + 1);
    QVERIFY(store.conversation(kBobConv)->lastMsg.startsWith(QStringLiteral("第%1条").arg(kept - 1)));
    QCOMPARE(filesBeside(unsavedspill::path(kMe)), QStringList());
}

void HeldMessagesTest::recordsNoFrameCouldCarryAreRefused_data()
{
    QTest::addColumn<Json>("entry");
    QTest::addColumn<QString>("status"); // as stored; empty: refused
    const auto entry = [](qint64 peer, qint64 conv, qint64 from, qint64 to, const char *type, const char *status,
                          qint64 at = QDateTime::currentMSecsSinceEpoch()) {
        return Json{{"peer", peer},
                    {"message", MessageModel(QStringLiteral("8600001"), conv, from, to, QLatin1String(type),
                                             json::dumpString(text(QStringLiteral("内容"))), at, QLatin1String(status))
                                    .toDbMap()}};
    };
    const qint64 strangers = PrivateConvId(kBob, kCarol);
    QTest::newRow("bob's message") << entry(kBob, kBobConv, kBob, kMe, "text", "received") << "received";
    QTest::newRow("its peer worked out") << entry(-1, kBobConv, kMe, kBob, "text", "sent") << "sent";
    QTest::newRow("own, still sending") << entry(kBob, kBobConv, kMe, kBob, "text", "sending") << "failed";
    QTest::newRow("own, still uploading") << entry(kBob, kBobConv, kMe, kBob, "image", "uploading") << "failed";
    QTest::newRow("the group's") << entry(0, kGroup, kBob, 0, "text", "received") << "received";
    QTest::newRow("a system line of the chat") << entry(kBob, kBobConv, 0, 0, "system", "read") << "read";
    QTest::newRow("other people's chat") << entry(kBob, strangers, kBob, kCarol, "text", "received") << "";
    QTest::newRow("a group the user is not in") << entry(0, 4004, kBob, 0, "text", "received") << "";
    QTest::newRow("a system line forged as bob's") << entry(kBob, kBobConv, kBob, kMe, "system", "read") << "";
    QTest::newRow("a notice in bob's chat") << entry(kBob, kBobConv, 0, 0, "system_global", "read") << "";
    QTest::newRow("a sender outside the pair") << entry(kBob, kBobConv, kCarol, kMe, "text", "received") << "";
    QTest::newRow("a peer the chat is not with") << entry(kCarol, kBobConv, kBob, kMe, "text", "received") << "";
    QTest::newRow("a group's line from no one") << entry(0, kGroup, 0, 0, "text", "received") << "";
    QTest::newRow("a time past 2100") << entry(kBob, kBobConv, kBob, kMe, "text", "received", 4200000000000) << "";
    Json noId = entry(kBob, kBobConv, kBob, kMe, "text", "received");
    noId["message"]["msg_id"] = "../x";
    QTest::newRow("an id no message has") << noId << "";
    Json noPayload = entry(kBob, kBobConv, kBob, kMe, "text", "received");
    noPayload["message"]["payload"] = "not json";
    QTest::newRow("a payload that is no object") << noPayload << "";
}

// Each record of a journal is checked as an arriving frame is, whoever wrote the file.
void HeldMessagesTest::recordsNoFrameCouldCarryAreRefused()
{
    QFETCH(Json, entry);
    QFETCH(QString, status);
    leaveJournal({entry, Json{{"peer", kBob}, {"message", bobSays("8600002", "同一文件里的好消息")}}});
    recover();
    QVERIFY(stored(QStringLiteral("8600002")));
    const auto row = stored(QStringLiteral("8600001"));
    QCOMPARE(row ? row->status : QString(), status);
    if (status.isEmpty())
        QCOMPARE(storedrows::number(QStringLiteral("SELECT count(*) FROM im_conversation_local")), 1);
}

void HeldMessagesTest::whatStandsInTheJournalsPlaceIsSetAside_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("replay"); // under the name of an earlier run's journal taken aside
    QTest::newRow("a link to the user's file") << "link" << false;
    QTest::newRow("a link, taken aside to replay") << "link" << true;
    QTest::newRow("a pipe") << "pipe" << false;
    QTest::newRow("a pipe, taken aside to replay") << "pipe" << true;
    QTest::newRow("a folder") << "folder" << false;
    QTest::newRow("a file over the bound") << "large" << true;
}

// Whatever stands where the journal goes is never followed nor written through, never
// waited on, never removed: it is moved aside (logged), and the held messages get a file
// of their own. At sign-in the same: nothing of it is stored, and the window goes on.
void HeldMessagesTest::whatStandsInTheJournalsPlaceIsSetAside()
{
    QFETCH(QString, what);
    QFETCH(bool, replay);
    seedBobMessage();
    const QString journal = unsavedspill::path(kMe);
    const QString there = replay ? journal + QStringLiteral(".0000000000001.replay") : journal;
    const QString mine = m_dir.filePath(QStringLiteral("mine.txt"));
    QFile::remove(mine);
    {
        QFile f(mine);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("mine");
    }
    QVERIFY(QFile::setPermissions(mine, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    if (what == QLatin1String("link")) {
        QVERIFY(QFile::link(mine, there));
    } else if (what == QLatin1String("pipe")) {
        QCOMPARE(::mkfifo(QFile::encodeName(there).constData(), 0600), 0);
    } else if (what == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(there));
    } else {
        QFile f(there);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(unsavedspill::kMaxBytes + 1));
    }
    const auto untouched = [&] {
        QFile f(mine);
        return f.open(QIODevice::ReadOnly) && f.readAll() == "mine"
               && f.permissions() == (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                      | QFileDevice::WriteUser | QFileDevice::ReadOther);
    };
    const auto setAside = [&] {
        const QStringList names = filesBeside(journal).filter(QStringLiteral(".aside"));
        return names.size() == 1 && QFileInfo(QFileInfo(journal).dir().filePath(names.first())).isSymLink() == (what == "link");
    };

    testsupport::LogCapture log;
    if (replay) {
        testsupport::TurnProbe probe;
        recover();
        QVERIFY2(probe.longestBlockedMs() < 1000, qPrintable(QString::number(probe.longestBlockedMs())));
    } else {
        fulldisk::setFull(true);
        m_server.pushFrame(kMe, Json{{"type", "PRIVATE"}, {"data", privateData(kBob, kMe, "8700001", text("到了"))}});
        QTRY_COMPARE(store.getUnread(kBobConv), 2);
        QVERIFY(QFileInfo(journal).isFile() && !QFileInfo(journal).isSymLink());
        QCOMPARE(unsavedspill::read(journal, kMe).kept.size(), 1);
        fulldisk::setFull(false);
        QTRY_VERIFY_WITH_TIMEOUT(UnsavedWrites::instance().isEmpty(), UnsavedWrites::kRetryMs * 3);
        QVERIFY(stored(QStringLiteral("8700001")));
    }
    QVERIFY(untouched());
    QVERIFY2(setAside(), qPrintable(filesBeside(journal).join(u' ')));
    QVERIFY(log.contains(QStringLiteral("暂存文件")));
    QCOMPARE(storedrows::number(QStringLiteral("SELECT count(*) FROM im_message_local")), replay ? 1 : 2);
}

// The test, or when the test runs it again (JIXUN_TEST_CHILD set), the client in the
// test's own folders.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("JIXUN_TEST_CHILD"))
        return runClient(argc, argv);
    return testsupport::runTestMain<HeldMessagesTest>(argc, argv, "HeldMessagesTest", __FILE__);
}
#include "held_messages_test.moc"
