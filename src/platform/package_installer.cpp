/*
 * Answers both verification and installation with the same refusal, without looking at the path.
 */
#include "platform/package_installer.h"

namespace {
QString unsupported() { return QStringLiteral("当前平台不支持安装包校验与安装"); }
} // namespace

std::optional<QString> PackageInstaller::verifySameCertificate(const QString &) { return unsupported(); }

std::optional<QString> PackageInstaller::install(const QString &) { return unsupported(); }
