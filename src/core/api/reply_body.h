#pragma once
// A reply's body off the UI thread: parsed on a worker and handed back to the callers in
// the order their replies finished.
#include "utils/program_end.h"

#include "utils/json.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QFuture>
#include <QHash>
#include <coroutine>
#include <memory>

namespace replybody {

// The JSON value of a body (its pieces as they arrived, joined on the worker), parsed on the
// background pool: null for an empty body, one that is not JSON or one nested deeper than
// json::kMaxDepth. Shared so that handing it over copies nothing.
QFuture<std::shared_ptr<Json>> parse(QByteArrayList pieces);

// The pieces of the last body handed to parse() and the largest of them: what the UI thread
// took in at once.
struct Pieces {
    qsizetype count = 0;
    qsizetype largest = 0;
};
Pieces lastPieces();

// Callers resume one at a time in the order their replies finished, as they did while
// bodies were parsed where they arrived: a short reply that finished later cannot overtake
// a long one still being parsed. UI thread only.
class Turns
{
public:
    static Turns &instance();

    quint64 take() { return m_next++; }
    // Tickets handed out so far: one per reply that finished.
    quint64 taken() const { return m_next; }

    // Calls started and not yet handed back. A call ends as its caller takes the answer,
    // and the caller runs on in that same pass of the event loop to its next wait: 0 read in
    // a later pass means every call so far was answered and dealt with.
    int callsUnderWay() const { return m_underWay; }
    void callStarted() { ++m_underWay; }
    void callEnded() { --m_underWay; }

    struct Wait
    {
        Turns *turns;
        quint64 ticket;
        // As the program goes (replies aborted, no event loop left) nobody waits for a turn.
        bool await_ready() const { return turns->m_current == ticket || programend::ending(); }
        void await_suspend(std::coroutine_handle<> handle) { turns->m_waiting.insert(ticket, handle); }
        void await_resume() const {}
    };
    // Resumes when every earlier ticket is done.
    Wait turnOf(quint64 ticket) { return Wait{this, ticket}; }
    // Ends the current turn; the next waiter resumes in a later pass of the event loop,
    // after the caller that ends it has run on.
    void done();

private:
    quint64 m_next = 0;
    quint64 m_current = 0;
    int m_underWay = 0;
    QHash<quint64, std::coroutine_handle<>> m_waiting;
};

// Holds a turn from the moment it came until the scope ends, however it ends.
class TurnHeld
{
public:
    TurnHeld() = default;
    TurnHeld(const TurnHeld &) = delete;
    TurnHeld &operator=(const TurnHeld &) = delete;
    ~TurnHeld()
    {
        if (m_held)
            Turns::instance().done();
    }
    void hold() { m_held = true; }

private:
    bool m_held = false;
};

} // namespace replybody
