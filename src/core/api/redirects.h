#pragma once
// Redirects of API calls, followed by hand one request per hop. Qt's own following, with
// each hop judged by the caller, keeps one reply over every hop, and a redirect that brings a
// body of its own (the short HTML page most servers send) now and then cost the answer its
// body.
#include <QByteArray>
#include <QNetworkRequest>
#include <QUrl>

class QNetworkReply;

namespace redirects {

// Hops a request may take before it fails with QNetworkReply::TooManyRedirectsError.
inline constexpr int kMaxHops = 20;

// Where a finished reply sends its request next, resolved against the hop's own address;
// empty when it is no redirect to follow (a status but 301, 302, 303, 307, 308, or no Location).
QUrl target(const QNetworkReply &reply);

// The request of the next hop and how it is sent. 307 and 308 keep the verb and the body;
// 301, 302 and 303 ask with GET and no body (HEAD stays HEAD), as Qt did for every verb.
struct Hop {
    QNetworkRequest request;
    QByteArray verb;
    bool keepsBody = true;
};
Hop next(const QNetworkRequest &sent, const QByteArray &verb, int status, const QUrl &to);

} // namespace redirects
