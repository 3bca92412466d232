#pragma once
#include <QSqlDatabase>
#include <QString>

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

private:
    QString m_name;
    QSqlDatabase m_db;
    QString m_error;
};
