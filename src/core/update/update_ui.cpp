/*
 * Holds the one registered UpdateUi and runs a download behind its progress popup. download()
 * turns exceptions from the fetch into a DownloadResult, so its callers test for an empty path
 * instead of catching.
 */
#include "core/update/update_ui.h"

#include "core/app/ui_bridge.h"

#include <QPointer>

namespace {
UpdateUi *g_ui = nullptr;
}

UpdateUi *UpdateUi::current() { return g_ui; }

void UpdateUi::set(UpdateUi *ui) { g_ui = ui; }

namespace updateflow {

void toast(QObject *context, const QString &text)
{
    if (UpdateUi *ui = UpdateUi::current())
        ui->toast(context, text);
    else
        UiBridge::instance().showToast(text);
}

QCoro::Task<DownloadResult> download(QObject *context, QString url, QString dir, QString fileName, bool mobile,
                                     installerdownload::Verify verify)
{
    QPointer<QObject> alive(context);
    std::unique_ptr<UpdateProgressView> progress;
    if (UpdateUi *ui = UpdateUi::current())
        progress = ui->showProgress(context, fileName, mobile);
    // The callback gets a plain pointer because the unique_ptr stays here to close the popup;
    // progress lives in this coroutine's frame until the fetch has ended, which keeps view valid.
    UpdateProgressView *view = progress.get();
    DownloadResult result;
    try {
        auto task = installerdownload::fetch(
            QUrl(url), dir, fileName,
            [view](double p) {
                if (view)
                    view->setProgress(p);
            },
            std::move(verify));
        result.path = co_await std::move(task);
    } catch (const std::exception &e) {
        result.error = QString::fromUtf8(e.what());
    }
    // Closed on success and failure alike, before the failure toast appears.
    if (progress)
        progress->close();
    if (result.path.isEmpty() && (!context || alive))
        toast(context, QStringLiteral("下载失败：") + result.error);
    co_return result;
}

} // namespace updateflow
