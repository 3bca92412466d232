#pragma once
// The one one-to-one voice call of the client: its phase, the ids and engine credentials
// the server handed out, the status line, the 30 s answer window and the call duration.
// Fed by the call-signalling frames, the call pages and the bubble, and the voice engine.
#include "core/rtc/rtc_client.h"
#include "core/ws/frame_sinks.h"
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class RtcEngine;

enum class CallPhase { idle, outgoing, ringing, connecting, inCall, ended };

// What the call store needs from the rest of the client; tests install a recorder.
class CallHooks
{
public:
    virtual ~CallHooks() = default;
    // Writes a frame to the link (WSClient).
    virtual void send(Json frame);
    // The link writes frames now (else they wait in its queue for the link to return).
    virtual bool linkUp() const;
    virtual qint64 ownUid() const;
    // Wall-clock milliseconds.
    virtual qint64 nowMs() const;
    // The "[语音通话]" record line of the private conversation.
    virtual QCoro::Task<void> recordCall(QString callId, qint64 fromUid, qint64 toUid,
                                         std::optional<qint64> timestamp);
    // The local friend entry's name (remark, else nickname); empty for a non-friend.
    virtual QString friendName(qint64 uid) const;
    // The user is on the local block list.
    virtual bool blocked(qint64 uid) const;
    // The user has an entry in the local friend list.
    virtual bool isFriend(qint64 uid) const;
    // A call frame named user `uid` `name` (friendnames::noteFromServer).
    virtual void noteName(qint64 uid, const QString &name);
};

class CallStore : public QObject, public CallFrameSink
{
    Q_OBJECT
public:
    static CallStore &instance();
    // Registers the store for call frames and for the sign-out.
    static void install();

    // Test seams: hooks and engine are not owned (nullptr restores the defaults); the
    // tick scales both 1 s timers.
    void setHooks(CallHooks *hooks);
    void setEngine(RtcEngine *engine);
    void setTickMs(int ms) { m_tickMs = ms; }

    CallPhase phase() const { return m_phase; }
    QString statusText() const { return m_statusText; }
    bool joined() const { return m_joined; }
    int seconds() const { return m_seconds; }
    QString peerNick() const { return m_peerNick; }
    // The ringing caller is no friend: the name shown is only what the invitation claims.
    bool peerIsStranger() const { return m_peerIsStranger; }
    QString callId() const { return m_callId; }
    QString channelId() const { return m_channelId; }
    QString appId() const { return m_appId; }
    QString token() const { return m_token; }
    std::optional<QString> gslbServer() const { return m_gslbServer; }
    bool callPageShown() const { return m_callPageShown; }
    bool incomingShown() const { return m_incomingShown; }
    bool voiceShown() const { return m_voiceShown; }
    int incomingLeft() const { return m_incomingLeft; }
    // The engine runs this call without a microphone (it sends silence).
    bool microphoneMissing() const { return m_microphoneMissing; }
    // The microphone of this call is muted (every page showing the call reads it here).
    bool muted() const { return m_muted; }
    // This side placed or answered the current call: only then may a start join it.
    bool takenPart() const { return m_takenPart; }
    bool active() const;
    // A join failure's code as the interface says it ("timeout" → "连接超时").
    static QString joinFailureText(const QString &code);
    // True while a call runs and the frame names it (or names none).
    bool namesCurrentCall(const Json &data) const;
    bool hangingUp() const { return m_hangingUp; }

    // Frames of the call-signalling family.
    QCoro::Task<void> handleCallSignal(QString type, Json data) override;

    void onIncoming(QString appId, QString callId, QString channelId, QString callerNick,
                    std::optional<QString> gslbServer, QString token, bool stranger = false);
    QCoro::Task<void> startOutgoing(QString appId, QString callId, QString channelId, QString peerName, QString token);
    QCoro::Task<void> startJoin(QString token, QString userId);
    // Ends the call locally and releases the engine; sends nothing.
    QCoro::Task<void> hangup();
    // "" when the engine took it, else its error.
    QCoro::Task<QString> muteMic(bool mute);

    // Page-independent actions of the call pages and the bubble (they outlive a page).
    // Refuses the ringing call ("REJECT" or "TIMEOUT"): CALL_REJECT, ring off, hang-up.
    QCoro::Task<void> reject(QString reason);
    // The same, not awaited (the bubble, which has nothing to wait for).
    void rejectCall(QString reason);
    // Ends the call from this side: ring off, bubble gone, CALL_HANGUP, hang-up.
    void hangupCall();
    // Takes the ringing call: CALL_ACCEPT; false when the ids are missing.
    bool accept();
    // The user signs out: a call still ringing unanswered is refused ("REJECT"), any other
    // running call hung up, as the pages would do it; nothing without a call. A hang-up
    // the link cannot carry now is dropped by the sign-out and said as not sent (on the
    // link's queueDropped).
    void endForSignOut();
    // The program ends (a quit, the window closed, SIGTERM): the same, before the link closes.
    void endForQuit();

    void startIncomingCountdown();
    void stopIncomingCountdown();
    void refreshIncomingLeft();

    bool markCallPageShown(bool v);
    bool markIncomingShown(bool v);
    bool markVoiceShown(bool v);

    // Runs one answer-window tick at once (tests on an injected clock).
    void incomingTick();
    // The engine release still running, if any.
    bool releasing() const { return m_releasing; }
    // How long a call that the channel lost waits for the peer's hang-up before it is
    // told as interrupted (the relay's word may overtake the frame).
    void setInterruptGraceMs(int ms) { m_interruptGrace.setInterval(ms); }

signals:
    void changed();

private:
    CallStore();
    CallHooks &hooks() const;
    void notifyIncomingCall(const QString &callId, const QString &body);
    void prepareEngine();
    void bindRtcEvents();
    void onRtcEvent(const Json &e);
    void startTimer();
    void stopTimer();
    QCoro::Task<void> releaseRtcSafe();
    QCoro::Task<void> onInvite(Json data);
    QCoro::Task<void> onStart(Json data);
    void hangupDetached();
    // endForSignOut and endForQuit.
    void endRunning(const char *why);
    // CALL_HANGUP for the current call, when it has an id.
    void sendHangup();

    template<typename T>
    void set(T &field, const T &value)
    {
        if (field == value)
            return;
        field = value;
        emit changed();
    }

    CallPhase m_phase = CallPhase::idle;
    QString m_statusText = QStringLiteral("空闲");
    bool m_joined = false;
    int m_seconds = 0;
    QString m_peerNick;
    qint64 m_peerUid = 0; // the caller of a call taken here; 0 otherwise
    bool m_peerIsStranger = false;
    QString m_callId;
    QString m_channelId;
    QString m_appId;
    QString m_token;
    std::optional<QString> m_gslbServer;
    bool m_callPageShown = false;
    bool m_incomingShown = false;
    bool m_voiceShown = false;
    int m_incomingLeft = 30;
    bool m_microphoneMissing = false;
    bool m_muted = false;
    bool m_takenPart = false;
    // The call that ended by the channel, until its grace runs out or its hang-up comes.
    QString m_interruptedCallId;
    QTimer m_interruptGrace;

    std::unique_ptr<RtcEngine> m_defaultEngine;
    RtcClient m_rtc;
    CallHooks *m_hooks = nullptr;
    int m_tickMs = 1000;
    qint64 m_incomingDeadlineMs = 0;
    QTimer m_incomingTimer;
    QTimer m_timer;
    bool m_starting = false;
    bool m_hangingUp = false;
    bool m_releasing = false;
    QMetaObject::Connection m_rtcSub;
    QString m_lastNotifyCallId;
    qint64 m_lastNotifyAtMs = 0;
};
