#pragma once
// What may run on the window's thread, checked by the program itself. Every place that can
// block says so where it is (`blocking::declare`, or a `blocking::Scope` around the call);
// reached on the window's thread, the declaration is a finding. The tests arm the check to
// fail loudly; the real client logs findings with their stack when JIXUN_BLOCKING_CHECK=log
// (=fail aborts, as the tests do), and ignores them otherwise. Any thread.
#include <QByteArray>
#include <QtGlobal>
#include <functional>
#include <source_location>

namespace blocking {

enum class Kind {
    Library,     // dlopen of a library or plugin, once the window is shown
    DBus,        // a D-Bus call that waits for its answer
    OutsideData, // another program's data: the clipboard, a drag's or a drop's data
    Database,    // a statement over the bound, a whole-list write, many rows, a wait for the lock
    Json,        // parsing or copying a body or a stored value over the bound
    List,        // a list over the row bound walked in one turn
    File,        // a file read or written over the bound
};

// What one turn of the window's thread may take in: bytes of a statement, body or file, and
// rows of a list.
inline constexpr qint64 kMaxBytes = 256 * 1024;
inline constexpr qint64 kMaxRows = 2000;

const char *name(Kind kind);

struct Finding
{
    Kind kind;
    QByteArray what;
    qint64 size = -1; // bytes or rows; -1 when it does not apply
    QByteArray where; // the declaring place, file:line
    QByteArray stack;
    QByteArray describe() const;
};

enum class Mode { Off, Log, Fail };
// The mode starts from JIXUN_BLOCKING_CHECK (off, log, fail); `arm` overrides it.
void arm(Mode mode);
Mode mode();

// Takes findings on the window's thread instead of the mode's log line or abort (a test that
// checks the check); returns the one it replaces. An empty handler restores the mode's own.
using Handler = std::function<void(const Finding &)>;
Handler setHandler(Handler handler);

// Library opens count once the window is shown: the start opens what it needs before there
// is a window to hold. Armed tests count them from the start.
void markWindowShown();

bool onWindowThread();

// A call here can block: a finding when on the window's thread.
void declare(Kind kind, const char *what, qint64 size = -1,
             std::source_location where = std::source_location::current());
// As declare, only when `size` (bytes, or rows for Kind::List) is past the kind's bound.
void declareIfOver(Kind kind, const char *what, qint64 size,
                   std::source_location where = std::source_location::current());

// Declares on construction: written around the call that blocks, so the place reads as such.
class Scope
{
public:
    Scope(Kind kind, const char *what, qint64 size = -1,
          std::source_location where = std::source_location::current())
    {
        declare(kind, what, size, where);
    }
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
};

// A known finding let through on this thread while it lives, each one with its reason at the
// place: the exception is written where it is made, never in the check.
class Allowance
{
public:
    explicit Allowance(const char *why);
    ~Allowance();
    Allowance(const Allowance &) = delete;
    Allowance &operator=(const Allowance &) = delete;
};

} // namespace blocking
