/*
 * Turns the way a restore ended into the Chinese sentence the user is shown, through one switch
 * over the enum.
 */
#include "core/backup/restore_failure.h"

QString restoreOutcomeText(RestoreFailure failure)
{
    switch (failure) {
    case RestoreFailure::None: return QStringLiteral("恢复成功");
    case RestoreFailure::Busy: return QStringLiteral("恢复失败：已有备份或恢复在进行");
    case RestoreFailure::NoBackup: return QStringLiteral("恢复失败：云端没有备份");
    case RestoreFailure::Network: return QStringLiteral("恢复失败：网络错误");
    case RestoreFailure::BadFile: return QStringLiteral("恢复失败：备份文件无效");
    case RestoreFailure::Storage: return QStringLiteral("恢复失败：本地存储写入失败");
    // Leaves the switch for the empty text below.
    case RestoreFailure::SignedOut: break;
    }
    return {};
}
