#include "utils/reply_finished.h"

#include "utils/turns.h"

#include <QCoro/QCoroSignal>
#include <QNetworkReply>
#include <chrono>

QCoro::Task<void> replyFinished(QNetworkReply *reply)
{
    if (reply->isFinished())
        co_return;
    auto finished = qCoro(reply, &QNetworkReply::finished);
    co_await std::move(finished);
    // One pass of the event loop: whatever emitted finished() has returned by then (at the
    // program's end, no pass is left to wait for).
    auto pass = turns::next();
    co_await std::move(pass);
}
