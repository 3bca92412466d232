#pragma once
#include "core/update/installer_download.h"
#include "core/update/update_offer.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <memory>

// The progress popup of a running download; closed by its own handle.
class UpdateProgressView
{
public:
    virtual ~UpdateProgressView() = default;
    // 0..1; values outside are shown clamped.
    virtual void setProgress(double progress) = 0;
    virtual void close() = 0;
};

// The views of the update flow, registered by the UI at start-up. Without one (core-only
// tests) offers are declined and toasts go to UiBridge.
class UpdateUi
{
public:
    virtual ~UpdateUi() = default;
    // true when the user chose to update now. `mobile` picks the mobile dialog.
    virtual QCoro::Task<bool> showOffer(QObject *context, UpdateOffer offer, bool mobile) = 0;
    virtual std::unique_ptr<UpdateProgressView> showProgress(QObject *context, QString fileName, bool mobile) = 0;
    virtual void toast(QObject *context, const QString &text) = 0;

    static UpdateUi *current();
    static void set(UpdateUi *ui); // not owned; nullptr removes
};

namespace updateflow {

// A toast through the registered update views, else through UiBridge.
void toast(QObject *context, const QString &text);

// What a download ended with: the kept file, or the error text (path empty).
struct DownloadResult {
    QString path;
    QString error;
};

// Downloads the package behind the progress popup. On failure the popup is closed and
// "下载失败：…" is shown while `context` lives (or when there is none).
QCoro::Task<DownloadResult> download(QObject *context, QString url, QString dir, QString fileName, bool mobile,
                                     installerdownload::Verify verify);

} // namespace updateflow
