// The real program (src/jixun, its own main()) ended as a session ends it: SIGTERM exits 0
// and keeps what a full disk held, stored at the next start; a quit while many large
// pictures are being decoded exits 0, each time.
#include "test_server.h"
#include "test_support.h"

#include "core/models/im_constants.h"
#include "core/store/unsaved_spill.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cstring>
#include <memory>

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

// The program as the user starts it, in `home`, on the test's server, offscreen. Killed if
// it still runs at the end; its output shown when the test failed.
class Program
{
public:
    Program(const TestServer &server, const Home &home)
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
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(testsupport::builtProgram(QStringLiteral("src/jixun")), {});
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

// A picture that takes a while to decode: 4000 × 4000 pixels of PNG, small on the wire.
QByteArray largePicture()
{
    QImage image(4000, 4000, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    for (int y = 0; y < image.height(); y += 40)
        p.fillRect(0, y, image.width(), 20, QColor::fromHsv((y / 40) * 7 % 360, 200, 220));
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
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

    void endingKeepsWhatWasHeld();
    void quitWhilePicturesDecode();

private:
    TestServer m_server;
    QTimer m_confirm;
};

// Messages arrive while the disk is full and are shown; the session ends the program
// (SIGTERM). It exits 0, and its next start (with room) stores every one of them.
void QuitTest::endingKeepsWhatWasHeld()
{
    const Home home;
    const QString countBob = QStringLiteral("SELECT count(*) FROM im_message_local WHERE conv_id = %1").arg(PrivateConvId(kBob, kAlice));
    const auto heldNow = [&home] { return unsavedspill::read(home.journal(), kAlice).kept.size(); };
    const auto asked = [this](const QString &path) {
        return std::any_of(m_server.requests().cbegin(), m_server.requests().cend(),
                           [&path](const LoggedRequest &r) { return r.path == path; });
    };
    {
        m_server.clearLogs();
        Program program(m_server, home);
        // Signed in, linked, and its list read from the database (right after the groups).
        QTRY_VERIFY_WITH_TIMEOUT(program.signedIn() && m_server.socketCount(kAlice) > 0 && asked(QStringLiteral("/api/group/list")),
                                 60000);
        home.setFull(true);
        for (int i = 0; i < 20; ++i)
            m_server.pushFrame(kAlice, privateFrame(kBob, QString::number(8800000 + i), QStringLiteral("第%1条").arg(i)));
        QTRY_COMPARE_WITH_TIMEOUT(heldNow(), 20, 30000);
        program.process.terminate();
        QVERIFY(program.endedWell(30000));
        QCOMPARE(storedNumber(home.database(), countBob), 0);
    }
    home.setFull(false);
    QTRY_COMPARE_WITH_TIMEOUT(m_server.socketCount(kAlice), 0, 10000);
    Program next(m_server, home);
    QTRY_COMPARE_WITH_TIMEOUT(storedNumber(home.database(), countBob), 20, 60000);
    next.process.terminate();
    QVERIFY(next.endedWell(30000));
    QVERIFY(!QFile::exists(home.journal()));
}

// A hundred quits of a signed-in program whose list shows twelve large pictures (the
// friends' avatars, decoded on its worker threads), at staggered moments after sign-in:
// each exits 0. Run in parallel batches, each program in a home of its own.
void QuitTest::quitWhilePicturesDecode()
{
    constexpr int kFriends = 12, kParallel = 10, kRuns = 100;
    const QByteArray picture = largePicture();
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
        const auto quitAfter = [&programs, round](size_t i) {
            QProcess *process = &programs[i]->process;
            QTimer::singleShot(int(i) * 150 + round * 37 % 150, process, [process] { process->terminate(); });
        };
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
            for (size_t i = 0; i < programs.size(); ++i)
                quitAfter(i);
        } else {
            // Each quits at its own moment after its sign-in, while its list shows and its
            // pictures decode.
            std::vector<bool> asked(programs.size(), false);
            const QDeadlineTimer deadline(60000);
            while (std::count(asked.cbegin(), asked.cend(), false) > 0 && !deadline.hasExpired()) {
                for (size_t i = 0; i < programs.size(); ++i)
                    if (!asked[i] && programs[i]->signedIn()) {
                        asked[i] = true;
                        quitAfter(i);
                    }
                QTest::qWait(10);
            }
            QVERIFY(!deadline.hasExpired());
        }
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
