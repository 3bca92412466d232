// The mobile chat room's voice clips, files and call start on a real database and the local
// test server: hold-to-talk releases, ticks and the 60 s end with a virtual microphone; voice
// lengths; file downloads into Downloads/澄话 (hostile names, same names, burn, peers' local
// paths, failures); the token request, the invitation and its refusals; a call that 退出登录
// ends.
#include "chat_store_fixture.h"
#include "mobile_fixture.h"

#include "core/audio/audio_manager.h"
#include "core/audio/audio_service.h"
#include "core/media/call_sound_service.h"
#include "core/media/file_downloads.h"
#include "core/media/message_files.h"
#include "core/store/call_store.h"
#include "features/chat/bubble/bubble_voice_file.h"
#include "features/chat/bubble/voice_file_state.h"
#include "features/chat/chat_input_bar.h"
#include "features/chat/voice/voice_call_start.h"
#include "core/ws/frame_sinks.h"
#include "features/auth/login_page.h"
#include "features/chat/voice/voice_record_overlay.h"
#include "features/profile/profile_page.h"
#include "features_desktop/call/incoming_call_page.h"
#include "features_desktop/call/voice_call_page.h"
#include "platform/fake_rtc_engine.h"
#include "widgets/call_overlay.h"
#include "widgets/mobile_button.h"
#include "platform/audio_input.h"
#include "platform/system_shell.h"
#include "widgets/confirm_dialog.h"
#include "widgets/top_toast.h"

#include <QAbstractButton>
#include <QDir>
#include <QMouseEvent>
#include <QMenu>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

using namespace chattest;
using namespace mobile;

// Compares two JSON values through their serialised text, so a failing check prints both sides in
// full. A type mismatch is caught as well: the string "7" and the number 7 serialise differently.
#define JCOMPARE(a, b) QCOMPARE(json::dumpString(a), json::dumpString(b))

namespace {

// Everything the process logs while it lives.
struct LogCapture
{
    // Static because the message handler is a plain function pointer: the lambda below can capture
    // nothing, so it reaches its data only through static members. Two instances alive at once
    // would share these lines.
    static inline QStringList lines;
    static inline QtMessageHandler previous = nullptr;
    LogCapture()
    {
        lines.clear();
        // Each message is recorded first and then passed on to the handler that was installed
        // before, so the test log still shows it. The null check covers the case of there being no
        // earlier handler to pass it to.
        previous = qInstallMessageHandler([](QtMsgType t, const QMessageLogContext &c, const QString &m) {
            lines.append(m);
            if (previous)
                previous(t, c, m);
        });
    }
    ~LogCapture() { qInstallMessageHandler(previous); }
};

// Hidden files are listed too, so a half-written file with a leading dot counts as a leftover. A
// folder that does not exist gives an empty list, which the tests accept as "nothing written".
QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

// Each test function, and each data row of it, runs between init() and cleanup(). The services it
// drives are process-wide singletons, so those two have to undo whatever a row leaves in them: a
// recording, a call, a tick length, files on disk.
class MobileVoiceCallTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void releases_data();
    void releases();
    void holdToTalkSendsAClipOfOneSecond();
    void onlyTheFingerEndsAHold_data();
    void onlyTheFingerEndsAHold();
    void holdToTalkWithoutMicrophone_data();
    void holdToTalkWithoutMicrophone();
    void ticksAndTheSixtiethSecond();
    void voiceLengths();
    void fileNamesStayInside_data();
    void fileNamesStayInside();
    void sameNamesKeepTheirOwnCopies();
    void refusedAndFailedDownloads();
    void fileLines();
    void callInvitesWithTheRepliedChannel();
    void tokenFailures_data();
    void tokenFailures();
    void callRefusals();
    void signOutEndsTheCall_data();
    void signOutEndsTheCall();

private:
    // AudioService takes ownership of the new microphone and replaces the one before it. The
    // returned pointer is only borrowed, for setting more behaviour on the fake right after the
    // call.
    FakeAudioInput *installMic(bool available = true)
    {
        auto mic = std::make_unique<FakeAudioInput>();
        mic->setAvailable(available);
        FakeAudioInput *raw = mic.get();
        AudioService::instance().setInput(std::move(mic));
        return raw;
    }
    // Received ids are decimal: each name stands for one.
    static QString wireId(const QString &name) { return QString::number(qHash(name, 7) % 1000000000000ULL + 1); }
    // Sends a file message from the peer through the store's normal receiving path, then reads the
    // row back, so the test works with the message as the store keeps it. A message that was not
    // stored comes back as MessageModel::empty().
    MessageModel receivedFile(const QString &name, const Json &payload)
    {
        const QString id = wireId(name);
        wait(store.onMessage(privateData(kBob, kMe, id, payload, QStringLiteral("file"))));
        for (const MessageModel &m : store.getMessagesSync(kBobConv))
            if (m.msgId == id)
                return m;
        return MessageModel::empty();
    }
    // Looks the row up again on each call, because a MessageModel taken before the download still
    // holds the old payload. An empty string means that no such row exists or that it names no
    // copy of its own.
    QString ownPathOf(const QString &name)
    {
        for (const MessageModel &m : store.getMessagesSync(kBobConv))
            if (m.msgId == wireId(name))
                return MessageFiles::ownPath(m.payload);
        return {};
    }
    // Runs a download to its end and returns its result. The name is taken from BubbleFile and not
    // from the payload, so a message without a name goes through the same fallback as in the chat.
    bool download(const MessageModel &m)
    {
        const Json p = json::parse(m.payload).value_or(Json::object());
        return QCoro::waitFor(VoiceFileState::instance().downloadFile(m, json::str(p, "content"),
                                                                      BubbleFile(m, false, 400, 400).name(),
                                                                      json::int64(p, "size")));
    }
    // Counts what the server has logged up to now. A check that expects 0 needs either a short
    // wait before it, since a frame may still be on its way, or a task that has already been
    // awaited.
    int invites() const { return int(m_server.framesOfType(QStringLiteral("CALL_INVITE")).size()); }

    QTemporaryDir m_clips;
    // Rebuilt by init() for each row and kept through cleanup(), so the last one is left for
    // cleanupTestCase() to delete.
    AppNavigator *m_nav = nullptr;
    QWidget *m_host = nullptr;
    // Borrowed: SystemShell::install() receives the owning pointer. It stays reachable here so
    // that tests can read which paths were opened.
    FakeSystemShell *m_shell = nullptr;
};

void MobileVoiceCallTest::initTestCase()
{
    DialogOverlay::setAnimationsEnabled(false);
    start();
    AudioService::instance().setOutputDirectory(m_clips.path());
    AudioManager::instance().setAudioOutput(QStringLiteral("null"));
    CallSoundService::instance().setAudioOutput(QStringLiteral("null"));
    m_shell = new FakeSystemShell;
    SystemShell::install(std::unique_ptr<SystemShell>(m_shell));
}

void MobileVoiceCallTest::init()
{
    reset();
    installMic();
    // The navigator of the previous row goes here, after its cleanup() has stopped recordings and
    // calls that may still refer to its pages. On the first row the pointer is null and the delete
    // does nothing.
    delete m_nav;
    m_nav = new AppNavigator;
    m_nav->resize(390, 844);
    m_host = new QWidget;
    m_nav->push(m_host);
    m_nav->show();
    // Tests count the files in both folders, so leftovers of an earlier row would make those
    // counts wrong.
    QDir(MessageFiles::downloadFolder()).removeRecursively();
    QDir(m_clips.path()).removeRecursively();
    // removeRecursively() deletes the folder itself along with its content, so the recorder's
    // output folder has to be made again before the next clip.
    QDir().mkpath(m_clips.path());
    m_shell->opened.clear();
}

void MobileVoiceCallTest::cleanup()
{
    VoiceRecordOverlay::instance().forceCancel();
    // ticksAndTheSixtiethSecond() sets an hour per tick on this singleton. Without the reset,
    // later rows would record with a clock that hardly moves.
    VoiceRecordOverlay::instance().setTickMs(VoiceRecordOverlay::TickMs);
    // Every download here is waited for: one still running is a stop that did not happen.
    const QStringList running = plainhttp::partFiles();
    // The list above is taken before this call, so it shows what the test itself left running and
    // not what remains after the cancelling.
    FileDownloads::instance().cancelAll();
    QCoro::waitFor(CallStore::instance().hangup());
    QTRY_VERIFY(!CallStore::instance().hangingUp());
    CallSoundService::instance().stop();
    // Checked last because a failing QVERIFY2 returns from the function at once. Placed any
    // earlier, it would skip the hang-up and leave a call running for the next row.
    QVERIFY2(running.isEmpty(), qPrintable(running.join(u' ')));
}

void MobileVoiceCallTest::cleanupTestCase()
{
    // Widgets must be destroyed while the application object still exists. This slot runs before
    // that object goes.
    delete m_nav;
    m_nav = nullptr;
}

// ---- Hold-to-talk ----

void MobileVoiceCallTest::releases_data()
{
    // Offsets are vertical pixels from the starting point, negative meaning upwards. With the
    // start at y = 700, -181 is y = 519 and cancels, while -180 is y = 520 and still sends.
    QTest::addColumn<QList<int>>("moves");
    QTest::addColumn<int>("release");
    QTest::addColumn<bool>("sent");
    QTest::newRow("181 px above cancels") << QList<int>{-181} << -181 << false;
    QTest::newRow("180 px above sends") << QList<int>{-180} << -180 << true;
    QTest::newRow("into the zone and out again sends") << QList<int>{-250, -40} << -40 << true;
    // The release point decides, whatever zone was shown last.
    QTest::newRow("release above after a zone shown off") << QList<int>{-10} << -300 << false;
}

void MobileVoiceCallTest::releases()
{
    QFETCH(QList<int>, moves);
    QFETCH(int, release);
    QFETCH(bool, sent);
    VoiceRecordOverlay &rec = VoiceRecordOverlay::instance();
    QStringList clips;
    int cancels = 0;
    rec.startOffset = QPoint(200, 700);
    // A recording ends through one of the two callbacks: the first for a cancel, the second with
    // the clip's path and length. Both are counted, so a release that triggered neither, or both,
    // fails below.
    rec.startRecord(m_host, [&] { ++cancels; }, [&](const QString &path, qint64) { clips.append(path); });
    QVERIFY(rec.view());
    QTRY_VERIFY(AudioService::instance().isRecording());
    QTest::qWait(400);
    for (const int dy : moves) {
        rec.updateCancelGesture(QPoint(200, 700 + dy));
        // The comparison is strict, so the limit itself lies outside the zone. With a distance of
        // 180, -180 < -180 is false and the clip would be sent; -181 < -180 is true.
        QCOMPARE(rec.inCancelZone(), dy < -VoiceRecordOverlay::CancelDistance);
        QCOMPARE(rec.hintText(), rec.inCancelZone() ? QStringLiteral("上滑已进入取消区域") : QStringLiteral("松开发送，上滑取消"));
        // Moves that follow each other within ZoneEvalMs are ignored. Waiting a little longer than
        // that makes sure the next offset in the list is evaluated.
        QTest::qWait(VoiceRecordOverlay::ZoneEvalMs + 20);
    }
    // The release point is handed over separately from the moves. In the last row the only move
    // was 10 px up, outside the zone, yet the release at 300 px up cancels.
    rec.finish(QPoint(200, 700 + release));
    QVERIFY(!rec.recording());
    QTRY_VERIFY(!rec.view());
    QCOMPARE(clips.size(), sent ? 1 : 0);
    QCOMPARE(cancels, sent ? 0 : 1);
    // A sent clip is the only file in the folder. A cancelled one must leave nothing, so the
    // recorder has to delete what it had already written.
    if (sent)
        QCOMPARE(filesIn(m_clips.path()), QStringList{QFileInfo(clips[0]).fileName()});
    else
        QVERIFY(filesIn(m_clips.path()).isEmpty());
}

void MobileVoiceCallTest::holdToTalkSendsAClipOfOneSecond()
{
    auto *bar = new ChatInputBar(kBobConv, kBob, false);
    m_nav->push(bar);
    bar->toggleVoice();
    QWidget *talk = bar->holdToTalk();
    QTRY_VERIFY(talk->isVisible());
    QCOMPARE(talk->accessibleName(), QStringLiteral("按住 说话"));
    QTest::mousePress(talk, Qt::LeftButton, {}, talk->rect().center());
    QTRY_VERIFY(VoiceRecordOverlay::instance().recording());
    QCOMPARE(talk->accessibleName(), QStringLiteral("松开 发送"));
    QTest::qWait(400);
    // Pressed and released at the same point, so the offset is 0 and the clip is sent.
    QTest::mouseRelease(talk, Qt::LeftButton, {}, talk->rect().center());
    QTRY_COMPARE(talk->accessibleName(), QStringLiteral("按住 说话"));

    // Stored at once as a local clip, then uploaded and sent with the held length.
    QTRY_COMPARE(m_server.framesOfType(QStringLiteral("PRIVATE")).size(), 1);
    const Json data = m_server.framesOfType(QStringLiteral("PRIVATE"))[0].frame["data"];
    JCOMPARE(data["msgType"], Json("voice"));
    // The hold lasted roughly 0.4 s and is still sent as 1, so a short clip never goes out with a
    // length of 0.
    JCOMPARE(data["payload"]["duration"], Json(1));
    // The frame already carries a web address, which shows that the upload finished before the
    // message was sent and that no path of this device reaches the peer.
    QVERIFY(json::str(data["payload"], "content").startsWith(QLatin1String("http")));
    const auto m = stored(json::str(data, "msgId"));
    QVERIFY(m);
    QCOMPARE(m->msgType, QStringLiteral("voice"));
}

// Whatever happens during a hold, it goes on until the finger lets go, and that release sends
// it wherever it lands: a toast, a dialog taking the keys, a popup window or another window
// taking the mouse, a focus change, an arriving message, a release the program makes up (as
// Qt and the message menu do when something takes the press away).
void MobileVoiceCallTest::onlyTheFingerEndsAHold_data()
{
    QTest::addColumn<QString>("meanwhile");
    for (const char *row : {"toast", "dialog", "popup", "window", "focus", "message", "made-up release"})
        QTest::newRow(row) << QString::fromLatin1(row);
}

void MobileVoiceCallTest::onlyTheFingerEndsAHold()
{
    QFETCH(QString, meanwhile);
    auto *bar = new ChatInputBar(kBobConv, kBob, false);
    m_nav->push(bar);
    bar->toggleVoice();
    QWidget *talk = bar->holdToTalk();
    QTRY_VERIFY(talk->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(m_nav));
    // Press and release go to the window and not straight to the widget, so Qt's own routing
    // applies to them: popups, modal dialogs and mouse grabs can interfere here just as they would
    // with a real finger.
    QWindow *window = m_nav->windowHandle();
    const QPoint at = talk->mapTo(m_nav, talk->rect().center());
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    VoiceRecordOverlay &rec = VoiceRecordOverlay::instance();
    QTRY_VERIFY(rec.recording());

    // Filled only in the dialog row. The task has to live past its branch, because the dialog
    // stays open during the hold and is awaited only at the end.
    std::optional<QCoro::Task<std::optional<bool>>> asked;
    // Declared outside the branches because each has to stay alive until after the finger lets go.
    // Inside a branch it would be destroyed, and its effect on the mouse or focus undone, before
    // the checks run.
    QMenu popup;
    QWidget other;
    QLineEdit field(m_nav);
    if (meanwhile == u"toast") {
        TopToast::show(m_nav, QStringLiteral("对方撤回了一条消息"));
    } else if (meanwhile == u"dialog") {
        asked.emplace(showConfirmDialog(m_nav, QStringLiteral("提示"), QStringLiteral("确定？"), QStringLiteral("好")));
    } else if (meanwhile == u"popup") {
        popup.addAction(QStringLiteral("复制"));
        popup.popup(m_nav->mapToGlobal(QPoint(20, 20)));
        QTRY_VERIFY(popup.isVisible());
    } else if (meanwhile == u"window") {
        other.resize(120, 120);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
    } else if (meanwhile == u"focus") {
        field.show();
        field.setFocus();
    } else if (meanwhile == u"message") {
        wait(store.onMessage(privateData(kBob, kMe, QStringLiteral("880001"), Json{{"content", "在吗"}}, QStringLiteral("text"))));
    } else {
        // Delivered with sendEvent(), this release does not count as spontaneous, unlike one that
        // arrives through the window system. It is otherwise an ordinary left-button release at
        // the centre of the widget, and the hold must survive it.
        QMouseEvent madeUp(QEvent::MouseButtonRelease, QPointF(talk->rect().center()), talk->mapToGlobal(QPointF(talk->rect().center())),
                           Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(talk, &madeUp);
    }
    // Gives a wrongly triggered end time to take effect. Checked at once, a hold that is stopped
    // through a queued event would still look alive.
    QTest::qWait(300);
    QVERIFY2(rec.recording(), "the hold ended before the finger let go");
    QCOMPARE(talk->accessibleName(), QStringLiteral("松开 发送"));
    QVERIFY(m_server.framesOfType(QStringLiteral("PRIVATE")).isEmpty());

    // The finger lets go (where the window system sends it: the popup holds the mouse now).
    if (meanwhile == u"popup")
        QTest::mouseRelease(popup.windowHandle(), Qt::LeftButton, {}, popup.mapFromGlobal(m_nav->mapToGlobal(at)));
    else
        QTest::mouseRelease(window, Qt::LeftButton, {}, at);
    QTRY_VERIFY(!rec.recording());
    QTRY_COMPARE(m_server.framesOfType(QStringLiteral("PRIVATE")).size(), 1);
    QCOMPARE(json::str(m_server.framesOfType(QStringLiteral("PRIVATE"))[0].frame["data"], "msgType"), QStringLiteral("voice"));
    popup.close();
    // The question is closed and its task run to the end before the function returns, so no dialog
    // coroutine is left suspended.
    if (asked) {
        m_nav->topModal()->finish();
        QCoro::waitFor(std::move(*asked));
    }
}

// The two rows separate a microphone that is missing from one that is present but may not be used.
// Each has its own message for the user.
void MobileVoiceCallTest::holdToTalkWithoutMicrophone_data()
{
    QTest::addColumn<bool>("device");
    QTest::addColumn<QString>("toast");
    QTest::newRow("no input device") << false << "未检测到麦克风";
    QTest::newRow("access refused") << true << "没有麦克风权限";
}

void MobileVoiceCallTest::holdToTalkWithoutMicrophone()
{
    QFETCH(bool, device);
    QFETCH(QString, toast);
    // One flag sets both properties. With false the microphone is unavailable and refuses nothing;
    // with true it is available and refuses access.
    installMic(device)->setRefusing(device);
    auto *bar = new ChatInputBar(kBobConv, kBob, false);
    m_nav->push(bar);
    bar->toggleVoice();
    QWidget *talk = bar->holdToTalk();
    QTRY_VERIFY(talk->isVisible());
    QTest::mousePress(talk, Qt::LeftButton, {}, talk->rect().center());
    // No recording card for a recording that does not happen: the reason instead.
    QTRY_COMPARE(mobiletest::lastToast(m_nav), toast);
    VoiceRecordOverlay &rec = VoiceRecordOverlay::instance();
    QVERIFY(!rec.recording());
    QVERIFY(!rec.view());
    QVERIFY(!AudioService::instance().isRecording());
    QCOMPARE(talk->accessibleName(), QStringLiteral("按住 说话"));
    // The finger still lets go after the failed start. That release has no recording to end, so it
    // must not send, store or write anything, which the lines below check after a short wait.
    QTest::mouseRelease(talk, Qt::LeftButton, {}, talk->rect().center());
    QTest::qWait(100);
    QVERIFY(m_server.framesOfType(QStringLiteral("PRIVATE")).isEmpty());
    QVERIFY(store.getMessagesSync(kBobConv).isEmpty());
    QVERIFY(filesIn(m_clips.path()).isEmpty());
}

void MobileVoiceCallTest::ticksAndTheSixtiethSecond()
{
    VoiceRecordOverlay &rec = VoiceRecordOverlay::instance();
    // At one hour per tick the overlay's own timer cannot fire during the test, so the tick()
    // calls below are the only ones that count.
    rec.setTickMs(3600 * 1000); // ticks come from the test
    QList<qint64> sent;
    rec.startOffset = QPoint(200, 700);
    rec.startRecord(m_host, [] {}, [&](const QString &, qint64 s) { sent.append(s); });
    QTRY_VERIFY(AudioService::instance().isRecording());
    QTest::qWait(400);

    // Moves closer together than 60 ms: only the first one counts.
    rec.updateCancelGesture(QPoint(200, 400));
    // The move before this one, 300 px up, was accepted and set the zone. This one returns to the
    // start too soon after it and is dropped, so the zone is still shown.
    rec.updateCancelGesture(QPoint(200, 700));
    QVERIFY(rec.inCancelZone());
    QCOMPARE(rec.statusText(), QStringLiteral("松开手指，取消发送"));
    QTest::qWait(VoiceRecordOverlay::ZoneEvalMs + 20);
    // The same point as the dropped move, now accepted because enough time has passed.
    rec.updateCancelGesture(QPoint(200, 700));
    QVERIFY(!rec.inCancelZone());

    // After 49 ticks 11 seconds remain and the text is unchanged. The 50th leaves 60 - 50 = 10 and
    // starts the countdown text.
    for (int i = 0; i < 49; ++i)
        rec.tick();
    QCOMPARE(rec.statusText(), QStringLiteral("正在录音中..."));
    rec.tick();
    QCOMPARE(rec.statusText(), QStringLiteral("还剩 10 秒"));
    // Nine more ticks, from 51 to 59. The recording must still be running then, one tick before
    // its limit.
    for (int i = 50; i < 59; ++i)
        rec.tick();
    QVERIFY(rec.recording());
    QVERIFY(sent.isEmpty());
    rec.tick(); // the 60th, however early it came
    QVERIFY(!rec.recording());
    // The reported length is 60 although far less real time has passed, so at the limit it follows
    // the ticks and not the clock.
    QCOMPARE(sent, QList<qint64>{60});
    // The finger's later release finds nothing.
    rec.finish(QPoint(200, 700));
    rec.forceCancel();
    // Neither the late release nor the forced cancel may send the clip again or remove it: one
    // callback and one file remain.
    QCOMPARE(sent.size(), 1);
    QCOMPARE(filesIn(m_clips.path()).size(), 1);
}

// ---- Voice bubble ----

void MobileVoiceCallTest::voiceLengths()
{
    const QString url = m_server.baseUrl() + QStringLiteral("/media/voice.m4a");
    // Builds the message in memory without storing it. BubbleVoice needs only the model, so each
    // case varies the payload alone.
    const auto clip = [&](const char *id, const Json &payload) {
        return MessageModel(id, kBobConv, kBob, kMe, "voice", json::dumpString(payload), 1, "received", 1);
    };
    // A length in the payload: shown at once, nothing fetched.
    const BubbleVoice told(clip("v1", Json{{"content", json::toStd(url)}, {"duration", 7}}), false, 390);
    QCOMPARE(told.length(), std::optional<qint64>(7));
    QCOMPARE(BubbleVoice::lengthText(told.length()), QStringLiteral("7\""));
    // A fetch started by mistake would need a moment to reach the server. Without the wait the
    // count of 0 would prove nothing.
    QTest::qWait(100);
    QCOMPARE(mobiletest::requestCount(m_server, QStringLiteral("/media/voice.m4a")), 0);

    // Without one: measured once, then every bubble of the address has it.
    QSignalSpy rows(&VoiceFileState::instance(), &VoiceFileState::rowsChanged);
    QVERIFY(!VoiceFileState::instance().cachedLength(url)); // nothing measured for this address yet
    // Building the bubble is what starts the measurement. It runs in the background, so this
    // object has no length yet and the result appears in the shared cache, keyed by the address.
    const BubbleVoice measured(clip("v2", Json{{"content", json::toStd(url)}}), false, 390);
    QVERIFY(!measured.length()); // no length shown until the measurement lands
    QTRY_VERIFY_WITH_TIMEOUT(VoiceFileState::instance().cachedLength(url).has_value(), 15000);
    QVERIFY(*VoiceFileState::instance().cachedLength(url) >= 1);
    const BubbleVoice again(clip("v3", Json{{"content", json::toStd(url)}}), false, 390);
    QCOMPARE(again.length(), VoiceFileState::instance().cachedLength(url));
    // A known length makes the bubble wider than its minimum, while its height stays fixed.
    QVERIFY(again.size().width() > BubbleVoice::MinWidth);
    QCOMPARE(again.size().height(), 40);
    // Two bubbles have used this address and the server has seen a single request, so the second
    // was served from the cache.
    QCOMPARE(mobiletest::requestCount(m_server, QStringLiteral("/media/voice.m4a")), 1);

    // A peer's local path is never read.
    const BubbleVoice local(clip("v4", Json{{"content", json::toStd(m_clips.filePath("x.m4a"))}}), false, 390);
    QTest::qWait(100);
    QVERIFY(!local.length());
}

// ---- File bubble ----

void MobileVoiceCallTest::fileNamesStayInside_data()
{
    // Names a peer could send to steer the file elsewhere: steps upwards, a subfolder, names that
    // are no file name at all, and an embedded zero character. The tests leave open what the file
    // ends up being called.
    QTest::addColumn<QString>("name");
    QTest::newRow("parent") << QStringLiteral("../x");
    QTest::newRow("folder") << QStringLiteral("a/b");
    QTest::newRow("dot dot") << QStringLiteral("..");
    QTest::newRow("empty") << QString();
    QTest::newRow("nul") << QStringLiteral("a") + QChar(0) + QStringLiteral("b.txt");
    QTest::newRow("autostart") << QStringLiteral("../../.config/autostart/x.desktop");
}

void MobileVoiceCallTest::fileNamesStayInside()
{
    QFETCH(QString, name);
    putMedia(m_server, QStringLiteral("n.txt"), "hello");
    const QString url = m_server.baseUrl() + QStringLiteral("/media/n.txt");
    const MessageModel m = receivedFile("f1", Json{{"content", json::toStd(url)}, {"name", json::toStd(name)}, {"size", 5}});
    QVERIFY(download(m));
    const QString path = ownPathOf("f1");
    const QString folder = MessageFiles::downloadFolder();
    // The parent must be exactly the download folder. This rules out a step upwards and also a
    // subfolder, so "a/b" must not end up in a folder named a.
    QCOMPARE(QFileInfo(path).absolutePath(), folder);
    QVERIFY(QFileInfo(path).isFile());
    // None of the three execute bits may be set, so a received program or launcher cannot be run
    // directly from the folder.
    QVERIFY(!(QFileInfo(path).permissions() & (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther)));
    // One file in all, hidden ones included: the finished copy, with no partial file beside it.
    QCOMPARE(filesIn(folder).size(), 1);
}

void MobileVoiceCallTest::sameNamesKeepTheirOwnCopies()
{
    putMedia(m_server, QStringLiteral("a1.txt"), "first");
    putMedia(m_server, QStringLiteral("a2.txt"), "second");
    const QString base = m_server.baseUrl() + QStringLiteral("/media/");
    // Same file name as the next message but other content and a burn time of 2 seconds, so a
    // mix-up shows both in the bytes read and in which file disappears.
    const MessageModel burning = receivedFile(
        "burn", Json{{"content", json::toStd(base + "a1.txt")}, {"name", "a.txt"}, {"size", 5}, {"burnSeconds", 2}});
    const MessageModel kept = receivedFile("keep", Json{{"content", json::toStd(base + "a2.txt")}, {"name", "a.txt"}, {"size", 6}});
    QVERIFY(download(burning));
    QVERIFY(download(kept));
    const QString burnPath = ownPathOf("burn"), keepPath = ownPathOf("keep");
    QVERIFY(burnPath != keepPath);
    QFile a(burnPath), b(keepPath);
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    QCOMPARE(a.readAll(), QByteArray("first"));
    QCOMPARE(b.readAll(), QByteArray("second"));
    // Closed before the countdown deletes this file. On some platforms a file that is still open
    // cannot be removed.
    a.close();

    // Each row shows its own copy; a tap opens it and starts the countdown.
    std::optional<MessageModel> now;
    // The variable burning was read before the download and does not know the copy. The row is
    // fetched again so that its bubble can show the downloaded state.
    for (const MessageModel &m : store.getMessagesSync(kBobConv))
        if (m.msgId == wireId(QStringLiteral("burn")))
            now = m;
    QVERIFY(now);
    // The size is given in megabytes with two decimals, so 5 bytes round to 0.00.
    QCOMPARE(BubbleFile(*now, false, 390, 390).statusText(), QStringLiteral("已下载 · 0.00 MB"));
    // The model passed in is the one from before the download, and the downloaded copy is still
    // found and opened.
    QCoro::waitFor(BubbleFile::open(m_host, burning, false));
    QCOMPARE(m_shell->opened, QStringList{burnPath});

    // The countdown ends: the message and its copy go, the other copy stays.
    QTRY_VERIFY(!stored(wireId(QStringLiteral("burn"))));
    QVERIFY(!QFileInfo::exists(burnPath));
    QVERIFY(QFileInfo(keepPath).isFile());
}

void MobileVoiceCallTest::refusedAndFailedDownloads()
{
    const QString folder = MessageFiles::downloadFolder();
    // A peer's local file is never read.
    const MessageModel passwd = receivedFile("p", Json{{"content", "file:///etc/passwd"}, {"name", "passwd"}, {"size", 9}});
    QVERIFY(!download(passwd));
    QCOMPARE(BubbleFile(passwd, false, 390, 390).statusText(), QStringLiteral("下载失败 · 点击重试"));
    const MessageModel plain = receivedFile("q", Json{{"content", "/etc/passwd"}, {"name", "passwd"}, {"size", 9}});
    // The content names a file that commonly exists on Linux, yet the bubble offers nothing to
    // open: a path that came from a peer does not count as a copy of one's own.
    QVERIFY(BubbleFile(plain, false, 390, 390).openablePath().isEmpty());
    // Not awaited yet: the task stops at the question, and waiting for it here would block before
    // the test could answer.
    auto tapped = BubbleFile::open(m_host, plain, false);
    ConfirmDialog *ask = nullptr;
    QTRY_VERIFY((ask = qobject_cast<ConfirmDialog *>(m_nav->topModal())));
    QCOMPARE(ask->confirmButton()->text(), QStringLiteral("下载"));
    mobiletest::tap(ask->confirmButton());
    QCoro::waitFor(std::move(tapped));
    QCOMPARE(BubbleFile(plain, false, 390, 390).statusText(), QStringLiteral("下载失败 · 点击重试"));
    QVERIFY(m_shell->opened.isEmpty());

    // A 404 and a dropped connection: a retry is offered and nothing is left behind.
    for (const char *path : {"/media/none.txt", "/media/drop/report.pdf"}) {
        // The address also serves as the name for wireId(), so the two cases get different message
        // ids.
        const MessageModel m = receivedFile(path, Json{{"content", json::toStd(m_server.baseUrl() + path)},
                                                       {"name", "r.pdf"}, {"size", 9}});
        QVERIFY(!download(m));
        const BubbleFile bubble(m, false, 390, 390);
        QCOMPARE(bubble.state(), BubbleFile::State::DownloadFailed);
        QCOMPARE(bubble.statusText(), QStringLiteral("下载失败 · 点击重试"));
        // The dropped connection may already have delivered some bytes. The partial file must be
        // gone as well.
        QVERIFY(filesIn(folder).isEmpty());
    }
    // The path was not resolved against the server's address either, so the failed tap caused no
    // request for it.
    QCOMPARE(mobiletest::requestCount(m_server, QStringLiteral("/etc/passwd")), 0);

    // A failed download retries on the next tap without asking.
    const MessageModel late = receivedFile("late", Json{{"content", json::toStd(m_server.baseUrl() + "/media/none2.txt")},
                                                        {"name", "late.txt"}, {"size", 8}});
    QVERIFY(!download(late));
    QCoro::waitFor(BubbleFile::open(m_host, late, false));
    QVERIFY(!m_nav->topModal());
    // One request from the first attempt and one from the tap, so the retry really fetched again
    // and did so only once.
    QCOMPARE(mobiletest::requestCount(m_server, QStringLiteral("/media/none2.txt")), 2);
}

void MobileVoiceCallTest::fileLines()
{
    // Builds the bubble directly from a payload, without store or network, so the lines below
    // check nothing but the text and icon derived from it.
    const auto file = [](const Json &payload, bool isMe = false) {
        return BubbleFile(MessageModel("x", kBobConv, kBob, kMe, "file", json::dumpString(payload), 1, "received", 1), isMe,
                          390, 390);
    };
    // A megabyte is 1024 * 1024 bytes here: 1572864 / 1048576 = 1.5.
    QCOMPARE(file(Json{{"content", "http://h/f"}, {"name", "f.bin"}, {"size", 1572864}}).statusText(), QStringLiteral("1.50 MB"));
    QCOMPARE(file(Json{{"content", "http://h/f"}, {"size", 0}}).statusText(), QStringLiteral("0.00 MB"));
    QCOMPARE(file(Json{{"content", "http://h/f"}}).name(), QStringLiteral("未知文件"));
    // The progress is a fraction and is rounded to whole percent: 0.256 gives 25.6, shown as 26.
    QCOMPARE(file(Json{{"content", "/tmp/f"}, {"name", "f"}, {"uploading", true}, {"progress", 0.256}}, true).statusText(),
             QStringLiteral("上传中 26%"));
    // The progress comes from the payload and may be any number. 1e308 * 100 overflows to
    // infinity, and converting that to an integer is undefined, so the value has to be limited to
    // 0 to 100 before it is converted.
    for (const auto &[progress, shown] : {std::pair{1e308, "上传中 100%"}, std::pair{-3.0, "上传中 0%"}})
        QCOMPARE(file(Json{{"content", "http://h/f"}, {"name", "f"}, {"uploading", true}, {"progress", progress}}).statusText(),
                 QString::fromUtf8(shown));
    QCOMPARE(file(Json{{"content", "/tmp/f"}, {"name", "f"}, {"failed", true}}, true).statusText(),
             QStringLiteral("上传失败 · 请重发"));
    // The extension is matched without regard to case. A name with no dot, such as "zip" below, is
    // taken as the extension itself, and one without an icon of its own, such as docx, gets the
    // general icon.
    QCOMPARE(BubbleFile::iconFor(QStringLiteral("A.PDF")), LineIcon::DocPdf);
    QCOMPARE(BubbleFile::iconFor(QStringLiteral("pic.jpeg")), LineIcon::DocImage);
    QCOMPARE(BubbleFile::iconFor(QStringLiteral("zip")), LineIcon::DocArchive);
    QCOMPARE(BubbleFile::iconFor(QStringLiteral("x.docx")), LineIcon::DocGeneric);
}

// ---- Call start ----

void MobileVoiceCallTest::callInvitesWithTheRepliedChannel()
{
    // Queued before the tap so that it answers the first token request. Its channel differs on
    // purpose from the requested p_7_42, which shows below which of the two the call uses.
    m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/rtc/token"),
                        HttpReply::ok(Json{{"appId", "app-x"}, {"channelId", "srv-chan"}, {"callerToken", "secret-tok-123"},
                                           {"calleeToken", "callee-secret"}, {"calleeUid", "42"}}));
    LogCapture log;
    auto *bar = new ChatInputBar(kBobConv, kBob, false);
    m_nav->push(bar);
    bar->onVoiceCall(); // the 语音通话 tile
    QTRY_COMPARE(invites(), 1);

    const QList<QByteArray> bodies = mobiletest::bodiesOf(m_server, QStringLiteral("/api/rtc/token"));
    QCOMPARE(bodies.size(), 1);
    const Json body = json::parse(bodies[0]).value_or(Json());
    // The requested channel is made from both uids with the smaller one first, so either side asks
    // for the same name: 7 and 42 give p_7_42.
    JCOMPARE(body, (Json{{"channelId", "p_7_42"}, {"fromUid", 7}, {"toUid", 42}}));
    const Json invite = m_server.framesOfType(QStringLiteral("CALL_INVITE"))[0].frame["data"];
    JCOMPARE(invite["channelId"], Json("srv-chan"));
    JCOMPARE(invite["appId"], Json("app-x"));
    JCOMPARE(invite["fromUid"], Json(7));
    JCOMPARE(invite["fromNick"], Json("爱丽丝"));
    JCOMPARE(invite["toUid"], Json(42));
    const QString callId = json::str(invite, "callId");
    QVERIFY(QRegularExpression(QStringLiteral("^c_\\d{13}_7$")).match(callId).hasMatch());

    QTRY_VERIFY(qobject_cast<VoiceCallPage *>(m_nav->currentPage()));
    const CallStore &calls = CallStore::instance();
    QCOMPARE(calls.phase(), CallPhase::outgoing);
    QCOMPARE(calls.statusText(), QStringLiteral("等待对方接听..."));
    QCOMPARE(calls.channelId(), QStringLiteral("srv-chan"));
    // The caller's own token, not the callee's, which arrives in the same reply.
    QCOMPARE(calls.token(), QStringLiteral("secret-tok-123"));
    QCOMPARE(calls.peerNick(), json::str(invite, "toNick"));
    QVERIFY(CallSoundService::instance().playing());
    QTRY_VERIFY(stored(QStringLiteral("call_") + callId));
    // Both tokens in the reply contain the word "secret", so one search finds either of them in
    // any line logged since the capture began.
    for (const QString &line : LogCapture::lines)
        QVERIFY2(!line.contains(QLatin1String("secret")), qPrintable(line));
}

void MobileVoiceCallTest::tokenFailures_data()
{
    QTest::addColumn<int>("kind");
    // The number is the index into the replies array in tokenFailures(), so rows and array must be
    // kept in the same order.
    QTest::newRow("code 500") << 0;
    QTest::newRow("numeric appId") << 1;
    QTest::newRow("http 500") << 2;
    QTest::newRow("not json") << 3;
}

void MobileVoiceCallTest::tokenFailures()
{
    QFETCH(int, kind);
    // Four different failures that must end alike: an error code in the body, a complete reply
    // whose appId has the wrong type, an HTTP error with valid JSON, and a success status with a
    // body that is no JSON.
    const HttpReply replies[] = {
        HttpReply::fail(500, QStringLiteral("服务异常")),
        HttpReply::ok(Json{{"appId", 123}, {"channelId", "p_7_42"}, {"callerToken", "t"}}),
        HttpReply::raw(500, "{}"),
        HttpReply::raw(200, "<html>", "text/html"),
    };
    m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/rtc/token"), replies[kind]);
    QCoro::waitFor(VoiceCallStart::start(m_host, kBob, nullptr));
    QCOMPARE(mobiletest::lastToast(m_nav), QStringLiteral("获取通话Token失败"));
    // A failed request is not repeated on its own.
    QCOMPARE(mobiletest::requestCount(m_server, QStringLiteral("/api/rtc/token")), 1);
    QTest::qWait(50);
    QCOMPARE(invites(), 0);
    QCOMPARE(CallStore::instance().phase(), CallPhase::idle);
}

void MobileVoiceCallTest::callRefusals()
{
    // A call already running.
    QCoro::waitFor(CallStore::instance().startOutgoing("a", "c_1_7", "p_7_99", "卡罗尔", "t"));
    QCoro::waitFor(VoiceCallStart::start(m_host, kBob, nullptr));
    QCOMPARE(mobiletest::lastToast(m_nav), QStringLiteral("通话进行中"));
    // The running call is noticed before the network is used, so no token is requested for a call
    // that cannot start.
    QCOMPARE(mobiletest::requestCount(m_server, QStringLiteral("/api/rtc/token")), 0);
    QCoro::waitFor(CallStore::instance().hangup());
    // Hanging up may continue after the awaited task. The next start must not run into the end of
    // this call.
    QTRY_VERIFY(!CallStore::instance().hangingUp());

    // No microphone: the user is told, and the call goes ahead (silence is sent).
    installMic(false);
    QCOMPARE(CallStore::instance().phase(), CallPhase::idle);
    bool panelsClosed = false;
    // The third argument is called in the course of a start, here to note that open panels would
    // be closed. The other calls pass nullptr, so it is optional.
    QCoro::waitFor(VoiceCallStart::start(m_host, kBob, [&] { panelsClosed = true; }));
    QVERIFY(panelsClosed);
    // Searched among all toasts and not only the last, because the start goes on after this
    // message and may show another.
    QVERIFY(mobiletest::toasts(m_nav).contains(QStringLiteral("未检测到麦克风")));
    QCOMPARE(mobiletest::requestCount(m_server, QStringLiteral("/api/rtc/token")), 1);
    QTRY_COMPARE(invites(), 1);
    QCOMPARE(CallStore::instance().phase(), CallPhase::outgoing);
    QCoro::waitFor(CallStore::instance().hangup());
    QTRY_VERIFY(!CallStore::instance().hangingUp());
    // Clears the invitation just sent, so that the check after the closed room can expect exactly
    // 0.
    m_server.clearLogs();
    installMic(true);

    // The room closes while the token is asked for: nothing is sent.
    auto *room = new QWidget;
    m_nav->push(room);
    // The task is held without waiting, which leaves the request pending while the next line takes
    // its room away. The start must notice this when the reply arrives.
    auto task = VoiceCallStart::start(room, kBob, nullptr);
    m_nav->popPage(room);
    QCoro::waitFor(std::move(task));
    QCOMPARE(invites(), 0);

    QCOMPARE(VoiceCallStart::peerName(kCarol), QStringLiteral("对方"));
    // Given in the order 42, 7 to show that the function sorts the uids itself.
    QCOMPARE(VoiceCallStart::channelRequestId(42, 7), QStringLiteral("p_7_42"));
}

namespace {
// The call pages come and go as the app's own bridge makes them.
struct CallsUi : FakeUi {
    // Only the page and bubble calls are replaced with real ones. Everything else stays with
    // FakeUi, including the list of toasts that the test reads.
    void showIncomingCallPage() override { IncomingVoiceCallPage::showFromStore(); }
    void showVoiceCallPage() override { VoiceCallPage::open(); }
    void hideCallBubble() override { CallOverlayController::instance().hide(); }
};
} // namespace

void MobileVoiceCallTest::signOutEndsTheCall_data()
{
    // The flags combine into one state: not placed means an incoming call, and answered is used
    // only with an incoming one. Without placed and answered the call is still ringing.
    QTest::addColumn<bool>("placed");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("minimised");
    QTest::addColumn<bool>("linkDown");
    QTest::addColumn<bool>("endedFirst"); // the user ended it on its page before signing out
    QTest::newRow("placed, not answered yet") << true << false << false << false << false;
    QTest::newRow("ringing") << false << false << false << false << false;
    QTest::newRow("ringing, in its bubble") << false << false << true << false << false;
    QTest::newRow("connected") << false << true << false << false << false;
    QTest::newRow("connected, in its bubble") << false << true << true << false << false;
    QTest::newRow("placed, the link down") << true << false << false << true << false;
    QTest::newRow("ringing, the link down") << false << false << false << true << false;
    QTest::newRow("connected, the link down") << false << true << false << true << false;
    QTest::newRow("placed, hung up with the link down") << true << false << false << true << true;
    QTest::newRow("ringing, refused with the link down") << false << false << false << true << true;
    QTest::newRow("connected, hung up with the link down") << false << true << false << true << true;
}

// 退出登录 with a call running ends it as its page would: the peer hears the hang-up (a call
// still ringing is refused), and neither page nor bubble of it is left for the next user.
// With the link down the hang-up cannot go: that is said, and it is not sent later under
// the next sign-in either; so is a hang-up the user gave on the page while the link was
// down, still waiting for it when the user signs out.
void MobileVoiceCallTest::signOutEndsTheCall()
{
    QFETCH(bool, placed);
    QFETCH(bool, answered);
    QFETCH(bool, minimised);
    QFETCH(bool, linkDown);
    QFETCH(bool, endedFirst);
    // The bridge and the call store receive plain pointers to these two local objects. The guard
    // below is declared after them and so runs before they are destroyed, which keeps either
    // pointer from dangling, even when a check fails and returns early.
    CallsUi ui;
    UiBridge::set(&ui);
    FakeRtcEngine engine;
    CallStore &calls = CallStore::instance();
    CallStore::install();
    calls.setEngine(&engine);
    const auto restore = qScopeGuard([this, &calls] {
        calls.setEngine(nullptr);
        FrameSinks::calls = nullptr;
        UiBridge::set(&m_ui);
        // The test signs the user out, and the tests that follow expect a signed-in one.
        if (!AuthStore::instance().isLogin())
            signIn();
    });

    if (placed) {
        QCoro::waitFor(VoiceCallStart::start(m_host, kBob, nullptr));
        QTRY_COMPARE(invites(), 1);
    } else {
        // Hands the invitation straight to the store, with a fixed call id that the CALL_START
        // below has to repeat.
        QCoro::waitFor(calls.handleCallSignal(
            QStringLiteral("CALL_INVITE"),
            Json{{"callId", "c_9_42"}, {"appId", "app"}, {"channelId", "p_7_42"}, {"fromUid", kBob},
                 {"fromNick", "鲍勃"}, {"toUid", kMe}, {"token", "tok"}}));
        QTRY_VERIFY(qobject_cast<IncomingVoiceCallPage *>(m_nav->currentPage()));
    }
    if (answered) {
        m_nav->currentPage()->findChild<QPushButton *>(QStringLiteral("CallAccept"))->click();
        QCoro::waitFor(calls.handleCallSignal(QStringLiteral("CALL_START"),
                                              Json{{"callId", "c_9_42"}, {"tokenSelf", "t"}}));
        // Accepting is not enough: the call counts as connected only after CALL_START has come in
        // and the engine has reported that it joined.
        engine.report(Json{{"type", "join_ok"}});
        QCOMPARE(calls.phase(), CallPhase::inCall);
    }
    QVERIFY(qobject_cast<CallPageBase *>(m_nav->currentPage()));
    if (minimised) {
        m_nav->currentPage()->findChild<QPushButton *>(QStringLiteral("CallMinimize"))->click();
        QTRY_VERIFY(CallOverlayController::instance().bubble());
    }
    // Kept now because the store is idle after the sign-out, while the id is still needed to check
    // the frame the server received.
    const QString callId = calls.callId();
    QVERIFY(!callId.isEmpty());

    if (linkDown) {
        // Silenced before the sockets are dropped, so that an attempt to reconnect does not bring
        // the link back while the test still needs it down.
        m_server.setSilent(true);
        m_server.dropSockets(kMe);
        QTRY_VERIFY(!WSClient::instance().isReady());
    }
    const auto speaks = qScopeGuard([this] { m_server.setSilent(false); });
    if (endedFirst) {
        // A call that rings here is refused, any other is hung up, so the page offers a different
        // button. The same distinction selects the expected frame further down.
        const bool ringing = !placed && !answered;
        m_nav->currentPage()->findChild<QPushButton *>(ringing ? QStringLiteral("CallReject") : QStringLiteral("CallHangup"))->click();
        QTRY_COMPARE(calls.phase(), CallPhase::idle);
        QVERIFY(!ui.toasts.contains(QStringLiteral("网络未连接，挂断未能通知对方"))); // it may still go
    }

    auto *profile = new ProfilePage();
    m_nav->push(profile);
    QTRY_VERIFY(profile->isVisible());
    profile->logoutButton()->click();
    // Both conditions are awaited together, since the login page and the end of the session need
    // not come at the same moment.
    QTRY_VERIFY(!AuthStore::instance().isLogin() && qobject_cast<LoginPage *>(m_nav->currentPage()));

    const bool refused = !placed && !answered;
    const char *told = refused ? "CALL_REJECT" : "CALL_HANGUP";
    const QString unsent = QStringLiteral("网络未连接，挂断未能通知对方");
    // The message must appear exactly when the link is down. With a working link the peer has been
    // told and the user must not read otherwise.
    QCOMPARE(ui.toasts.contains(unsent), linkDown);
    if (linkDown) {
        QCOMPARE(calls.phase(), CallPhase::idle);
        m_server.setSilent(false);
        signIn();
        QTRY_VERIFY(WSClient::instance().isReady());
        // What waited in the link's queue would go before this.
        const qsizetype beats = m_server.framesOfType(QStringLiteral("HEARTBEAT")).size();
        // This heartbeat serves as a marker. Frames on one connection arrive in order, so once the
        // server has logged it, a hang-up queued earlier would be in the log too, and the count of
        // 0 below is conclusive.
        WSClient::instance().send(Json{{"type", "HEARTBEAT"}});
        QTRY_COMPARE(m_server.framesOfType(QStringLiteral("HEARTBEAT")).size(), beats + 1);
        QCOMPARE(m_server.framesOfType(QString::fromLatin1(told)).size(), 0);
        return;
    }
    // Exactly one frame: the sign-out and the closing call page must not both report the end.
    QTRY_COMPARE(m_server.framesOfType(QString::fromLatin1(told)).size(), 1);
    const Json data = m_server.framesOfType(QString::fromLatin1(told))[0].frame["data"];
    QCOMPARE(json::str(data, "callId"), callId);
    if (refused)
        QCOMPARE(json::str(data, "reason"), QStringLiteral("REJECT"));
    QCOMPARE(calls.phase(), CallPhase::idle);
    // The login page is the only page left, so neither the call page nor the profile page can be
    // returned to.
    QCOMPARE(m_nav->depth(), 1);
    QVERIFY(!CallOverlayController::instance().bubble());
    QVERIFY(!CallSoundService::instance().playing());
}

QTEST_MAIN(MobileVoiceCallTest)
#include "mobile_voice_call_test.moc"
