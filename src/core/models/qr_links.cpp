#include "core/models/qr_links.h"

#include <QUrl>
#include <QUrlQuery>

namespace qrlinks {

namespace {
// A QR code holds at most 7089 characters (numeric); nothing longer is a code we made.
constexpr int kMaxText = 7089;
constexpr int kMaxQrId = 256;

// A QR id the server could have issued: not empty, bounded, no control characters.
bool plausibleQrId(const QString &id)
{
    if (id.isEmpty() || id.size() > kMaxQrId)
        return false;
    for (const QChar c : id)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return false;
    return true;
}
} // namespace

QString userLink(qint64 uid) { return QStringLiteral("im-velmora://user?uid=") + QString::number(uid); }

Scanned classify(const QString &text)
{
    Scanned out;
    if (text.size() > kMaxText)
        return out;
    if (text.startsWith(QLatin1String("velmora://scan"))) {
        const QUrl url(text, QUrl::TolerantMode);
        const QUrlQuery query(url);
        if (url.isValid() && query.hasQueryItem(QStringLiteral("qrId"))) {
            const QString qrId = query.queryItemValue(QStringLiteral("qrId"), QUrl::FullyDecoded);
            if (plausibleQrId(qrId)) {
                out.kind = Scanned::Kind::PcLogin;
                out.qrId = qrId;
            }
            return out;
        }
    }
    if (text.startsWith(QLatin1String("im-velmora://user"))) {
        const QUrl url(text, QUrl::TolerantMode);
        if (url.isValid()) {
            bool ok = false;
            const qint64 uid = QUrlQuery(url).queryItemValue(QStringLiteral("uid"), QUrl::FullyDecoded).toLongLong(&ok);
            if (ok && uid > 0) {
                out.kind = Scanned::Kind::User;
                out.uid = uid;
            }
        }
    }
    return out;
}

} // namespace qrlinks
