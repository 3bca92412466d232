#pragma once
// Every pool of threads the program runs its own work on registers here when it is made,
// so that all of them stop together before the application object goes: a picture still
// being decoded when Qt is torn down under it crashed the quit. Queued work is dropped
// (a pool whose queue is the user's data finishes it instead), running work is waited for
// within one bound, and a thread that outlives the bound is not met by any destructor:
// the process then ends without them.
#include <QThreadPool>
#include <functional>

class QThread;

namespace workerpools {

enum class Queued {
    Drop,   // long work nobody waits on at the end (video compression)
    Finish, // writes of the user's data, short work and work that ends at once when stopping()
            // (decodes): they run within the bound, and whoever awaits them is answered
};

// Once, when the pool is made; the pool is never freed.
void add(QThreadPool *pool, Queued queued = Queued::Drop);

// Once, for a thread with a loop of its own (an event loop, a sound server's loop), before
// it starts: `end` asks it, from any thread, to end once it has done what it was handed
// before; stop() then waits for it with the pools.
void add(QThread *thread, std::function<void()> end);

// The bound the program's quit gives the pools' running work.
inline constexpr int kStopMs = 1500;

// Stops every pool as it asked and waits for them within `boundMs` in all; true when no
// thread of theirs is left. Called again (the application object's end does it too), it
// waits for what was started meanwhile.
bool stop(int boundMs = kStopMs);
// True once stop() was called: small work goes inline rather than to a thread.
bool stopping();

// At the end of main(), before the application object goes: stops the pools, and when one
// is left running, flushes the output and ends the process with `code` at once.
void stopOrEnd(int code);

} // namespace workerpools
