// Voice recording (virtual microphone), the level formula and playback through libmpv.
#include "test_support.h"

#include "core/audio/audio_manager.h"
#include "core/audio/audio_service.h"
#include "core/media/mpv_player.h"
#include "platform/audio_input.h"
#include "utils/private_dir.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <sys/resource.h>

// Tests recording, the level meter and playback through the AudioService and AudioManager
// singletons, with a fake microphone in place of a device and libmpv playing to a null output.
// Since the singletons outlive each test, init() sets the output folder and the audio output
// again, and cleanup() cancels a recording that a failed check left running. installFake() gives
// the service a microphone and keeps a pointer to drive it. recordClip() builds on that to make
// finished files, which the duration and playback checks then use.
class AudioTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void level_data();
    void level();
    void noMicrophoneIsRefused();
    void recordsPlayableClip();
    void emptyClipGivesNothingAndLeavesNoFile();
    void cancelDeletesTheFile();
    void clipTheEncoderCannotFinishIsNotSent();
    void levelFollowsPeakAmplitude();
    void privateTemporaryFolder();
    void toggleByKey();
    void refusedSources_data();
    void refusedSources();

private:
    FakeAudioInput *installFake();
    QString recordClip(int ms);
    QTemporaryDir m_dir;
};

// The service owns the fake; the returned pointer is only borrowed. A second call replaces the
// input, so a pointer from an earlier call must not be used after it.
FakeAudioInput *AudioTest::installFake()
{
    auto fake = std::make_unique<FakeAudioInput>();
    // Without real time, sound arrives only through feed(), so a test decides exactly how much
    // audio a clip holds.
    fake->setRealTime(false);
    // Taken before the move, which leaves the unique_ptr null.
    FakeAudioInput *raw = fake.get();
    AudioService::instance().setInput(std::move(fake));
    return raw;
}

void AudioTest::init()
{
    AudioService::instance().setOutputDirectory(m_dir.path());
    AudioManager::instance().setAudioOutput(QStringLiteral("null"));
    // As the chat opens it: libmpv on a worker, the player after.
    QVERIFY(QCoro::waitFor(AudioManager::instance().ready()));
}

void AudioTest::cleanup() { AudioService::instance().cancel(); }

// Returns an empty path if the start is refused, if preparation takes over ten seconds or if
// stop() keeps no clip, so callers check for empty before using the file.
QString AudioTest::recordClip(int ms)
{
    FakeAudioInput *mic = installFake();
    if (!AudioService::instance().start().isEmpty())
        return {};
    // The first press records once FFmpeg has loaded off the window's thread.
    if (!QTest::qWaitFor([] { return !AudioService::instance().isPreparing(); }, 10000))
        return {};
    // Fed only after preparation has ended. The length comes from ms and not from the time the
    // test takes.
    mic->feed(ms);
    return AudioService::instance().stop();
}

void AudioTest::level_data()
{
    QTest::addColumn<double>("amplitude");
    QTest::addColumn<double>("level");
    // The rows fit |amplitude| / 3000, capped at 1: 60 / 3000 = 0.02 and 1500 / 3000 = 0.5, while
    // 32767 / 3000 is about 10.9 and gives 1. The sign does not matter.
    QTest::newRow("-60") << -60.0 << 0.02;
    QTest::newRow("0") << 0.0 << 0.0;
    QTest::newRow("1500") << 1500.0 << 0.5;
    QTest::newRow("3000") << 3000.0 << 1.0;
    QTest::newRow("-3000") << -3000.0 << 1.0;
    QTest::newRow("32767") << 32767.0 << 1.0;
}

void AudioTest::level()
{
    QFETCH(double, amplitude);
    QFETCH(double, level);
    QCOMPARE(AudioService::levelOf(amplitude), level);
}

void AudioTest::noMicrophoneIsRefused()
{
    FakeAudioInput *mic = installFake();
    mic->setAvailable(false);
    // start() reports a refusal as a text to show and success as an empty string, so the other
    // tests compare its result with QString().
    QCOMPARE(AudioService::instance().start(), QStringLiteral("未检测到麦克风"));
    QVERIFY(!AudioService::instance().isRecording());
    QCOMPARE(AudioService::instance().stop(), QString());
    QVERIFY(QDir(m_dir.path()).isEmpty());
}

void AudioTest::recordsPlayableClip()
{
    // The spy is created before the clip so that it sees both changes, one for the start and one
    // for the stop.
    QSignalSpy rec(&AudioService::instance(), &AudioService::recordingChanged);
    const QString path = recordClip(1200);
    QVERIFY(!path.isEmpty());
    QCOMPARE(rec.size(), 2);
    QCOMPARE(QFileInfo(path).absolutePath(), QDir(m_dir.path()).absolutePath());
    QVERIFY(QRegularExpression(QStringLiteral("^voice_\\d{13}\\.m4a$")).match(QFileInfo(path).fileName()).hasMatch());
    QVERIFY(QFileInfo(path).size() >= AudioService::kMinClipBytes);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // An MP4 file opens with a box: four bytes of size, then its four-letter type. The type is
    // therefore at bytes 4 to 7.
    QCOMPARE(f.read(12).mid(4, 4), QByteArray("ftyp"));

    const auto duration = QCoro::waitFor(AudioManager::getFileDuration(path));
    QVERIFY(duration.has_value());
    // 1200 ms were fed; the file may report 50 ms less or 100 ms more.
    QVERIFY2(*duration >= 1150 && *duration <= 1300, qPrintable(QString::number(*duration)));

    // Played to its end through the player, the clip's key clears.
    auto &am = AudioManager::instance();
    QSignalSpy keys(&am, &AudioManager::playingKeyChanged);
    // The key names the clip to the user interface, while the path is what is played. They differ
    // here, so playingKey() must return the first and not the second.
    QVERIFY(am.togglePlay(QStringLiteral("https://oss/v1.m4a"), path));
    QCOMPARE(am.playingKey(), QStringLiteral("https://oss/v1.m4a"));
    QTRY_COMPARE_WITH_TIMEOUT(am.playingKey(), QString(), 20000);
    // One change sets the key, the other clears it at the end.
    QCOMPARE(keys.size(), 2);
}

void AudioTest::emptyClipGivesNothingAndLeavesNoFile()
{
    installFake();
    QCOMPARE(AudioService::instance().start(), QString());
    QVERIFY(AudioService::instance().isRecording());
    // Nothing was fed between start and stop, so there is no clip to return and the file opened
    // for it must be gone too.
    QCOMPARE(AudioService::instance().stop(), QString());
    QVERIFY(!AudioService::instance().isRecording());
    QVERIFY(QDir(m_dir.path()).entryList(QDir::Files).isEmpty());

    QCOMPARE(AudioService::instance().stop(), QString()); // nothing recording
    // Must come before the call that logs. It also makes the test fail if the message never
    // appears.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^❌ 获取语音时长失败: ")));
    QVERIFY(!QCoro::waitFor(AudioManager::getFileDuration(m_dir.filePath(QStringLiteral("none.m4a")))).has_value());
}

void AudioTest::cancelDeletesTheFile()
{
    FakeAudioInput *mic = installFake();
    QCOMPARE(AudioService::instance().start(), QString());
    mic->feed(500);
    // Read while recording, because cancel() clears currentPath().
    const QString path = AudioService::instance().currentPath();
    QVERIFY(QFileInfo::exists(path));
    AudioService::instance().cancel();
    QVERIFY(!AudioService::instance().isRecording());
    QVERIFY(!mic->isRunning());
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(AudioService::instance().currentPath().isEmpty());
}

void AudioTest::clipTheEncoderCannotFinishIsNotSent()
{
    // The disk fills up while recording: once the clip has started, no file of this
    // process may grow further, so the encoder cannot write the clip's end.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    FakeAudioInput *mic = installFake();
    QCOMPARE(AudioService::instance().start(), QString());
    const QString path = AudioService::instance().currentPath();
    mic->feed(1500);
    rlimit full = saved;
    // The limit is the size the file has right now, so any write that extends it fails. Only the
    // soft limit is lowered; the hard one stays, which lets the process raise it again afterwards.
    full.rlim_cur = rlim_t(QFileInfo(path).size());
    // A write past this limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with EFBIG instead.
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &full), 0);
    const QString clip = AudioService::instance().stop();
    // Restored before the clip is checked: a failing QCOMPARE returns from the function at once
    // and would leave the limit on for every later test.
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);
    QCOMPARE(clip, QString()); // nothing to send
    QVERIFY(!QFileInfo::exists(path));
    // The next clip, with room on the disk, is kept.
    QVERIFY(!recordClip(1200).isEmpty());
}

void AudioTest::levelFollowsPeakAmplitude()
{
    // The level is the peak since the previous tick, so the microphone is fed again at
    // every tick: on a loaded machine two ticks may come in one turn of the loop, and the
    // second must not find the input silent.
    FakeAudioInput *mic = installFake();
    mic->setAmplitude(1500);
    QSignalSpy levels(&AudioService::instance(), &AudioService::levelChanged);
    // The microphone is the context object, so the connection ends if the fake is destroyed.
    connect(&AudioService::instance(), &AudioService::levelChanged, mic, [mic] { mic->feed(100); });
    QCOMPARE(AudioService::instance().start(), QString());
    // The handler above feeds only after a tick, so the first tick needs this sound.
    mic->feed(100);
    // The second reading depends on sound fed by the handler, so two are needed to cover both
    // sources.
    QTRY_VERIFY(levels.size() >= 2);
    for (const QList<QVariant> &level : std::as_const(levels))
        QVERIFY2(qAbs(level.first().toDouble() - 0.5) < 0.01, qPrintable(level.first().toString()));
    QVERIFY(qAbs(AudioService::instance().getVolumeLevel() - 0.5) < 0.01);
    // The user falls silent: a silent tick reads nothing, not the loud ones before it; then
    // louder than at first.
    mic->setAmplitude(0);
    QTRY_COMPARE(AudioService::instance().getVolumeLevel(), 0.0);
    mic->setAmplitude(3000);
    QTRY_COMPARE(AudioService::instance().getVolumeLevel(), 1.0);
    AudioService::instance().stop();
    // The service keeps this fake after the test, so the handler would go on feeding it at later
    // ticks.
    disconnect(&AudioService::instance(), &AudioService::levelChanged, mic, nullptr);
    // The last reading stays after the recording ends.
    QCOMPARE(AudioService::instance().getVolumeLevel(), 1.0);
}

void AudioTest::privateTemporaryFolder()
{
    const QString dir = privatedir::temporary();
    QVERIFY(!dir.isEmpty());
    // The slash makes sure the folder lies inside the cache location; a sibling whose name merely
    // begins the same would not match.
    QVERIFY(dir.startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + u'/'));
    // In Qt's permission flags 0x0070 covers the group and 0x0007 everyone else. The result must
    // be zero: only the owner has access.
    QCOMPARE(QFileInfo(dir).permissions() & 0x0077, QFileDevice::Permissions());
    const QString link = m_dir.filePath(QStringLiteral("link"));
    // The link points to a real, existing directory, so ensure() has to refuse it for being a
    // link.
    QVERIFY(QFile::link(m_dir.path(), link));
    QVERIFY(!privatedir::ensure(link));
}

// Three seconds of sound per clip leave time to switch and stop before either one reaches its own
// end.
void AudioTest::toggleByKey()
{
    const QString a = recordClip(3000);
    const QString b = recordClip(3000);
    QVERIFY(!a.isEmpty() && !b.isEmpty());
    auto &am = AudioManager::instance();
    QVERIFY(am.togglePlay(QStringLiteral("a"), a));
    // A known duration means the first clip has loaded, so the switch below interrupts a clip that
    // is open.
    QTRY_VERIFY(am.player()->durationMs() > 0);
    QVERIFY(am.togglePlay(QStringLiteral("b"), b)); // another bubble switches clips
    QCOMPARE(am.playingKey(), QStringLiteral("b"));
    QCOMPARE(am.player()->source(), b);
    QVERIFY(am.togglePlay(QStringLiteral("b"), b)); // the same bubble again stops it
    QCOMPARE(am.playingKey(), QString());
    QVERIFY(!am.player()->isPlaying());
    // Keeps the event loop running so that a late end-of-file event could still arrive.
    QTest::qWait(200);
    QCOMPARE(am.playingKey(), QString()); // the stop is not reported as a finished clip later
}

// Accepted are absolute paths, local file URLs and https. The refused rows include mpv's own
// schemes, which can open things other than a plain media file, and a file URL that names a host.
void AudioTest::refusedSources_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("absolute") << "/home/u/a.m4a" << true;
    QTest::newRow("file url") << "file:///home/u/a.m4a" << true;
    QTest::newRow("https") << "https://oss.example.cn/a.m4a" << true;
    QTest::newRow("relative") << "a.m4a" << false;
    QTest::newRow("edl") << "edl://%5%/etc/passwd" << false;
    QTest::newRow("av") << "av://lavfi:sine" << false;
    QTest::newRow("memory") << "memory://abc" << false;
    QTest::newRow("ytdl") << "ytdl://x" << false;
    QTest::newRow("remote file url") << "file://host/share/a.m4a" << false;
    QTest::newRow("empty") << "" << false;
}

void AudioTest::refusedSources()
{
    QFETCH(QString, source);
    QFETCH(bool, accepted);
    // acceptedSource() answers a refusal with an empty string.
    QCOMPARE(!MpvPlayer::acceptedSource(source).isEmpty(), accepted);
    // Accepted rows stop here, since playing them would need the file or the network.
    if (accepted)
        return;
    MpvPlayer player(MpvPlayer::Options{QStringLiteral("null")});
    QSignalSpy errors(&player, &MpvPlayer::error);
    QVERIFY(!player.play(source));
    // Checked without turning the event loop: the one error is emitted before play() returns
    // false.
    QCOMPARE(errors.size(), 1);
    QVERIFY(!player.isPlaying());
}

JIXUN_TEST_MAIN(AudioTest)
#include "audio_test.moc"
