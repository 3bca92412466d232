/*
 * Works out a redirect's next hop without sending anything: target reads the address from a
 * finished reply, and next turns the request just sent into the one to send there.
 */
#include "core/api/redirects.h"

#include <QNetworkReply>

namespace redirects {

QUrl target(const QNetworkReply &reply)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
        return {};
    const QByteArray location = reply.rawHeader("Location").trimmed();
    if (location.isEmpty())
        return {};
    return reply.url().resolved(QUrl::fromEncoded(location));
}

Hop next(const QNetworkRequest &sent, const QByteArray &verb, int status, const QUrl &to)
{
    Hop hop{sent, verb, true};
    hop.request.setUrl(to);
    if (status == 307 || status == 308)
        return hop;
    hop.keepsBody = false;
    if (verb != "HEAD")
        hop.verb = "GET";
    // An empty QVariant removes the header, which would otherwise describe a body that is no
    // longer sent.
    hop.request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
    hop.request.setHeader(QNetworkRequest::ContentLengthHeader, QVariant());
    return hop;
}

} // namespace redirects
