#include "utils/reply_finished.h"

#include "utils/network_end.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QNetworkReply>
#include <chrono>

QCoro::Task<void> replyFinished(QNetworkReply *reply)
{
    if (reply->isFinished())
        co_return;
    auto finished = qCoro(reply, &QNetworkReply::finished);
    co_await std::move(finished);
    if (networkend::ending())
        co_return; // aborted as the program goes: no event loop is left to pass
    // One pass of the event loop: whatever emitted finished() has returned by then.
    auto pass = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await std::move(pass);
}
