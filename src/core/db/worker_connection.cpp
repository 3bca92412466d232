#include "core/db/worker_connection.h"

#include "core/db/db_helper.h"
#include "utils/background_pool.h"

#include <QAtomicInteger>
#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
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

QCoro::Task<std::optional<QList<Json>>> WorkerConnection::readRows(std::function<QList<Json>(const QSqlDatabase &)> read)
{
    DBHelper &helper = DBHelper::instance();
    const QString file = helper.isOpen() ? helper.database().databaseName() : QString();
    if (file.isEmpty())
        co_return std::nullopt;
    QFuture<std::optional<QList<Json>>> work =
        QtConcurrent::run(backgroundPool(), [file, read = std::move(read)]() -> std::optional<QList<Json>> {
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
