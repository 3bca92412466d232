#include "utils/program_end.h"

#include "utils/worker_pools.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <utility>

namespace programend {
namespace {

bool g_ending = false;

QList<std::function<void()>> &steps()
{
    static QList<std::function<void()>> s;
    return s;
}

// Awaiters of a signal or a future resume through the event queue: hand them what is
// queued, a few rounds, as each may queue the next step of its caller.
void handOut()
{
    for (int round = 0; round < 8; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

bool ending() { return g_ending; }

void atEnd(std::function<void()> step)
{
    if (g_ending)
        step();
    else
        steps().append(std::move(step));
}

void abortReplies(QNetworkAccessManager *manager)
{
    if (!manager)
        return;
    QList<QPointer<QNetworkReply>> replies;
    for (QNetworkReply *reply : manager->findChildren<QNetworkReply *>())
        replies.append(reply);
    // An awaiter resumed by one abort may end others: each is looked at again.
    for (const QPointer<QNetworkReply> &reply : std::as_const(replies))
        if (reply && reply->isRunning())
            reply->abort();
    if (QCoreApplication::instance())
        handOut();
}

void endManager(QNetworkAccessManager *manager)
{
    abortReplies(manager);
    delete manager;
}

void finish(int code)
{
    // What the window's pages and dialogs queued as they went ("no result" to their
    // awaiters) is handed out first, while nothing has ended yet.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    g_ending = true;
    // In the order they were added (one added from here on runs at once, in atEnd()).
    while (!steps().isEmpty()) {
        const auto step = steps().takeFirst();
        step();
    }
    handOut();
    // Work still queued for the threads is dropped or finished as each pool asked; what
    // finished is answered on this thread through the queue.
    workerpools::stopOrEnd(code);
    handOut();
}

} // namespace programend
