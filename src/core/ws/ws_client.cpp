/*
 * Keeps one signed-in WebSocket link to the server, rebuilds it after a loss and passes received
 * frames to the registered sinks. connect() opens a channel and a delayed AUTH follows;
 * AUTH_SUCCESS sets m_authed and WS_READY sets m_isReady. Only with both is the gate open for
 * ordinary frames, which otherwise wait in m_pending. A loss goes through _onConnectionLost() to
 * _scheduleReconnect(), whose timer calls connect() again. After close() or a kick,
 * resetForNewLogin() has to come before the next connect().
 */
#include "core/ws/ws_client.h"

#include "core/app/ui_bridge.h"
#include "core/auth/auth_service.h"
#include "core/ws/frame_sinks.h"
#include "core/ws/ws_channel.h"
#include "utils/ui_slice.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <cmath>

WSClient &WSClient::instance()
{
    static WSClient *self = new WSClient();
    return *self;
}

WSClient::WSClient() : QObject(QCoreApplication::instance())
{
    m_clock.start();
    m_lastRecvMs = nowMs();
    m_heartbeatTimer.setSingleShot(false);
    m_reconnectTimer.setSingleShot(true);
    // Qt's default coarse timers may be off by about 5 percent; this one keeps to the millisecond.
    m_reconnectTimer.setTimerType(Qt::PreciseTimer);
    m_connectTimeoutTimer.setSingleShot(true);
    // QObject::connect is spelled out because WSClient::connect() hides it inside this class.
    QObject::connect(&m_heartbeatTimer, &QTimer::timeout, this, &WSClient::_heartbeatTick);
    QObject::connect(&m_reconnectTimer, &QTimer::timeout, this, [this] { connect(m_url, m_token); });
    // Treats a sign-in that takes too long as a loss; a link that is ready by then, or a stopped
    // client, is left alone.
    QObject::connect(&m_connectTimeoutTimer, &QTimer::timeout, this, [this] {
        if (!isStopped() && !m_isReady)
            _onConnectionLost();
    });
}

// ---- time ------------------------------------------------------------------------------

WsTimings WsTimings::scaledBy(double factor) const
{
    // Rounds to whole milliseconds, halves away from zero: 5 ms at a factor of 0.5 is 2.5 and
    // becomes 3.
    const auto f = [factor](qint64 ms) { return int(std::llround(double(ms) * factor)); };
    WsTimings t;
    t.authDelayMs = f(authDelayMs);
    t.connectTimeoutMs = f(connectTimeoutMs);
    t.heartbeatMs = f(heartbeatMs);
    t.deadLinkMs = f(deadLinkMs);
    t.backoffUnitMs = f(backoffUnitMs);
    t.backoffCapMs = f(backoffCapMs);
    return t;
}

// The first retry is immediate, then the wait doubles from one unit up to the cap. With a unit of
// 1000 and a cap of 10000, attempts 1 to 4 give 1000, 2000, 4000 and 8000; attempt 5 would be
// 16000 and gives 10000. Above 5 the cap is returned without shifting, so the shift stays small
// however long the server is away.
int WSClient::reconnectDelayMs(int attempts, const WsTimings &t)
{
    if (attempts <= 0)
        return 0;
    if (attempts > 5)
        return t.backoffCapMs;
    return std::min(t.backoffCapMs, t.backoffUnitMs << (attempts - 1));
}

// ---- state -----------------------------------------------------------------------------

void WSClient::tellState(bool connecting, bool connected)
{
    // Not filtered for changes: one reconnection passes here several times, so sinks and slots
    // must accept the same state twice.
    if (LinkStateSink *sink = FrameSinks::linkState) {
        sink->setConnecting(connecting);
        sink->setConnected(connected);
    }
    emit connectingChanged(connecting);
    emit connectedChanged(connected);
}

void WSClient::stopTimers(bool heartbeat, bool reconnect, bool connectTimeout)
{
    if (heartbeat)
        m_heartbeatTimer.stop();
    if (reconnect)
        m_reconnectTimer.stop();
    if (connectTimeout)
        m_connectTimeoutTimer.stop();
}

void WSClient::setMomentsUnread(int n)
{
    if (m_momentsUnread == n)
        return;
    m_momentsUnread = n;
    emit momentsUnreadChanged(n);
}

// ---- connecting ------------------------------------------------------------------------

void WSClient::connect(QString url, QString token)
{
    // A call during an attempt is ignored until AUTH_SUCCESS, a loss or reconnect() clears
    // m_isConnecting. A call on a working link is let through and replaces it.
    if (m_isConnecting || isStopped())
        return;
    _closeOldChannel();
    stopTimers(true, true, true);
    m_isReady = false;
    m_authed = false;
    m_url = url;
    m_token = token;
    // Has to follow _closeOldChannel(), which clears it.
    m_isConnecting = true;
    tellState(true, false);

    const QUrl target(url);
    // An address with another scheme is never opened but retried with growing delays like a loss.
    // m_isConnecting must be false by then, or the timer's connect() would return at its first
    // test.
    if (!target.isValid() || (target.scheme() != QLatin1String("ws") && target.scheme() != QLatin1String("wss"))) {
        m_isConnecting = false;
        m_isConnected = false;
        _closeOldChannel();
        _scheduleReconnect();
        return;
    }

    auto *socket = new WsChannel(this);
    m_socket = socket;
    m_isConnected = false;
    tellState(true, false);
    QObject::connect(socket, &WsChannel::connected, this, [this, socket] {
        // A replaced channel must not act on its successor's state, so each of these handlers
        // compares first.
        if (socket != m_socket)
            return;
        // Frames given to _write() while the socket was opening, such as the AUTH, go out now in
        // order. A false from _write() means the link is gone, so the rest is dropped.
        const QList<QByteArray> early = std::exchange(m_unopened, {});
        for (const QByteArray &text : early)
            if (!_write(text))
                return;
    });
    // Frames arrive read and parsed by the link thread, in batches.
    QObject::connect(socket, &WsChannel::framesReady, this, [this, socket] {
        if (socket == m_socket)
            _takeFrames();
    });
    // Binary frames still prove that the server is alive.
    QObject::connect(socket, &WsChannel::binaryReceived, this, [this, socket] {
        if (socket == m_socket)
            m_lastRecvMs = nowMs();
    });
    QObject::connect(socket, &WsChannel::disconnected, this, [this, socket] {
        if (socket == m_socket && !isStopped())
            _onConnectionLost();
    });
    // One failure can raise both errorOccurred and disconnected. The first to arrive closes the
    // channel and empties m_socket, so the second schedules no further retry.
    QObject::connect(socket, &WsChannel::errorOccurred, this, [this, socket] {
        if (socket == m_socket && !isStopped())
            _onConnectionLost();
    });
    socket->open(target);

    // The delayed AUTH acts on whatever channel is open when it fires.
    QTimer::singleShot(m_timings.authDelayMs, this, &WSClient::_sendAuth);
    m_connectTimeoutTimer.start(m_timings.connectTimeoutMs);
}

void WSClient::_sendAuth()
{
    if (!m_socket || m_token.isEmpty())
        return;
    Json frame;
    frame["type"] = "AUTH";
    frame["data"] = json::toStd(m_token);
    frame["timestamp"] = QDateTime::currentMSecsSinceEpoch();
    // The true lets this frame past the gate it is meant to open. If the socket is still opening,
    // _write() holds the frame until it is up.
    _safeSend(frame, true);
}

void WSClient::_onAuthSuccess()
{
    m_connectTimeoutTimer.stop();
    // This is half of the gate; m_isReady and m_isConnected still wait for WS_READY. The heartbeat
    // timer starts below, but its ticks do nothing until m_isConnected is set.
    m_authed = true;
    m_isConnecting = false;
    if (m_socket)
        _startHeartbeat();
}

void WSClient::_onReady()
{
    m_connectTimeoutTimer.stop();
    m_isReady = true;
    m_isConnected = true;
    // Reset when the link is ready, not when the socket opens, so a server that accepts
    // connections and drops them again is met with growing delays.
    m_reconnectAttempts = 0;
    tellState(false, true);
    // m_isReady must be set by now, or _flushPending() returns at once. The friend sink hears of
    // the ready link after the waiting frames have had their turn.
    _flushPending();
    if (FriendFrameSink *sink = FrameSinks::friends)
        sink->linkReady();
}

void WSClient::_startHeartbeat()
{
    m_heartbeatTimer.stop();
    m_heartbeatTimer.start(m_timings.heartbeatMs);
}

void WSClient::_heartbeatTick()
{
    if (!m_isConnected)
        return;
    // Silence is measured only on a tick, so a dead link is noticed up to one interval late. With
    // ticks every 30 s and a limit of 70 s, silence since one tick reads 30, 60 and then 90 s, and
    // the third reading ends the link.
    if (nowMs() - m_lastRecvMs > m_timings.deadLinkMs) {
        _onConnectionLost();
        return;
    }
    _safeSend(Json{{"type", "HEARTBEAT"}}, true);
}

// ---- sending ---------------------------------------------------------------------------

Json WSClient::messageFrame(bool isGroup, Json data)
{
    // Moved in: a brace list copies its members, and a text message may be megabytes.
    Json frame = Json::object();
    frame["type"] = isGroup ? "GROUP" : "PRIVATE";
    frame["data"] = std::move(data);
    return frame;
}

void WSClient::sendMessage(bool isGroup, Json data) { send(messageFrame(isGroup, std::move(data))); }

void WSClient::send(Json frame)
{
    // m_pending outlives a lost link, so a waiting frame can still go out after a later WS_READY;
    // close() discards it.
    if (m_authed && m_isReady)
        _safeSend(frame);
    else
        m_pending.append(encoded(frame));
}

void WSClient::sendEncoded(QByteArray frame, QString msgId)
{
    // The id travels beside the encoded text, so the text need not be parsed again to tell the
    // chat sink which message was written.
    Encoded out{std::move(frame), std::move(msgId), {}};
    if (m_authed && m_isReady)
        _safeSend(std::move(out));
    else
        m_pending.append(std::move(out));
}

WSClient::Encoded WSClient::encoded(const Json &frame)
{
    const QString type = json::str(frame, "type");
    Encoded out{json::dump(frame), {}, type};
    // Only messages have an id to report; for other types msgId stays empty and
    // tellMessageWritten() does nothing.
    if (type != QLatin1String("PRIVATE") && type != QLatin1String("GROUP"))
        return out;
    const auto data = frame.find("data");
    if (data != frame.end() && data->is_object())
        out.msgId = json::str(*data, "msgId");
    return out;
}

// True means written or held in m_unopened. False means there is no usable link any more, so a
// caller with more to write must stop.
bool WSClient::_write(const QByteArray &text)
{
    WsChannel *socket = m_socket;
    if (!socket)
        return false;
    if (socket->state() != QAbstractSocket::ConnectedState) {
        // Still opening: written as soon as the socket is up.
        m_unopened.append(text);
        return true;
    }
    const qint64 written = socket->sendTextMessage(text);
    // The channel answers with 0 or the full length, so a smaller count means that it did not take
    // the frame.
    if (written < text.size() && !text.isEmpty()) {
        if (!isStopped())
            _onConnectionLost();
        return false;
    }
    return true;
}

void WSClient::_safeSend(const Json &frame, bool allowUnauthed)
{
    // A heartbeat that cannot go now is not kept for later.
    if (m_socket && !allowUnauthed && !(m_authed && m_isReady) && json::str(frame, "type") == QLatin1String("HEARTBEAT"))
        return;
    _safeSend(encoded(frame), allowUnauthed);
}

void WSClient::_safeSend(Encoded frame, bool allowUnauthed)
{
    if (!m_socket) {
        if (!isStopped())
            _onConnectionLost();
        return;
    }
    if (allowUnauthed || (m_authed && m_isReady)) {
        // The result is not looked at: a message lost in this write is not put back in line, and
        // the chat sink is told in either case.
        _write(frame.text);
        tellMessageWritten(frame.msgId);
        return;
    }
    m_pending.append(std::move(frame));
}

void WSClient::tellMessageWritten(const QString &msgId)
{
    if (ChatFrameSink *sink = FrameSinks::chat; sink && !msgId.isEmpty())
        sink->messageFrameWritten(msgId);
}

void WSClient::_flushPending()
{
    if (!m_isReady)
        return;
    // Written oldest first; a frame that finds the gate closed again goes back in line.
    QList<Encoded> queued = std::exchange(m_pending, {});
    // If the link is lost while frame 1 of 0 to 4 is written, the test at i = 2 puts frames 2, 3
    // and 4 back, ahead of those queued meanwhile. Frame 1 itself is not queued again.
    for (qsizetype i = 0; i < queued.size(); ++i) {
        if (!m_socket || !(m_authed && m_isReady)) {
            m_pending = queued.mid(i) + m_pending;
            return;
        }
        _safeSend(std::move(queued[i]));
    }
}

// ---- losing and closing ----------------------------------------------------------------

void WSClient::_onConnectionLost()
{
    if (isStopped())
        return;
    // The gate closes before anyone is told, so a frame sent from a state handler joins m_pending
    // instead of going to the lost channel.
    m_isConnected = false;
    m_isConnecting = false;
    m_authed = false;
    m_isReady = false;
    tellState(false, false);
    stopTimers(true, true, false);
    _closeOldChannel();
    // A retry without an address or a token could not sign in.
    if (!m_url.isEmpty() && !m_token.isEmpty())
        _scheduleReconnect();
}

void WSClient::_scheduleReconnect()
{
    if (isStopped())
        return;
    m_reconnectTimer.stop();
    // The delay is taken from the count before it rises: after a ready link the count is 0, so the
    // first retry has a delay of 0 and is announced as attempt 1.
    const int delay = reconnectDelayMs(m_reconnectAttempts, m_timings);
    ++m_reconnectAttempts;
    // The wait is shown as connecting too, which replaces the false that _closeOldChannel() told
    // just before.
    if (LinkStateSink *sink = FrameSinks::linkState)
        sink->setConnecting(true);
    emit connectingChanged(true);
    emit reconnectScheduled(m_reconnectAttempts, delay);
    m_reconnectTimer.start(delay);
}

void WSClient::_closeOldChannel()
{
    // m_socket is emptied first, so nothing called from here on finds the old channel.
    // deleteLater() is needed because this can run inside a signal of that same channel.
    if (WsChannel *socket = std::exchange(m_socket, nullptr)) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    // These frames belonged to the closed socket, and the next connection sends its own AUTH.
    // m_pending is kept.
    m_unopened.clear();
    m_isConnected = false;
    m_isConnecting = false;
    m_authed = false;
    m_isReady = false;
    tellState(false, false);
}

void WSClient::reconnect()
{
    if (isStopped() || m_url.isEmpty() || m_token.isEmpty())
        return;
    m_reconnectTimer.stop();
    // Starts the backoff over: should this attempt fail, the next one follows without delay.
    m_reconnectAttempts = 0;
    if (LinkStateSink *sink = FrameSinks::linkState) {
        sink->setConnected(false);
        sink->setConnecting(true);
    }
    stopTimers(true, false, true);
    _closeOldChannel();
    // connect() ignores calls while this is set, so an attempt in progress would otherwise block
    // the new one.
    m_isConnecting = false;
    connect(m_url, m_token);
}

void WSClient::resetForNewLogin()
{
    // Undoes what close(), a kick and _forceLogout() set. The address, the token and m_pending are
    // not touched.
    m_manualClosed = false;
    m_kicked = false;
    m_noReconnect = false;
    m_stopped = false;
    m_reconnectAttempts = 0;
}

void WSClient::close()
{
    // The flags come before the channel is closed, so nothing on the way down can schedule a
    // retry.
    m_manualClosed = true;
    m_noReconnect = true;
    m_stopped = true;
    stopTimers(true, true, true);
    _closeOldChannel();
    // Nothing queued under this user may reach the server under a later sign-in; what is
    // dropped is named, so that a word the user gave (a hang-up) is not lost in silence.
    QStringList dropped;
    for (const Encoded &frame : std::as_const(m_pending))
        dropped.append(frame.type);
    m_pending.clear();
    tellState(false, false);
    // Emitted last, when the queue is empty and the state has been told, so a slot sees the
    // finished close.
    if (!dropped.isEmpty())
        emit queueDropped(dropped);
}

// ---- receiving -------------------------------------------------------------------------

const QHash<QString, WSClient::Handler> &WSClient::handlers()
{
    // The frame's type picks the member function. Handlers shared by several types get the type
    // passed to tell them apart; a type without an entry is ignored once its receive time is
    // noted.
    static const QHash<QString, Handler> table{
        {QStringLiteral("AUTH_SUCCESS"), &WSClient::onAuthSuccessFrame},
        {QStringLiteral("WS_READY"), &WSClient::onReadyFrame},
        {QStringLiteral("PRIVATE"), &WSClient::onPrivate},
        {QStringLiteral("GROUP"), &WSClient::onGroup},
        {QStringLiteral("GROUP_EVENT"), &WSClient::onGroupEvent},
        {QStringLiteral("FRIEND_REQUEST"), &WSClient::onFriendFrame},
        {QStringLiteral("FRIEND_ACCEPTED"), &WSClient::onFriendFrame},
        {QStringLiteral("FRIEND_REMOVE"), &WSClient::onFriendFrame},
        {QStringLiteral("FRIEND_BLOCKED"), &WSClient::onFriendFrame},
        {QStringLiteral("PING"), &WSClient::onPing},
        {QStringLiteral("READ"), &WSClient::onRead},
        {QStringLiteral("SYSTEM"), &WSClient::onSystem},
        {QStringLiteral("SYSTEM_GLOBAL"), &WSClient::onSystem},
        {QStringLiteral("MOMENTS_NOTIFY"), &WSClient::onMomentsNotify},
        {QStringLiteral("CALL_INVITE"), &WSClient::onCall},
        {QStringLiteral("CALL_INVITE_ACK"), &WSClient::onCall},
        {QStringLiteral("CALL_ACCEPT"), &WSClient::onCall},
        {QStringLiteral("CALL_REJECTED"), &WSClient::onCall},
        {QStringLiteral("CALL_BUSY"), &WSClient::onCall},
        {QStringLiteral("CALL_CANCEL"), &WSClient::onCall},
        {QStringLiteral("CALL_START"), &WSClient::onCall},
        {QStringLiteral("CALL_HANGUP"), &WSClient::onCall},
        {QStringLiteral("ERROR"), &WSClient::onError},
        // "USER_OFFLINE", "PONG", "HEARTBEAT": nothing beyond the receive time.
    };
    return table;
}

void WSClient::_takeFrames()
{
    // Each pass of the event loop handles a few milliseconds of frames at most (counted
    // with whatever else the pass did to such bursts); the rest follow in the next pass,
    // in order, so a burst never freezes the window.
    WsChannel *socket = m_socket;
    uislice::elapsed(); // the first batch counts too
    // Both callers have compared with m_socket, so socket is not null here. The comparison is
    // repeated because a handler may close or replace the channel.
    while (socket == m_socket && socket->hasFrames()) {
        QList<WsFrame> batch = socket->takeFrames(kFramesPerTake);
        for (WsFrame &frame : batch) {
            if (socket != m_socket)
                return; // a handler closed the channel: the rest belonged to it
            _onMessage(frame);
        }
        if (uislice::spent(kTakeSliceMs) && socket == m_socket && socket->hasFrames()) {
            // The captured pointer is only compared, not followed, as the channel may be gone by
            // then. If framesReady comes first, that call takes from the front of the same queue,
            // so the order holds.
            QTimer::singleShot(0, this, [this, socket] {
                if (socket == m_socket)
                    _takeFrames();
            });
            return;
        }
    }
}

void WSClient::_onMessage(WsFrame &received)
{
    // Any frame, even one that fails to parse, proves the server alive.
    m_lastRecvMs = nowMs();
    std::optional<Json> &frame = received.json;
    if (!frame || !frame->is_object())
        return;
    const QString type = json::str(*frame, "type");
    const auto it = handlers().constFind(type);
    if (it == handlers().constEnd())
        return;
    // By reference: the handlers take over what they keep (a message may be megabytes,
    // which a copy would fault in on this thread), the frame is done with after them.
    Json noData;
    // A frame without data gives its handler a null value, so a handler must check the shape
    // before reading members.
    const auto dataIt = frame->find("data");
    Json &data = dataIt != frame->end() ? *dataIt : noData;
    // A READ receipt's ids come converted by the link thread (see WsFrame).
    m_readIds = received.hasReadIds ? std::optional<QStringList>(std::move(received.readIds)) : std::nullopt;
    // Catches what a handler throws directly; errors inside a sink's coroutine end in guarded().
    try {
        (this->*it.value())(type, data);
    } catch (const std::exception &) {
        // A malformed frame is dropped; the link stays up.
    }
    // The ids are meant for this one call and must not reach the handler of a later frame.
    m_readIds.reset();
}

// Waits for a sink's coroutine and swallows whatever it throws. The handlers drop the returned
// task: QCoro starts it at once and lets it run on without them.
QCoro::Task<void> WSClient::guarded(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

void WSClient::onAuthSuccessFrame(const QString &, Json &) { _onAuthSuccess(); }
void WSClient::onReadyFrame(const QString &, Json &) { _onReady(); }
// Passes the ordinary gate, so a PING that comes before WS_READY is answered from m_pending
// afterwards.
void WSClient::onPing(const QString &, Json &) { send(Json{{"type", "PONG"}}); }

void WSClient::onPrivate(const QString &, Json &data)
{
    if (ChatFrameSink *sink = FrameSinks::chat) {
        // The message may be wrapped once more: {"data": {"msgId": "7"}} hands on the inner
        // object, {"msgId": "7"} is handed on whole. It is moved out, so data must not be read
        // afterwards.
        Json &msg = data.is_object() && data.contains("data") && data["data"].is_object() ? data["data"] : data;
        guarded(sink->onMessage(std::move(msg)));
    }
}

void WSClient::onGroup(const QString &, Json &data)
{
    if (ChatFrameSink *sink = FrameSinks::chat)
        guarded(sink->onGroupMessage(std::move(data)));
}

void WSClient::onGroupEvent(const QString &, Json &data)
{
    // The sink takes its own copy, since its coroutine may still be running when the frame is
    // gone.
    if (GroupFrameSink *sink = FrameSinks::groups)
        guarded(sink->handleGroupEvent(data));
}

void WSClient::onFriendFrame(const QString &type, Json &data)
{
    FriendFrameSink *sink = FrameSinks::friends;
    if (!sink)
        return;
    // The last branch stands for FRIEND_BLOCKED, so another type mapped to this handler needs a
    // branch of its own.
    if (type == QLatin1String("FRIEND_REQUEST"))
        guarded(sink->handleFriendRequest());
    else if (type == QLatin1String("FRIEND_ACCEPTED"))
        guarded(sink->handleFriendAccepted(data));
    else if (type == QLatin1String("FRIEND_REMOVE"))
        guarded(sink->handleFriendRemove(data));
    else
        guarded(sink->handleFriendBlocked(data));
}

void WSClient::onRead(const QString &, Json &data)
{
    if (!data.is_object())
        return;
    // Both ids must be JSON integers: a convId of "12" as text drops the receipt. readerId is
    // required but not passed on.
    const auto convIt = data.find("convId");
    const auto readerIt = data.find("readerId");
    if (convIt == data.end() || !convIt->is_number_integer() || readerIt == data.end()
        || !readerIt->is_number_integer())
        return;
    // The link thread moved the ids out of data, so they are taken from m_readIds; without any
    // there is nothing to mark.
    std::optional<QStringList> taken = std::exchange(m_readIds, std::nullopt);
    if (!taken || taken->isEmpty())
        return;
    QStringList ids = std::move(*taken);
    if (ChatFrameSink *sink = FrameSinks::chat)
        guarded(sink->onReadBatch(convIt->get<qint64>(), std::move(ids)));
}

void WSClient::onSystem(const QString &type, Json &data)
{
    ChatFrameSink *sink = FrameSinks::chat;
    if (!sink)
        return;
    if (type == QLatin1String("SYSTEM"))
        guarded(sink->handleSystemEvent(std::move(data)));
    else
        guarded(sink->handleSystemGlobal(std::move(data)));
}

void WSClient::onMomentsNotify(const QString &, Json &data)
{
    int unread = 0;
    if (data.is_object()) {
        const auto it = data.find("unread");
        if (it != data.end()) {
            // The text form of the value: a number, or a text holding one.
            const QString textForm = it->is_string() ? json::toQString(it->get<std::string>()) : json::toQString(it->dump());
            bool ok = false;
            // 7 and " 7 " give 7, while 7.5, null and "abc" do not parse and give 0. A notice
            // without a usable count therefore clears the number.
            const int n = textForm.trimmed().toInt(&ok);
            unread = ok ? n : 0;
        }
    }
    setMomentsUnread(unread);
}

void WSClient::onCall(const QString &type, Json &data)
{
    if (CallFrameSink *sink = FrameSinks::calls)
        guarded(sink->handleCallSignal(type, data));
}

void WSClient::onError(const QString &, Json &data) { _handleError(data); }

void WSClient::_handleError(const Json &data)
{
    // Brings any value to text that can be compared: null becomes empty, a text stays as it is,
    // and 401 becomes "401".
    const auto textOf = [](const Json &v) -> QString {
        if (v.is_null())
            return {};
        return v.is_string() ? json::toQString(v.get<std::string>()) : json::toQString(v.dump());
    };
    QString code;
    QString reason;
    const bool isMap = data.is_object();
    if (isMap) {
        // "error" wins whenever it is present, even as null, which leaves the code empty.
        // contains() comes first because [] on a const Json needs an existing key.
        if (data.contains("error"))
            code = textOf(data["error"]);
        else if (data.contains("message"))
            code = textOf(data["message"]);
        if (data.contains("reason"))
            reason = textOf(data["reason"]);
    } else {
        code = textOf(data);
    }

    if (code == QLatin1String("KICKED")) {
        // A repeated kick, or one that arrives after close(), shows no second notice.
        if (m_kicked || m_noReconnect)
            return;
        m_kicked = true;
        m_noReconnect = true;
        m_stopped = true;
        QString notice;
        // The first non-null of "toast" and "title" is shown, else the reason: a title "T" with a
        // reason "R" and no toast shows "T".
        if (isMap) {
            if (data.contains("toast") && !data["toast"].is_null())
                notice = textOf(data["toast"]);
            else if (data.contains("title") && !data["title"].is_null())
                notice = textOf(data["title"]);
            else
                notice = reason;
        } else {
            notice = QStringLiteral("你已被迫下线");
        }
        stopTimers(true, true, true);
        _closeOldChannel();
        UiBridge::instance().showToast(notice);
        // This still passes the guard in _forceLogout(), because a kick sets the other flags but
        // not m_manualClosed.
        _forceLogout(QStringLiteral("KICKED:") + reason);
        return;
    }
    if (code == QLatin1String("NEED_AUTH")) {
        // The socket stays open and only the gate closes: ordinary frames wait in m_pending until
        // the server has answered the new AUTH and sent WS_READY.
        m_authed = false;
        m_isReady = false;
        _sendAuth();
        return;
    }
    // Searched for within the text, so a longer message containing one of these also signs the
    // user out. Other codes have no effect.
    if (code.contains(QStringLiteral("认证失败")) || code.contains(QLatin1String("TOKEN_INVALID"))
        || code.contains(QLatin1String("TOKEN_EXPIRED")))
        _forceLogout(code);
}

QCoro::Task<void> WSClient::_forceLogout(QString reason)
{
    Q_UNUSED(reason); // informational only, never shown
    // Lets only the first of several errors sign out, until resetForNewLogin() clears the flag;
    // after close() nothing is left to do.
    if (m_manualClosed)
        co_return;
    m_manualClosed = true;
    stopTimers(true, true, true);
    _closeOldChannel();
    // The client is a child of the application object and may be destroyed during the logout, so
    // it is tested before the sign-in page is shown.
    QPointer<WSClient> self(this);
    co_await AuthService::instance().logout();
    if (!self)
        co_return;
    UiBridge::instance().showSignInPage();
}
