#pragma once
#include <QString>

// Names and places of downloaded installers.
namespace installerfile {

inline constexpr const char *kFallbackName = "Corvo_Setup.exe";

// The last path segment of the download address (decoded) when it is a safe base name
// with a "."; otherwise (no dot, a separator, ".", "..", a leading dot, a control
// character, an address that cannot be parsed) "Corvo_Setup.exe".
QString guessFileName(const QString &url);

// `dir/name`, or with " (1)", " (2)" … before the extension when that file exists.
QString freePath(const QString &dir, const QString &name, int attempt = 0);

} // namespace installerfile
