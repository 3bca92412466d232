// Voice calls: signalling frames, the answer window, the engine, the call pages, the
// floating bubble and the ring, on scripted frames, a fake engine and an injected clock;
// one call end to end on the real engine and the test server's relay.
#include "test_support.h"
#include "store_fakes.h"

#include "core/app/ui_bridge.h"
#include "core/media/call_sound_service.h"
#include "core/store/call_store.h"
#include "features_desktop/call/call_icons.h"
#include "features_desktop/call/incoming_call_page.h"
#include "features_desktop/call/voice_call_page.h"
#include "platform/fake_rtc_engine.h"
#include "widgets/app_navigator.h"
#include "widgets/call_overlay.h"
#include "widgets/pc/desktop_title_bar.h"
#include "widgets/pc/pc_confirm_dialog.h"

#include "audio_probe.h"
#include "raw_peer.h"
#include "core/rtc/relay_protocol.h"
#include "platform/gst_rtc_engine.h"
#include "rtc_relay.h"
#include "test_server.h"

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSignalSpy>
#include <QWebSocket>

// Json has no QTest printer: compared as its text.
#define JCOMPARE(a, b) QCOMPARE(json::dumpString(a), json::dumpString(b))

using testsupport::fixturePath;
using testsupport::RecordingNotifications;

namespace {

class FakeCallHooks : public CallHooks
{
public:
    QList<Json> sent;
    QStringList records;
    qint64 now = 1'700'000'000'000;
    QHash<qint64, QString> friends; // uid → the local entry's name
    QSet<qint64> blockedUids;

    void send(Json frame) override { sent.append(std::move(frame)); }
    qint64 ownUid() const override { return 42; }
    qint64 nowMs() const override { return now; }
    QCoro::Task<void> recordCall(QString callId, qint64 fromUid, qint64 toUid, std::optional<qint64>) override
    {
        records.append(QStringLiteral("%1 %2->%3").arg(callId).arg(fromUid).arg(toUid));
        co_return;
    }
    QString friendName(qint64 uid) const override { return friends.value(uid); }
    bool blocked(qint64 uid) const override { return blockedUids.contains(uid); }
    bool isFriend(qint64 uid) const override { return friends.contains(uid); }
    QList<Json> ofType(const char *type) const
    {
        QList<Json> out;
        for (const Json &f : sent)
            if (f.value("type", "") == type)
                out.append(f["data"]);
        return out;
    }
};

// The application's call wiring over a bare navigator.
class CallBridge : public UiBridge
{
public:
    QStringList toasts;
    void showToast(const QString &text) override { toasts.append(text); }
    void showIncomingCallPage() override { IncomingVoiceCallPage::showFromStore(); }
    void showVoiceCallPage() override { VoiceCallPage::open(); }
    void hideCallBubble() override { CallOverlayController::instance().hide(); }
};

Json invite(const QString &callId, qint64 from, const QString &channel)
{
    return Json{{"callId", json::toStd(callId)}, {"appId", "app"},        {"channelId", json::toStd(channel)},
                {"fromUid", from},               {"fromNick", " 爱丽丝 "}, {"toUid", "42"},
                {"token", "tok-42"}};
}

void signal(const char *type, Json data)
{
    auto task = CallStore::instance().handleCallSignal(QString::fromLatin1(type), std::move(data));
    QCoro::waitFor(std::move(task));
}

// Hooks that write the store's frames to a raw link of the test server (and keep them).
struct ToServer : FakeCallHooks {
    Peer *link = nullptr;
    qint64 uid = 0;
    ToServer(Peer *l, qint64 own) : link(l), uid(own) {}
    qint64 ownUid() const override { return uid; }
    void send(Json frame) override
    {
        link->send(json::str(frame, "type").toLatin1().constData(), frame["data"]);
        FakeCallHooks::send(std::move(frame));
    }
};

// A GStreamer engine with a tone of `hz` for a microphone, heard into `ear`.
std::unique_ptr<GstRtcEngine> toneEngine(int hz, PcmRecorder &ear, int silenceMs = 10000)
{
    RtcEngineOptions o;
    o.toneHz = hz;
    o.output = [&ear](const QByteArray &pcm) { ear.append(pcm); };
    o.silenceMs = silenceMs;
    return std::make_unique<GstRtcEngine>(o);
}

// The "data" of the server's "/rtc/token" reply to the user behind `bearer`.
Json rtcToken(const TestServer &server, const QByteArray &bearer, const Json &body)
{
    QNetworkAccessManager nam;
    QNetworkRequest req(QUrl(server.baseUrl() + QStringLiteral("/api/rtc/token")));
    req.setRawHeader("Authorization", "Bearer " + bearer);
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply *reply = nam.post(req, json::dump(body));
    (void)QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000);
    const auto parsed = json::parse(reply->readAll());
    reply->deleteLater();
    return parsed && parsed->is_object() ? parsed->value("data", Json::object()) : Json::object();
}

// How much of the shape `a` shows where `inA` holds is the shape `b` shows where `inB` holds,
// each taken within its own bounds (1: the same pixels; 0: other sizes or nothing).
double sameShape(const QImage &a, const std::function<bool(QColor)> &inA, const QImage &b,
                 const std::function<bool(QColor)> &inB)
{
    const auto bounds = [](const QImage &img, const std::function<bool(QColor)> &in) {
        QRect r;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (in(img.pixelColor(x, y)))
                    r |= QRect(x, y, 1, 1);
        return r;
    };
    const QRect ra = bounds(a, inA), rb = bounds(b, inB);
    if (ra.isEmpty() || rb.isEmpty() || std::abs(ra.width() - rb.width()) > 1 || std::abs(ra.height() - rb.height()) > 1)
        return 0;
    int both = 0, either = 0;
    for (int y = 0; y < std::max(ra.height(), rb.height()); ++y)
        for (int x = 0; x < std::max(ra.width(), rb.width()); ++x) {
            const QPoint pa = ra.topLeft() + QPoint(x, y), pb = rb.topLeft() + QPoint(x, y);
            const bool onA = a.valid(pa) && inA(a.pixelColor(pa));
            const bool onB = b.valid(pb) && inB(b.pixelColor(pb));
            both += onA && onB;
            either += onA || onB;
        }
    return double(both) / either;
}

} // namespace

class CallTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void inviteRingsAndRefusesASecondCall();
    void answerWindowFollowsTheClock();
    void acceptStartJoinAndHangUp();
    void minimisedIncomingRunsOut_data();
    void minimisedIncomingRunsOut();
    void callStartAfterMinimiseKeepsTheRootPage();
    void defaultEngineFailsTheJoin();
    void refusalsOfOtherCallsAreIgnored_data();
    void refusalsOfOtherCallsAreIgnored();
    void framesNamingNoCurrentCallAreIgnored_data();
    void framesNamingNoCurrentCallAreIgnored();
    void engineFailuresAndLateEvents();
    void bubbleClampsAndReplaces();
    void bubbleDrawsTheCallPagesIcons();
    void serverRelaysTheCall();
    void missingMicrophoneIsShown();
    void titleBarStaysOnTheFramelessWindow();
    void realEngineCarriesTheCall();
    void startOfAnUnansweredCallDoesNotJoin();
    void callersAreNamedByTheFriendList_data();
    void callersAreNamedByTheFriendList();
    void muteBelongsToTheCall();
    void callsEndedByTheChannelAreTold_data();
    void callsEndedByTheChannelAreTold();
    void realEngineCarriesAnOutgoingCall();
    void callsFailingHereEndThePeersToo_data();
    void callsFailingHereEndThePeersToo();
    void backKeysShrinkTheCall_data();
    void backKeysShrinkTheCall();
    void callPageTakenAwayKeepsTheCall_data();
    void callPageTakenAwayKeepsTheCall();

private:
    IncomingVoiceCallPage *incomingPage() const { return qobject_cast<IncomingVoiceCallPage *>(m_nav->currentPage()); }
    VoiceCallPage *voicePage() const { return qobject_cast<VoiceCallPage *>(m_nav->currentPage()); }
    void ringing(const QString &callId);
    // Ringing, or answered and joined.
    void callOn(bool connected);

    FakeCallHooks m_hooks;
    FakeRtcEngine m_engine;
    RecordingNotifications m_notices;
    CallBridge m_bridge;
    AppNavigator *m_nav = nullptr;
    QWidget *m_root = nullptr;
};

void CallTest::initTestCase()
{
    CallSoundService::instance().setAudioOutput(QStringLiteral("null"));
    CallStore::instance().setTickMs(40);
    CallStore::instance().setInterruptGraceMs(150);
}

void CallTest::init()
{
    m_hooks = FakeCallHooks();
    m_engine.methods.clear();
    m_engine.arguments.clear();
    m_engine.failures.clear();
    m_notices.notices.clear();
    m_bridge.toasts.clear();
    CallStore::instance().setHooks(&m_hooks);
    CallStore::instance().setEngine(&m_engine);
    NotificationService::setInstance(&m_notices);
    UiBridge::set(&m_bridge);
    m_nav = new AppNavigator();
    m_nav->resize(980, 720);
    m_root = new QWidget();
    m_nav->push(m_root);
    m_nav->show();
    // Each test starts from a quiet store (hang-up clears its guard one turn later).
    QTRY_VERIFY(!CallStore::instance().hangingUp());
}

void CallTest::cleanup()
{
    auto task = CallStore::instance().hangup();
    QCoro::waitFor(std::move(task));
    CallSoundService::instance().stop();
    CallOverlayController::instance().hide();
    delete m_nav;
    m_nav = nullptr;
    QTRY_VERIFY(!CallStore::instance().hangingUp());
    QTRY_VERIFY(!CallStore::instance().releasing());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    UiBridge::set(nullptr);
    NotificationService::setInstance(nullptr);
}

void CallTest::ringing(const QString &callId)
{
    signal("CALL_INVITE", invite(callId, 7, QStringLiteral("ch-") + callId));
    QVERIFY(incomingPage());
}

void CallTest::callOn(bool connected)
{
    ringing(QStringLiteral("c1"));
    if (!connected)
        return;
    incomingPage()->findChild<QPushButton *>(QStringLiteral("CallAccept"))->click();
    signal("CALL_START", Json{{"callId", "c1"}, {"tokenSelf", "t"}});
    m_engine.report(Json{{"type", "join_ok"}});
    QCOMPARE(CallStore::instance().phase(), CallPhase::inCall);
    QVERIFY(voicePage());
}

void CallTest::inviteRingsAndRefusesASecondCall()
{
    CallStore &store = CallStore::instance();
    ringing(QStringLiteral("c1"));
    QCOMPARE(store.phase(), CallPhase::ringing);
    QCOMPARE(store.peerNick(), QStringLiteral("爱丽丝"));
    QCOMPARE(m_hooks.records, QStringList{QStringLiteral("c1 7->42")});
    QCOMPARE(incomingPage()->statusText(), QStringLiteral("语音来电  ·  00:30"));
    QCOMPARE(incomingPage()->nameText(), QStringLiteral("爱丽丝"));
    // Caller 7 has no friend entry here: his claimed name is marked.
    QCOMPARE(m_notices.notices, QStringList{QStringLiteral("语音来电|非好友 爱丽丝 正在呼叫你|open_call:c1|1")});
    QVERIFY(CallSoundService::instance().playing());

    // Another caller while this one rings: refused as busy, recorded, nothing else moves.
    signal("CALL_INVITE", invite(QStringLiteral("c2"), 99, QStringLiteral("ch-c2")));
    const auto busy = m_hooks.ofType("CALL_BUSY");
    QCOMPARE(busy.size(), 1);
    JCOMPARE(busy[0], (Json{{"callId", "c2"}, {"channelId", "ch-c2"}}));
    QCOMPARE(m_hooks.records.size(), 2);
    QCOMPARE(store.callId(), QStringLiteral("c1"));
    QCOMPARE(store.phase(), CallPhase::ringing);
    QCOMPARE(m_nav->depth(), 2);
    QCOMPARE(m_notices.notices.size(), 1);

    // The same invitation again: no second page, notice or busy reply.
    signal("CALL_INVITE", invite(QStringLiteral("c1"), 7, QStringLiteral("ch-c1")));
    QCOMPARE(m_nav->depth(), 2);
    QCOMPARE(m_notices.notices.size(), 1);
    QCOMPARE(m_hooks.ofType("CALL_BUSY").size(), 1);

    // The caller gives up: the page closes without sending anything.
    const int sent = int(m_hooks.sent.size());
    signal("CALL_CANCEL", Json{{"callId", "c1"}});
    QTRY_COMPARE(m_nav->depth(), 1);
    QCOMPARE(m_hooks.sent.size(), sent);
    QVERIFY(!CallSoundService::instance().playing());
    QCOMPARE(store.phase(), CallPhase::idle);
}

void CallTest::answerWindowFollowsTheClock()
{
    CallStore &store = CallStore::instance();
    ringing(QStringLiteral("c1"));
    const QString grey = incomingPage()->findChild<QWidget *>(QStringLiteral("CallStatus"))->styleSheet();

    m_hooks.now += 24'000;
    store.incomingTick();
    QCOMPARE(store.incomingLeft(), 6);
    QVERIFY(!incomingPage()->findChild<QWidget *>(QStringLiteral("CallStatus"))->styleSheet().contains("FF6B6B"));
    m_hooks.now += 1;
    store.incomingTick(); // 5.999 s left counts as 6
    QCOMPARE(store.incomingLeft(), 6);
    m_hooks.now += 999;
    store.incomingTick();
    QCOMPARE(store.incomingLeft(), 5);
    QCOMPARE(incomingPage()->statusText(), QStringLiteral("语音来电  ·  00:05"));
    QVERIFY(incomingPage()->findChild<QWidget *>(QStringLiteral("CallStatus"))->styleSheet().contains("FF6B6B"));
    QVERIFY(grey != incomingPage()->findChild<QWidget *>(QStringLiteral("CallStatus"))->styleSheet());

    // A tick far too late ends the window at once, never below 0; the page answers TIMEOUT.
    m_hooks.now += 60'000;
    store.incomingTick();
    QCOMPARE(store.incomingLeft(), 0);
    const auto rejects = m_hooks.ofType("CALL_REJECT");
    QCOMPARE(rejects.size(), 1);
    JCOMPARE(rejects[0], (Json{{"callId", "c1"}, {"channelId", "ch-c1"}, {"reason", "TIMEOUT"}}));
    QTRY_COMPARE(m_nav->depth(), 1);
    QCOMPARE(store.phase(), CallPhase::idle);
    QVERIFY(!CallSoundService::instance().playing());
    QTRY_COMPARE(m_engine.count("destroy"), 1);

    // Notices: another call 799 ms after the last notice is quiet, at 800 ms it is told.
    m_notices.notices.clear();
    store.onIncoming("a", "n1", "ch", "bob", std::nullopt, "t");
    auto ending = store.hangup();
    QCoro::waitFor(std::move(ending));
    QTRY_VERIFY(!store.hangingUp());
    m_hooks.now += 799;
    store.onIncoming("a", "n2", "ch", "bob", std::nullopt, "t");
    QCOMPARE(m_notices.notices.size(), 1);
    ending = store.hangup();
    QCoro::waitFor(std::move(ending));
    QTRY_VERIFY(!store.hangingUp());
    m_hooks.now += 1;
    store.onIncoming("a", "n3", "ch", "bob", std::nullopt, "t");
    QCOMPARE(m_notices.notices.size(), 2);
}

void CallTest::acceptStartJoinAndHangUp()
{
    CallStore &store = CallStore::instance();
    ringing(QStringLiteral("c1"));
    auto *accept = incomingPage()->findChild<QPushButton *>(QStringLiteral("CallAccept"));
    accept->click();
    accept->click();
    const auto accepts = m_hooks.ofType("CALL_ACCEPT");
    QCOMPARE(accepts.size(), 1);
    JCOMPARE(accepts[0], (Json{{"callId", "c1"}, {"channelId", "ch-c1"}, {"uid", 42}}));
    QVERIFY(voicePage());
    QCOMPARE(m_nav->depth(), 2);
    QCOMPARE(voicePage()->statusText(), QStringLiteral("语音来电"));

    signal("CALL_START", Json{{"callId", "c1"}, {"tokenSelf", "self-tok"}, {"peerNick", " Alice "}});
    QCOMPARE(m_nav->depth(), 2); // the page that shows is not opened twice
    QVERIFY(!CallSoundService::instance().playing());
    QCOMPARE(m_engine.methods, (QStringList{"create", "join"}));
    JCOMPARE(m_engine.arguments[1], (Json{{"appId", "app"},
                                          {"channelId", "ch-c1"},
                                          {"userId", "42"},
                                          {"token", "self-tok"},
                                          {"nick", nullptr},
                                          {"gslbServer", nullptr}}));
    QCOMPARE(voicePage()->statusText(), QStringLiteral("加入中..."));
    QCOMPARE(voicePage()->nameText(), QStringLiteral("Alice"));

    m_engine.report(Json{{"type", "join_ok"}});
    QCOMPARE(store.phase(), CallPhase::inCall);
    QCOMPARE(voicePage()->statusText(), QStringLiteral("通话中  ·  00:00"));
    // Counts up with the (scaled) duration timer; a loaded machine may skip a value.
    QTRY_VERIFY(store.seconds() >= 1);
    QCOMPARE(voicePage()->statusText(), QStringLiteral("通话中  ·  ") + CallPageBase::fmt(store.seconds()));

    // Mute refused by the engine keeps the tile; accepted, it flips.
    m_engine.failures.insert(QStringLiteral("muteMic"), QStringLiteral("busy"));
    QCoro::waitFor(voicePage()->toggleMute());
    QVERIFY(!voicePage()->muted());
    m_engine.failures.clear();
    QCoro::waitFor(voicePage()->toggleMute());
    QVERIFY(voicePage()->muted());
    JCOMPARE(m_engine.arguments.last(), (Json{{"mute", true}}));

    VoiceCallPage *page = voicePage();
    page->hangup();
    page->hangup();
    QCOMPARE(m_hooks.ofType("CALL_HANGUP").size(), 1);
    JCOMPARE(m_hooks.ofType("CALL_HANGUP")[0], (Json{{"callId", "c1"}, {"channelId", "ch-c1"}}));
    QTRY_COMPARE(m_nav->depth(), 1);
    QCOMPARE(m_nav->currentPage(), m_root);
    QTRY_COMPARE(m_engine.count("destroy"), 1);
    QCOMPARE(m_engine.count("leave"), 1);
    QCOMPARE(store.phase(), CallPhase::idle);

    // Events after the hang-up are not seen.
    m_engine.report(Json{{"type", "join_ok"}});
    QCOMPARE(store.phase(), CallPhase::idle);
    QVERIFY(!store.joined());
}

void CallTest::minimisedIncomingRunsOut_data()
{
    QTest::addColumn<bool>("byClock");
    QTest::newRow("answer window runs out") << true;
    QTest::newRow("bubble hang-up") << false;
}

void CallTest::minimisedIncomingRunsOut()
{
    QFETCH(bool, byClock);
    CallStore &store = CallStore::instance();
    ringing(QStringLiteral("c1"));
    incomingPage()->minimize();
    QTRY_COMPARE(m_nav->depth(), 1);
    QVERIFY(!CallSoundService::instance().playing());
    CallMiniBubble *bubble = CallOverlayController::instance().bubble();
    QVERIFY(bubble);
    QCOMPARE(bubble->valueText(), QStringLiteral("00:30"));
    QCOMPARE(store.phase(), CallPhase::ringing);

    if (byClock) {
        m_hooks.now += 30'000;
        store.incomingTick();
    } else {
        bubble->findChild<QPushButton *>(QStringLiteral("CallBubbleHangup"))->click();
    }
    const auto rejects = m_hooks.ofType("CALL_REJECT");
    QCOMPARE(rejects.size(), 1);
    JCOMPARE(rejects[0]["reason"], Json("REJECT"));
    QTRY_VERIFY(!CallOverlayController::instance().bubble());
    QCOMPARE(store.phase(), CallPhase::idle);
    QCOMPARE(m_nav->depth(), 1);
    // Later ticks and frames find nothing to end.
    store.incomingTick();
    signal("CALL_CANCEL", Json{{"callId", "c1"}});
    QCOMPARE(m_hooks.ofType("CALL_REJECT").size(), 1);
}

void CallTest::callStartAfterMinimiseKeepsTheRootPage()
{
    ringing(QStringLiteral("c1"));
    incomingPage()->findChild<QPushButton *>(QStringLiteral("CallAccept"))->click();
    QVERIFY(voicePage());
    voicePage()->minimize();
    QTRY_COMPARE(m_nav->depth(), 1);
    QVERIFY(CallOverlayController::instance().bubble());
    QVERIFY(!CallStore::instance().callPageShown());

    signal("CALL_START", Json{{"callId", "c1"}});
    QVERIFY(!CallOverlayController::instance().bubble());
    QCOMPARE(m_nav->depth(), 2);
    QCOMPARE(m_nav->pages().first(), m_root);
    QVERIFY(voicePage());
    // No token in the frame: the invitation's one joins.
    JCOMPARE(m_engine.arguments.last()["token"], Json("tok-42"));
}

void CallTest::defaultEngineFailsTheJoin()
{
    CallStore &store = CallStore::instance();
    store.setEngine(nullptr);
    QStringList statuses;
    connect(&store, &CallStore::changed, this, [&] {
        if (statuses.isEmpty() || statuses.last() != store.statusText())
            statuses.append(store.statusText());
    });
    ringing(QStringLiteral("c1"));
    incomingPage()->findChild<QPushButton *>(QStringLiteral("CallAccept"))->click();
    signal("CALL_START", Json{{"callId", "c1"}, {"tokenSelf", "t"}});
    QTRY_COMPARE(store.phase(), CallPhase::idle);
    // No engine address in the invitation nor the start: the engine cannot join.
    QVERIFY2(statuses.contains(QStringLiteral("加入失败：没有通话服务器")), qPrintable(statuses.join(',')));
    QCOMPARE(statuses.last(), QStringLiteral("已挂断"));
    // The page goes with the hang-up; the reason stays as a toast.
    QCOMPARE(m_bridge.toasts, QStringList{QStringLiteral("加入失败：没有通话服务器")});
    QTRY_COMPARE(m_nav->depth(), 1);
    disconnect(&store, &CallStore::changed, this, nullptr);
    store.setEngine(&m_engine);
}

void CallTest::refusalsOfOtherCallsAreIgnored_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("callId");
    QTest::addColumn<QString>("toast"); // "" when ignored
    QTest::newRow("rejected, this call") << "CALL_REJECTED" << "c1" << "对方未接通";
    QTest::newRow("busy, this call") << "CALL_BUSY" << "c1" << "对方忙线中";
    QTest::newRow("busy, no id") << "CALL_BUSY" << "" << "对方忙线中";
    QTest::newRow("rejected, other call") << "CALL_REJECTED" << "c0" << "";
    QTest::newRow("busy, other call") << "CALL_BUSY" << "c0" << "";
}

void CallTest::refusalsOfOtherCallsAreIgnored()
{
    QFETCH(QString, type);
    QFETCH(QString, callId);
    QFETCH(QString, toast);
    CallStore &store = CallStore::instance();
    QCoro::waitFor(store.startOutgoing("app", "c1", "ch", " Bob ", "caller-tok"));
    QCOMPARE(store.statusText(), QStringLiteral("等待对方接听..."));
    signal("CALL_INVITE_ACK", Json{{"callId", "c1"}});
    QCOMPARE(store.statusText(), QStringLiteral("正在呼叫..."));
    signal(type.toLatin1().constData(), Json{{"callId", json::toStd(callId)}});
    if (toast.isEmpty()) {
        QCOMPARE(store.phase(), CallPhase::outgoing);
        QVERIFY(m_bridge.toasts.isEmpty());
    } else {
        QTRY_COMPARE(store.phase(), CallPhase::idle);
        QCOMPARE(m_bridge.toasts, QStringList{toast});
    }
}

void CallTest::framesNamingNoCurrentCallAreIgnored_data()
{
    QTest::addColumn<bool>("outgoing"); // a call of ours is waiting for its answer
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("callId");
    for (const char *type : {"CALL_ACCEPT", "CALL_INVITE_ACK", "CALL_REJECTED", "CALL_BUSY", "CALL_HANGUP"}) {
        QTest::newRow(qPrintable(QStringLiteral("idle, %1").arg(QLatin1String(type)))) << false << type << "";
        QTest::newRow(qPrintable(QStringLiteral("idle, %1 with id").arg(QLatin1String(type)))) << false << type << "c9";
    }
    QTest::newRow("outgoing, accept of another call") << true << "CALL_ACCEPT" << "c9";
    QTest::newRow("outgoing, ack of another call") << true << "CALL_INVITE_ACK" << "c9";
}

void CallTest::framesNamingNoCurrentCallAreIgnored()
{
    QFETCH(bool, outgoing);
    QFETCH(QString, type);
    QFETCH(QString, callId);
    CallStore &store = CallStore::instance();
    if (outgoing)
        QCoro::waitFor(store.startOutgoing("app", "c1", "ch", "Bob", "caller-tok"));
    const CallPhase phase = store.phase();
    const QString status = store.statusText();
    signal(type.toLatin1().constData(), callId.isEmpty() ? Json::object() : Json{{"callId", json::toStd(callId)}});
    QCOMPARE(store.phase(), phase);
    QCOMPARE(store.statusText(), status);
    QVERIFY(m_bridge.toasts.isEmpty());
    if (outgoing)
        return;
    // A stray accept used to leave "connecting" without a call: every later call was busy.
    ringing(QStringLiteral("c2"));
    QCOMPARE(store.phase(), CallPhase::ringing);
    QVERIFY(m_hooks.ofType("CALL_BUSY").isEmpty());
}

void CallTest::engineFailuresAndLateEvents()
{
    CallStore &store = CallStore::instance();
    // Missing parameters end the call without a hang-up.
    QCoro::waitFor(store.startJoin("t", "42"));
    QCOMPARE(store.statusText(), QStringLiteral("加入失败：参数缺失"));
    QCOMPARE(store.phase(), CallPhase::ended);

    // A failing create ends the call with its error and releases the engine once.
    QCoro::waitFor(store.startOutgoing("app", "c1", "ch", "Bob", "tok"));
    m_engine.failures.insert(QStringLiteral("create"), QStringLiteral("no device"));
    QStringList statuses;
    connect(&store, &CallStore::changed, this, [&] { statuses.append(store.statusText()); });
    QCoro::waitFor(store.startJoin("", "42"));
    disconnect(&store, &CallStore::changed, this, nullptr);
    QVERIFY(statuses.contains(QStringLiteral("加入失败：no device")));
    QVERIFY(m_bridge.toasts.contains(QStringLiteral("加入失败：no device")));
    QCOMPARE(store.phase(), CallPhase::idle);
    QCOMPARE(m_engine.count("join"), 0);
    // A second hang-up while the first one's guard is up starts no second release.
    QCoro::waitFor(store.hangup());
    QTRY_COMPARE(m_engine.count("destroy"), 1);
    QCOMPARE(m_engine.count("leave"), 1);

    // The remote side leaving ends a joined call.
    QTRY_VERIFY(!store.hangingUp());
    m_engine.failures.clear();
    QCoro::waitFor(store.startOutgoing("app", "c2", "ch", "Bob", "tok"));
    signal("CALL_ACCEPT", Json::object());
    QCOMPARE(store.statusText(), QStringLiteral("对方已接听，正在建立通话..."));
    signal("CALL_START", Json{{"callId", "c2"}, {"gslbServer", "gslb.example"}});
    JCOMPARE(m_engine.arguments.last()["gslbServer"], Json("gslb.example"));
    JCOMPARE(m_engine.arguments.last()["token"], Json("tok"));
    m_engine.report(Json{{"type", "join_ok"}});
    QVERIFY(store.joined());
    signal("CALL_START", Json{{"callId", "c2"}});
    QCOMPARE(m_engine.count("join"), 1); // joined already: no second join
    m_engine.report(Json("not a map"));
    QCOMPARE(store.phase(), CallPhase::inCall);
    m_engine.report(Json{{"type", "remote_left"}});
    QCOMPARE(store.phase(), CallPhase::idle);
}

void CallTest::bubbleClampsAndReplaces()
{
    CallMiniBubble::Spec spec;
    spec.title = QStringLiteral("A");
    spec.value = [] { return 75; };
    spec.format = &CallPageBase::fmt;
    CallOverlayController::instance().show(m_root, spec);
    CallMiniBubble *first = CallOverlayController::instance().bubble();
    QCOMPARE(first->pos(), QPoint(20, 420));
    QCOMPARE(first->valueText(), QStringLiteral("01:15"));
    first->dragBy(QPoint(-100, 0));
    QCOMPARE(first->pos(), QPoint(8, 420));
    first->dragBy(QPoint(50, 0)); // back by less than the overshoot: still at the edge
    QCOMPARE(first->pos(), QPoint(8, 420));
    first->dragBy(QPoint(0, 10'000));
    QCOMPARE(first->pos().y(), 720 - 120);

    QPointer<CallMiniBubble> old(first);
    CallOverlayController::instance().show(m_root, spec);
    QTRY_VERIFY(!old);
    QCOMPARE(m_nav->findChildren<CallMiniBubble *>().size(), 1);
    QCOMPARE(CallOverlayController::instance().bubble()->pos(), QPoint(20, 420));
    QCOMPARE(CallPageBase::fmt(6000), QStringLiteral("100:00"));
    QCOMPARE(CallPageBase::fmt(-3), QStringLiteral("00:00"));

    // The ring: two plays start one tone, one stop silences it.
    CallSoundService &ring = CallSoundService::instance();
    const int starts = ring.starts();
    ring.play();
    ring.play();
    QCOMPARE(ring.starts(), starts + 1);
    ring.stop();
    QVERIFY(!ring.playing());
}

// The bubble draws what the call pages draw: their handset for its icon, their hang-up
// handset in white on its red square; no emoji or glyph whose look is up to the fonts.
void CallTest::bubbleDrawsTheCallPagesIcons()
{
    CallMiniBubble::Spec spec;
    spec.title = QStringLiteral("鲍勃");
    spec.value = [] { return 5; };
    spec.format = &CallPageBase::fmt;
    CallOverlayController::instance().show(m_root, spec);
    CallMiniBubble *bubble = CallOverlayController::instance().bubble();
    QTRY_VERIFY(bubble && bubble->isVisible());
    const auto alpha = [](QColor c) { return c.alpha() > 128; };

    // The handset, left of the title, in green on the dark card.
    const QImage card = bubble->grab(QRect(0, 0, 48, CallMiniBubble::kHeight)).toImage();
    // A pixel is the icon's when it is nearer its colour than the card's (as its alpha is over half).
    const QColor green = QColor::fromRgb(CallMiniBubble::kIconColor);
    const auto isGreen = [green](QColor c) { return c.green() > (green.green() + 0x24) / 2 && c.red() < 0x60; };
    const QImage handset = callIcon(CallIcon::Accept, CallMiniBubble::kIconSize, green).toImage();
    const double icon = sameShape(card, isGreen, handset, alpha);
    QVERIFY2(icon > 0.8, qPrintable(QStringLiteral("the icon matches the handset by %1").arg(icon)));

    // The hang-up: a red square around the hang-up handset.
    auto *hangup = bubble->findChild<QPushButton *>(QStringLiteral("CallBubbleHangup"));
    const QImage square = hangup->grab().toImage();
    const qreal dpr = square.devicePixelRatio();
    QCOMPARE(square.pixelColor((QPointF(16, 3) * dpr).toPoint()), QColor(0xE5, 0x39, 0x35));
    const auto isWhite = [](QColor c) { return c.green() > (0xFF + 0x39) / 2; };
    const QImage hangupIcon = callIcon(CallIcon::HangUp, CallMiniBubble::kHangupIconSize, Qt::white).toImage();
    const double mark = sameShape(square, isWhite, hangupIcon, alpha);
    QVERIFY2(mark > 0.8, qPrintable(QStringLiteral("the square's mark matches the hang-up handset by %1").arg(mark)));
    CallOverlayController::instance().hide();
}

void CallTest::serverRelaysTheCall()
{
    TestServer server;
    QVERIFY(server.start(loadFixture(fixturePath(QStringLiteral("minimal.json")))));
    Peer alice, bob;
    QVERIFY(alice.open(server.wsUrl(), "token-alice-7"));
    QVERIFY(bob.open(server.wsUrl(), "token-bob-42"));

    // The caller's engine token.
    const Json tokenData = rtcToken(server, "token-alice-7", Json{{"channelId", "p_7_42"}});
    JCOMPARE(tokenData["channelId"], Json("p_7_42"));
    QVERIFY(!json::str(tokenData, "token").isEmpty());

    // The frame claims another sender: the server names the signed-in one.
    alice.send("CALL_INVITE", Json{{"callId", "c_1_7"}, {"appId", tokenData["appId"]}, {"channelId", "p_7_42"},
                                   {"fromUid", 99}, {"fromNick", "爱丽丝"}, {"toUid", 42}, {"toNick", "bob"}});
    QTRY_COMPARE(bob.ofType("CALL_INVITE").size(), 1);
    const Json delivered = bob.ofType("CALL_INVITE")[0];
    JCOMPARE(delivered["fromUid"], Json(7));
    QVERIFY(!json::str(delivered, "token").isEmpty());
    QVERIFY(delivered["timestamp"].is_number_integer());
    QTRY_COMPARE(alice.ofType("CALL_INVITE_ACK").size(), 1);

    bob.send("CALL_ACCEPT", Json{{"callId", "c_1_7"}, {"channelId", "p_7_42"}, {"uid", 42}});
    QTRY_COMPARE(alice.ofType("CALL_START").size(), 1);
    QTRY_COMPARE(bob.ofType("CALL_START").size(), 1);
    QCOMPARE(alice.ofType("CALL_ACCEPT").size(), 1);
    JCOMPARE(bob.ofType("CALL_START")[0]["peerNick"], Json("爱丽丝"));
    QVERIFY(alice.ofType("CALL_START")[0]["tokenSelf"] != bob.ofType("CALL_START")[0]["tokenSelf"]);
    // Each token names its user and the channel; all of one call carry the same media key,
    // made anew by the token request that started it; every frame names the relay.
    const auto own = rtctoken::read(json::str(alice.ofType("CALL_START")[0], "tokenSelf"));
    const auto peer = rtctoken::read(json::str(bob.ofType("CALL_START")[0], "tokenSelf"));
    const auto invited = rtctoken::read(json::str(delivered, "token"));
    const auto asked = rtctoken::read(json::str(tokenData, "callerToken"));
    QVERIFY(own && peer && invited && asked);
    QCOMPARE(own->userId, QStringLiteral("7"));
    QCOMPARE(peer->userId, QStringLiteral("42"));
    QCOMPARE(invited->userId, QStringLiteral("42"));
    QCOMPARE(own->channelId, QStringLiteral("p_7_42"));
    QCOMPARE(own->srtpKey, peer->srtpKey);
    QCOMPARE(own->srtpKey, invited->srtpKey);
    QCOMPARE(own->srtpKey, asked->srtpKey);
    const QString relayAddress = server.relay().address();
    QCOMPARE(json::str(delivered, "gslbServer"), relayAddress);
    QCOMPARE(json::str(alice.ofType("CALL_START")[0], "gslbServer"), relayAddress);
    QCOMPARE(json::str(tokenData, "gslbServer"), relayAddress);

    bob.send("CALL_HANGUP", Json{{"callId", "c_1_7"}, {"channelId", "p_7_42"}});
    QTRY_COMPARE(alice.ofType("CALL_HANGUP").size(), 1);
    JCOMPARE(alice.ofType("CALL_HANGUP")[0]["fromUid"], Json(42));

    // Refused invitations reach the caller as CALL_REJECTED or CALL_BUSY; a caller giving
    // up before the answer cancels.
    alice.send("CALL_INVITE", Json{{"callId", "c_2_7"}, {"channelId", "p_7_42"}, {"toUid", 42}});
    QTRY_COMPARE(bob.ofType("CALL_INVITE").size(), 2);
    bob.send("CALL_REJECT", Json{{"callId", "c_2_7"}, {"channelId", "p_7_42"}, {"reason", "REJECT"}});
    QTRY_COMPARE(alice.ofType("CALL_REJECTED").size(), 1);
    alice.send("CALL_INVITE", Json{{"callId", "c_3_7"}, {"channelId", "p_7_42"}, {"toUid", 42}});
    QTRY_COMPARE(bob.ofType("CALL_INVITE").size(), 3);
    alice.send("CALL_HANGUP", Json{{"callId", "c_3_7"}, {"channelId", "p_7_42"}});
    QTRY_COMPARE(bob.ofType("CALL_CANCEL").size(), 1);
}

void CallTest::missingMicrophoneIsShown()
{
    ringing(QStringLiteral("c1"));
    incomingPage()->findChild<QPushButton *>(QStringLiteral("CallAccept"))->click();
    signal("CALL_START", Json{{"callId", "c1"}, {"tokenSelf", "t"}});
    QVERIFY(voicePage());
    QCOMPARE(voicePage()->noticeText(), QString());
    m_engine.report(Json{{"type", "no_microphone"}});
    QCOMPARE(voicePage()->noticeText(), QStringLiteral("未检测到麦克风"));
    m_engine.report(Json{{"type", "join_ok"}});
    QVERIFY(CallStore::instance().joined());
    QCOMPARE(voicePage()->noticeText(), QStringLiteral("未检测到麦克风"));
    // Picked up again (the sound server came back): the notice goes.
    m_engine.report(Json{{"type", "microphone_back"}});
    QCOMPARE(voicePage()->noticeText(), QString());
    QCOMPARE(CallStore::instance().phase(), CallPhase::inCall);
}

void CallTest::titleBarStaysOnTheFramelessWindow()
{
    // The desktop window draws its own title bar; a call page covering the window brings
    // one along, so the window can still be moved, minimised and closed while it rings.
    m_nav->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    m_nav->show();
    ringing(QStringLiteral("c1"));
    auto *bar = incomingPage()->findChild<DesktopTitleBar *>();
    QVERIFY(bar);
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->geometry(), QRect(0, 0, incomingPage()->width(), DesktopTitleBar::kHeight));
    QVERIFY(bar->minimizeButton()->isVisible() && bar->closeButton()->isVisible());
    // Nothing of the page lies under it.
    const auto *minimise = incomingPage()->findChild<QPushButton *>(QStringLiteral("CallMinimize"));
    QTRY_VERIFY(minimise->geometry().top() >= DesktopTitleBar::kHeight);
    incomingPage()->findChild<QPushButton *>(QStringLiteral("CallAccept"))->click();
    QVERIFY(voicePage()->findChild<DesktopTitleBar *>());

    // A window with the system's frame keeps its own bar: the page adds none.
    m_nav->setWindowFlags(Qt::Window);
    m_nav->show();
    auto *page = new VoiceCallPage();
    m_nav->push(page);
    QVERIFY(!page->findChild<DesktopTitleBar *>());
}

void CallTest::realEngineCarriesTheCall()
{
    // The store answers on the GStreamer engine (a 440 Hz tone for a microphone); the
    // caller is a bare engine with 660 Hz. Both meet at the test server's relay.
    RtcRelay relay;
    QVERIFY(relay.start());
    const QByteArray key = RtcRelay::newKey();
    const QString channel = QStringLiteral("p_7_42");
    PcmRecorder ours, theirs;
    const auto ownEngine = toneEngine(440, ours);
    const auto callerEngine = toneEngine(660, theirs);
    GstRtcEngine &engine = *ownEngine, &caller = *callerEngine;
    int callerLeft = 0;
    connect(&caller, &RtcEngine::event, this, [&callerLeft](const Json &e) {
        callerLeft += e.value("type", "") == "remote_left";
    });
    CallStore &store = CallStore::instance();
    store.setEngine(&engine);

    Json frame = invite(QStringLiteral("c1"), 7, channel);
    frame["token"] = json::toStd(relay.mintToken(42, channel, key));
    frame["gslbServer"] = json::toStd(relay.address());
    signal("CALL_INVITE", frame);
    QVERIFY(incomingPage());
    QCOMPARE(QCoro::waitFor(caller.invoke(QStringLiteral("create"), Json::object())), QString());
    QCOMPARE(QCoro::waitFor(caller.invoke(QStringLiteral("join"),
                                          Json{{"appId", "app"}, {"channelId", json::toStd(channel)}, {"userId", "7"},
                                               {"token", json::toStd(relay.mintToken(7, channel, key))},
                                               {"nick", nullptr}, {"gslbServer", json::toStd(relay.address())}})),
             QString());
    incomingPage()->findChild<QPushButton *>(QStringLiteral("CallAccept"))->click();
    signal("CALL_START", Json{{"callId", "c1"}, {"peerNick", "爱丽丝"}}); // the invitation's token joins
    QTRY_VERIFY_WITH_TIMEOUT(store.joined(), 8000);
    QCOMPARE(store.phase(), CallPhase::inCall);
    QVERIFY(voicePage());
    QVERIFY(voicePage()->statusText().startsWith(QStringLiteral("通话中  ·  ")));
    QTRY_VERIFY_WITH_TIMEOUT(ours.sampleCount() > PcmRecorder::kRate && theirs.sampleCount() > PcmRecorder::kRate, 8000);
    QVERIFY(toneShare(ours.last(500), 660) > 0.5);
    QVERIFY(toneShare(theirs.last(500), 440) > 0.5);

    // The page's mute silences us for the caller; the call goes on.
    voicePage()->findChild<QPushButton *>(QStringLiteral("CallMute"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(toneShare(theirs.last(300), 440) < 0.05, 8000);
    QCOMPARE(store.phase(), CallPhase::inCall);
    voicePage()->findChild<QPushButton *>(QStringLiteral("CallMute"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(toneShare(theirs.last(300), 440) > 0.5, 8000);

    // Hang-up: the frame goes out, the engine is released, the caller is told.
    voicePage()->findChild<QPushButton *>(QStringLiteral("CallHangup"))->click();
    QCOMPARE(m_hooks.ofType("CALL_HANGUP").size(), 1);
    QTRY_COMPARE(store.phase(), CallPhase::idle);
    QTRY_VERIFY(!store.releasing());
    QCOMPARE(engine.localPort(), quint16(0));
    QTRY_COMPARE_WITH_TIMEOUT(callerLeft, 1, 8000);
    QCoro::waitFor(caller.invoke(QStringLiteral("destroy"), Json::object()));
    QTRY_COMPARE(relay.channelCount(), 0);
    store.setEngine(&m_engine);
}

void CallTest::startOfAnUnansweredCallDoesNotJoin()
{
    // A start for the ringing call before the user answered (a buggy or hostile server)
    // would open the microphone: it is taken like a start of another call.
    CallStore &store = CallStore::instance();
    ringing(QStringLiteral("c1"));
    signal("CALL_START", Json{{"callId", "c1"}, {"tokenSelf", "t"}, {"peerNick", "冒充"}});
    QVERIFY(m_engine.methods.isEmpty());
    QVERIFY(incomingPage());
    QCOMPARE(store.phase(), CallPhase::ringing);
    QCOMPARE(store.peerNick(), QStringLiteral("爱丽丝"));
    QVERIFY(!store.callPageShown());

    // Minimised, the start hides the bubble; the answer window then still ends the call
    // (nobody else is left to refuse it, and a call ringing on unseen makes every caller busy).
    incomingPage()->minimize();
    QTRY_COMPARE(m_nav->depth(), 1);
    QVERIFY(CallOverlayController::instance().bubble());
    signal("CALL_START", Json{{"callId", "c1"}, {"tokenSelf", "t"}});
    QVERIFY(!CallOverlayController::instance().bubble());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the bubble is gone
    QVERIFY(m_engine.methods.isEmpty());
    m_hooks.now += 30'000;
    store.incomingTick();
    QCOMPARE(m_hooks.ofType("CALL_REJECT").size(), 1);
    QTRY_COMPARE(store.phase(), CallPhase::idle);

    // Answered, the start joins.
    QTRY_VERIFY(!store.hangingUp());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the popped page
    ringing(QStringLiteral("c2"));
    incomingPage()->findChild<QPushButton *>(QStringLiteral("CallAccept"))->click();
    m_engine.methods.clear(); // the first call's release
    signal("CALL_START", Json{{"callId", "c2"}, {"tokenSelf", "t"}});
    QCOMPARE(m_engine.methods, (QStringList{"create", "join"}));
}

void CallTest::callersAreNamedByTheFriendList_data()
{
    QTest::addColumn<qint64>("from");
    QTest::addColumn<QString>("fromNick");
    QTest::addColumn<QString>("shown"); // "" when refused quietly
    QTest::addColumn<QString>("mark");  // the tag under the name
    QTest::addColumn<QSize>("window");
    const QSize desktop(980, 720), phone(390, 844);
    QTest::newRow("friend, by his entry's name") << qint64(7) << "随便什么" << "老王" << "" << desktop;
    QTest::newRow("stranger") << qint64(501) << " 路人甲 " << "路人甲" << "非好友" << desktop;
    QTest::newRow("stranger with a friend's name") << qint64(502) << "老王" << "老王" << "非好友" << desktop;
    QTest::newRow("phone, friend") << qint64(7) << "随便什么" << "老王" << "" << phone;
    QTest::newRow("phone, stranger with a friend's name") << qint64(503) << "老王" << "老王" << "非好友" << phone;
    QTest::newRow("blocked") << qint64(666) << "老王" << "" << "" << desktop;
}

void CallTest::callersAreNamedByTheFriendList()
{
    QFETCH(qint64, from);
    QFETCH(QString, fromNick);
    QFETCH(QString, shown);
    QFETCH(QString, mark);
    QFETCH(QSize, window);
    m_nav->resize(window);
    m_hooks.friends.insert(7, QStringLiteral("老王"));
    m_hooks.blockedUids.insert(666);
    static int row = 0;
    m_hooks.now += 3'600'000LL * ++row; // no notice of an earlier test or row holds this one back
    const QString callId = QStringLiteral("c_named_%1_%2").arg(from).arg(row); // never noticed before
    Json frame = invite(callId, from, QStringLiteral("ch"));
    frame["fromNick"] = json::toStd(fromNick);
    signal("CALL_INVITE", frame);
    CallStore &store = CallStore::instance();
    if (shown.isEmpty()) {
        // No ring, page, notice or record line; the caller is told no.
        QCOMPARE(store.phase(), CallPhase::idle);
        QCOMPARE(m_nav->depth(), 1);
        QVERIFY(!CallSoundService::instance().playing());
        QVERIFY(m_notices.notices.isEmpty());
        QVERIFY(m_hooks.records.isEmpty());
        const auto rejects = m_hooks.ofType("CALL_REJECT");
        QCOMPARE(rejects.size(), 1);
        JCOMPARE(rejects[0], (Json{{"callId", json::toStd(callId)}, {"channelId", "ch"}, {"reason", "REJECT"}}));
        return;
    }
    QCOMPARE(store.peerNick(), shown);
    QCOMPARE(incomingPage()->nameText(), shown);
    QCOMPARE(incomingPage()->peerMarkText(), mark);
    if (!mark.isEmpty()) {
        // Seen on the page, under the name and inside the window.
        auto *tag = incomingPage()->findChild<QWidget *>(QStringLiteral("CallPeerMark"));
        auto *name = incomingPage()->findChild<QWidget *>(QStringLiteral("CallPeerName"));
        QTRY_VERIFY(tag->isVisible());
        QVERIFY(tag->geometry().top() >= name->geometry().bottom());
        QVERIFY(incomingPage()->rect().contains(tag->geometry()));
    }
    // Minimised, the bubble says it too.
    incomingPage()->minimize();
    QTRY_VERIFY(CallOverlayController::instance().bubble());
    QVERIFY2(CallOverlayController::instance().bubble()->titleText().startsWith(mark.isEmpty() ? shown : mark),
             qPrintable(CallOverlayController::instance().bubble()->titleText()));
    QCOMPARE(m_notices.notices.size(), 1);
    const QString noticed = (mark.isEmpty() ? QString() : mark + u' ') + shown + QStringLiteral(" 正在呼叫你");
    QVERIFY2(m_notices.notices[0].contains(noticed), qPrintable(m_notices.notices[0]));
    QCOMPARE(m_notices.notices[0].contains(QStringLiteral("非好友")), !mark.isEmpty());

    // Answered, the call page and its bubble keep the mark.
    CallOverlayController::instance().hide();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the shrunk page is gone
    IncomingVoiceCallPage::showFromStore();
    QVERIFY(incomingPage());
    incomingPage()->findChild<QPushButton *>(QStringLiteral("CallAccept"))->click();
    signal("CALL_START", Json{{"callId", json::toStd(callId)}, {"tokenSelf", "t"}});
    m_engine.report(Json{{"type", "join_ok"}});
    QTRY_VERIFY(voicePage());
    QCOMPARE(voicePage()->nameText(), shown);
    QCOMPARE(voicePage()->peerMarkText(), mark);
    voicePage()->minimize();
    QTRY_VERIFY(CallOverlayController::instance().bubble());
    QVERIFY2(CallOverlayController::instance().bubble()->titleText().startsWith(mark.isEmpty() ? shown : mark),
             qPrintable(CallOverlayController::instance().bubble()->titleText()));
}

void CallTest::muteBelongsToTheCall()
{
    CallStore &store = CallStore::instance();
    ringing(QStringLiteral("c1"));
    incomingPage()->findChild<QPushButton *>(QStringLiteral("CallAccept"))->click();
    signal("CALL_START", Json{{"callId", "c1"}, {"tokenSelf", "t"}});
    m_engine.report(Json{{"type", "join_ok"}});
    auto *mute = voicePage()->findChild<QPushButton *>(QStringLiteral("CallMute"));
    mute->click();
    QTRY_VERIFY(store.muted());
    QCOMPARE(mute->accessibleName(), QStringLiteral("已静音"));

    // Minimised and reopened from the bubble: the new page shows the call as it is.
    voicePage()->minimize();
    QTRY_COMPARE(m_nav->depth(), 1);
    CallOverlayController::instance().bubble()->tap();
    QVERIFY(voicePage());
    mute = voicePage()->findChild<QPushButton *>(QStringLiteral("CallMute"));
    QCOMPARE(mute->accessibleName(), QStringLiteral("已静音"));
    QVERIFY(voicePage()->muted());
    QCOMPARE(m_engine.count("muteMic"), 1); // the engine was not told anything new

    // Unmuted from the reopened page.
    mute->click();
    QTRY_VERIFY(!store.muted());
    JCOMPARE(m_engine.arguments.last(), (Json{{"mute", false}}));
    QCOMPARE(mute->accessibleName(), QStringLiteral("静音"));

    // Muted when it ends, the next call still starts unmuted: ring and answer one.
    mute->click();
    QTRY_VERIFY(store.muted());
    voicePage()->hangup();
    QTRY_COMPARE(store.phase(), CallPhase::idle);
    QVERIFY(!store.muted());
    QTRY_COMPARE(m_nav->depth(), 1);
    QTRY_VERIFY(!store.hangingUp());
    ringing(QStringLiteral("c2"));
    incomingPage()->findChild<QPushButton *>(QStringLiteral("CallAccept"))->click();
    signal("CALL_START", Json{{"callId", "c2"}, {"tokenSelf", "t"}});
    m_engine.report(Json{{"type", "join_ok"}});
    QCOMPARE(store.phase(), CallPhase::inCall);
    QVERIFY(!store.muted());
    mute = voicePage()->findChild<QPushButton *>(QStringLiteral("CallMute"));
    QCOMPARE(mute->accessibleName(), QStringLiteral("静音"));
    // The first tap of the new call mutes.
    mute->click();
    QTRY_VERIFY(store.muted());
    JCOMPARE(m_engine.arguments.last(), (Json{{"mute", true}}));
}

void CallTest::callsEndedByTheChannelAreTold_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("told");
    QTest::newRow("channel lost") << "remote_left" << true;
    QTest::newRow("peer hung up, frame first") << "hangup" << false;
    QTest::newRow("peer hung up, relay's word first") << "remote_left+hangup" << false;
}

void CallTest::callsEndedByTheChannelAreTold()
{
    QFETCH(QString, how);
    QFETCH(bool, told);
    CallStore &store = CallStore::instance();
    ringing(QStringLiteral("c1"));
    incomingPage()->findChild<QPushButton *>(QStringLiteral("CallAccept"))->click();
    signal("CALL_START", Json{{"callId", "c1"}, {"tokenSelf", "t"}});
    m_engine.report(Json{{"type", "join_ok"}});
    if (how.startsWith(u"remote_left"))
        m_engine.report(Json{{"type", "remote_left"}});
    if (how.endsWith(u"hangup"))
        signal("CALL_HANGUP", Json{{"callId", "c1"}, {"fromUid", 7}, {"toUid", 42}});
    QTRY_COMPARE(m_nav->depth(), 1);
    QCOMPARE(store.phase(), CallPhase::idle);
    const QStringList expected = told ? QStringList{QStringLiteral("通话已中断")} : QStringList{};
    // Past the grace in which a hang-up may still follow the relay's word.
    QTRY_COMPARE(m_bridge.toasts, expected);
    QTest::qWait(300);
    QCOMPARE(m_bridge.toasts, expected);
}

void CallTest::realEngineCarriesAnOutgoingCall()
{
    // This side places the call on the GStreamer engine (440 Hz); the callee is a bare
    // engine (660 Hz). The test server's signalling and relay carry it: invitation, answer,
    // start with each side's own token, media both ways, and the callee's hang-up.
    TestServer server;
    QVERIFY(server.start(loadFixture(fixturePath(QStringLiteral("minimal.json")))));
    Peer bob;
    QVERIFY(bob.open(server.wsUrl(), "token-bob-42"));
    Peer alice; // our side's link: the frames it receives go to the store
    QVERIFY(alice.open(server.wsUrl(), "token-alice-7"));
    PcmRecorder ours, theirs;
    const auto ownEngine = toneEngine(440, ours);
    const auto calleeEngine = toneEngine(660, theirs);
    GstRtcEngine &engine = *ownEngine, &callee = *calleeEngine;
    CallStore &store = CallStore::instance();
    store.setEngine(&engine);
    ToServer hooks(&alice, 7);
    store.setHooks(&hooks);
    // What the server sends us goes to the store, in order.
    qsizetype handled = alice.frames.size();
    auto pump = [&] {
        while (handled < alice.frames.size()) {
            const Json f = alice.frames.at(handled++);
            const std::string type = f.value("type", "");
            if (type.rfind("CALL_", 0) == 0)
                signal(type.c_str(), f.value("data", Json::object()));
        }
    };

    // The caller's token, the invitation, the store and the page (as the chat room does).
    const Json data = rtcToken(server, "token-alice-7", Json{{"channelId", "p_7_42"}, {"fromUid", 7}, {"toUid", 42}});
    const QString callId = QStringLiteral("c_1_7");
    hooks.send(Json{{"type", "CALL_INVITE"},
                    {"data", {{"callId", json::toStd(callId)}, {"appId", data["appId"]}, {"channelId", "p_7_42"},
                              {"fromUid", 7}, {"fromNick", "爱丽丝"}, {"toUid", 42}, {"toNick", "鲍勃"}}}});
    QCoro::waitFor(store.startOutgoing(json::str(data, "appId"), callId, QStringLiteral("p_7_42"), QStringLiteral("鲍勃"),
                                       json::str(data, "callerToken")));
    VoiceCallPage::open();
    QVERIFY(voicePage());
    QTRY_VERIFY((pump(), store.statusText() == QStringLiteral("正在呼叫...")));
    QCOMPARE(store.phase(), CallPhase::outgoing);
    QVERIFY(m_engine.methods.isEmpty() && engine.localPort() == 0); // nothing joins before the answer

    // Bob answers: both get the start; we join with our own token.
    QTRY_COMPARE(bob.ofType("CALL_INVITE").size(), 1);
    const Json invited = bob.ofType("CALL_INVITE")[0];
    bob.send("CALL_ACCEPT", Json{{"callId", json::toStd(callId)}, {"channelId", "p_7_42"}, {"uid", 42}});
    QTRY_COMPARE(bob.ofType("CALL_START").size(), 1);
    const Json bobStart = bob.ofType("CALL_START")[0];
    QCOMPARE(QCoro::waitFor(callee.invoke(QStringLiteral("create"), Json::object())), QString());
    QCOMPARE(QCoro::waitFor(callee.invoke(QStringLiteral("join"),
                                          Json{{"appId", invited["appId"]}, {"channelId", "p_7_42"}, {"userId", "42"},
                                               {"token", bobStart["tokenSelf"]}, {"nick", nullptr},
                                               {"gslbServer", bobStart["gslbServer"]}})),
             QString());
    QTRY_VERIFY_WITH_TIMEOUT((pump(), store.joined()), 8000);
    QCOMPARE(store.phase(), CallPhase::inCall);
    QCOMPARE(voicePage()->nameText(), QStringLiteral("鲍勃"));
    QVERIFY(voicePage()->statusText().startsWith(QStringLiteral("通话中  ·  ")));
    QTRY_VERIFY_WITH_TIMEOUT(toneShare(ours.last(500), 660) > 0.5 && toneShare(theirs.last(500), 440) > 0.5, 8000);

    // Bob hangs up: the frame and the relay's word both reach us; the page closes, the
    // engine is released, and no interruption is told.
    store.setInterruptGraceMs(1500); // the frame is taken only as fast as this test pumps
    bob.send("CALL_HANGUP", Json{{"callId", json::toStd(callId)}, {"channelId", "p_7_42"}});
    QCoro::waitFor(callee.invoke(QStringLiteral("leave"), Json::object()));
    QTRY_COMPARE_WITH_TIMEOUT((pump(), store.phase()), CallPhase::idle, 8000);
    QTRY_COMPARE(m_nav->depth(), 1);
    QTRY_VERIFY(!store.releasing());
    QCOMPARE(engine.localPort(), quint16(0));
    QTRY_VERIFY((pump(), !alice.ofType("CALL_HANGUP").isEmpty()));
    QTest::qWait(1600); // past the grace
    QVERIFY(m_bridge.toasts.isEmpty());
    store.setInterruptGraceMs(150);
    QCoro::waitFor(callee.invoke(QStringLiteral("destroy"), Json::object()));
    QTRY_COMPARE(server.relay().channelCount(), 0);
    store.setEngine(&m_engine);
    store.setHooks(&m_hooks);
}

void CallTest::callsFailingHereEndThePeersToo_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("status"); // what this side's page said before it closed
    QTest::newRow("engine cannot load") << "engine" << "加入失败：语音引擎无法加载";
    QTest::newRow("relay refuses the join") << "refused" << "加入失败：服务器拒绝";
    QTest::newRow("channel falls silent") << "silent" << "对方已离开";
}

void CallTest::callsFailingHereEndThePeersToo()
{
    // Alice (a raw link of the test server) calls; this side answers, and then the call
    // fails here. Alice's page has nobody else to end it: the hang-up frame must reach her.
    QFETCH(QString, how);
    QFETCH(QString, status);
    TestServer server;
    QVERIFY(server.start(loadFixture(fixturePath(QStringLiteral("minimal.json")))));
    Peer alice, bob;
    QVERIFY(alice.open(server.wsUrl(), "token-alice-7"));
    QVERIFY(bob.open(server.wsUrl(), "token-bob-42")); // our side's link
    CallStore &store = CallStore::instance();
    ToServer hooks(&bob, 42);
    store.setHooks(&hooks);
    PcmRecorder ear;
    std::unique_ptr<GstRtcEngine> engine;
    if (how == u"engine")
        m_engine.failures.insert(QStringLiteral("create"), QStringLiteral("语音引擎无法加载"));
    else
        store.setEngine((engine = toneEngine(440, ear, 600)).get());
    QStringList statuses;
    QObject watcher; // the watch ends with the test, however it ends
    connect(&store, &CallStore::changed, &watcher, [&] {
        if (statuses.isEmpty() || statuses.last() != store.statusText())
            statuses.append(store.statusText());
    });
    qsizetype handled = 0;
    auto pump = [&] {
        while (handled < bob.frames.size()) {
            const Json f = bob.frames.at(handled++);
            const std::string type = f.value("type", "");
            // The relay stops taking the tokens it signed before the start arrives.
            if (type == "CALL_START" && how == u"refused")
                server.relay().setSecret("another secret");
            if (type.rfind("CALL_", 0) == 0)
                signal(type.c_str(), f.value("data", Json::object()));
        }
    };

    const QString callId = QStringLiteral("c_5_7");
    alice.send("CALL_INVITE", Json{{"callId", json::toStd(callId)}, {"appId", "app"}, {"channelId", "p_7_42"},
                                   {"fromUid", 7}, {"fromNick", "爱丽丝"}, {"toUid", 42}, {"toNick", "鲍勃"}});
    QTRY_VERIFY((pump(), incomingPage() != nullptr));
    incomingPage()->findChild<QPushButton *>(QStringLiteral("CallAccept"))->click();
    QTRY_COMPARE(alice.ofType("CALL_START").size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT((pump(), store.phase()), CallPhase::idle, 8000);
    QVERIFY2(statuses.contains(status), qPrintable(statuses.join(u',')));
    QTRY_COMPARE(m_nav->depth(), 1);
    // Alice hears of it as of any hang-up of the callee.
    QTRY_COMPARE(alice.ofType("CALL_HANGUP").size(), 1);
    QCOMPARE(json::str(alice.ofType("CALL_HANGUP")[0], "callId"), callId);
    QCOMPARE(hooks.ofType("CALL_HANGUP").size(), 1);

    QTRY_VERIFY(!store.releasing());
    store.setEngine(&m_engine);
    store.setHooks(&m_hooks);
}

void CallTest::backKeysShrinkTheCall_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("altLeft");
    for (const bool connected : {false, true})
        for (const bool alt : {false, true})
            QTest::addRow("%s, %s", connected ? "connected" : "ringing", alt ? "Alt+Left" : "Esc") << connected << alt;
}

// The desktop's call window on either back key, over an open question: the call shrinks into
// its bubble and goes on, the question is as it was (the keys its own again), and a tap on the
// bubble brings the page back.
void CallTest::backKeysShrinkTheCall()
{
    QFETCH(bool, connected);
    QFETCH(bool, altLeft);
    auto question = showPcConfirmDialog(m_root, QStringLiteral("清空聊天记录"), QStringLiteral("确定清空？"));
    ModalOverlay *asked = m_nav->topModal();
    QVERIFY(asked);
    callOn(connected);
    auto *page = qobject_cast<CallPageBase *>(m_nav->currentPage());
    QVERIFY(page);
    page->setFocus();
    QTRY_VERIFY(page->hasFocus());
    if (altLeft)
        QTest::keyClick(page, Qt::Key_Left, Qt::AltModifier);
    else
        QTest::keyClick(page, Qt::Key_Escape);

    QTRY_COMPARE(m_nav->depth(), 1);
    CallMiniBubble *bubble = CallOverlayController::instance().bubble();
    QVERIFY(bubble && bubble->isVisible());
    QCOMPARE(CallStore::instance().phase(), connected ? CallPhase::inCall : CallPhase::ringing);
    QVERIFY(m_hooks.ofType("CALL_HANGUP").isEmpty() && m_hooks.ofType("CALL_REJECT").isEmpty());
    QCOMPARE(m_nav->topModal(), asked);
    QTRY_VERIFY(asked->isAncestorOf(QApplication::focusWidget()) || asked->hasFocus());

    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the shrunk page is gone
    bubble->tap();
    QTRY_VERIFY(connected ? static_cast<QWidget *>(voicePage()) : incomingPage());
    asked->finish();
    QVERIFY(!QCoro::waitFor(std::move(question)).has_value());
}

void CallTest::callPageTakenAwayKeepsTheCall_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("how");
    for (const bool connected : {false, true}) {
        const char *call = connected ? "connected" : "ringing";
        QTest::addRow("%s, back to the first page", call) << connected << QStringLiteral("first");
        QTest::addRow("%s, the top page popped", call) << connected << QStringLiteral("pop");
        QTest::addRow("%s, the page removed where it stands", call) << connected << QStringLiteral("page");
    }
}

// A call page taken off the stack by someone else (the open chat closed under it, a page
// popping the top page after a wait) leaves the call in its bubble, never hidden.
void CallTest::callPageTakenAwayKeepsTheCall()
{
    QFETCH(bool, connected);
    QFETCH(QString, how);
    callOn(connected);
    QWidget *page = m_nav->currentPage();
    if (how == u"first")
        m_nav->popToFirst();
    else if (how == u"pop")
        QVERIFY(m_nav->pop());
    else
        QVERIFY(m_nav->popPage(page));

    QCOMPARE(m_nav->depth(), 1);
    CallMiniBubble *bubble = CallOverlayController::instance().bubble();
    QVERIFY(bubble && bubble->isVisible());
    QCOMPARE(CallStore::instance().phase(), connected ? CallPhase::inCall : CallPhase::ringing);
    QVERIFY(m_hooks.ofType("CALL_HANGUP").isEmpty() && m_hooks.ofType("CALL_REJECT").isEmpty());
    // Its hang-up ends the call.
    bubble->pressHangup();
    QTRY_COMPARE(CallStore::instance().phase(), CallPhase::idle);
    QTRY_VERIFY(!CallOverlayController::instance().bubble());
    QCOMPARE(m_hooks.ofType(connected ? "CALL_HANGUP" : "CALL_REJECT").size(), 1);
}

JIXUN_TEST_MAIN(CallTest)
#include "call_test.moc"
