#pragma once
// QtKeychain's jobs on one long-lived thread of their own. Its backends make blocking D-Bus
// calls on the thread that starts a job (choosing a backend, resolving KWallet's name): a
// session bus that stops answering held the window 25 s a job. Every QtKeychain object is
// made, run and deleted on that thread; only plain values cross to and from the UI thread.
// Called from the UI thread only.
#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

namespace keychainthread {

enum class Op { Read, Write, Remove };

struct Outcome {
    int error = 0; // a QKeychain::Error
    QString text;  // what a read found
};

// Runs one job. Jobs run one at a time, in the order they were asked for; a write takes the
// place of a write or delete of the same entry that has not started (and answers for it).
QCoro::Task<Outcome> run(Op op, QString service, QString key, QString value = {});

// Queues one job nobody waits for; `then` runs on the UI thread when it ends.
void post(Op op, QString service, QString key, QString value, std::function<void(Outcome)> then);

// Ends the thread (also done by itself when the application object goes): jobs not started
// are dropped, outcomes still due are ignored, and a job stuck in a call is waited for
// `waitMs` at most. True when the thread has ended.
bool stop(int waitMs);

// True while a thread that stop() left in a call still runs: it owns all it uses, but the
// process must end without running its static destructors under it.
bool leftRunning();

} // namespace keychainthread
