#pragma once
// Writes the database refused for lack of room (a full disk), kept in order until it takes
// them: what the user already sees (messages that arrived, a conversation read or deleted)
// stays on screen and is written once there is room again. The user is told once per
// spell of a full disk ("存储空间不足"). Writes made while a worker connection writes are
// kept the same way, without a word, and written as soon as the worker is done.
//
// While the disk refuses, nothing is replayed: one kept write alone probes it, on a timer
// that backs off (and at most once a second on an arrival). Once a probe goes in, the rest
// follows in transactions of a few milliseconds each, between other work of the event
// loop, so that neither a long retry nor the recovery holds the window, and the log of the
// database never takes one huge transaction.
#include "core/store/unsaved_spill.h"
#include "utils/json.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QCoro/QCoroTask>
#include <coroutine>
#include <functional>
#include <list>

class UnsavedWrites : public QObject
{
    Q_OBJECT
public:
    static UnsavedWrites &instance();

    static constexpr int kFirstRetryMs = 250;
    static constexpr int kRetryMs = 5000; // the longest pause between probes
    static constexpr int kSliceMs = 6;    // statements per transaction; the commit comes on top
    // A flood of frames on a full disk keeps at most this many writes; older ones go first.
    static constexpr int kMaxKept = 250000;

    // Runs its statements; throws DbError when the database refuses them.
    using Write = std::function<void()>;
    // Keeps `write` under `key`: a later write under the same key replaces the earlier one
    // and takes its place at the end (it writes the state as it is by then). `at`, when
    // given, puts it before what was kept from that position on (older writes found late).
    // `record` (unsavedspill::record), when given, is what a later start can still store
    // should this write never go in: it goes to the user's journal at once, so that any
    // end of the process keeps it, and leaves it once written or moot.
    // `why`: what refused it when it was tried and refused (else it is kept behind others,
    // or behind a worker's write); only a full disk is told to the user.
    enum class Refusal { Full, Locked };
    void keep(const QString &key, Write write, qsizetype at = -1, const Json &record = {}, Refusal why = Refusal::Full);
    bool holds(const QString &key) const { return m_index.contains(key); }
    bool isEmpty() const { return m_items.empty(); }
    // Whether a write of the store may go to the database now: nothing is kept before it,
    // and no worker is writing (the UI connection would wait for the worker's lock). Else
    // it is kept, and written in its order once the worker is done.
    bool mayWriteNow() const;
    qsizetype size() const { return m_index.size(); }
    // Forgets the writes whose key starts with `prefix` (what a deletion makes pointless).
    void drop(const QString &prefix);
    // The user deleted these held messages (none named: the whole conversation): should the
    // process end before the writes go in, none of them comes back.
    void forgetHeld(qint64 convId, const QSet<QString> &msgIds = {}) { m_journal.forget(convId, msgIds); }
    // The user read the conversation: its messages held so far come back read.
    void heldSeen(qint64 convId) { m_journal.seen(convId); }
    // From inside a kept write: `then` runs once the transaction that wrote it has
    // committed (memory may follow the database then, never before a rollback).
    void afterCommit(std::function<void()> then) { m_afterCommit.append(std::move(then)); }
    // The database refused the last try and no probe has gone in since.
    bool refused() const { return m_refused; }

    // Writes everything kept, in order, in transactions of bounded size, and stops at the
    // first the disk refuses; true when nothing is left. Holds the thread for as long as it
    // takes: for the last try before the user's database closes. Not inside another
    // transaction (its failure would undo what this one reports written).
    bool flush();
    // Each arrival: a probe when the disk refused and the last try is a second old.
    void flushSoon();
    // Waits until everything kept before the call is written (an own message goes after
    // them): true, or false as soon as the disk refuses (a refused disk is probed at once).
    QCoro::Task<bool> writtenSoFar();
    // Before the user's database closes (quit, sign-out): a last try; what is still left
    // waits in the journal for the next sign-in of the user (logged), the rest is dropped
    // (logged).
    void lastTry();
    void clear();
    const unsavedspill::Journal &journal() const { return m_journal; }

signals:
    // Everything that was kept is written.
    void flushed();

private:
    UnsavedWrites();
    struct Item
    {
        QString key;
        Write write;
        quint64 seq;
        bool running = false;   // taken out for a transaction
        bool journaled = false; // its record is in the journal
    };
    using Items = std::list<Item>;
    // One transaction from the head, within `budgetMs` (or `maxItems`); false when refused.
    bool writeSome(qint64 budgetMs, int maxItems);
    // The head item alone: whether the disk takes writes again.
    bool probe();
    // The database refused the head of the list (`full`: for lack of room, and the user is
    // told; else another connection's lock, and it is tried again without a word).
    void refuse(bool full);
    void tellFull();
    void scheduleSlice();
    void replaySlice();
    void erase(Items::iterator it);
    // The journal's records of these writes are moot.
    void retire(const QList<quint64> &seqs) { m_journal.done(seqs); }
    void forget();
    bool anyBefore(quint64 seq) const;
    // A try ended (written or refused): writtenSoFar() looks again, from the event loop,
    // each waiter once however many tries ended meanwhile.
    void wakeWaiters();
    struct NextTry
    {
        UnsavedWrites *self;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) { self->m_waiters.append(waiter); }
        void await_resume() const noexcept {}
    };

    Items m_items;
    QList<std::function<void()>> m_afterCommit;
    QList<std::coroutine_handle<>> m_waiters;
    QHash<QString, Items::iterator> m_index;
    quint64 m_nextSeq = 0;
    QTimer m_retry;
    QTimer m_slice;
    int m_retryMs = kFirstRetryMs;
    bool m_refused = false;
    bool m_full = false; // the last refusal was for lack of room
    QElapsedTimer m_lastTry;
    bool m_told = false;
    unsavedspill::Journal m_journal;
};
