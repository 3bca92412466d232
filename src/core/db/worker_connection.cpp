#include "core/db/worker_connection.h"

#include <QAtomicInteger>
#include <QSqlError>
#include <QSqlQuery>

WorkerConnection::WorkerConnection(const QString &path)
{
    static QAtomicInteger<int> serial;
    m_name = QStringLiteral("worker-%1").arg(serial.fetchAndAddRelaxed(1));
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    m_db.setDatabaseName(path);
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (path.isEmpty() || !m_db.open()) {
        m_error = path.isEmpty() ? QStringLiteral("no database") : m_db.lastError().text();
        return;
    }
    QSqlQuery q(m_db);
    q.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
}

WorkerConnection::~WorkerConnection()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}
