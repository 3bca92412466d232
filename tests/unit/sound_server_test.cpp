// The message sound and the ring never hold the window for the sound server: a server
// that takes the connection and never answers (a daemon stopped with its socket open)
// costs the UI thread nothing, the sounds are skipped and said once, and the call can be
// answered meanwhile. A server that is not there at the start is used once it comes.
#include "chat_store_fixture.h"
#include "pulse_server.h"
#include "turn_probe.h"

#include "core/media/call_sound_service.h"
#include "core/notify/message_sound.h"
#include "core/store/call_store.h"
#include "platform/media_module.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <csignal>
#include <thread>

using namespace chattest;

namespace {

SoundCounters counters()
{
    const auto read = mediamodule::get<SoundCounters>();
    return read ? read() : SoundCounters{-1, -1};
}

// Takes every connection and never says a word.
class SilentServer
{
public:
    bool listen(const QString &path)
    {
        QObject::connect(&m_server, &QLocalServer::newConnection, &m_server, [this] {
            while (QLocalSocket *s = m_server.nextPendingConnection()) {
                ++m_connections;
                Q_UNUSED(s); // kept open by the server until it goes
            }
        });
        QLocalServer::removeServer(path);
        return m_server.listen(path);
    }
    int connections() const { return m_connections; }

private:
    QLocalServer m_server;
    int m_connections = 0;
};

// The server's pid stopped while this lives.
struct Stopped {
    explicit Stopped(qint64 pid) : pid(pid) { ::kill(pid_t(pid), SIGSTOP); }
    ~Stopped() { ::kill(pid_t(pid), SIGCONT); }
    qint64 pid;
};

} // namespace

class SoundServerTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        CallStore::install();
        start();
        // The media module is opened before anything is measured: that is another matter. On a
        // worker, as the program opens it.
        std::thread([] { (void)mediamodule::get<SoundCounters>(); }).join();
        QVERIFY(counters().started >= 0);
    }
    void init()
    {
        reset();
        NotificationService::setInstance(&m_sounds);
    }
    void cleanup()
    {
        wait(CallStore::instance().hangup());
        CallSoundService::instance().stop();
        NotificationService::setInstance(&m_notify);
    }

    void serverThatDoesNotAnswerHoldsNothing_data();
    void serverThatDoesNotAnswerHoldsNothing();
    void serverThatComesLaterIsUsed();

private:
    NotificationService m_sounds; // the real message sound
    // A socket's path holds at most 107 bytes: a short folder, however long TMPDIR is.
    QTemporaryDir m_dir{QStringLiteral("/tmp/jixun-sound-XXXXXX")};
};

void SoundServerTest::serverThatDoesNotAnswerHoldsNothing_data()
{
    QTest::addColumn<bool>("daemon");
    QTest::newRow("a socket that never answers") << false;
    QTest::newRow("a daemon stopped after its first sound") << true;
}

// A message, then a call that rings and is answered, while the server is silent.
void SoundServerTest::serverThatDoesNotAnswerHoldsNothing()
{
    QFETCH(bool, daemon);
    SilentServer silent;
    std::unique_ptr<PulseServer> pulse;
    std::unique_ptr<Stopped> stopped;
    const QByteArray previous = qgetenv("PULSE_SERVER");
    if (daemon) {
        if (!PulseServer::available())
            QSKIP("pulseaudio is not installed");
        pulse = std::make_unique<PulseServer>(QStringList{QStringLiteral("out")}, QList<PulseServer::Microphone>{});
        QVERIFY(pulse->start());
        // Connected and playing once, so the link to it is up when it stops.
        const int started = counters().started;
        CallSoundService::instance().play();
        QTRY_VERIFY_WITH_TIMEOUT(counters().started > started, 10000);
        CallSoundService::instance().stop();
        stopped = std::make_unique<Stopped>(pulse->pid());
    } else {
        const QString socket = m_dir.filePath(QStringLiteral("silent"));
        QVERIFY(silent.listen(socket));
        qputenv("PULSE_SERVER", "unix:" + socket.toUtf8());
    }
    const SoundCounters before = counters();
    testsupport::LogCapture log;
    testsupport::TurnProbe probe;

    m_server.pushFrame(kMe, Json{{"type", "PRIVATE"}, {"data", privateData(kBob, kMe, QStringLiteral("8200001"), text("在吗"))}});
    QTRY_VERIFY(stored(QStringLiteral("8200001")));
    QTRY_COMPARE_WITH_TIMEOUT(counters().skipped, before.skipped + 1, 10000);
    m_server.pushFrame(kMe, Json{{"type", "CALL_INVITE"},
                                 {"data",
                                  {{"callId", "c_sound_1"},
                                   {"appId", "app"},
                                   {"channelId", json::toStd(QStringLiteral("p_%1_%2").arg(kBob).arg(kMe))},
                                   {"fromUid", kBob},
                                   {"fromNick", "鲍勃"},
                                   {"toUid", kMe},
                                   {"token", "t"}}}});
    QTRY_COMPARE(CallStore::instance().phase(), CallPhase::ringing);
    QVERIFY(CallSoundService::instance().playing());
    QVERIFY(CallStore::instance().accept());
    QTRY_COMPARE(m_server.framesOfType(QStringLiteral("CALL_ACCEPT")).size(), 1);

    // Both were tried and given up after the time limit, with one word in the log.
    QTRY_VERIFY_WITH_TIMEOUT(counters().skipped >= before.skipped + 2, 10000);
    QCOMPARE(counters().started, before.started);
    if (!daemon)
        QVERIFY(silent.connections() >= 1);
    QCOMPARE(log.lines().filter(QStringLiteral("声音服务不可用或没有应答")).size(), 1);
    QVERIFY2(probe.longestMs() <= 50, qPrintable(QStringLiteral("longest turn %1 ms").arg(probe.longestMs())));
    // Waiting for the server would block for its whole time limit (Qt's own waited for
    // good); the store's disk writes on a busy machine block for tens of milliseconds.
    QVERIFY2(probe.longestBlockedMs() <= 1000,
             qPrintable(QStringLiteral("blocked %1 ms in one turn").arg(probe.longestBlockedMs())));

    stopped.reset();
    pulse.reset(); // gives PULSE_SERVER back
    if (daemon)
        return;
    if (previous.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", previous);
}

// Started with no sound server: the message sound and the ring are skipped; once one
// comes, the next message sounds and the ring that is still on starts by itself.
void SoundServerTest::serverThatComesLaterIsUsed()
{
    if (!PulseServer::available())
        QSKIP("pulseaudio is not installed");
    PulseServer pulse({QStringLiteral("out")}, {});
    qputenv("PULSE_SERVER", "unix:" + pulse.socketPath().toUtf8()); // nothing there yet
    auto sound = MessageSound::createDefault();
    const SoundCounters before = counters();
    sound->play();
    CallSoundService::instance().play();
    QTRY_VERIFY_WITH_TIMEOUT(counters().skipped >= before.skipped + 2, 10000);
    QCOMPARE(counters().started, before.started);

    testsupport::LogCapture log;
    QVERIFY(pulse.start());
    sound->play();
    QTRY_VERIFY_WITH_TIMEOUT(counters().started >= before.started + 2, 15000);
    QVERIFY(log.contains(QStringLiteral("声音服务已恢复")));
    CallSoundService::instance().stop();
}

JIXUN_TEST_MAIN(SoundServerTest)
#include "sound_server_test.moc"
