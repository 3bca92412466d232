// The real program (src/jixun, its own main()) ended as a session or the user ends it:
// SIGTERM, or its window closed by the window system, exits 0 and keeps what a full disk
// held, stored at the next start; a quit while many large pictures are being decoded exits
// 0, each time.
#include "raw_peer.h"
#include "rtc_relay.h"
#include "test_server.h"
#include "test_support.h"
#include "tray_host.h"
#include "x_peers.h"
#include "xvfb_display.h"

#include "core/models/im_constants.h"
#include "core/store/unsaved_spill.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

constexpr qint64 kAlice = 7, kBob = 42;

// One user's folders for runs of the program: what it keeps between runs, its runtime
// folder (the journal of held messages), and whether its disk is full.
class Home
{
public:
    Home()
    {
        for (const char *sub : {"data", "config", "cache", "run"})
            QDir().mkpath(path(QLatin1String(sub)));
        QFile::setPermissions(path(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QString path(const QString &relative) const { return m_dir.filePath(relative); }
    QString database() const { return path(QStringLiteral("data/zendal/jixun/databases/im_velmora_local_7.db")); }
    QString journal() const { return path(QStringLiteral("run/jixun/unsaved-7.jsonl")); }
    void setFull(bool full) const
    {
        QFile flag(path(QStringLiteral("full")));
        full ? void(flag.open(QIODevice::WriteOnly)) : void(flag.remove());
    }

private:
    // Under a short path, not TMPDIR: the runtime folder holds the program's local socket,
    // whose path is bounded (108 bytes).
    QTemporaryDir m_dir{QStringLiteral("/tmp/jixun-quit-XXXXXX")};
};

// The program as the user starts it, in `home`, on the test's server: offscreen, or on
// `display` when one is given. Killed if it still runs at the end; its output shown when
// the test failed.
class Program
{
public:
    Program(const TestServer &server, const Home &home, const QString &display = {}, const QStringList &args = {},
            const QMap<QString, QString> &extraEnv = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("JIXUN_BASE_URL"), server.baseUrl());
        env.insert(QStringLiteral("JIXUN_WS_URL"), server.wsUrl());
        env.insert(QStringLiteral("HOME"), home.path(QStringLiteral(".")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path(QStringLiteral("run")));
        // No session bus, so no keychain: each start signs in by QR code.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(JIXUN_FULL_DISK_PRELOAD));
#if defined(__SANITIZE_ADDRESS__)
        // The preload comes before AddressSanitizer's runtime, which would refuse to start.
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   (asan.isEmpty() ? asan : asan + u':') + QStringLiteral("verify_asan_link_order=0"));
#endif
        env.insert(QStringLiteral("JIXUN_FULL_DISK_FLAG"), home.path(QStringLiteral("full")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), display.isEmpty() ? QStringLiteral("offscreen") : QStringLiteral("xcb"));
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);
        for (auto it = extraEnv.cbegin(); it != extraEnv.cend(); ++it)
            env.insert(it.key(), it.value());
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(testsupport::builtProgram(QStringLiteral("src/jixun")), args);
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
        if (QTest::currentTestFailed())
            qWarning().noquote() << "the program's output:\n" << output().right(6000);
    }
    const QByteArray &output()
    {
        m_output += process.readAll();
        return m_output;
    }
    // Signed in, its database open.
    bool signedIn() { return output().contains("[DB] 打开用户数据库"); }
    // Ended on its own within `ms`, with exit code 0. The test's server answers meanwhile.
    bool endedWell(int ms)
    {
        const QDeadlineTimer deadline(ms);
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(20);
        return process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit
               && process.exitCode() == 0;
    }

    QProcess process;

private:
    QByteArray m_output;
};

// The phone's confirmation of every QR code shown and not used yet: alice signs in.
void confirmWaitingScans(TestServer &server)
{
    Json &state = server.state();
    if (!state.contains("_scans") || !state["_scans"].is_object())
        return;
    QStringList waiting;
    for (auto it = state["_scans"].begin(); it != state["_scans"].end(); ++it)
        if (it.value().is_object() && it.value().value("status", std::string()) == "waiting")
            waiting.append(QString::fromStdString(it.key()));
    for (const QString &qrId : std::as_const(waiting))
        confirmScan(server, qrId, kAlice);
}

// The window system closes the program's window once it shows (no window manager runs:
// the test sends what one sends), once: QTRY evaluates its condition again at the end.
void closeWindow(const QString &display, const QProcess &process)
{
    bool sent = false;
    QTRY_VERIFY_WITH_TIMEOUT(sent || (sent = testsupport::closeAsWindowManager(display.toLocal8Bit(), process.processId())), 30000);
}

// What the program stored, read past it: a number, -1 when it cannot be read (yet).
qint64 storedNumber(const QString &database, const QString &sql)
{
    qint64 n = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(database);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (QFile::exists(database) && db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                n = q.value(0).toLongLong();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    return n;
}

Json privateFrame(qint64 from, const QString &msgId, const QString &text)
{
    return Json{{"type", "PRIVATE"},
                {"data", Json{{"convId", PrivateConvId(from, kAlice)}, {"msgId", msgId.toStdString()}, {"fromUid", from},
                              {"toUid", kAlice}, {"msgType", "text"}, {"payload", Json{{"content", text.toStdString()}}},
                              {"timestamp", QDateTime::currentMSecsSinceEpoch()}}}};
}

// The CPU time the picture decoder's threads (named after its pool) of process `pid` have
// used, in ms: a picture is being decoded once it grows.
qint64 decoderCpuMs(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    qint64 ticks = 0;
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm"))), stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "ImageDecoder" || !stat.open(QIODevice::ReadOnly))
            continue;
        // After the name in parentheses: state, then ten fields, then user and system time.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            ticks += fields[11].toLongLong() + fields[12].toLongLong();
    }
    return ticks * 1000 / ::sysconf(_SC_CLK_TCK);
}

} // namespace

class QuitTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(QFile::exists(testsupport::builtProgram(QStringLiteral("src/jixun"))));
        QVERIFY(m_server.start(loadFixture(testsupport::fixturePath(QStringLiteral("minimal.json")))));
        connect(&m_confirm, &QTimer::timeout, this, [this] { confirmWaitingScans(m_server); });
        m_confirm.start(50);
    }

    void endingKeepsWhatWasHeld_data();
    void endingKeepsWhatWasHeld();
    void closingThePhoneInterfaceEndsIt();
    void quitsEndTheCall_data();
    void quitsEndTheCall();
    void quitWhilePicturesDecode();

private:
    TestServer m_server;
    QTimer m_confirm;
    // A private X server, made for the first test that closes a window (empty without one).
    QString display()
    {
        if (!m_x)
            m_x = std::make_unique<testsupport::XvfbDisplay>();
        return m_x->display();
    }
    std::unique_ptr<testsupport::XvfbDisplay> m_x;
    QTemporaryDir m_gstreamer;
};

void QuitTest::endingKeepsWhatWasHeld_data()
{
    QTest::addColumn<bool>("close"); // the window system closes the window; else SIGTERM
    QTest::newRow("SIGTERM") << false;
    QTest::newRow("window closed (WM_DELETE_WINDOW)") << true;
}

// Messages arrive while the disk is full and are shown; the session ends the program
// (SIGTERM), or the user closes its window, which ends it. It exits 0, and its next start
// (with room) stores every one of them.
void QuitTest::endingKeepsWhatWasHeld()
{
    QFETCH(bool, close);
    QString display;
    if (close) {
        display = this->display();
        if (display.isEmpty())
            QSKIP(qPrintable(testsupport::XvfbDisplay::skipNote()));
    }
    const auto end = [&display](Program &program) {
        display.isEmpty() ? program.process.terminate() : closeWindow(display, program.process);
    };
    const Home home;
    const QString countBob = QStringLiteral("SELECT count(*) FROM im_message_local WHERE conv_id = %1").arg(PrivateConvId(kBob, kAlice));
    const auto heldNow = [&home] { return unsavedspill::read(home.journal(), kAlice).kept.size(); };
    const auto asked = [this](const QString &path) {
        return std::any_of(m_server.requests().cbegin(), m_server.requests().cend(),
                           [&path](const LoggedRequest &r) { return r.path == path; });
    };
    {
        m_server.clearLogs();
        Program program(m_server, home, display);
        // Signed in, linked, and its list read from the database (right after the groups).
        QTRY_VERIFY_WITH_TIMEOUT(program.signedIn() && m_server.socketCount(kAlice) > 0 && asked(QStringLiteral("/api/group/list")),
                                 60000);
        home.setFull(true);
        for (int i = 0; i < 20; ++i)
            m_server.pushFrame(kAlice, privateFrame(kBob, QString::number(8800000 + i), QStringLiteral("第%1条").arg(i)));
        QTRY_COMPARE_WITH_TIMEOUT(heldNow(), 20, 30000);
        end(program);
        QVERIFY(program.endedWell(30000));
        QCOMPARE(storedNumber(home.database(), countBob), 0);
    }
    home.setFull(false);
    QTRY_COMPARE_WITH_TIMEOUT(m_server.socketCount(kAlice), 0, 10000);
    Program next(m_server, home, display);
    QTRY_COMPARE_WITH_TIMEOUT(storedNumber(home.database(), countBob), 20, 60000);
    end(next);
    QVERIFY(next.endedWell(30000));
    QVERIFY(!QFile::exists(home.journal()));
}

// The phone-sized interface in its window (signing in there is typed, so it is closed at
// its sign-in page): closing the window ends it, exit 0, as on the desktop.
void QuitTest::closingThePhoneInterfaceEndsIt()
{
    const QString display = this->display();
    if (display.isEmpty())
        QSKIP(qPrintable(testsupport::XvfbDisplay::skipNote()));
    const Home home;
    Program program(m_server, home, display, {QStringLiteral("--mobile")});
    QTRY_VERIFY_WITH_TIMEOUT(program.output().contains("[INIT] 窗口已显示"), 60000);
    closeWindow(display, program.process);
    QVERIFY(program.endedWell(30000));
}

void QuitTest::quitsEndTheCall_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("answered");
    for (const char *end : {"SIGTERM", "window closed", "tray 退出程序"})
        for (const bool answered : {false, true})
            QTest::addRow("%s, %s", end, answered ? "connected" : "ringing") << QString::fromUtf8(end) << answered;
}

// 鲍勃 calls; the program rings, or its user answers and the call runs through the relay.
// Then the session ends the program, its window is closed, or the tray's 退出程序 is
// clicked: 鲍勃 is told at once as by the user's own answer (refused while it rang, hung up
// once connected; the program left the relay too), and the program exits 0 within 2 s.
void QuitTest::quitsEndTheCall()
{
    QFETCH(QString, end);
    QFETCH(bool, answered);
    const QString display = this->display();
    if (display.isEmpty())
        QSKIP(qPrintable(testsupport::XvfbDisplay::skipNote()));
    // A call without sound devices: a tone for the microphone, nothing heard, no sound server.
    // GStreamer's list of its plugins as a machine keeps it once built: the first build takes
    // seconds, which a quit would wait for within its threads' bound.
    const QString registry = m_gstreamer.filePath(QStringLiteral("registry.bin"));
    QMap<QString, QString> env{{QStringLiteral("JIXUN_RTC_TEST_SOURCE"), QStringLiteral("440")},
                               {QStringLiteral("JIXUN_RTC_TEST_SINK"), QStringLiteral("null")},
                               {QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/jixun-quit")},
                               {QStringLiteral("GST_REGISTRY"), registry}};
    testsupport::TrayHost tray;
    const bool byTray = end.startsWith(u"tray");
    if (byTray) {
        if (!tray.start())
            QSKIP("no D-Bus daemon here for the tray host");
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), tray.address());
    }
    const Home home;
    m_server.clearLogs();
    Program program(m_server, home, display, {}, env);
    QTRY_VERIFY_WITH_TIMEOUT(program.signedIn() && m_server.socketCount(kAlice) > 0, 60000);
    if (byTray)
        QTRY_VERIFY_WITH_TIMEOUT(!tray.items().isEmpty(), 30000);

    Peer bob;
    QVERIFY(bob.open(m_server.wsUrl(), "token-bob-42"));
    const QString callId = QStringLiteral("c_%1_42").arg(QDateTime::currentMSecsSinceEpoch());
    const QString channel = QStringLiteral("p_7_42");
    bob.send("CALL_INVITE", Json{{"callId", callId.toStdString()}, {"appId", "jx-test-app"}, {"channelId", channel.toStdString()},
                                 {"fromUid", kBob}, {"fromNick", "鲍勃"}, {"toUid", kAlice}, {"toNick", "爱丽丝"}});
    QTRY_VERIFY_WITH_TIMEOUT(program.output().contains("[Call] 来电") && QFile::exists(registry), 60000);
    if (answered) {
        // 接听, the green button of the incoming call's page.
        bool clicked = false;
        QTRY_VERIFY_WITH_TIMEOUT(clicked || (clicked = testsupport::clickOnColour(display.toLocal8Bit(), program.process.processId(), 0x19C37D)),
                                 30000);
        QTRY_COMPARE_WITH_TIMEOUT(m_server.relay().memberCount(channel), 1, 30000);
    }

    QElapsedTimer clock;
    clock.start();
    if (end == u"SIGTERM")
        program.process.terminate();
    else if (byTray)
        QVERIFY(tray.click(QStringLiteral("退出程序")));
    else
        closeWindow(display, program.process);
    const auto told = [&] {
        const QList<Json> frames = bob.ofType(answered ? "CALL_HANGUP" : "CALL_REJECTED");
        return !frames.isEmpty() && frames.last().value("callId", std::string()) == callId.toStdString()
               && m_server.relay().memberCount(channel) == 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(told(), 1000);
    qInfo("told after %lld ms", clock.elapsed());
    QVERIFY(program.endedWell(int(std::max<qint64>(1, 2000 - clock.elapsed()))));
    qInfo("ended after %lld ms", clock.elapsed());
}

// A hundred quits of a signed-in program whose list shows twelve large pictures (the
// friends' avatars, decoded on its worker threads), as their decoding begins or while it
// runs: each exits 0. Run in parallel batches, each program in a home of its own.
void QuitTest::quitWhilePicturesDecode()
{
    constexpr int kFriends = 12, kParallel = 10, kRuns = 100;
    const QByteArray picture = testsupport::slowPicture();
    Json &state = m_server.state();
    const Json users = state["users"], friendships = state["friendships"];
    const auto restore = qScopeGuard([&] {
        m_server.state()["users"] = users;
        m_server.state()["friendships"] = friendships;
    });
    for (int i = 0; i < kFriends; ++i) {
        const qint64 uid = 500 + i;
        const QString path = QStringLiteral("/pictures/avatar-%1.png").arg(i);
        m_server.route(QStringLiteral("GET"), path, [picture](const HttpRequest &req) {
            return HttpReply::file(req, picture, "image/png");
        });
        Json user = state["users"][0];
        user["userId"] = uid;
        user["username"] = "friend" + std::to_string(i);
        user["nickname"] = "好友" + std::to_string(i);
        user["token"] = "token-friend-" + std::to_string(uid);
        user["avatar"] = (m_server.baseUrl() + path).toStdString();
        state["users"].push_back(user);
        state["friendships"].push_back(Json::array({kAlice, uid}));
    }

    std::vector<std::unique_ptr<Home>> homes;
    for (int i = 0; i < kParallel; ++i)
        homes.push_back(std::make_unique<Home>());
    QElapsedTimer clock;
    clock.start();
    int runs = 0;
    for (int round = 0; runs < kRuns; ++round) {
        std::vector<std::unique_ptr<Program>> programs;
        for (int i = 0; i < kParallel && runs + i < kRuns; ++i)
            programs.push_back(std::make_unique<Program>(m_server, *homes[size_t(i)]));
        if (round == 0) {
            // The first round makes the chats whose rows show the avatars; later runs find them stored.
            for (auto &p : programs)
                QTRY_VERIFY_WITH_TIMEOUT(p->signedIn(), 60000);
            QTRY_COMPARE_WITH_TIMEOUT(m_server.socketCount(kAlice), int(programs.size()), 60000);
            for (int i = 0; i < kFriends; ++i)
                m_server.pushFrame(kAlice, privateFrame(500 + i, QString::number(9900000 + i), QStringLiteral("你好")));
            const QString chats = QStringLiteral("SELECT count(*) FROM im_conversation_local WHERE conv_id <> %1").arg(SystemConvId);
            for (const auto &home : homes)
                QTRY_VERIFY_WITH_TIMEOUT(storedNumber(home->database(), chats) >= kFriends, 60000);
        }
        // Half of them quit at staggered moments up to 1.5 s after sign-in, as the list asks
        // for its pictures and their decoding begins; the others once their pictures are
        // seen decoding, at their own moments within the decodes (twelve of them on two
        // threads): some run, others wait in the queue.
        std::vector<bool> asked(programs.size(), false);
        const QDeadlineTimer deadline(120000); // ten programs signing in on a loaded machine
        while (std::count(asked.cbegin(), asked.cend(), false) > 0 && !deadline.hasExpired()) {
            for (size_t i = 0; i < programs.size(); ++i) {
                QProcess *process = &programs[i]->process;
                const bool early = i % 2 == 0;
                if (asked[i] || !(early ? programs[i]->signedIn() : decoderCpuMs(process->processId()) >= 30))
                    continue;
                asked[i] = true;
                const int delay = early ? int(i / 2 * 300) + round * 37 % 150 : int(i * 40 + size_t(round) * 37) % 300;
                QTimer::singleShot(delay, process, [process] { process->terminate(); });
            }
            QTest::qWait(5);
        }
        QVERIFY2(!deadline.hasExpired(), "a program was not seen signed in or decoding its pictures");
        for (auto &p : programs) {
            const bool ended = p->endedWell(30000);
            QVERIFY2(ended, qPrintable(QStringLiteral("run %1: status %2, code %3").arg(runs).arg(p->process.exitStatus()).arg(p->process.exitCode())));
            ++runs;
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_server.socketCount(kAlice), 0, 10000);
    }
    qInfo("%d quits in %lld ms", runs, clock.elapsed());
}

int main(int argc, char **argv)
{
    return testsupport::runTestMain<QuitTest>(argc, argv, "QuitTest", __FILE__);
}

#include "quit_test.moc"
