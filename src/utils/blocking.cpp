/*
 * Reports declared blocking calls made on the window's thread. Both declare functions lead to
 * take, which drops what is allowed or does not count, then passes the finding to the handler or,
 * without one, logs or aborts by mode. Mode and the window-shown flag are atomics shared by all
 * threads, while allowances are counted per thread.
 */
#include "blocking.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <mutex>

namespace blocking {

namespace {

// -1: not read from the environment yet.
std::atomic<int> g_mode{-1};
std::atomic<bool> g_windowShown{false};
// Set and read on the window's thread only: findings are taken there.
Handler g_handler;
// A count rather than a flag, so nested allowances work: the inner one's end leaves the outer in
// force.
thread_local int t_allowances = 0;

// An unset or unrecognised value means Off.
Mode modeFromEnvironment()
{
    const char *value = std::getenv("JIXUN_BLOCKING_CHECK");
    if (!value)
        return Mode::Off;
    if (std::strcmp(value, "fail") == 0)
        return Mode::Fail;
    if (std::strcmp(value, "log") == 0 || std::strcmp(value, "1") == 0)
        return Mode::Log;
    return Mode::Off;
}

QByteArray stackHere()
{
    void *frames[48];
    const int count = ::backtrace(frames, 48);
    QByteArray text;
    char **symbols = ::backtrace_symbols(frames, count);
    // The first two frames are this function and the declaration itself.
    for (int i = 2; i < count; ++i) {
        text += "  ";
        // Raw addresses in hex stand in when backtrace_symbols could not allocate its result.
        text += symbols ? QByteArray(symbols[i]) : QByteArray::number(quintptr(frames[i]), 16);
        text += '\n';
    }
    // The strings lie in the same block as the array, so one free releases everything.
    std::free(symbols);
    return text;
}

void take(Kind kind, const char *what, qint64 size, const std::source_location &where)
{
    if (t_allowances > 0 || !onWindowThread())
        return;
    if (kind == Kind::Library && !g_windowShown.load(std::memory_order_relaxed))
        return;
    const Mode m = mode();
    // An installed handler gets findings even when the mode is Off. Leaving here otherwise spares
    // the cost of collecting a stack.
    if (m == Mode::Off && !g_handler)
        return;
    Finding finding{kind, QByteArray(what), size,
                    QByteArray(where.file_name()) + ':' + QByteArray::number(where.line()), stackHere()};
    if (g_handler) {
        g_handler(finding);
        return;
    }
    if (m == Mode::Log)
        qWarning("%s", finding.describe().constData());
    else
        qFatal("%s", finding.describe().constData());
}

} // namespace

const char *name(Kind kind)
{
    switch (kind) {
    case Kind::Library: return "library open";
    case Kind::DBus: return "D-Bus wait";
    case Kind::OutsideData: return "another program's data";
    case Kind::Database: return "database";
    case Kind::Json: return "JSON";
    case Kind::List: return "list";
    case Kind::File: return "file";
    }
    return "?";
}

QByteArray Finding::describe() const
{
    QByteArray text = "blocking call on the window's thread: " + QByteArray(name(kind)) + ", " + what;
    if (size >= 0)
        text += ", size " + QByteArray::number(size);
    text += ", at " + where + "\n" + stack;
    return text;
}

void arm(Mode m)
{
    // Fail also counts library opens from now on; arming another mode later does not clear that
    // flag.
    g_mode.store(int(m));
    if (m == Mode::Fail)
        g_windowShown.store(true);
}

Mode mode()
{
    int m = g_mode.load(std::memory_order_relaxed);
    if (m < 0) {
        int expected = -1;
        // Replaces only -1, so an arm() on another thread in the meantime keeps its mode; the
        // reload then returns whichever value won.
        g_mode.compare_exchange_strong(expected, int(modeFromEnvironment()));
        m = g_mode.load();
    }
    return Mode(m);
}

Handler setHandler(Handler handler)
{
    // After the swap the parameter holds the previous handler, ready to return.
    std::swap(g_handler, handler);
    return handler;
}

void markWindowShown() { g_windowShown.store(true); }

bool onWindowThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    // Without an application object this is false, so nothing is reported.
    return app && QThread::currentThread() == app->thread();
}

void declare(Kind kind, const char *what, qint64 size, std::source_location where)
{
    take(kind, what, size, where);
}

void declareIfOver(Kind kind, const char *what, qint64 size, std::source_location where)
{
    // A size equal to the bound passes: a list of 2000 rows is accepted, 2001 is a finding.
    const qint64 bound = kind == Kind::List ? kMaxRows : kMaxBytes;
    if (size > bound)
        take(kind, what, size, where);
}

Allowance::Allowance(const char *) { ++t_allowances; }
Allowance::~Allowance() { --t_allowances; }

} // namespace blocking
