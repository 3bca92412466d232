#pragma once
#include <QString>
#include <optional>

// Installing a downloaded mobile package after checking that it is signed with the
// running client's certificate. Desktops have neither: every step reports it unsupported.
class PackageInstaller
{
public:
    // Nothing when the package may be installed, else why not.
    static std::optional<QString> verifySameCertificate(const QString &packagePath);
    // Nothing when the installer started, else why not.
    static std::optional<QString> install(const QString &packagePath);
    static bool isSupported() { return false; }
};
