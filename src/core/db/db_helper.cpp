#include "core/db/db_helper.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <stdexcept>

DBHelper &DBHelper::instance()
{
    static DBHelper self;
    return self;
}

QString DBHelper::databasesDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/databases");
}

QString DBHelper::databasePath(qint64 uid)
{
    return databasesDir() + QStringLiteral("/im_velmora_local_%1.db").arg(uid);
}

bool DBHelper::isOpen() const { return m_dbUid.has_value() && database().isOpen(); }

QSqlDatabase DBHelper::database() const
{
    if (m_connection.isEmpty())
        return QSqlDatabase();
    return QSqlDatabase::database(m_connection, false);
}

void DBHelper::switchUser(qint64 uid)
{
    close();
    open(uid);
}

void DBHelper::open(qint64 uid)
{
    QDir().mkpath(databasesDir());
    QFile::setPermissions(databasesDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString path = databasePath(uid);
    if (!QFile::exists(path)) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            throw std::runtime_error(("cannot create database file: " + f.errorString()).toStdString());
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    m_connection = QStringLiteral("im_user_%1").arg(uid);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        const QString err = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
        m_connection.clear();
        throw std::runtime_error(("cannot open database: " + err).toStdString());
    }
    QSqlQuery q(db);
    for (const char *pragma : {"PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL"})
        q.exec(QString::fromLatin1(pragma));
    m_dbUid = uid;
    qDebug().noquote() << "[DB] 打开数据库" << uid;
}

void DBHelper::close()
{
    if (m_connection.isEmpty())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    m_connection.clear();
    m_dbUid.reset();
}
