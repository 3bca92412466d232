/*
 * Asks the server for a newer build, shows the offer and hands the downloaded package to the
 * system's installer. check() runs the whole chain and ends in downloadApk(), which can also be
 * called alone; hasUpdateSilent() sends the request and answers without a dialog or toast. A wait
 * may outlast the object that asked, so the context is tested again after it.
 */
#include "core/update/update_service.h"

#include "core/api/api_client.h"
#include "core/update/update_ui.h"
#include "platform/app_version.h"
#include "platform/package_installer.h"

#include <QDebug>
#include <QPointer>
#include <QStandardPaths>

namespace {

using updateflow::toast;

const QString kMobilePlatform = QStringLiteral("ios");

// Gives the plain certificate check the coroutine form that updateflow::download() takes as its
// verify step.
QCoro::Task<std::optional<QString>> verifyPackage(QString path)
{
    co_return PackageInstaller::verifySameCertificate(path);
}

} // namespace

UpdateService &UpdateService::instance()
{
    static UpdateService self;
    return self;
}

QCoro::Task<bool> UpdateService::hasUpdateSilent()
{
    try {
        auto task = ApiClient::instance().get(
            QStringLiteral("/version/latest"),
            {{QStringLiteral("platform"), kMobilePlatform}, {QStringLiteral("currentVersion"), appversion::buildNumber()}});
        const ApiResponse reply = co_await std::move(task);
        co_return updatereply::parse(reply.body).has_value();
    } catch (const std::exception &e) {
        // A failed request or a malformed reply is logged and then answered with false, the same
        // as no update.
        qDebug().noquote() << QStringLiteral("[Update] 检查更新失败: ") + QString::fromUtf8(e.what());
    }
    co_return false;
}

QCoro::Task<void> UpdateService::check(QObject *context)
{
    // A null context is allowed; a non-null one may be destroyed during a co_await, which turns
    // alive null. Hence the paired tests: "!context || alive" to go on, "context && !alive" to
    // stop.
    QPointer<QObject> alive(context);
    std::optional<UpdateOffer> offer;
    try {
        auto task = ApiClient::instance().get(QStringLiteral("/version/latest"),
                                              {{QStringLiteral("platform"), kMobilePlatform},
                                               {QStringLiteral("currentVersion"), QString::number(appversion::buildNumberInt())}});
        const ApiResponse reply = co_await std::move(task);
        // parse() turns a missing address into an empty text, so the raw reply is asked again
        // below. An offer proves that data and latest are objects, so at() finds them.
        offer = updatereply::parse(reply.body);
        // The package address is required here.
        if (offer && reply.body.at("data").at("latest").value("downloadUrl", Json()).is_null())
            throw std::runtime_error("downloadUrl 缺失");
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("[Update] 检查更新失败: ") + QString::fromUtf8(e.what());
        if (!context || alive)
            toast(context, QStringLiteral("检查更新失败，请稍后重试"));
        co_return;
    }
    if (context && !alive)
        co_return;
    if (!offer) {
        toast(context, QStringLiteral("当前已是最新版本"));
        co_return;
    }
    UpdateUi *ui = UpdateUi::current();
    if (!ui)
        co_return;
    auto shown = ui->showOffer(context, *offer, true);
    const bool updateNow = co_await std::move(shown);
    if (!updateNow || (context && !alive))
        co_return;
    // downloadApk() reports its outcome in toasts, so its answer is not needed here.
    auto download = downloadApk(context, offer->downloadUrl);
    co_await std::move(download);
}

QCoro::Task<bool> UpdateService::downloadApk(QObject *context, QString url)
{
    QPointer<QObject> alive(context);
    auto task = updateflow::download(context, url,
                                     QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                                         QStringLiteral("/documents"),
                                     QLatin1String(kPackageName), true, &verifyPackage);
    const updateflow::DownloadResult result = co_await std::move(task);
    // updateflow::download() has already dealt with the error toast.
    if (result.path.isEmpty())
        co_return false;
    if (!context || alive)
        toast(context, QStringLiteral("下载完成，正在安装…"));
    // An empty optional means the installer was started; a text is the reason it was not.
    const std::optional<QString> refused = PackageInstaller::install(result.path);
    qDebug().noquote() << QStringLiteral("[Update] 安装: %1").arg(refused ? *refused : QStringLiteral("已启动"));
    if (refused && (!context || alive))
        toast(context, QStringLiteral("若未弹出安装界面，请去 文件管理 → 下载目录 手动安装 update_app.apk"));
    co_return !refused;
}
