#pragma once
#include "core/update/update_offer.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

// The desktop update: asks the server for a newer build, keeps the red dot of the profile
// menu, offers the update in a popup, downloads and verifies the installer, opens it and
// ends the program. The server alone compares versions.
class UpdateServicePc : public QObject
{
    Q_OBJECT
public:
    static UpdateServicePc &instance();

    // True while the last check found a newer build.
    bool redDot() const { return m_redDot; }

    // The full check. A failed request shows nothing; "当前已是最新版本" only when manual.
    QCoro::Task<void> check(QObject *context, bool manualCheck = true);
    QCoro::Task<void> refreshDot();
    // The request alone; sets the red dot to the result. A failure answers false and
    // leaves the dot as it was.
    QCoro::Task<bool> hasUpdateSilent();
    // Downloads, verifies, opens and quits; any failure shows "下载失败：…" and the client
    // goes on. Answers whether the installer was opened.
    QCoro::Task<bool> downloadInstaller(QObject *context, QString url);

    // The "platform" sent with the request: setting "update/platform", default "windows".
    static QString platform();
    static const QString kPlatformKey;
    // Where installers are saved: the user's documents folder.
    static QString downloadDir();

signals:
    void changed();

private:
    UpdateServicePc() = default;
    // Throws on a failed request or a reply of another shape.
    QCoro::Task<std::optional<UpdateOffer>> fetchOffer();
    void setRedDot(bool on);

    bool m_redDot = false;
};
