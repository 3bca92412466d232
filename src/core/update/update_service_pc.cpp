/*
 * Runs the desktop update and keeps the red dot in step with the server's answers. check() and
 * hasUpdateSilent() both go through fetchOffer(), which throws on failure; each catches and logs
 * that, leaving the dot as it was. From an offer, check() goes on to the popup and then to
 * downloadInstaller(), which fetches the file, opens it and ends the process.
 */
#include "core/update/update_service_pc.h"

#include "core/app/app_profile.h"
#include "core/api/api_client.h"
#include "core/update/installer_file.h"
#include "core/update/installer_verifier.h"
#include "core/update/update_ui.h"
#include "platform/app_version.h"
#include "platform/system_shell.h"

#include <QDebug>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>

const QString UpdateServicePc::kPlatformKey = QStringLiteral("update/platform");

namespace {

using updateflow::toast;

QCoro::Task<std::optional<QString>> verifyInstaller(QString path)
{
    auto task = InstallerVerifier::verify(std::move(path), InstallerVerifier::fromSettings());
    co_return co_await std::move(task);
}

} // namespace

UpdateServicePc &UpdateServicePc::instance()
{
    // Allocated once and never deleted, so its destructor does not run among the static ones at
    // program exit.
    static UpdateServicePc *self = new UpdateServicePc();
    return *self;
}

QString UpdateServicePc::platform()
{
    const QString value = AppProfile::sharedConfig()->value(kPlatformKey).toString().trimmed();
    // A setting of blanks counts as unset and gives "windows", while " mac " is sent as "mac".
    return value.isEmpty() ? QStringLiteral("windows") : value;
}

QString UpdateServicePc::downloadDir() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

void UpdateServicePc::setRedDot(bool on)
{
    // changed() is emitted only on a real change, so repeated checks with the same result do not
    // stir the views.
    if (m_redDot == on)
        return;
    m_redDot = on;
    emit changed();
}

QCoro::Task<std::optional<UpdateOffer>> UpdateServicePc::fetchOffer()
{
    auto task = ApiClient::instance().get(
        QStringLiteral("/version/latest"),
        {{QStringLiteral("platform"), platform()}, {QStringLiteral("currentVersion"), QString::number(appversion::buildNumberInt())}});
    const ApiResponse reply = co_await std::move(task);
    co_return updatereply::parse(reply.body);
}

QCoro::Task<bool> UpdateServicePc::hasUpdateSilent()
{
    try {
        auto task = fetchOffer();
        const bool found = (co_await std::move(task)).has_value();
        setRedDot(found);
        co_return found;
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("[Update] 检查更新失败: ") + QString::fromUtf8(e.what());
    }
    co_return false;
}

QCoro::Task<void> UpdateServicePc::refreshDot()
{
    auto task = hasUpdateSilent();
    co_await std::move(task);
}

QCoro::Task<void> UpdateServicePc::check(QObject *context, bool manualCheck)
{
    QPointer<QObject> alive(context);
    std::optional<UpdateOffer> offer;
    try {
        auto task = fetchOffer();
        offer = co_await std::move(task);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("[Update] 检查更新失败: ") + QString::fromUtf8(e.what());
        co_return;
    }
    if (context && !alive)
        co_return;
    if (!offer) {
        // Clears a dot left by an earlier check, in an automatic check too; only the toast depends
        // on manualCheck.
        setRedDot(false);
        if (manualCheck)
            toast(context, QStringLiteral("当前已是最新版本"));
        co_return;
    }
    // Tested before the dot is lit, so an offer without an address leaves the dot unchanged.
    if (offer->downloadUrl.isEmpty()) {
        toast(context, QStringLiteral("更新地址为空"));
        co_return;
    }
    // Lit before the popup, so the dot stays when the user declines or when no UI is registered.
    setRedDot(true);
    UpdateUi *ui = UpdateUi::current();
    if (!ui)
        co_return;
    auto shown = ui->showOffer(context, *offer, false);
    const bool updateNow = co_await std::move(shown);
    // The popup can stay open for long, so the context is tested again after it.
    if (!updateNow || (context && !alive))
        co_return;
    auto download = downloadInstaller(context, offer->downloadUrl);
    co_await std::move(download);
}

QCoro::Task<bool> UpdateServicePc::downloadInstaller(QObject *context, QString url)
{
    QPointer<QObject> alive(context);
    auto task = updateflow::download(context, url, downloadDir(), installerfile::guessFileName(url), false,
                                     &verifyInstaller);
    const updateflow::DownloadResult result = co_await std::move(task);
    // The error toast belongs to updateflow::download(); here the failure is only logged and the
    // program keeps running.
    if (result.path.isEmpty()) {
        qDebug().noquote() << QStringLiteral("[Update] ❌ 下载更新失败: ") + result.error;
        co_return false;
    }
    if (!context || alive)
        toast(context, QStringLiteral("下载完成，正在打开安装包…"));
    const bool opened = SystemShell::current().openFile(result.path);
    qDebug().noquote() << QStringLiteral("[Update] 打开安装包: %1").arg(opened ? QStringLiteral("成功") : QStringLiteral("失败"));
    SystemShell::current().exitProcess(0);
    co_return opened;
}
