#include "core/update/installer_download.h"

#include "core/media/plain_http.h"
#include "core/update/installer_file.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryFile>
#include <memory>
#include <stdexcept>

namespace installerdownload {

namespace {

QNetworkAccessManager *nam()
{
    static QNetworkAccessManager *manager = new QNetworkAccessManager(QCoreApplication::instance());
    return manager;
}

[[noreturn]] void fail(const QString &text) { throw std::runtime_error(text.toStdString()); }

} // namespace

QCoro::Task<QString> fetch(QUrl url, QString dir, QString fileName, Progress progress, Verify verify)
{
    if (!plainhttp::isHttpUrl(url))
        fail(QStringLiteral("不支持的下载地址"));
    if (!QDir().mkpath(dir))
        fail(QStringLiteral("无法创建下载目录"));

    QTemporaryFile temp(dir + QStringLiteral("/.download-XXXXXX.part"));
    if (!temp.open())
        fail(QStringLiteral("无法创建下载文件"));

    QNetworkRequest request(url);
    // Redirects may move to another host but never from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(kStallTimeoutMs);
    // The handlers below point into this frame: cut them before the reply outlives it.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(nam()->get(request), [](QNetworkReply *r) {
        r->disconnect();
        r->abort();
        r->deleteLater();
    });
    bool writeFailed = false;
    QNetworkReply *raw = reply.get();
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, &temp, &writeFailed] {
        const QByteArray chunk = raw->readAll();
        if (!writeFailed && temp.write(chunk) != chunk.size()) {
            writeFailed = true;
            raw->abort();
        }
    });
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [progress](qint64 received, qint64 total) {
        if (progress && total > 0)
            progress(double(received) / double(total));
    });
    if (!raw->isFinished()) {
        auto coro = qCoro(raw);
        auto finished = coro.waitForFinished();
        co_await std::move(finished);
    }
    raw->disconnect();

    if (writeFailed)
        fail(QStringLiteral("写入安装包失败"));
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (raw->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        // errorString() repeats the address with its query: report the codes only.
        fail(QStringLiteral("HTTP %1 (错误 %2)").arg(status).arg(int(raw->error())));
    }
    const QByteArray rest = raw->readAll();
    if (temp.write(rest) != rest.size() || !temp.flush())
        fail(QStringLiteral("写入安装包失败"));
    temp.close();

    if (verify) {
        auto check = verify(temp.fileName());
        const std::optional<QString> refused = co_await std::move(check);
        if (refused)
            fail(*refused); // the temporary file goes with `temp`
    }

    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString target = installerfile::freePath(dir, fileName, attempt);
        if (QFile::rename(temp.fileName(), target)) {
            temp.setAutoRemove(false);
            co_return target;
        }
    }
    fail(QStringLiteral("无法保存安装包"));
}

} // namespace installerdownload
