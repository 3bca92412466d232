#pragma once
// The program's end, once its window is gone and before the application object goes.
// Whatever still waits then (a reply under way, a keychain answer, a decode, the next turn
// of an event loop that will not run again) is answered, so that every coroutine
// awaiting it finishes instead of staying suspended for good.
#include <functional>

class QNetworkAccessManager;

namespace programend {

// True from the start of finish(): the event loop will not run again, so what is awaited
// from here on is answered at once (a turn wait says false, a reply's turn is not waited).
bool ending();

// Once, by what the program waits on from outside: run by finish() before the threads stop,
// in the order added. A step added after finish() began runs at once.
void atEnd(std::function<void()> step);

// Aborts each reply of `manager` still under way, so that its awaiter hears a cancel and
// finishes (deleted with its manager, a reply never says "finished"). The manager stays:
// the awaiters let go of their replies as they finish.
void abortReplies(QNetworkAccessManager *manager);
// The same, then the manager goes (with the application object).
void endManager(QNetworkAccessManager *manager);

// From main() and the test programs, once the window is gone: hands out what is queued,
// runs the steps, answers the turn waits, stops the threads (workerpools::stopOrEnd) and
// hands out what they answered.
void finish(int code);

} // namespace programend
