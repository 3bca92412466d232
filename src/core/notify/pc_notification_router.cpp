/*
 * Turns a toast's payload string into a call of one of the root controller's callbacks. The two
 * popup payloads are matched whole and deferred by one event-loop turn, while a chat payload is
 * split at its colons and opens its conversation at once. openChatPayload writes the form that
 * handle reads back, so the two must change together.
 */
#include "core/notify/pc_notification_router.h"

#include "core/app/desktop_root_controller.h"
#include "core/auth/session_uid.h"
#include "core/models/im_constants.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

namespace {
// The window was just brought forward: let it lay out before a popup opens over it.
void afterNextFrame(std::function<void()> DesktopRootController::*field)
{
    // Only the member pointer is captured, so the callback is looked up when the timer fires.
    QTimer::singleShot(0, QCoreApplication::instance(), [field] {
        const auto &callback = desktopRootController().*field;
        if (callback)
            callback();
    });
}
} // namespace

QString PcNotificationRouter::openChatPayload(qint64 targetId, bool isGroup)
{
    return kOpenChat + u':' + QString::number(targetId) + u':' + (isGroup ? u'1' : u'0');
}

void PcNotificationRouter::handle(const QString &payload)
{
    if (payload.isEmpty())
        return;
    if (payload == kOpenNewFriend) {
        afterNextFrame(&DesktopRootController::onOpenNewFriend);
        return;
    }
    if (payload == kOpenSystemNotify) {
        afterNextFrame(&DesktopRootController::onOpenSystemNotify);
        return;
    }
    const QStringList parts = payload.split(u':');
    if (parts.first() != kOpenChat || parts.size() < 3)
        return;
    bool ok = false;
    const qint64 id = parts.at(1).toLongLong(&ok);
    if (!ok)
        return;
    const auto &open = desktopRootController().onOpenChat;
    if (!open)
        return;
    if (parts.at(2) == QLatin1String("1"))
        open(id, id, true);
    else
        open(PrivateConvId(sessionuid::current(), id), id, false);
}
