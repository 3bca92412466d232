/*
 * Frames and recognises the relay's control packets, and signs and reads engine tokens. packet and
 * parse are inverses for payloads that fit the size limit. sign encodes the claims and appends a
 * MAC over the encoded text; read and verify split at the first dot and both end in decodeClaims,
 * which verify reaches only once the MAC matches.
 */
#include "core/rtc/relay_protocol.h"

#include "utils/json.h"

#include <QMessageAuthenticationCode>
#include <cstring>

namespace relay {

namespace {
constexpr char kMagic[] = {'J', 'X', 'R'};
constexpr qsizetype kMaxControl = 2048;
} // namespace

QByteArray packet(Kind kind, const QByteArray &payload)
{
    QByteArray out(kMagic, sizeof kMagic);
    out.append(char(kind));
    out.append(payload);
    return out;
}

std::optional<Control> parse(const char *data, qsizetype size)
{
    // The size is tested first, since memcmp and the kind byte need four readable bytes. A bare
    // Leave is exactly four bytes long; 2048 bytes still pass and 2049 do not.
    if (size < qsizetype(sizeof kMagic) + 1 || size > kMaxControl || std::memcmp(data, kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    const char k = data[sizeof kMagic];
    switch (k) {
    case char(Kind::Join):
    case char(Kind::Leave):
    case char(Kind::KeepAlive):
    case char(Kind::Accepted):
    case char(Kind::Refused):
    case char(Kind::PeerLeft):
        break;
    default:
        return std::nullopt;
    }
    const qsizetype head = qsizetype(sizeof kMagic) + 1;
    return Control{Kind(k), QByteArray(data + head, size - head)};
}

} // namespace relay

namespace rtctoken {

namespace {
// This alphabet has no dot, so the first dot of a signed token is its separator.
constexpr auto kB64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray mac(const QByteArray &claims, const QByteArray &secret)
{
    return QMessageAuthenticationCode::hash(claims, secret, QCryptographicHash::Sha256);
}

std::optional<Claims> decodeClaims(const QByteArray &encoded)
{
    const auto bytes = QByteArray::fromBase64Encoding(encoded, kB64 | QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return std::nullopt;
    const std::optional<Json> j = json::parse(*bytes);
    if (!j || !j->is_object())
        return std::nullopt;
    const auto u = j->find("u"), c = j->find("c"), e = j->find("e"), k = j->find("k");
    if (u == j->end() || c == j->end() || e == j->end() || k == j->end() || !u->is_string() || !c->is_string() ||
        !e->is_number_integer() || !k->is_string())
        return std::nullopt;
    Claims out;
    out.userId = json::toQString(u->get<std::string>());
    out.channelId = json::toQString(c->get<std::string>());
    out.expiresAt = e->get<qint64>();
    // fromBase64 skips invalid characters rather than failing, so the length test below is what
    // turns down a damaged key.
    out.srtpKey = QByteArray::fromBase64(QByteArray::fromStdString(k->get<std::string>()));
    if (out.srtpKey.size() != kKeyBytes || out.userId.isEmpty() || out.channelId.isEmpty())
        return std::nullopt;
    return out;
}
} // namespace

QString sign(const Claims &claims, const QByteArray &secret)
{
    const Json j{{"u", json::toStd(claims.userId)},
                 {"c", json::toStd(claims.channelId)},
                 {"e", claims.expiresAt},
                 {"k", claims.srtpKey.toBase64().toStdString()}};
    const QByteArray body = json::dump(j).toBase64(kB64);
    return QString::fromLatin1(body + '.' + mac(body, secret).toBase64(kB64));
}

std::optional<Claims> read(const QString &token)
{
    const QByteArray t = token.toLatin1();
    const qsizetype dot = t.indexOf('.');
    // An index of 0 means empty claims and -1 means no dot at all.
    if (dot <= 0 || t.size() > 4096)
        return std::nullopt;
    return decodeClaims(t.left(dot));
}

std::optional<Claims> verify(const QString &token, const QByteArray &secret)
{
    const QByteArray t = token.toLatin1();
    const qsizetype dot = t.indexOf('.');
    if (dot <= 0 || t.size() > 4096)
        return std::nullopt;
    // The MAC covers the encoded text as received, so it is checked before any JSON is parsed and
    // nothing has to be encoded again.
    const QByteArray body = t.left(dot);
    const auto decoded = QByteArray::fromBase64Encoding(t.mid(dot + 1), kB64 | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QByteArray &sig = *decoded;
    const QByteArray want = mac(body, secret);
    // Constant time: the relay answers anyone who sends a packet.
    if (sig.size() != want.size())
        return std::nullopt;
    // Gathers the differing bits of all bytes without leaving early; it ends at zero only when
    // every byte matched.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < want.size(); ++i)
        diff |= static_cast<unsigned char>(sig[i] ^ want[i]);
    if (diff != 0)
        return std::nullopt;
    return decodeClaims(body);
}

} // namespace rtctoken
