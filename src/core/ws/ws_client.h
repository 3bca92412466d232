#pragma once
#include "core/ws/ws_channel.h"
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <optional>

class WsChannel;

// The link's durations. The product uses standard(); tests shrink them to see the whole
// schedule in a fraction of the time.
struct WsTimings {
    int authDelayMs = 300;          // AUTH after each connect
    int connectTimeoutMs = 15000;   // no WS_READY by then: link lost
    int heartbeatMs = 30000;        // heartbeat and dead-link check
    qint64 deadLinkMs = 360000;     // silence that declares the link dead
    int backoffUnitMs = 1000;       // reconnection delays 0, 1, 2, 4, 8 units...
    int backoffCapMs = 15000;       // ...then this, for good

    static WsTimings standard() { return {}; }
    // Every duration multiplied by `factor`.
    WsTimings scaledBy(double factor) const;
};

// The signed-in user's one WebSocket link: authenticates with the session token, keeps
// the link alive, reconnects with a growing delay, holds outgoing frames until the link
// is authenticated and ready, and hands every received frame to its handler.
class WSClient : public QObject
{
    Q_OBJECT
public:
    static WSClient &instance();

    // Opens a new channel; ignored while a connect is under way or the client is stopped.
    void connect(QString url, QString token);
    // Writes the frame when the link is authenticated and ready, else queues it.
    void send(Json frame);
    // Sends a chat message: {"type": "GROUP" or "PRIVATE", "data": data}.
    void sendMessage(bool isGroup, Json data);
    // That frame, as sendMessage writes it.
    static Json messageFrame(bool isGroup, Json data);
    // A chat message's frame encoded already (a long text's, on a worker: encoding megabytes
    // held this thread); `msgId` is the message's, told once the frame is written.
    void sendEncoded(QByteArray frame, QString msgId);
    // Manual reconnection from the views when the link is down.
    void reconnect();
    // Clears the stop flags and the attempt count before a new sign-in.
    void resetForNewLogin();
    // Stops the client for good (until resetForNewLogin) and drops every queued frame
    // (queueDropped names them).
    void close();

    // Delay before the reconnection that follows `attempts` earlier ones: 0, 1, 2, 4, 8,
    // then 15 s for good (in the given timings' units).
    static int reconnectDelayMs(int attempts, const WsTimings &t = WsTimings::standard());

    static constexpr qint64 kMaxFrameBytes = WsChannel::kMaxFrameBytes;
    // The largest frame of an own message. Its echo and the peers' copies come back with
    // fields the server adds (time, sender, conversation), and every receiver running this
    // program refuses a frame past kMaxFrameBytes, the sender's own echo included: 64 KiB
    // leaves room for those fields many times over for 0.8 % of the link's bound.
    static constexpr qint64 kMaxOwnFrameBytes = kMaxFrameBytes - 64 * 1024;

    void setTimings(const WsTimings &timings) { m_timings = timings; }
    const WsTimings &timings() const { return m_timings; }

    bool isConnected() const { return m_isConnected; }
    bool isConnecting() const { return m_isConnecting; }
    bool isAuthed() const { return m_authed; }
    bool isReady() const { return m_isReady; }
    bool isStopped() const { return m_manualClosed || m_kicked || m_noReconnect || m_stopped; }
    bool hasChannel() const { return m_socket != nullptr; }
    int pendingCount() const { return int(m_pending.size()); }
    int reconnectAttempts() const { return m_reconnectAttempts; }
    bool reconnectPending() const { return m_reconnectTimer.isActive(); }

    // Unread moments notices, set by "MOMENTS_NOTIFY"; the moments pages reset it.
    int momentsUnread() const { return m_momentsUnread; }
    void setMomentsUnread(int n);

signals:
    void connectingChanged(bool connecting);
    void connectedChanged(bool connected);
    // A reconnection was scheduled: the attempt number (1-based) and its delay.
    void reconnectScheduled(int attempt, int delayMs);
    void momentsUnreadChanged(int unread);
    // close() dropped frames that were waiting for the link: their types, oldest first
    // (empty for a chat message's frame encoded by its sender).
    void queueDropped(const QStringList &types);

private:
    WSClient();

    using Handler = void (WSClient::*)(const QString &type, Json &data);
    static const QHash<QString, Handler> &handlers();

    qint64 nowMs() const { return m_clock.elapsed(); }
    void tellState(bool connecting, bool connected);
    void stopTimers(bool heartbeat, bool reconnect, bool connectTimeout);

    // A frame as it is written, and the chat message it carries (empty for other frames).
    struct Encoded
    {
        QByteArray text;
        QString msgId;
        QString type; // empty for a frame encoded by its sender (sendEncoded)
    };
    static Encoded encoded(const Json &frame);

    void _sendAuth();
    void _safeSend(const Json &frame, bool allowUnauthed = false);
    void _safeSend(Encoded frame, bool allowUnauthed = false);
    // An own message's frame went out: its sender may start waiting for the echo.
    static void tellMessageWritten(const QString &msgId);
    bool _write(const QByteArray &text);
    void _flushPending();
    void _onAuthSuccess();
    void _onReady();
    void _startHeartbeat();
    void _heartbeatTick();
    void _takeFrames();
    void _onMessage(WsFrame &frame);
    static constexpr int kFramesPerTake = 64;
    static constexpr int kTakeSliceMs = 2;
    void _onConnectionLost();
    void _scheduleReconnect();
    void _closeOldChannel();
    void _handleError(const Json &data);
    QCoro::Task<void> _forceLogout(QString reason);

    // Frame handlers of the dispatch table.
    void onAuthSuccessFrame(const QString &, Json &);
    void onReadyFrame(const QString &, Json &);
    void onPing(const QString &, Json &);
    void onPrivate(const QString &, Json &data);
    void onGroup(const QString &, Json &data);
    void onGroupEvent(const QString &, Json &data);
    void onFriendFrame(const QString &type, Json &data);
    void onRead(const QString &, Json &data);
    void onSystem(const QString &type, Json &data);
    void onMomentsNotify(const QString &, Json &data);
    void onCall(const QString &type, Json &data);
    void onError(const QString &, Json &data);

    // Runs a store's handler to its end; its failure drops that frame only.
    static QCoro::Task<void> guarded(QCoro::Task<void> task);

    WsChannel *m_socket = nullptr;
    QList<QByteArray> m_unopened; // written before the socket finished opening
    std::optional<QStringList> m_readIds; // the READ receipt being handled: its ids
    QString m_url;
    QString m_token;
    bool m_isConnecting = false;
    bool m_isConnected = false;
    bool m_authed = false;
    bool m_isReady = false;
    int m_reconnectAttempts = 0;
    qint64 m_lastRecvMs = 0;
    QList<Encoded> m_pending;
    QTimer m_heartbeatTimer;
    QTimer m_reconnectTimer;
    QTimer m_connectTimeoutTimer;
    bool m_manualClosed = false;
    bool m_kicked = false;
    bool m_noReconnect = false;
    bool m_stopped = false;
    int m_momentsUnread = 0;
    WsTimings m_timings;
    QElapsedTimer m_clock;
};
