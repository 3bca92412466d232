/*
 * Reads datagrams from one UDP socket, handles control packets itself and passes media on to the
 * sender's channel. Members are known by their address and port; m_members holds their state and
 * m_channels lists their keys, so both maps must change together, which join() and remove() see
 * to. Two timers work beside the socket: one sweeps out silent members, the other sends delayed
 * echoes. start() has to come before anything is sent, as it creates the socket.
 */
#include "rtc_relay.h"

#include "core/rtc/relay_protocol.h"

#include <QDateTime>
#include <algorithm>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QUdpSocket>

RtcRelay::RtcRelay(QObject *parent)
    : QObject(parent)
{
    m_secret.resize(32);
    // Eight 32-bit words fill exactly the 32 bytes, so the resize must come first.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(m_secret.data()), 8);
    m_clock.start();
    connect(&m_sweep, &QTimer::timeout, this, &RtcRelay::sweep);
    m_echoTimer.setSingleShot(true);
    connect(&m_echoTimer, &QTimer::timeout, this, &RtcRelay::flushEcho);
}

RtcRelay::~RtcRelay() = default;

bool RtcRelay::start(quint16 port)
{
    m_socket = new QUdpSocket(this);
    if (!m_socket->bind(QHostAddress::LocalHost, port))
        return false;
    connect(m_socket, &QUdpSocket::readyRead, this, &RtcRelay::onReadyRead);
    // Starts the sweep timer with the silence time set so far.
    setSilenceMs(m_silenceMs);
    return true;
}

quint16 RtcRelay::port() const { return m_socket ? m_socket->localPort() : 0; }

QString RtcRelay::address() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

void RtcRelay::setSilenceMs(int ms)
{
    m_silenceMs = ms;
    // Sweeps five times per silence time, within 20 ms and 1 s: 10000 ms would give 2000 and is
    // cut to 1000, 50 ms would give 10 and is raised to 20. A silent member can thus outlast its
    // time by about one interval.
    m_sweep.start(std::clamp(ms / 5, 20, 1000));
}

// Signed with the secret that join() checks against, so setSecret() makes tokens handed out
// earlier fail.
QString RtcRelay::mintToken(qint64 uid, const QString &channelId, const QByteArray &srtpKey, qint64 ttlSeconds) const
{
    rtctoken::Claims c;
    c.userId = QString::number(uid);
    c.channelId = channelId;
    c.expiresAt = QDateTime::currentSecsSinceEpoch() + ttlSeconds;
    c.srtpKey = srtpKey;
    return rtctoken::sign(c, m_secret);
}

QByteArray RtcRelay::newKey()
{
    QByteArray key(rtctoken::kKeyBytes, Qt::Uninitialized);
    for (char &c : key)
        c = char(QRandomGenerator::system()->bounded(256));
    return key;
}

// Creates the channel when it is not there yet, so the echo can be set before the first join. The
// setting is lost once the last member leaves.
void RtcRelay::addEcho(const QString &channelId, int delayMs) { m_channels[channelId].echoDelayMs = delayMs; }

int RtcRelay::memberCount(const QString &channelId) const
{
    const auto it = m_channels.constFind(channelId);
    return it == m_channels.cend() ? 0 : int(it->members.size());
}

QString RtcRelay::keyOf(const QHostAddress &host, quint16 port) { return host.toString() + u'|' + QString::number(port); }

void RtcRelay::onReadyRead()
{
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram d = m_socket->receiveDatagram(4096);
        // Muted packets are still taken off the socket; left unread, they would keep readyRead
        // from firing again.
        if (m_mute)
            continue;
        const QByteArray data = d.data();
        const QHostAddress host = d.senderAddress();
        const quint16 port = quint16(d.senderPort());
        const QString key = keyOf(host, port);
        // Whatever does not parse as a control packet counts as media.
        if (const auto ctl = relay::parse(data)) {
            onControl(key, host, port, char(ctl->kind), ctl->payload);
            continue;
        }
        const auto it = m_members.find(key);
        if (it == m_members.end()) {
            ++m_strangers; // not joined: dropped
            continue;
        }
        onMedia(*it, data);
    }
}

void RtcRelay::onControl(const QString &key, const QHostAddress &host, quint16 port, char kind, const QByteArray &payload)
{
    switch (relay::Kind(kind)) {
    case relay::Kind::Join:
        join(key, host, port, payload);
        return;
    case relay::Kind::Leave:
        remove(key, true);
        return;
    case relay::Kind::KeepAlive:
        // A keep-alive from an unknown address is ignored and does not make it a member.
        if (const auto it = m_members.find(key); it != m_members.end())
            it->lastSeenMs = now();
        return;
    default:
        return; // what only the relay sends
    }
}

void RtcRelay::join(const QString &key, const QHostAddress &host, quint16 port, const QByteArray &token)
{
    const std::optional<rtctoken::Claims> claims = rtctoken::verify(QString::fromLatin1(token), m_secret);
    if (!claims) {
        send(host, port, relay::packet(relay::Kind::Refused, "denied"));
        return;
    }
    // Expiry is checked at the join only; a member already in stays after its token has run out.
    if (claims->expiresAt < QDateTime::currentSecsSinceEpoch()) {
        send(host, port, relay::packet(relay::Kind::Refused, "expired"));
        return;
    }
    if (const auto it = m_members.find(key); it != m_members.end()) {
        if (it->channelId == claims->channelId && it->userId == claims->userId) {
            it->lastSeenMs = now(); // a repeated join: its answer was lost
            send(host, port, relay::packet(relay::Kind::Accepted));
            return;
        }
        // The same address now comes with another user or channel, so its old membership ends
        // first and the others there are told.
        remove(key, true);
    }
    // The same user joining again from a new address replaces the old membership.
    QList<QString> channelsOfUser;
    QString previous;
    for (auto it = m_members.cbegin(); it != m_members.cend(); ++it) {
        if (it->userId != claims->userId)
            continue;
        if (it->channelId == claims->channelId)
            previous = it.key();
        else if (!channelsOfUser.contains(it->channelId))
            channelsOfUser.append(it->channelId);
    }
    // The channel being joined is not counted, so a rejoin needs no free place: a user in A, B and
    // C may rejoin C (two others) but is refused D (three).
    if (channelsOfUser.size() >= kMaxChannelsPerUser) {
        send(host, port, relay::packet(relay::Kind::Refused, "busy"));
        return;
    }
    // The others are not told, since the user stays in the channel. This must come before the
    // reference below is taken, because removing the last member erases the channel.
    if (!previous.isEmpty())
        remove(previous, false);
    Channel &ch = m_channels[claims->channelId];
    if (ch.members.size() >= kMaxMembers) {
        send(host, port, relay::packet(relay::Kind::Refused, "full"));
        return;
    }
    Member m;
    m.host = host;
    m.port = port;
    m.userId = claims->userId;
    m.channelId = claims->channelId;
    m.lastSeenMs = now();
    m.tokens = kPacketsPerSecond;
    m.refillMs = now();
    m_members.insert(key, m);
    ch.members.append(key);
    send(host, port, relay::packet(relay::Kind::Accepted));
}

void RtcRelay::onMedia(Member &m, const QByteArray &data)
{
    const qint64 t = now();
    m.lastSeenMs = t;
    // Packet budget: refilled at the cap per second, at most one second's worth saved.
    m.tokens = std::min<double>(kPacketsPerSecond, m.tokens + double(t - m.refillMs) * kPacketsPerSecond / 1000.0);
    m.refillMs = t;
    // 20 ms of waiting earn 3 packets (20 * 150 / 1000). A packet over the budget reaches neither
    // tap, members nor echo, though it has already counted as a sign of life.
    if (m.tokens < 1)
        return;
    m.tokens -= 1;
    if (m_tap)
        m_tap(m.channelId, m.userId, data);
    const auto ch = m_channels.constFind(m.channelId);
    if (ch == m_channels.cend())
        return;
    const QString self = keyOf(m.host, m.port);
    // The tap has seen the data as it came; tampering changes only this copy, which members and
    // echo get.
    QByteArray out = data;
    if (m_tamper && !out.isEmpty())
        out[out.size() - 1] = char(out.at(out.size() - 1) ^ 0x5a);
    for (const QString &other : ch->members) {
        if (other == self)
            continue;
        // Drawn for each receiver, so a packet may reach one member and miss another. The
        // generator's fixed seed makes the sequence repeatable.
        if (m_dropRate > 0 && std::uniform_real_distribution<double>(0, 1)(m_random) < m_dropRate)
            continue;
        // Each listed key has its entry here. A missing one would be inserted by this lookup and
        // could move the map under `m`.
        const Member &to = m_members[other];
        send(to.host, to.port, out);
        ++m_forwarded;
    }
    if (ch->echoDelayMs >= 0) {
        m_echo.push_back(Delayed{t + ch->echoDelayMs, m.host, m.port, out});
        // A running timer is already set for an earlier packet, and flushEcho() starts it again
        // for the rest.
        if (!m_echoTimer.isActive())
            m_echoTimer.start(int(std::max<qint64>(0, m_echo.front().dueMs - t)));
    }
}

void RtcRelay::flushEcho()
{
    const qint64 t = now();
    while (!m_echo.empty() && m_echo.front().dueMs <= t) {
        const Delayed d = std::move(m_echo.front());
        m_echo.pop_front();
        // Only to a member that is still there.
        if (m_members.contains(keyOf(d.host, d.port)))
            send(d.host, d.port, d.data);
    }
    if (!m_echo.empty())
        m_echoTimer.start(int(std::max<qint64>(0, m_echo.front().dueMs - t)));
}

void RtcRelay::remove(const QString &key, bool tellOthers)
{
    const auto it = m_members.find(key);
    if (it == m_members.end())
        return;
    // A copy, because the channel and user id are still needed after the erase.
    const Member gone = *it;
    m_members.erase(it);
    auto ch = m_channels.find(gone.channelId);
    if (ch == m_channels.end())
        return;
    // Taken off the list before the notice goes out, so it goes only to those who stay.
    ch->members.removeAll(key);
    if (tellOthers)
        for (const QString &other : ch->members) {
            const Member &to = m_members[other];
            send(to.host, to.port, relay::packet(relay::Kind::PeerLeft, gone.userId.toUtf8()));
        }
    if (ch->members.isEmpty())
        m_channels.erase(ch); // the echo member goes with the last real one
}

void RtcRelay::sweep()
{
    const qint64 t = now();
    // Collected first, as remove() erases from the map being walked.
    QList<QString> silent;
    for (auto it = m_members.cbegin(); it != m_members.cend(); ++it)
        if (t - it->lastSeenMs > m_silenceMs)
            silent.append(it.key());
    for (const QString &key : silent)
        remove(key, true);
}

void RtcRelay::send(const QHostAddress &host, quint16 port, const QByteArray &data)
{
    m_socket->writeDatagram(data, host, port);
}
