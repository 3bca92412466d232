#include "core/store/call_store.h"

#include "core/app/ui_bridge.h"
#include "core/auth/auth_service.h"
#include "core/auth/auth_store.h"
#include "core/media/call_sound_service.h"
#include "core/notify/notification_service.h"
#include "core/store/chat_store.h"
#include "core/store/friend_names.h"
#include "core/store/friend_store.h"
#include "core/ws/ws_client.h"
#include "platform/rtc_engine.h"
#include "utils/program_end.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QPointer>
#include <QTimer>

void CallHooks::send(Json frame) { WSClient::instance().send(std::move(frame)); }

bool CallHooks::linkUp() const { return WSClient::instance().isReady() && WSClient::instance().isAuthed(); }

qint64 CallHooks::ownUid() const { return AuthStore::instance().uid(); }

qint64 CallHooks::nowMs() const { return QDateTime::currentMSecsSinceEpoch(); }

QCoro::Task<void> CallHooks::recordCall(QString callId, qint64 fromUid, qint64 toUid, std::optional<qint64> timestamp)
{
    // In the chat store's turn, as a received message: a storm of invitations is written a
    // slice at a time, each slice in one transaction, instead of freezing the window.
    auto task = ChatStore::instance().onCallRecord(callId, fromUid, toUid, timestamp);
    co_await std::move(task);
}

QString CallHooks::friendName(qint64 uid) const
{
    const FriendStore &friends = FriendStore::instance();
    if (uid <= 0 || !friends.friendRecord(uid))
        return {};
    return friends.getDisplayName(uid).trimmed();
}

bool CallHooks::blocked(qint64 uid) const
{
    const std::optional<Json> record = FriendStore::instance().friendRecord(uid);
    return uid > 0 && record && json::int64(*record, "status") == 2;
}

bool CallHooks::isFriend(qint64 uid) const { return uid > 0 && FriendStore::instance().friendRecord(uid).has_value(); }

void CallHooks::noteName(qint64 uid, const QString &name) { friendnames::noteFromServer(uid, name); }

namespace {
CallHooks g_defaultHooks;
}

CallStore &CallStore::instance()
{
    static CallStore *store = new CallStore();
    return *store;
}

void CallStore::install()
{
    FrameSinks::calls = &instance();
    // A call never outlives its user's session: no page or bubble of it would be left.
    AuthService::registerSignOutEnd([] { instance().endForSignOut(); });
    // The program's end is one more way to leave a call: the peer hears it as a hang-up
    // instead of waiting for the silence, and the engine leaves the relay.
    static const bool atEnd = [] {
        programend::atEnd([] { instance().endForQuit(); });
        return true;
    }();
    (void)atEnd;
}

CallStore::CallStore() : m_defaultEngine(RtcEngine::createDefault()), m_rtc(m_defaultEngine.get())
{
    connect(&m_incomingTimer, &QTimer::timeout, this, &CallStore::incomingTick);
    // A hang-up or refusal that waited for the link (given while it was down, or by the
    // sign-out itself) and was dropped with the link's queue at a sign-out never reached the
    // peer: the user is told, whichever call it ended.
    connect(&WSClient::instance(), &WSClient::queueDropped, this, [](const QStringList &types) {
        if (types.contains(QLatin1String("CALL_HANGUP")) || types.contains(QLatin1String("CALL_REJECT")))
            UiBridge::instance().showToast(QStringLiteral("网络未连接，挂断未能通知对方"));
    });
    connect(&m_timer, &QTimer::timeout, this, [this] { set(m_seconds, m_seconds + 1); });
    m_interruptGrace.setSingleShot(true);
    m_interruptGrace.setInterval(1500);
    connect(&m_interruptGrace, &QTimer::timeout, this, [this] {
        // The channel ended the call and no hang-up from the peer explains it.
        if (std::exchange(m_interruptedCallId, QString()).isEmpty())
            return;
        UiBridge::instance().showToast(QStringLiteral("通话已中断"));
    });
    // A caller who is a friend is shown as the list names him, also once it changed (his new
    // name, learnt from this very call).
    connect(&FriendStore::instance(), &FriendStore::changed, this, [this] {
        if (m_peerUid <= 0 || !active())
            return;
        if (const QString name = hooks().friendName(m_peerUid); !name.isEmpty())
            set(m_peerNick, name);
    });
}

void CallStore::setHooks(CallHooks *hooks) { m_hooks = hooks; }

void CallStore::setEngine(RtcEngine *engine)
{
    QObject::disconnect(m_rtcSub);
    m_rtcSub = {};
    m_rtc.setEngine(engine ? engine : m_defaultEngine.get());
}

CallHooks &CallStore::hooks() const { return m_hooks ? *m_hooks : g_defaultHooks; }

bool CallStore::active() const
{
    return m_phase == CallPhase::outgoing || m_phase == CallPhase::ringing || m_phase == CallPhase::connecting ||
           m_phase == CallPhase::inCall;
}

bool CallStore::markCallPageShown(bool v)
{
    set(m_callPageShown, v);
    return v;
}

bool CallStore::markIncomingShown(bool v)
{
    set(m_incomingShown, v);
    return v;
}

bool CallStore::markVoiceShown(bool v)
{
    set(m_voiceShown, v);
    return v;
}

// ---- Incoming call and the answer window ----

void CallStore::onIncoming(QString appId, QString callId, QString channelId, QString callerNick,
                           std::optional<QString> gslbServer, QString token, bool stranger)
{
    set(m_callPageShown, false);
    if (!m_callId.isEmpty() && m_callId == callId)
        return; // the same invitation again
    if (active() && !m_callId.isEmpty())
        return;
    m_callId = callId;
    m_appId = appId;
    m_channelId = channelId;
    m_token = token;
    m_gslbServer = gslbServer;
    m_peerNick = callerNick.trimmed();
    m_peerIsStranger = stranger;
    m_microphoneMissing = false;
    m_muted = false;
    m_takenPart = false;
    m_joined = false;
    m_seconds = 0;
    m_statusText = QStringLiteral("语音来电");
    m_phase = CallPhase::ringing;
    emit changed();
    qInfo().noquote() << "[Call] 来电" << callId;
    prepareEngine();
    startIncomingCountdown();
    // A stranger's name is only what his invitation claims: the notice says so first.
    const QString who = m_peerNick.isEmpty() ? QStringLiteral("对方") : m_peerNick;
    notifyIncomingCall(callId, (stranger ? QStringLiteral("非好友 ") : QString()) + who + QStringLiteral(" 正在呼叫你"));
}

void CallStore::notifyIncomingCall(const QString &callId, const QString &body)
{
    if (m_incomingShown || m_voiceShown || callId == m_lastNotifyCallId)
        return;
    const qint64 now = hooks().nowMs();
    if (now - m_lastNotifyAtMs < 800)
        return;
    m_lastNotifyCallId = callId;
    m_lastNotifyAtMs = now;
    NotificationService::instance().notify(QStringLiteral("语音来电"), body, QStringLiteral("open_call:") + callId, true);
}

void CallStore::startIncomingCountdown()
{
    set(m_incomingLeft, 30);
    m_incomingDeadlineMs = hooks().nowMs() + 30000;
    m_incomingTimer.start(m_tickMs);
}

void CallStore::incomingTick()
{
    refreshIncomingLeft();
    if (m_incomingLeft >= 1)
        return;
    stopIncomingCountdown();
    // The page or the bubble refuses a call whose window ran out (both hear the change
    // above at once). With neither left to do it, the call would ring on unseen and make
    // every later caller busy: it is refused here.
    if (m_phase == CallPhase::ringing && !m_takenPart && !m_incomingShown && !m_hangingUp) {
        qInfo().noquote() << "[Call] 无人应答的来电已超时" << m_callId;
        rejectCall(QStringLiteral("TIMEOUT"));
    }
}

void CallStore::refreshIncomingLeft()
{
    if (m_incomingDeadlineMs <= 0)
        return;
    const qint64 remain = m_incomingDeadlineMs - hooks().nowMs();
    // Follows the wall clock: a late tick never lengthens the window.
    const int left = remain <= 0 ? 0 : int((remain + 999) / 1000);
    set(m_incomingLeft, left);
}

void CallStore::stopIncomingCountdown()
{
    m_incomingDeadlineMs = 0;
    m_incomingTimer.stop();
}

// ---- Outgoing call, join and the engine ----

QCoro::Task<void> CallStore::startOutgoing(QString appId, QString callId, QString channelId, QString peerName,
                                           QString token)
{
    if (m_starting)
        co_return;
    m_starting = true;
    m_callId = callId;
    m_appId = appId;
    m_channelId = channelId;
    m_token = token;
    m_gslbServer = std::nullopt;
    m_peerNick = peerName.trimmed();
    m_peerUid = 0;
    m_peerIsStranger = false;
    m_microphoneMissing = false;
    m_muted = false;
    m_takenPart = true; // placed here
    m_joined = false;
    m_seconds = 0;
    m_phase = CallPhase::outgoing;
    m_statusText = QStringLiteral("等待对方接听...");
    emit changed();
    prepareEngine();
    bindRtcEvents();
    m_starting = false;
    co_return;
}

QCoro::Task<void> CallStore::startJoin(QString token, QString userId)
{
    if (m_starting)
        co_return;
    m_starting = true;
    if (m_appId.isEmpty() || m_channelId.isEmpty() || userId.trimmed().isEmpty()) {
        sendHangup();
        set(m_statusText, QStringLiteral("加入失败：参数缺失"));
        set(m_phase, CallPhase::ended);
        m_starting = false;
        co_return;
    }
    if (m_joined) {
        m_starting = false;
        co_return;
    }
    set(m_phase, CallPhase::connecting);
    set(m_statusText, QStringLiteral("加入中..."));
    bindRtcEvents();
    auto created = m_rtc.create();
    QString error = co_await std::move(created);
    if (error.isEmpty()) {
        const QString useToken = token.isEmpty() ? QString(m_token) : token;
        auto joining = m_rtc.join(QString(m_appId), QString(m_channelId), userId, m_gslbServer, useToken);
        error = co_await std::move(joining);
    }
    if (!error.isEmpty()) {
        qInfo().noquote() << "❌ [Call] 加入失败:" << error;
        set(m_statusText, QStringLiteral("加入失败：") + error);
        UiBridge::instance().showToast(QStringLiteral("加入失败：") + error);
        set(m_phase, CallPhase::ended);
        sendHangup();
        auto ending = hangup();
        co_await std::move(ending);
    }
    m_starting = false;
}

void CallStore::prepareEngine()
{
    // While it rings, not when it is answered: the engine's libraries take about a second
    // to load the first time.
    if (RtcEngine *engine = m_rtc.engine())
        engine->prepare();
}

void CallStore::bindRtcEvents()
{
    if (m_rtcSub)
        return;
    m_rtcSub = m_rtc.events(this, [this](const Json &e) { onRtcEvent(e); });
}

void CallStore::onRtcEvent(const Json &e)
{
    if (m_phase == CallPhase::idle || m_phase == CallPhase::ended)
        return;
    const QString type = json::str(e, "type");
    if (type == u"join_ok") {
        set(m_joined, true);
        set(m_phase, CallPhase::inCall);
        set(m_statusText, QStringLiteral("通话中"));
        startTimer();
    } else if (type == u"join_fail") {
        const auto it = e.find("code");
        QString code;
        if (it != e.end() && !it->is_null())
            code = it->is_string() ? json::toQString(it->get<std::string>()) : json::toQString(it->dump());
        const QString text = QStringLiteral("加入失败：") + joinFailureText(code);
        set(m_statusText, text);
        // The page closes with the hang-up: the reason stays on screen as a toast.
        UiBridge::instance().showToast(text);
        set(m_phase, CallPhase::ended);
        sendHangup();
        hangupDetached();
    } else if (type == u"remote_left") {
        set(m_statusText, QStringLiteral("对方已离开"));
        // Told as interrupted unless the peer's hang-up follows within the grace.
        m_interruptedCallId = m_callId;
        m_interruptGrace.start();
        sendHangup();
        hangupDetached();
    } else if (type == u"no_microphone") {
        set(m_microphoneMissing, true);
    } else if (type == u"microphone_back") {
        set(m_microphoneMissing, false);
    }
}

QString CallStore::joinFailureText(const QString &code)
{
    static const QHash<QString, QString> texts{
        {QStringLiteral("denied"), QStringLiteral("服务器拒绝")},
        {QStringLiteral("expired"), QStringLiteral("通话凭证已过期")},
        {QStringLiteral("bad_token"), QStringLiteral("通话凭证无效")},
        {QStringLiteral("busy"), QStringLiteral("同时进行的通话过多")},
        {QStringLiteral("full"), QStringLiteral("通话人数已满")},
        {QStringLiteral("timeout"), QStringLiteral("连接超时")},
        {QStringLiteral("no_server"), QStringLiteral("没有通话服务器")},
        {QStringLiteral("unsupported"), QStringLiteral("本机不支持语音通话")},
    };
    if (const auto it = texts.constFind(code); it != texts.cend())
        return *it;
    // An engine's own words pass; a code this client does not know is never shown raw.
    for (const QChar c : code)
        if (c.unicode() > 0x7f)
            return code;
    return QStringLiteral("未知错误");
}

void CallStore::startTimer()
{
    m_timer.stop();
    set(m_seconds, 0);
    m_timer.start(m_tickMs);
}

void CallStore::stopTimer() { m_timer.stop(); }

QCoro::Task<QString> CallStore::muteMic(bool mute)
{
    QPointer<CallStore> self(this);
    const QString callId = m_callId;
    auto task = m_rtc.muteMic(mute);
    QString error = co_await std::move(task);
    // The state belongs to the call: a page opened later shows what the engine does.
    if (self && error.isEmpty() && self->m_callId == callId && self->active())
        self->set(self->m_muted, mute);
    co_return error;
}

// ---- Hang-up ----

void CallStore::hangupDetached()
{
    auto task = hangup();
    QCoro::connect(std::move(task), this, [] {});
}

QCoro::Task<void> CallStore::hangup()
{
    if (m_hangingUp)
        co_return;
    m_hangingUp = true;
    stopIncomingCountdown();
    stopTimer();
    m_joined = false;
    m_phase = CallPhase::idle;
    m_statusText = QStringLiteral("已挂断");
    m_callId.clear();
    m_channelId.clear();
    m_appId.clear();
    m_token.clear();
    m_peerNick.clear();
    m_peerUid = 0;
    m_peerIsStranger = false;
    m_gslbServer = std::nullopt;
    m_microphoneMissing = false;
    m_muted = false;
    m_takenPart = false;
    emit changed();
    // Events after this point are not seen: the subscription goes first.
    QObject::disconnect(m_rtcSub);
    m_rtcSub = {};
    if (!m_releasing) {
        m_releasing = true;
        auto release = releaseRtcSafe();
        QCoro::connect(std::move(release), this, [this] { m_releasing = false; });
    }
    QPointer<CallStore> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->m_hangingUp = false;
    });
}

QCoro::Task<void> CallStore::releaseRtcSafe()
{
    // Failures are of no use here: the call is over either way.
    auto leaving = m_rtc.leave();
    co_await std::move(leaving);
    auto destroying = m_rtc.destroy();
    co_await std::move(destroying);
}

// ---- Page-independent actions ----

bool CallStore::accept()
{
    if (m_callId.isEmpty() || m_channelId.isEmpty())
        return false;
    stopIncomingCountdown();
    m_takenPart = true; // answered here: the start that follows may join
    hooks().send(Json{{"type", "CALL_ACCEPT"},
                      {"data",
                       {{"callId", json::toStd(m_callId)},
                        {"channelId", json::toStd(m_channelId)},
                        {"uid", hooks().ownUid()}}}});
    return true;
}

QCoro::Task<void> CallStore::reject(QString reason)
{
    UiBridge::instance().hideCallBubble();
    stopIncomingCountdown();
    hooks().send(Json{{"type", "CALL_REJECT"},
                      {"data",
                       {{"callId", json::toStd(m_callId)},
                        {"channelId", json::toStd(m_channelId)},
                        {"reason", json::toStd(reason)}}}});
    CallSoundService::instance().stop();
    auto task = hangup();
    co_await std::move(task);
}

void CallStore::rejectCall(QString reason)
{
    auto task = reject(reason);
    QCoro::connect(std::move(task), this, [] {});
}

void CallStore::endForSignOut() { endRunning("退出登录"); }

void CallStore::endForQuit() { endRunning("程序退出"); }

void CallStore::endRunning(const char *why)
{
    if (!active())
        return;
    qInfo().noquote() << "[Call]" << why << "结束通话" << m_callId;
    // The link is stopped right after: a word that would wait for it is never sent (a
    // sign-out says so when the link drops it).
    if (!hooks().linkUp() && !m_callId.isEmpty())
        qWarning().noquote() << "[Call] 网络未连接，挂断未能通知对方" << m_callId;
    if (m_phase == CallPhase::ringing && !m_takenPart)
        rejectCall(QStringLiteral("REJECT"));
    else
        hangupCall();
}

void CallStore::hangupCall()
{
    CallSoundService::instance().stop();
    UiBridge::instance().hideCallBubble();
    sendHangup();
    hangupDetached();
}

void CallStore::sendHangup()
{
    // Whatever ends the call on this side (a hang-up, a failed join, a lost channel), the
    // peer's page must end too: it has no other way of knowing.
    if (!m_callId.isEmpty())
        hooks().send(Json{{"type", "CALL_HANGUP"},
                          {"data", {{"callId", json::toStd(m_callId)}, {"channelId", json::toStd(m_channelId)}}}});
}
