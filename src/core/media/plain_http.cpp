#include "core/media/plain_http.h"

#include "utils/log_util.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>

namespace plainhttp {

bool isHttpUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool isHttpUrl(const QString &text)
{
    const QString t = text.trimmed();
    if (!t.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        && !t.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return false;
    return isHttpUrl(QUrl(t));
}

QCoro::Task<Result> get(QNetworkAccessManager *nam, QUrl url, int timeoutMs)
{
    Result r;
    if (!nam || !isHttpUrl(url)) {
        r.error = QStringLiteral("不支持的地址: %1").arg(logutil::safeUrl(url));
        co_return r;
    }
    QNetworkRequest req(url);
    // Redirects may move to another http(s) host but never down from https to http.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setTransferTimeout(timeoutMs);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(nam->get(req),
                                                                    [](QNetworkReply *p) { p->deleteLater(); });
    const std::chrono::milliseconds limit(timeoutMs + 1000);
    auto finished = qCoro(reply.get());
    co_await finished.waitForFinished(limit);
    if (!reply->isFinished()) {
        reply->abort();
        r.error = QStringLiteral("下载超时");
        co_return r;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        // errorString() repeats the address with its query: report the code only.
        r.error = QStringLiteral("下载失败 (HTTP %1, 错误 %2)").arg(status).arg(int(reply->error()));
        co_return r;
    }
    r.bytes = reply->readAll();
    co_return r;
}

} // namespace plainhttp
