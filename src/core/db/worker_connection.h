#pragma once
#include "core/db/db_helper.h"
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <functional>
#include <optional>

// A connection of its own to the signed-in user's database file, for long work on a worker
// thread (backup export and restore): made, used and closed on that one thread. WAL lets
// it read while the UI thread's connection reads and writes; a write transaction here
// makes the UI connection's writers wait, so the caller keeps those few.
class WorkerConnection
{
public:
    // Opens `path`; isOpen() tells whether it worked (error() says why not).
    explicit WorkerConnection(const QString &path);
    ~WorkerConnection();
    WorkerConnection(const WorkerConnection &) = delete;
    WorkerConnection &operator=(const WorkerConnection &) = delete;

    bool isOpen() const { return m_db.isOpen(); }
    QString error() const { return m_error; }
    QSqlDatabase database() const { return m_db; }

    // Runs `read` on a background worker over a connection of its own to the open database
    // file, so a table of megabyte texts costs the UI thread nothing. Nullopt when no file is
    // open or the connection or the read failed (logged): the caller reads as before.
    static QCoro::Task<std::optional<QList<Json>>> readRows(std::function<QList<Json>(const QSqlDatabase &)> read);

    // Runs `statements` in one transaction on a connection of its own to `path`, on a
    // worker thread: a write too long for the window's thread (a row of megabytes took it
    // over 100 ms to bind and write). Such writes land one after another, in the order they
    // were asked for. The row id of the last statement; throws DbFull when the disk has no
    // room, DbError for any other failure (nothing is written then).
    static QCoro::Task<qint64> writeInWorker(QString path, QList<DBHelper::Written> statements);
    // Runs `work` on the same writer thread, after the writes asked for before it, in one
    // transaction on a connection of its own to `path`: a list of many rows, worked out and
    // written off the window's thread. `work` throws (DbError, or DbFull via check()) to undo
    // everything; the error reaches the caller as writeInWorker's do.
    static QCoro::Task<void> writeWith(QString path, std::function<void(const QSqlDatabase &)> work);
    // writeInWorker on the signed-in user's open file, for a store's small writes (an event,
    // a forgotten group): false, logged, when nothing was written (no file, a full disk).
    static QCoro::Task<bool> writeLogged(QList<DBHelper::Written> statements);
    // Throws DbFull when `q` failed for want of room, DbError for any other failure.
    static void check(const QSqlQuery &q, bool ok);

private:
    QString m_name;
    QSqlDatabase m_db;
    QString m_error;
};

// The writes handed to workers and not answered yet, counted on the UI thread. While one
// runs, a write on the UI connection would sleep in SQLite's busy handler until the
// worker commits (a row of megabytes: hundreds of milliseconds on a busy disk), so the
// store keeps its writes meanwhile and writes them once `ended` comes.
class WorkerWrites : public QObject
{
    Q_OBJECT
public:
    static WorkerWrites &instance();
    bool underWay() const { return m_count > 0; }

signals:
    // The last write under way has ended (committed or failed).
    void ended();

private:
    friend class WorkerConnection;
    WorkerWrites() = default;
    // Counts the write while it lives (also when its coroutine is dropped unfinished).
    struct Counted
    {
        Counted();
        ~Counted();
        Counted(const Counted &) = delete;
        Counted &operator=(const Counted &) = delete;
    };
    int m_count = 0;
};
