/*
 * Moves SQLite work off the UI thread by giving each job a connection of its own. Reads go to the
 * shared background pool; writes go to a pool with a single thread, so they run in the order they
 * were queued. A write job hands back an Outcome by value, and the awaiting coroutine turns a
 * non-zero code into DbFull or DbError. Each write holds a Counted, which keeps the count in
 * WorkerWrites above zero until the answer is in.
 */
#include "core/db/worker_connection.h"

#include "core/db/db_helper.h"
#include "utils/background_pool.h"
#include "utils/worker_pools.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <sqlite3.h>

namespace {

// Carries a write's result out of the writer thread as plain values; code 0 means the transaction
// was committed.
struct Outcome
{
    qint64 rowId = 0;
    int code = 0; // SQLite's, when it failed
    QString error;
};

// One thread: writes land in the order they were asked for (a message's row, then its status).
QThreadPool *writePool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool();
        p->setMaxThreadCount(1);
        // A negative expiry keeps the thread alive between writes.
        p->setExpiryTimeout(-1);
        p->setObjectName(QStringLiteral("DbWriter"));
        // Writes asked for land before the application ends, while Qt's SQL registry that
        // closes their connection still exists.
        workerpools::add(p, workerpools::Queued::Finish);
        return p;
    }();
    return pool;
}

// Any failure leaves through `failed`, which rolls back, so either the whole list is stored or
// none of it.
Outcome writeAll(const QString &path, const QList<DBHelper::Written> &statements)
{
    WorkerConnection c(path);
    if (!c.isOpen())
        return {0, SQLITE_CANTOPEN, c.error()};
    QSqlDatabase db = c.database();
    QSqlQuery control(db);
    // The error is copied before ROLLBACK runs, because `q` may be `control` itself and the next
    // exec() replaces its last error.
    const auto failed = [&control](const QSqlQuery &q, const QString &sql) {
        const Outcome out{0, q.lastError().nativeErrorCode().toInt(), QStringLiteral("[DB] %1: %2").arg(sql, q.lastError().text())};
        control.exec(QStringLiteral("ROLLBACK"));
        return out;
    };
    // As the window's connection: the log is not synced at every commit.
    control.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    // Takes the write lock at once, so waiting for another writer happens here, under the busy
    // timeout, and not halfway through the statements.
    if (!control.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return failed(control, QStringLiteral("BEGIN"));
    qint64 rowId = 0;
    for (const DBHelper::Written &w : statements) {
        QSqlQuery q(db);
        if (!q.prepare(w.sql))
            return failed(q, w.sql);
        // Bound by position from 0, so the order of `args` must match the order of the
        // placeholders.
        for (qsizetype i = 0; i < w.args.size(); ++i)
            q.bindValue(int(i), w.args.at(i));
        if (!q.exec())
            return failed(q, w.sql);
        // Overwritten at each statement, so the last one's id is what remains.
        rowId = q.lastInsertId().toLongLong();
    }
    if (!control.exec(QStringLiteral("COMMIT")))
        return failed(control, QStringLiteral("COMMIT"));
    return {rowId, 0, {}};
}

} // namespace

WorkerConnection::WorkerConnection(const QString &path)
{
    static QAtomicInteger<int> serial;
    // Connection names are shared by the whole process, and adding one already in use would
    // replace that connection. The atomic counter gives "worker-0", then "worker-1", whichever
    // thread asks.
    m_name = QStringLiteral("worker-%1").arg(serial.fetchAndAddRelaxed(1));
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    m_db.setDatabaseName(path);
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    // An empty path is refused before open(), since SQLite would take it for a temporary database
    // and appear to succeed.
    if (path.isEmpty() || !m_db.open()) {
        m_error = path.isEmpty() ? QStringLiteral("no database") : m_db.lastError().text();
        return;
    }
    QSqlQuery q(m_db);
    // SQLite keeps this setting per connection, so it has to be set again on each new one.
    q.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
}

WorkerConnection::~WorkerConnection()
{
    m_db.close();
    // The member must let go of the connection before removeDatabase(). Queries and copies of the
    // handle made by a user of this object must be gone by then too, so declare them after it.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

QCoro::Task<std::optional<QList<Json>>> WorkerConnection::readRows(std::function<QList<Json>(const QSqlDatabase &)> read)
{
    DBHelper &helper = DBHelper::instance();
    // Only the file name goes to the worker: a Qt SQL connection may be used only on the thread
    // that made it.
    const QString file = helper.isOpen() ? helper.database().databaseName() : QString();
    if (file.isEmpty())
        co_return std::nullopt;
    QFuture<std::optional<QList<Json>>> work =
        QtConcurrent::run(backgroundPool(), [file, read = std::move(read)]() -> std::optional<QList<Json>> {
            // Failures are caught on the worker and become nullopt, so the awaiting side has no
            // database exception to handle.
            try {
                WorkerConnection c(file);
                if (!c.isOpen())
                    throw DbError(c.error().toStdString());
                return read(c.database());
            } catch (const std::exception &e) {
                qWarning().noquote() << QStringLiteral("❌ 后台读取失败: ") + QString::fromUtf8(e.what());
                return std::nullopt;
            }
        });
    co_return co_await work;
}

WorkerWrites &WorkerWrites::instance()
{
    // Never deleted, so a Counted that ends late still finds it.
    static auto *self = new WorkerWrites();
    return *self;
}

WorkerWrites::Counted::Counted() { ++instance().m_count; }

// Only the step from 1 to 0 emits: with two writes under way, the first to finish brings the count
// to 1 and stays silent. The count is a plain int, so each Counted must begin and end on the UI
// thread.
WorkerWrites::Counted::~Counted()
{
    WorkerWrites &writes = instance();
    if (--writes.m_count == 0)
        emit writes.ended();
}

QCoro::Task<qint64> WorkerConnection::writeInWorker(QString path, QList<DBHelper::Written> statements)
{
    // Raised before the job is queued, so underWay() is already true when the caller gets control
    // back. The optional allows the count to be dropped early, below.
    std::optional<WorkerWrites::Counted> counted(std::in_place);
    QFuture<Outcome> work = QtConcurrent::run(writePool(), [path, statements = std::move(statements)] {
        return writeAll(path, statements);
    });
    const Outcome done = co_await std::move(work);
    counted.reset(); // before the caller goes on: its next writes need not wait
    // The low byte of an extended SQLite code is its primary code: 778 (a write I/O error) gives
    // 10, which is not SQLITE_FULL (13), so it ends as a DbError.
    if ((done.code & 0xff) == SQLITE_FULL)
        throw DbFull(done.error.toStdString());
    if (done.code != 0)
        throw DbError(done.error.toStdString());
    co_return done.rowId;
}

QCoro::Task<bool> WorkerConnection::writeLogged(QList<DBHelper::Written> statements)
{
    DBHelper &helper = DBHelper::instance();
    if (statements.isEmpty() || !helper.isOpen())
        co_return false;
    try {
        auto write = writeInWorker(helper.database().databaseName(), std::move(statements));
        co_await std::move(write);
        co_return true;
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 写入失败: ") + QString::fromUtf8(e.what());
        co_return false;
    }
}

// Must be called before `q` runs anything else, as it reads the query's last error. The SQL is cut
// to 80 characters to keep long statements out of the message.
void WorkerConnection::check(const QSqlQuery &q, bool ok)
{
    if (ok)
        return;
    const std::string text = "[DB] " + q.lastQuery().left(80).toStdString() + ": " + q.lastError().text().toStdString();
    if ((q.lastError().nativeErrorCode().toInt() & 0xff) == SQLITE_FULL)
        throw DbFull(text);
    throw DbError(text);
}

QCoro::Task<void> WorkerConnection::writeWith(QString path, std::function<void(const QSqlDatabase &)> work)
{
    std::optional<WorkerWrites::Counted> counted(std::in_place);
    QFuture<Outcome> done = QtConcurrent::run(writePool(), [path, work = std::move(work)]() -> Outcome {
        WorkerConnection c(path);
        if (!c.isOpen())
            return {0, SQLITE_CANTOPEN, c.error()};
        QSqlDatabase db = c.database();
        QSqlQuery control(db);
        control.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
        if (!control.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return {0, control.lastError().nativeErrorCode().toInt(), control.lastError().text()};
        try {
            work(db);
            // A failed COMMIT throws from check() and so reaches the same ROLLBACK as an error
            // thrown by `work`.
            check(control, control.exec(QStringLiteral("COMMIT")));
            return {};
        } catch (const std::exception &e) {
            control.exec(QStringLiteral("ROLLBACK"));
            // The exception's type does not cross the thread, so DbFull is kept as SQLITE_FULL and
            // anything else becomes SQLITE_ERROR; the code after the await throws the matching
            // type again.
            return {0, dynamic_cast<const DbFull *>(&e) ? SQLITE_FULL : SQLITE_ERROR, QString::fromUtf8(e.what())};
        }
    });
    const Outcome outcome = co_await std::move(done);
    counted.reset();
    if ((outcome.code & 0xff) == SQLITE_FULL)
        throw DbFull(outcome.error.toStdString());
    if (outcome.code != 0)
        throw DbError(outcome.error.toStdString());
}
