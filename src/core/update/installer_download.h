#pragma once
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace installerdownload {

using Progress = std::function<void(double)>;
// Nothing when the downloaded file may be kept, else why not.
using Verify = std::function<QCoro::Task<std::optional<QString>>(QString path)>;

// Downloads an http(s) address (no bearer token, at most 1 GiB) into `dir` under a hidden
// temporary name (0600), checks it with `verify` and only then renames it to `fileName`, or to a free
// variant of it: an existing file is never replaced. A failed download or check leaves no
// file behind. Reports with a known total call `progress` with received ÷ total.
// Answers the kept file's path; throws std::runtime_error with a text for the user.
QCoro::Task<QString> fetch(QUrl url, QString dir, QString fileName, Progress progress, Verify verify);

// Seconds without a byte after which a download is given up.
inline constexpr int kStallTimeoutMs = 60000;

} // namespace installerdownload
