#include "utils/network_end.h"

#include <QCoreApplication>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

namespace networkend {
namespace {
bool g_ending = false;
} // namespace

bool ending() { return g_ending; }

void endManager(QNetworkAccessManager *manager)
{
    if (!manager)
        return;
    g_ending = true;
    QList<QPointer<QNetworkReply>> replies;
    for (QNetworkReply *reply : manager->findChildren<QNetworkReply *>())
        replies.append(reply);
    // An awaiter resumed by one abort may end others: each is looked at again.
    for (const QPointer<QNetworkReply> &reply : std::as_const(replies))
        if (reply && reply->isRunning())
            reply->abort();
    // Awaiters of a signal resume through the event queue: hand them what is queued, a
    // few rounds, as each may queue the next step of its caller.
    for (int round = 0; round < 8; ++round)
        QCoreApplication::sendPostedEvents();
    delete manager;
}

} // namespace networkend
