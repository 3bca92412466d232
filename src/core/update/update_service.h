#pragma once
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

// The mobile update: a check that always answers with feedback, an update dialog and the
// download of an installation package, which is installed only when it carries the
// running client's signing certificate (not available on a desktop: the flow then ends
// in "下载失败：…").
class UpdateService
{
public:
    static UpdateService &instance();

    QCoro::Task<void> check(QObject *context);
    QCoro::Task<bool> hasUpdateSilent();
    // Answers whether the package was handed to the system's installer.
    QCoro::Task<bool> downloadApk(QObject *context, QString url);

    static constexpr const char *kPackageName = "update_app.apk";

private:
    UpdateService() = default;
};
