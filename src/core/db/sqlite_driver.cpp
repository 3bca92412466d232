/*
 * Proves that SQLite works by opening an in-memory database under a probe connection name and then
 * removing that connection.
 */
#include "core/db/sqlite_driver.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <stdexcept>

void SqliteDriver::initDesktop()
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        throw std::runtime_error("SQLite driver QSQLITE not available");
    const QString name = QStringLiteral("jixun_sqlite_probe");
    {
        // The handle must be gone before removeDatabase(), which complains while a QSqlDatabase
        // still refers to the connection; hence the inner scope.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral(":memory:"));
        if (!db.open())
            throw std::runtime_error(("SQLite open failed: " + db.lastError().text()).toStdString());
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    qInfo().noquote() << QStringLiteral("[INIT] 启用 SQLite FFI (桌面端)");
}
