#pragma once
// File transfers of the chat pane: an http(s) address streamed to a file through
// "<target>.part", renamed once complete; a failure or a cancel leaves no file.
#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>

namespace mediatransfer {

struct Result
{
    bool ok = false;
    bool cancelled = false;
    QString error; // for the log; never holds the address's query
};

// Set by the transfer while it runs; calling it stops the transfer.
struct Cancel
{
    std::function<void()> cancel;
    bool requested = false;
    void operator()()
    {
        requested = true;
        if (cancel)
            cancel();
    }
};

// `progress(received, total)` after each chunk; total 0 when unknown.
QCoro::Task<Result> downloadTo(QString url, QString target, int timeoutMs,
                               std::function<void(qint64, qint64)> progress, std::shared_ptr<Cancel> cancel);

} // namespace mediatransfer
