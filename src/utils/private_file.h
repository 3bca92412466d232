#pragma once
#include <QByteArray>
#include <QString>

namespace privatefile {

// Writes `bytes` to `path` atomically (a new file replaces the old one only when complete),
// readable by the owner alone (0600). On failure `error` gets a text without the path.
bool write(const QString &path, const QByteArray &bytes, QString *error = nullptr);

} // namespace privatefile
