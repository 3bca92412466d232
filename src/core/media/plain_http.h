#pragma once
// Downloads of public media (object-store files, stickers, images of messages). These go
// over their own network manager, never carry the user's bearer token, and refuse every
// scheme but http(s): QNetworkAccessManager would otherwise open file:, qrc: and data:
// addresses taken from a message.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <optional>

class QNetworkAccessManager;

namespace plainhttp {

// True for an absolute http:// or https:// address with a host.
bool isHttpUrl(const QUrl &url);
bool isHttpUrl(const QString &text);

struct Result {
    QByteArray bytes;
    QString error; // empty on success; never holds the query string of the address
    bool ok() const { return error.isEmpty(); }
};

// GET `url`; success needs a 2xx status. `timeoutMs` bounds the whole transfer.
QCoro::Task<Result> get(QNetworkAccessManager *nam, QUrl url, int timeoutMs);

} // namespace plainhttp
