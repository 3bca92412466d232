// Every user of the media module waits for it to open on a worker: with the background
// pool held, none of them opens it on the window's thread, and each goes on once it opened.
// Each user is tried in a process of its own (the module opens once per process).
#include "build_speed.h"
#include "held_workers.h"
#include "pulse_server.h"
#include "test_support.h"

#include "core/audio/audio_service.h"
#include "core/media/call_sound_service.h"
#include "core/notify/message_sound.h"
#include "core/store/call_store.h"
#include "platform/audio_input.h"
#include "platform/camera_capture.h"
#include "platform/media_module.h"
#include "platform/qr_camera.h"
#include "platform/rtc_engine.h"
#include "platform/video_compressor.h"

#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

const char kChild[] = "--child";

QByteArray processMaps()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

// A few turns of the window's thread: whatever it would do at once, it did.
void turns()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// The commands the call engine received, in order (stands for the module's engine).
QStringList g_commands;

class RecordingEngine : public RtcEngine
{
public:
    QCoro::Task<QString> invoke(QString method, Json) override
    {
        g_commands << method;
        co_return QString();
    }
};

std::unique_ptr<RtcEngine> makeRecordingEngine() { return std::make_unique<RecordingEngine>(); }

// A still picture for the stand-in camera to look at.
QString scene(const QTemporaryDir &dir, Qt::GlobalColor colour)
{
    const QString file = dir.filePath(QStringLiteral("scene.png"));
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(colour);
    return picture.save(file) ? file : QString();
}

SoundCounters counters()
{
    const auto read = mediamodule::get<SoundCounters>();
    return read ? read() : SoundCounters{-1, -1};
}

} // namespace

// The users, one per child process.
class GateChild : public QObject
{
    Q_OBJECT
private slots:
    void callEngineKeepsTheOrder();
    void ringingGetsTheCallReady();
    void ringStoppedMeanwhileStaysSilent();
    void camera();
    void qrCamera();
    void microphone();
    void compressor();
};

void GateChild::callEngineKeepsTheOrder()
{
    std::unique_ptr<RtcEngine> engine = RtcEngine::createDefault();
    testsupport::HeldWorkers held;
    QVERIFY(held.holding());
    auto created = engine->invoke(QStringLiteral("create"), Json::object());
    auto joined = engine->invoke(QStringLiteral("join"), Json::object());
    auto left = engine->invoke(QStringLiteral("leave"), Json::object());
    turns();
    // What the commands reach once the module opened (the module's own engine comes second).
    mediamodule::provide(RtcEngine::kModuleKey, reinterpret_cast<mediamodule::AnyFunction>(&makeRecordingEngine));
    QVERIFY(!mediamodule::isLoaded());
    QVERIFY(g_commands.isEmpty());
    held.release();
    QCOMPARE(QCoro::waitFor(std::move(created)), QString());
    QCOMPARE(QCoro::waitFor(std::move(joined)), QString());
    QCOMPARE(QCoro::waitFor(std::move(left)), QString());
    QCOMPARE(g_commands, (QStringList{QStringLiteral("create"), QStringLiteral("join"), QStringLiteral("leave")}));
    QVERIFY(mediamodule::isLoaded());
}

void GateChild::ringingGetsTheCallReady()
{
    // The ring itself stays off: what loads is the call's own getting ready.
    CallSoundService::instance().setAudioOutput(QStringLiteral("null"));
    {
        testsupport::HeldWorkers held;
        QVERIFY(held.holding());
        CallStore::instance().onIncoming(QStringLiteral("app"), QStringLiteral("c_ring"), QStringLiteral("p_1_2"),
                                         QStringLiteral("鲍勃"), std::nullopt, QStringLiteral("t"), false);
        QCOMPARE(CallStore::instance().phase(), CallPhase::ringing);
        turns();
        QVERIFY(!mediamodule::isLoaded());
    }
    // GStreamer's voice plugins load while it rings, before any command of the engine's.
    QTRY_VERIFY_WITH_TIMEOUT(processMaps().contains("libgstopus.so"), 30000);
    QVERIFY(mediamodule::isLoaded());
}

void GateChild::ringStoppedMeanwhileStaysSilent()
{
    CallSoundService &ring = CallSoundService::instance();
    {
        testsupport::HeldWorkers held;
        QVERIFY(held.holding());
        ring.play();
        turns();
        ring.stop();
        QVERIFY(!ring.playing());
        QVERIFY(!mediamodule::isLoaded());
    }
    QTRY_VERIFY(mediamodule::ready());
    // A message sound after it: the outlet takes requests in order, so once this one is
    // counted (played or skipped), a ring asked for before it would have been too.
    auto sound = MessageSound::createDefault();
    sound->play();
    const auto played = [] { return counters().started + counters().skipped; };
    QTRY_COMPARE_WITH_TIMEOUT(played(), 1, 20000);
    // And a second one, well after: a looping ring left on would be counted again by then.
    sound->play();
    QTRY_VERIFY_WITH_TIMEOUT(played() >= 2, 20000);
    turns();
    QCOMPARE(played(), 2);
}

void GateChild::camera()
{
    QTemporaryDir dir;
    const QString picture = scene(dir, Qt::darkCyan);
    QVERIFY(!picture.isEmpty());
    qputenv("JIXUN_FAKE_CAMERA", QFile::encodeName(picture));
    QObject page;
    testsupport::HeldWorkers held;
    QVERIFY(held.holding());
    auto asking = CameraCapture::available();
    CameraCapture *camera = CameraCapture::create(&page);
    camera->start();
    turns();
    QVERIFY(!mediamodule::isLoaded());
    QVERIFY(!asking.isReady());
    QVERIFY(camera->frame().isNull());
    held.release();
    QVERIFY(QCoro::waitFor(std::move(asking)));
    QTRY_VERIFY_WITH_TIMEOUT(!camera->frame().isNull(), 20000);
    QVERIFY(camera->isFake());
}

void GateChild::qrCamera()
{
    QTemporaryDir dir;
    const QString picture = scene(dir, Qt::white);
    QVERIFY(!picture.isEmpty());
    qputenv(QrCamera::kFakeCameraVariable, QFile::encodeName(picture));
    QObject page;
    testsupport::HeldWorkers held;
    QVERIFY(held.holding());
    QrCamera *scanner = QrCamera::create(&page);
    scanner->start();
    turns();
    QVERIFY(!mediamodule::isLoaded());
    QVERIFY(scanner->isAvailable()); // not known yet: the page does not say there is none
    held.release();
    QTRY_VERIFY_WITH_TIMEOUT(!scanner->frame().isNull(), 20000);
    QVERIFY(scanner->isRunning());
}

void GateChild::microphone()
{
    // The first press after the start, before the module has opened: the recording is on at
    // once (the card shows) and records from when the module is open; on a machine with no
    // sound server it ends saying why.
    AudioService &audio = AudioService::instance();
    QTemporaryDir dir;
    audio.setOutputDirectory(dir.path());
    std::unique_ptr<PulseServer> pulse;
    if (PulseServer::available()) {
        pulse = std::make_unique<PulseServer>(QStringList{}, QList<PulseServer::Microphone>{{QStringLiteral("a"), 440}});
        QVERIFY(pulse->start());
        qputenv("PULSE_SOURCE", "mic_a.monitor");
    }
    QSignalSpy failed(&audio, &AudioService::recordingFailed);
    QSignalSpy levels(&audio, &AudioService::levelChanged);
    {
        testsupport::HeldWorkers held;
        QVERIFY(held.holding());
        audio.prepare(); // the recorder shows
        turns();
        QCOMPARE(audio.start(), QString()); // pressed at once
        QVERIFY(audio.isRecording());
        QVERIFY(!mediamodule::isLoaded());
    }
    QTRY_VERIFY_WITH_TIMEOUT(audio.input(), 20000);
    QVERIFY(mediamodule::isLoaded());
    if (!pulse) {
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed[0][0].toString(), QString::fromUtf8(AudioService::kNoMicrophone));
        QVERIFY(!audio.isRecording());
        return;
    }
    // Heard: the level rises, and the clip holds it.
    QTRY_VERIFY_WITH_TIMEOUT(!levels.isEmpty() && levels.last()[0].toDouble() > 0.5, 10000);
    QVERIFY(audio.isRecording());
    QVERIFY(!audio.stop().isEmpty());
    QCOMPARE(failed.size(), 0);
}

void GateChild::compressor()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("broken.mp4"));
    QFile f(source);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'v'));
    f.close();
    testsupport::HeldWorkers held;
    QVERIFY(held.holding());
    auto compressing = VideoCompressor::compress(source, dir.filePath(QStringLiteral("small.mp4")));
    turns();
    QVERIFY(!mediamodule::isLoaded());
    QVERIFY(!compressing.isReady());
    held.release();
    const VideoCompressor::Result result = QCoro::waitFor(std::move(compressing));
    QVERIFY(!result.ok()); // not a video: sent as it is
    QVERIFY(mediamodule::isLoaded());
}

class MediaModuleGateTest : public QObject
{
    Q_OBJECT
private slots:
    void eachUserWaitsOffTheWindowThread_data()
    {
        QTest::addColumn<QString>("user");
        const QMetaObject &child = GateChild::staticMetaObject;
        for (int i = child.methodOffset(); i < child.methodCount(); ++i)
            if (child.method(i).access() == QMetaMethod::Private && child.method(i).methodType() == QMetaMethod::Slot)
                QTest::newRow(child.method(i).name().constData()) << QString::fromLatin1(child.method(i).name());
    }
    void eachUserWaitsOffTheWindowThread()
    {
        QFETCH(QString, user);
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QLatin1String(kChild), user});
        // Longer than the child's own waits, which the sanitizer build scales, so that it tells why.
        QVERIFY(child.waitForFinished(int(180000 * testsupport::slowdown())));
        const QByteArray out = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, out.constData());
        QVERIFY2(out.contains("PASS   : GateChild::" + user.toLatin1() + "()"), out.constData());
    }
};

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], kChild) == 0) {
        char *args[] = {argv[0], argv[2], nullptr};
        return testsupport::runTestMain<GateChild>(2, args, "MediaModuleGateChild", __FILE__);
    }
    return testsupport::runTestMain<MediaModuleGateTest>(argc, argv, "MediaModuleGateTest", __FILE__);
}

#include "media_module_gate_test.moc"
