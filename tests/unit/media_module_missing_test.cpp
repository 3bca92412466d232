// A copy of the program without its media module beside it: a call says the engine cannot
// load, a video goes as it was picked, voice clips (which libmpv plays) still play, and
// the message sound and the ring are skipped with a line in the log.
#include "chat_store_fixture.h"

#include "core/api/oss_uploader.h"
#include "core/audio/audio_manager.h"
#include "core/media/call_sound_service.h"
#include "core/notify/message_sound.h"
#include "core/sender/media_senders.h"
#include "core/store/call_store.h"
#include "platform/media_module.h"
#include "platform/video_compressor.h"
#include "utils/private_dir.h"

#include <QtEndian>

using namespace chattest;

namespace {

struct ToastUi : FakeUi {
    QStringList toasts;
    void showToast(const QString &text) override { toasts.append(text); }
};

// Half a second of a tone, as a WAV file.
bool writeTone(const QString &path)
{
    constexpr int kRate = 16000, kSamples = kRate / 2;
    QByteArray pcm(kSamples * 2, Qt::Uninitialized);
    for (int i = 0; i < kSamples; ++i)
        qToLittleEndian<qint16>(qint16((i / 20) % 2 ? 8000 : -8000), pcm.data() + 2 * i);
    QByteArray wav("RIFF");
    const auto u32 = [&wav](quint32 v) { wav.append(reinterpret_cast<const char *>(&v), 4); };
    const auto u16 = [&wav](quint16 v) { wav.append(reinterpret_cast<const char *>(&v), 2); };
    u32(quint32(36 + pcm.size()));
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(kRate);
    u32(kRate * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(quint32(pcm.size()));
    wav.append(pcm);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(wav) == wav.size();
}

} // namespace

class MediaModuleMissingTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Before anything asks for it: a folder where the module is not.
        mediamodule::setModuleFile(m_dir.filePath(QStringLiteral("libjixun_media.so")));
        CallStore::install();
        start();
    }
    void init()
    {
        reset();
        UiBridge::set(&m_toastUi);
        m_toastUi.toasts.clear();
    }
    void cleanup()
    {
        wait(CallStore::instance().hangup());
        CallSoundService::instance().stop();
        UiBridge::set(&m_ui);
    }

    void callSaysTheEngineCannotLoad();
    void videoGoesAsPicked();
    void voiceClipStillPlays();
    void soundsAreSkipped();

private:
    ToastUi m_toastUi;
    QTemporaryDir m_dir;
};

void MediaModuleMissingTest::callSaysTheEngineCannotLoad()
{
    CallStore &calls = CallStore::instance();
    const QString channel = QStringLiteral("p_%1_%2").arg(kBob).arg(kMe);
    wait(calls.handleCallSignal(QStringLiteral("CALL_INVITE"),
                                Json{{"callId", "c_missing"},
                                     {"appId", "app"},
                                     {"channelId", json::toStd(channel)},
                                     {"fromUid", kBob},
                                     {"fromNick", "鲍勃"},
                                     {"toUid", kMe},
                                     {"token", "t"},
                                     {"gslbServer", "ws://127.0.0.1:9"}}));
    QCOMPARE(calls.phase(), CallPhase::ringing);
    QVERIFY(calls.accept());
    wait(calls.handleCallSignal(QStringLiteral("CALL_START"), Json{{"callId", "c_missing"}, {"tokenSelf", "t"}}));
    QTRY_COMPARE(calls.phase(), CallPhase::idle);
    // Beside the notice of what the missing module takes away (told once, whenever it was
    // first asked for).
    QCOMPARE(m_toastUi.toasts.filter(QStringLiteral("加入失败")), QStringList{QStringLiteral("加入失败：语音引擎无法加载")});
    QVERIFY(!mediamodule::isLoaded());
    QVERIFY(!mediamodule::error().isEmpty());
}

void MediaModuleMissingTest::videoGoesAsPicked()
{
    QVERIFY(!VideoCompressor::available());
    const QString clip = m_dir.filePath(QStringLiteral("clip.mp4"));
    QFile f(clip);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(6000, 'v'));
    f.close();
    wait(VideoSender::sendAnnounced(kBobConv, kBob, false, clip, 0, QStringLiteral("clip.mp4"), QSize(1280, 720)));
    QTRY_VERIFY(!m_server.framesOfType(QStringLiteral("PRIVATE")).isEmpty());
    const Json sent = m_server.framesOfType(QStringLiteral("PRIVATE")).last().frame["data"]["payload"];
    QCOMPARE(json::int64(sent, "size"), 6000);
    QVERIFY(QDir(privatedir::temporary()).entryList({QStringLiteral("*_compressed.mp4*")}, QDir::Files).isEmpty());
}

void MediaModuleMissingTest::voiceClipStillPlays()
{
    const QString clip = m_dir.filePath(QStringLiteral("voice.wav"));
    QVERIFY(writeTone(clip));
    AudioManager &audio = AudioManager::instance();
    audio.setAudioOutput(QStringLiteral("null"));
    QSignalSpy failed(&audio, &AudioManager::playbackFailed);
    QVERIFY(QCoro::waitFor(audio.ready())); // as a bubble's click: libmpv opens on a worker
    QVERIFY(audio.togglePlay(QStringLiteral("https://oss/voice.wav"), clip));
    QCOMPARE(audio.playingKey(), QStringLiteral("https://oss/voice.wav"));
    QTRY_COMPARE_WITH_TIMEOUT(audio.playingKey(), QString(), 10000); // played to its end
    QCOMPARE(failed.size(), 0);
}

void MediaModuleMissingTest::soundsAreSkipped()
{
    testsupport::LogCapture log;
    auto sound = MessageSound::createDefault();
    sound->play();
    sound->play();
    CallSoundService::instance().play();
    QVERIFY(CallSoundService::instance().playing());
    CallSoundService::instance().stop();
    QCOMPARE(log.lines().filter(QStringLiteral("提示音不可用")).size(), 1);
    QVERIFY(log.contains(QStringLiteral("铃声无法播放")));
}

JIXUN_TEST_MAIN(MediaModuleMissingTest)
#include "media_module_missing_test.moc"
