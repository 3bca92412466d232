#pragma once
// What the voice engine and the channel relay say to each other besides media, over the
// one UDP socket that also carries the SRTP packets, and the engine token the server
// hands out. A control packet starts with "JXR" (an RTP packet's first byte is 0x80 or
// above) and one kind letter; the rest is the kind's payload.
//
// The token is "<claims>.<signature>", both base64url: the claims a JSON object
// {"u": user id, "c": channel id, "e": expiry in epoch seconds, "k": SRTP master key and
// salt (30 bytes, base64)}, the signature HMAC-SHA256 of the claims text under the
// server's secret. The client reads the claims (it needs the key) but cannot sign them;
// the relay checks the signature.
#include <QByteArray>
#include <QString>
#include <optional>

namespace relay {

enum class Kind : char {
    Join = 'J',      // client → relay: the engine token
    Leave = 'L',     // client → relay: nothing
    KeepAlive = 'K', // client → relay: nothing
    Accepted = 'A',  // relay → client: nothing
    Refused = 'R',   // relay → client: a short code ("denied", "expired", "busy", "full")
    PeerLeft = 'P',  // relay → client: the user id of the member that left or fell silent
};

struct Control {
    Kind kind;
    QByteArray payload;
};

QByteArray packet(Kind kind, const QByteArray &payload = {});
// The control packet in `data`, or nullopt for anything else (media).
std::optional<Control> parse(const char *data, qsizetype size);
inline std::optional<Control> parse(const QByteArray &data) { return parse(data.constData(), data.size()); }

} // namespace relay

namespace rtctoken {

// The SRTP master key and salt of AES-128-ICM with HMAC-SHA1-80.
inline constexpr int kKeyBytes = 30;

struct Claims {
    QString userId;
    QString channelId;
    qint64 expiresAt = 0; // epoch seconds
    QByteArray srtpKey;
};

QString sign(const Claims &claims, const QByteArray &secret);
// The claims of a well-formed token, signature unchecked (the client's view).
std::optional<Claims> read(const QString &token);
// The claims when the signature holds under `secret`; expiry is the caller's check.
std::optional<Claims> verify(const QString &token, const QByteArray &secret);

} // namespace rtctoken
