#include "core/auth/keychain_thread.h"

#include "utils/blocking.h"
#include "utils/program_end.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QDeadlineTimer>
#include <QHash>
#include <QPointer>
#include <QQueue>
#include <QThread>
#include <atomic>
#include <memory>
#include <qt6keychain/keychain.h>

namespace keychainthread {
namespace {

// Lives on the keychain thread: makes, runs and deletes the jobs, one at a time and in the
// order asked (a sign-in's write must reach the keychain before the sign-out's delete).
// Each job is its child: one still in a call when the thread ends goes with it, there.
class Worker : public QObject
{
    Q_OBJECT
public:
    void enqueue(quint64 id, Op op, const QString &service, const QString &key, const QString &value)
    {
        Request r{{id}, op, service, key, value};
        if (op == Op::Write)
            takeOverQueued(r);
        m_queue.enqueue(r);
        startNext();
    }
    // Set from the UI thread at the end: no further job starts.
    void close() { m_closing = true; }

signals:
    void ended(quint64 id, int error, QString text);

private:
    struct Request {
        QList<quint64> ids; // every caller this job answers
        Op op;
        QString service;
        QString key;
        QString value;
    };

    // A write or delete not started yet is replaced by a later write of the same entry (a
    // sign-in after a sign-out whose delete still waits behind a hung keychain makes one
    // job, not two): the write answers for both. Not across a read, which must see the
    // entry as asked.
    void takeOverQueued(Request &later)
    {
        for (qsizetype i = m_queue.size() - 1; i >= 0; --i) {
            const Request &queued = m_queue.at(i);
            if (queued.service != later.service || queued.key != later.key)
                continue;
            if (queued.op != Op::Read) {
                later.ids = queued.ids + later.ids;
                m_queue.removeAt(i);
            }
            return;
        }
    }

    void startNext()
    {
        if (m_busy || m_closing || m_queue.isEmpty())
            return;
        const Request r = m_queue.dequeue();
        QKeychain::Job *job = nullptr;
        switch (r.op) {
        case Op::Read:
            job = new QKeychain::ReadPasswordJob(r.service, this);
            break;
        case Op::Write: {
            auto *write = new QKeychain::WritePasswordJob(r.service, this);
            write->setTextData(r.value);
            job = write;
            break;
        }
        case Op::Remove:
            job = new QKeychain::DeletePasswordJob(r.service, this);
            break;
        }
        job->setKey(r.key);
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        m_busy = true;
        connect(
            job, &QKeychain::Job::finished, this,
            [this, ids = r.ids](QKeychain::Job *done) {
                QString text;
                if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(done); read && done->error() == QKeychain::NoError)
                    text = read->textData();
                for (const quint64 id : ids)
                    emit ended(id, int(done->error()), text);
                done->deleteLater();
                m_busy = false;
                // From the event loop: a job may end inside its own start().
                QMetaObject::invokeMethod(this, &Worker::startNext, Qt::QueuedConnection);
            },
            Qt::SingleShotConnection);
        // QtKeychain's backends choose and call their service with blocking D-Bus calls.
        const blocking::Scope waits(blocking::Kind::DBus, "a keychain job");
        job->start();
    }

    QQueue<Request> m_queue;
    bool m_busy = false;
    std::atomic_bool m_closing = false;
};

// On the UI thread: hands each outcome to whoever asked for it.
class Client : public QObject
{
    Q_OBJECT
public:
    void deliver(quint64 id, int error, QString text)
    {
        if (const std::function<void(Outcome)> then = waiting.take(id))
            then(Outcome{error, std::move(text)});
    }
    QHash<quint64, std::function<void(Outcome)>> waiting;
};

// What run() awaits: one outcome.
class Reply : public QObject
{
    Q_OBJECT
signals:
    void ended(int error, QString text);
};

struct KeychainThread {
    QThread thread;
    Worker *worker = nullptr; // on `thread`, deleted there when it ends
    Client client;
    quint64 lastId = 0;
};

KeychainThread *g_running = nullptr;
bool g_stopped = false; // never started again: QtKeychain's job queue belongs to the first thread
QThread *g_left = nullptr; // a thread stop() left in a call, never freed

KeychainThread *keychainThread()
{
    if (g_running || g_stopped)
        return g_running;
    auto *t = new KeychainThread;
    t->thread.setObjectName(QStringLiteral("keychain"));
    t->worker = new Worker;
    t->worker->moveToThread(&t->thread);
    QObject::connect(&t->thread, &QThread::finished, t->worker, &QObject::deleteLater);
    QObject::connect(t->worker, &Worker::ended, &t->client, &Client::deliver, Qt::QueuedConnection);
    t->thread.start();
    g_running = t;
    // Before the application object is torn down, whether or not the event loop ran.
    programend::atEnd([] { stop(200); });
    qAddPostRoutine([] { stop(200); });
    return t;
}

// False when the job cannot be queued (the thread has ended): `then` is not called.
bool queue(Op op, QString service, QString key, QString value, std::function<void(Outcome)> then)
{
    KeychainThread *t = keychainThread();
    if (!t)
        return false;
    const quint64 id = ++t->lastId;
    t->client.waiting.insert(id, std::move(then));
    Worker *worker = t->worker;
    QMetaObject::invokeMethod(
        worker, [worker, id, op, service, key, value] { worker->enqueue(id, op, service, key, value); },
        Qt::QueuedConnection);
    return true;
}

} // namespace

QCoro::Task<Outcome> run(Op op, QString service, QString key, QString value)
{
    const auto reply = std::make_unique<Reply>();
    const QPointer<Reply> to(reply.get());
    const bool queued = queue(op, std::move(service), std::move(key), std::move(value), [to](Outcome o) {
        if (to)
            emit to->ended(o.error, o.text);
    });
    if (!queued)
        co_return Outcome{QKeychain::OtherError, {}};
    const auto [error, text] = co_await qCoro(reply.get(), &Reply::ended);
    co_return Outcome{error, text};
}

void post(Op op, QString service, QString key, QString value, std::function<void(Outcome)> then)
{
    queue(op, std::move(service), std::move(key), std::move(value), std::move(then));
}

bool stop(int waitMs)
{
    g_stopped = true;
    KeychainThread *t = std::exchange(g_running, nullptr);
    if (!t)
        return !leftRunning();
    // Nothing more crosses to this thread; outcomes already on their way find no one. Who
    // still waits hears that the job did not run, and finishes.
    QObject::disconnect(t->worker, nullptr, &t->client, nullptr);
    const QHash<quint64, std::function<void(Outcome)>> waiting = std::exchange(t->client.waiting, {});
    for (const std::function<void(Outcome)> &then : waiting)
        then(Outcome{QKeychain::OtherError, {}});
    t->worker->close();
    t->thread.quit();
    if (t->thread.wait(QDeadlineTimer(waitMs))) {
        delete t;
        return true;
    }
    // In a call that does not return (a stopped bus): left to end with the process, with
    // everything it uses.
    g_left = &t->thread;
    return false;
}

bool leftRunning() { return g_left && g_left->isRunning(); }

} // namespace keychainthread

#include "keychain_thread.moc"
