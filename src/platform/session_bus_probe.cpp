#include "platform/session_bus_probe.h"

#include <QByteArrayList>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace sessionbus {
namespace {

using Clock = std::chrono::steady_clock;

// The value of `key` in one address entry ("unix:path=/run/user/1000/bus,guid=..."),
// unescaped; empty when absent.
QByteArray valueOf(const QByteArray &entry, const char *key)
{
    const QByteArray params = entry.mid(entry.indexOf(':') + 1);
    for (const QByteArray &pair : params.split(',')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq > 0 && pair.left(eq) == key)
            return QByteArray::fromPercentEncoding(pair.mid(eq + 1));
    }
    return {};
}

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// A non-blocking socket connected (or connecting) to one address entry; -1 when the entry
// names nothing this can reach. `full` tells a listener whose queue of callers is full: it
// takes no one in, which is no answer either.
int connectTo(const QByteArray &entry, bool *full)
{
    if (entry.startsWith("unix:")) {
        const QByteArray path = valueOf(entry, "path");
        const QByteArray abstract = valueOf(entry, "abstract");
        const QByteArray name = path.isEmpty() ? abstract : path;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const qsizetype offset = path.isEmpty() ? 1 : 0; // an abstract name starts with a NUL
        if (name.isEmpty() || name.size() + offset >= qsizetype(sizeof addr.sun_path))
            return -1;
        std::memcpy(addr.sun_path + offset, name.constData(), size_t(name.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(offset) + size_t(name.size()));
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), length) != 0 && errno != EINPROGRESS) {
            *full = errno == EAGAIN;
            ::close(fd);
            return -1;
        }
        return fd;
    }
    if (entry.startsWith("tcp:")) {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV; // no name lookup: that could wait too
        addrinfo *found = nullptr;
        if (::getaddrinfo(valueOf(entry, "host").constData(), valueOf(entry, "port").constData(), &hints, &found) != 0)
            return -1;
        const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> hold(found, &::freeaddrinfo);
        const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) != 0 && errno != EINPROGRESS) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    return -1;
}

// Waits for `events` on `fd` until the deadline; false on time-out or a broken socket.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, int(left));
        if (n > 0)
            return !(p.revents & (POLLERR | POLLNVAL)) || (p.revents & POLLIN);
        if (n < 0 && errno != EINTR)
            return false;
    }
}

// The first step of the bus's own handshake: a line that the daemon answers by itself.
std::optional<State> greet(const QByteArray &entry, Clock::time_point deadline)
{
    bool full = false;
    Fd socket{connectTo(entry, &full)};
    if (socket.fd < 0)
        return full ? std::optional(State::Silent) : std::nullopt;
    if (!waitFor(socket.fd, POLLOUT, deadline))
        return State::Silent;
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
        return std::nullopt; // refused: nobody listens there
    const QByteArray hello = QByteArray(1, '\0') + "AUTH EXTERNAL " + QByteArray::number(::getuid()).toHex() + "\r\n";
    if (::send(socket.fd, hello.constData(), size_t(hello.size()), MSG_NOSIGNAL) != hello.size())
        return std::nullopt;
    if (!waitFor(socket.fd, POLLIN, deadline))
        return State::Silent;
    char answer[64];
    const ssize_t got = ::recv(socket.fd, answer, sizeof answer, 0);
    // "OK <guid>" or "REJECTED ...": the daemon is there and answers.
    return got > 0 ? State::Answers : State::Silent;
}

State probeNow(const QByteArray &address, Clock::time_point deadline)
{
    for (const QByteArray &entry : address.split(';')) {
        if (const std::optional<State> state = greet(entry.trimmed(), deadline))
            return *state;
    }
    return State::Absent;
}

} // namespace

State probe(int waitMs)
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty())
        return State::Absent;
    // On a thread of its own: a socket in a folder that hangs could hold even a connect().
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<State> state;
    };
    const auto shared = std::make_shared<Shared>();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    std::thread([shared, address, deadline] {
        const State state = probeNow(address, deadline);
        const std::lock_guard lock(shared->mutex);
        shared->state = state;
        shared->done.notify_all();
    }).detach();
    std::unique_lock lock(shared->mutex);
    shared->done.wait_until(lock, deadline + std::chrono::milliseconds(50), [&shared] { return shared->state.has_value(); });
    return shared->state.value_or(State::Silent);
}

bool setAsideIfSilent(int waitMs)
{
    if (probe(waitMs) != State::Silent)
        return false;
    // An address no D-Bus library can reach: each user fails at once instead of waiting.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    return true;
}

QString setAsideNote()
{
    return QStringLiteral("[INIT] 会话总线没有应答：本次运行不使用 D-Bus（无障碍、桌面通知、系统密钥环、托盘菜单）");
}

} // namespace sessionbus
