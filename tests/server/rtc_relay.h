#pragma once
// The voice channel relay of the test server: one UDP socket on loopback. A member joins
// with the engine token the server handed out (relay_protocol.h); the relay then forwards
// its packets, untouched (it cannot read SRTP), to the other members of its channel and
// to nobody else. Packets from addresses that have not joined are dropped. A member that
// leaves or sends nothing for the silence time is removed and the others are told; an
// empty channel is forgotten. Bounded: a few channels per user, members per channel and
// packets per second per member.
//
// An echo member (the demo's scripted friend) sits inside the relay: it sends every
// packet of the channel back to its sender after a delay. The packets keep the sender's
// SSRC and key; the sender's receiving side has never seen that stream, so SRTP takes
// them as new packets of another source.
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <random>

class QUdpSocket;

class RtcRelay : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxChannelsPerUser = 3;
    static constexpr int kMaxMembers = 4;
    static constexpr int kPacketsPerSecond = 150; // a call's Opus at 40 ms sends 25

    explicit RtcRelay(QObject *parent = nullptr);
    ~RtcRelay() override;

    // Listens on 127.0.0.1 (any free port when 0); false when it cannot.
    bool start(quint16 port = 0);
    quint16 port() const;
    // The engine address the server hands out: "127.0.0.1:<port>".
    QString address() const;

    // Tokens: valid for one user and one channel until `ttlSeconds` from now.
    QString mintToken(qint64 uid, const QString &channelId, const QByteArray &srtpKey, qint64 ttlSeconds = 600) const;
    static QByteArray newKey();

    // A relay-side member of the channel that echoes each packet to its sender after `delayMs`.
    void addEcho(const QString &channelId, int delayMs = 1000);

    // Test controls.
    void setSilenceMs(int ms);
    void setDropRate(double rate) { m_dropRate = rate; } // share of forwarded packets lost at random
    void setTamper(bool on) { m_tamper = on; }           // flips a byte of each forwarded packet's tag
    void setMute(bool on) { m_mute = on; }               // answers nothing, forwards nothing
    void setSecret(const QByteArray &secret) { m_secret = secret; }
    // Sees every packet a member sends (before forwarding).
    void setTap(std::function<void(const QString &channelId, const QString &userId, const QByteArray &)> tap)
    {
        m_tap = std::move(tap);
    }
    // Sends `data` from the relay's own address to a local port (a hostile relay).
    void inject(quint16 port, const QByteArray &data) { send(QHostAddress::LocalHost, port, data); }
    int channelCount() const { return int(m_channels.size()); }
    bool hasChannel(const QString &channelId) const { return m_channels.contains(channelId); }
    int memberCount(const QString &channelId) const;
    int strangerPackets() const { return m_strangers; }
    int forwarded() const { return m_forwarded; }

private:
    struct Member {
        QHostAddress host;
        quint16 port = 0;
        QString userId;
        QString channelId;
        qint64 lastSeenMs = 0;
        double tokens = 0; // packet budget
        qint64 refillMs = 0;
    };
    struct Channel {
        QList<QString> members; // member keys
        int echoDelayMs = -1;   // -1: no echo member
    };
    struct Delayed {
        qint64 dueMs;
        QHostAddress host;
        quint16 port;
        QByteArray data;
    };

    static QString keyOf(const QHostAddress &host, quint16 port);
    void onReadyRead();
    void onControl(const QString &key, const QHostAddress &host, quint16 port, char kind, const QByteArray &payload);
    void onMedia(Member &m, const QByteArray &data);
    void join(const QString &key, const QHostAddress &host, quint16 port, const QByteArray &token);
    void remove(const QString &key, bool tellOthers);
    void sweep();
    void flushEcho();
    void send(const QHostAddress &host, quint16 port, const QByteArray &data);
    qint64 now() const { return m_clock.elapsed(); }

    QUdpSocket *m_socket = nullptr;
    QByteArray m_secret;
    QHash<QString, Member> m_members;
    QHash<QString, Channel> m_channels;
    std::deque<Delayed> m_echo;
    QTimer m_sweep;
    QTimer m_echoTimer;
    QElapsedTimer m_clock;
    int m_silenceMs = 10000;
    double m_dropRate = 0;
    bool m_tamper = false;
    bool m_mute = false;
    int m_strangers = 0;
    int m_forwarded = 0;
    std::mt19937 m_random{12345};
    std::function<void(const QString &, const QString &, const QByteArray &)> m_tap;
};
