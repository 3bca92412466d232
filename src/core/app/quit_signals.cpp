/*
 * Turns SIGTERM and SIGHUP into an ordinary call from the event loop. The signal handler writes a
 * byte into one end of a socket pair, and a notifier on the other end wakes the loop, which runs
 * the callback.
 */
#include "core/app/quit_signals.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quitsignals {

namespace {

int g_fds[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // Async-signal-safe; a full pipe already holds a request.
    [[maybe_unused]] const ssize_t n = ::write(g_fds[0], &byte, 1);
}

} // namespace

void install(std::function<void()> handler)
{
    // A descriptor already set means an earlier install: its handler stays and the new one is
    // dropped.
    if (g_fds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_fds) != 0) {
        qWarning().noquote() << "[App] 无法接收结束信号";
        return;
    }
    if (!handler)
        handler = [] { QCoreApplication::quit(); };
    auto *notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [handler = std::move(handler)] {
        char bytes[16];
        // The socket is non-blocking, so read() fails once it is empty and ends the loop. Several
        // signals waiting together lead to one handler call.
        while (::read(g_fds[1], bytes, sizeof bytes) > 0) {
        }
        qInfo().noquote() << "[App] 收到结束信号，正在退出";
        handler();
    });
    // Installed last, so a signal handled here always finds the socket pair ready.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

} // namespace quitsignals
