#include "core/db/db_helper.h"

#include "core/auth/session_uid.h"
#include "core/db/db_schema.h"
#include "core/db/wal_checkpointer.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlDriver>
#include <QStandardPaths>
#include <sqlite3.h>
#include <functional>

namespace {

void execOrThrow(QSqlQuery &q, const QString &sql)
{
    if (!q.exec(sql))
        throw DbError(("[DB] " + sql + ": " + q.lastError().text()).toStdString());
}

int userVersion(QSqlDatabase &db)
{
    QSqlQuery q(db);
    execOrThrow(q, QStringLiteral("PRAGMA user_version"));
    return q.next() ? q.value(0).toInt() : 0;
}

bool hasColumn(QSqlDatabase &db, const QString &table, const QString &column)
{
    QSqlQuery q(db);
    execOrThrow(q, QStringLiteral("PRAGMA table_info(%1);").arg(table));
    while (q.next())
        if (q.value(1).toString() == column)
            return true;
    return false;
}

} // namespace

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

bool DBHelper::isOpen() const { return m_dbUid.has_value() && m_db.isOpen(); }

QSqlDatabase DBHelper::database() const { return m_db; }

QSqlDatabase DBHelper::ensureDatabase()
{
    const qint64 uid = sessionuid::current();
    if (uid < 1)
        throw DbError("[DB] ❌ 未登录，无法打开用户数据库");
    if (m_dbUid == uid && m_db.isOpen())
        return m_db;
    close();
    open(uid);
    return m_db;
}

void DBHelper::switchUser(qint64 uid)
{
    close();
    open(uid);
    qDebug().noquote() << QStringLiteral("[DB] 🔄 已切换至用户 %1 数据库").arg(uid);
}

void DBHelper::open(qint64 uid)
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        throw DbError("[DB] SQLite driver QSQLITE not available");
    QDir().mkpath(databasesDir());
    QFile::setPermissions(databasesDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString path = databasePath(uid);
    qDebug().noquote() << "[DB] 打开用户数据库: " + path;
    if (!QFile::exists(path)) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            throw DbError(("cannot create database file: " + f.errorString()).toStdString());
    }
    // SQLite gives the -wal and -shm files the mode of the database file.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    const QString connection = QStringLiteral("im_user_%1").arg(uid);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        try {
            if (!db.open())
                throw DbError(("cannot open database: " + db.lastError().text()).toStdString());
            prepareSchema(db);
        } catch (...) {
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(connection);
            throw;
        }
        m_db = db;
    }
    m_connection = connection;
    m_dbUid = uid;
    if (sqlite3 *raw = rawHandle())
        WalCheckpointer::instance().attach(raw, path);
    qDebug().noquote() << QStringLiteral("[DB] ✅ 数据库已打开 (uid=%1)").arg(uid);
}

void DBHelper::prepareSchema(QSqlDatabase &db)
{
    QSqlQuery q(db);
    execOrThrow(q, QStringLiteral("PRAGMA journal_mode = WAL"));
    execOrThrow(q, QStringLiteral("PRAGMA synchronous = NORMAL"));

    // Each step runs in one transaction with its version bump.
    const int version = userVersion(db);
    auto inTransaction = [&](const std::function<void()> &step) {
        execOrThrow(q, QStringLiteral("BEGIN"));
        try {
            step();
            execOrThrow(q, QStringLiteral("PRAGMA user_version = %1").arg(SchemaVersion));
            execOrThrow(q, QStringLiteral("COMMIT"));
        } catch (...) {
            q.exec(QStringLiteral("ROLLBACK"));
            throw;
        }
    };
    if (version == 0) {
        inTransaction([&] {
            for (const QString &sql : dbschema::createTables())
                execOrThrow(q, sql);
            for (const QString &sql : dbschema::createIndexes())
                execOrThrow(q, sql);
        });
        qDebug().noquote() << "[DB] ✅ 数据表创建完成";
    } else if (version < SchemaVersion) {
        qDebug().noquote() << QStringLiteral("[DB] 🔼 数据库升级: %1 → %2").arg(version).arg(SchemaVersion);
        inTransaction([&] {
            if (!hasColumn(db, QStringLiteral("im_conversation_local"), QStringLiteral("burn_seconds"))) {
                execOrThrow(q, QStringLiteral("ALTER TABLE im_conversation_local ADD COLUMN burn_seconds INTEGER DEFAULT 0;"));
                qDebug().noquote() << "[DB] ✨ 已添加 burn_seconds 字段";
            }
        });
    }
    // Files written by older builds lack the look-up indexes; adding them changes no data.
    if (version != 0 && version <= SchemaVersion)
        for (const QString &sql : dbschema::createIndexes())
            execOrThrow(q, sql);
    execOrThrow(q, QStringLiteral("PRAGMA foreign_keys = ON;"));
}

sqlite3 *DBHelper::rawHandle() const
{
    if (!m_db.isValid())
        return nullptr;
    const QVariant handle = m_db.driver()->handle();
    return handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0 ? *static_cast<sqlite3 *const *>(handle.constData())
                                                                           : nullptr;
}

void DBHelper::close()
{
    if (m_db.isOpen())
        WalCheckpointer::instance().detach(rawHandle());
    m_statements.clear();
    // Our own statements must be gone before the driver closes the handle.
    for (auto &entry : m_rawStatements)
        sqlite3_finalize(entry.second);
    m_rawStatements.clear();
    m_txDepth = 0;
    if (m_connection.isEmpty())
        return;
    if (m_db.isOpen())
        m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
    m_connection.clear();
    m_dbUid.reset();
    qDebug().noquote() << "[DB] 数据库已关闭";
}

QSqlQuery &DBHelper::prepared(const QString &sql)
{
    auto it = m_statements.find(sql);
    if (it != m_statements.end())
        return *it->second;
    auto q = std::make_unique<QSqlQuery>(m_db);
    q->setForwardOnly(true);
    if (!q->prepare(sql))
        throw DbError(("[DB] " + sql + ": " + q->lastError().text()).toStdString());
    return *m_statements.emplace(sql, std::move(q)).first->second;
}

DBHelper::Statement DBHelper::run(const QString &sql, std::initializer_list<QVariant> args)
{
    return run(sql, QVariantList(args));
}

DBHelper::Statement DBHelper::run(const QString &sql, const QVariantList &args)
{
    ensureDatabase();
    QSqlQuery &q = prepared(sql);
    for (int i = 0; i < args.size(); ++i)
        q.bindValue(i, args[i]);
    if (!q.exec())
        throw DbError(("[DB] " + sql + ": " + q.lastError().text()).toStdString());
    journal(sql, args);
    return Statement(&q);
}

void DBHelper::journal(const QString &sql, const QVariantList &args)
{
    if (!m_journaling || m_txControl || sql.startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive))
        return;
    if (m_journal.isEmpty())
        m_journal.append(QList<Written>());
    m_journal.last().append({sql, args});
}

void DBHelper::startJournal()
{
    m_journaling = true;
    m_journal.clear();
    m_journalMarks.clear();
}

void DBHelper::journalGroup()
{
    if (m_journaling && (m_journal.isEmpty() || !m_journal.last().isEmpty()))
        m_journal.append(QList<Written>());
}

QList<QList<DBHelper::Written>> DBHelper::takeJournal()
{
    m_journaling = false;
    m_journalMarks.clear();
    QList<QList<Written>> out = std::exchange(m_journal, {});
    out.removeIf([](const QList<Written> &g) { return g.isEmpty(); });
    return out;
}

void DBHelper::replay(const QList<Written> &group)
{
    withLock([&] {
        for (const Written &w : group)
            runOnce(w.sql, w.args);
    });
}

sqlite3_stmt *DBHelper::rawStatement(const QString &sql, std::initializer_list<QVariant> args)
{
    ensureDatabase();
    sqlite3_stmt *stmt = nullptr;
    auto it = m_rawStatements.find(sql);
    if (it != m_rawStatements.end()) {
        stmt = it->second;
    } else {
        sqlite3 *db = rawHandle();
        if (!db)
            throw DbError("[DB] SQLite handle not available");
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v3(db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
            SQLITE_OK) {
            const std::string error = sqlite3_errmsg(db);
            sqlite3_finalize(stmt);
            throw DbError("[DB] " + sql.toStdString() + ": " + error);
        }
        m_rawStatements.emplace(sql, stmt);
    }
    int i = 1;
    for (const QVariant &v : args) {
        int rc = SQLITE_OK;
        if (v.isNull()) {
            rc = sqlite3_bind_null(stmt, i);
        } else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
            rc = sqlite3_bind_double(stmt, i, v.toDouble());
        } else if (v.typeId() == QMetaType::QString) {
            // Bound as UTF-8, the file's encoding: SQLite would otherwise convert each text
            // itself, slower than Qt and with one more allocation.
            const QByteArray utf8 = v.toString().toUtf8();
            rc = sqlite3_bind_text(stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        } else if (v.typeId() == QMetaType::QByteArray) {
            const QByteArray utf8 = v.toByteArray();
            rc = sqlite3_bind_text(stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        } else {
            rc = sqlite3_bind_int64(stmt, i, v.toLongLong());
        }
        if (rc != SQLITE_OK) {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
            throw DbError("[DB] " + sql.toStdString() + ": bind failed");
        }
        ++i;
    }
    return stmt;
}

DbCursor DBHelper::select(const QString &sql, std::initializer_list<QVariant> args)
{
    return DbCursor(rawStatement(sql, args));
}

qint64 DBHelper::write(const QString &sql, std::initializer_list<QVariant> args)
{
    sqlite3_stmt *stmt = rawStatement(sql, args);
    DbCursor done(stmt); // resets the statement whatever happens
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw DbError("[DB] " + sql.toStdString() + ": " + sqlite3_errmsg(rawHandle()));
    if (m_journaling)
        journal(sql, QVariantList(args));
    return sqlite3_last_insert_rowid(rawHandle());
}

QSqlQuery DBHelper::runOnce(const QString &sql, const QVariantList &args)
{
    QSqlQuery q(ensureDatabase());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DbError(("[DB] " + sql + ": " + q.lastError().text()).toStdString());
    for (int i = 0; i < args.size(); ++i)
        q.bindValue(i, args[i]);
    if (!q.exec())
        throw DbError(("[DB] " + sql + ": " + q.lastError().text()).toStdString());
    journal(sql, args);
    return q;
}

void DBHelper::begin()
{
    m_txControl = true;
    try {
        run(m_txDepth == 0 ? QStringLiteral("BEGIN") : QStringLiteral("SAVEPOINT sp%1").arg(m_txDepth));
    } catch (...) {
        m_txControl = false;
        throw;
    }
    m_txControl = false;
    ++m_txDepth;
    if (m_journaling && m_txDepth > 1)
        m_journalMarks.append(m_journal.isEmpty() ? 0 : m_journal.last().size());
}

void DBHelper::commit()
{
    m_txControl = true;
    try {
        run(m_txDepth == 1 ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE sp%1").arg(m_txDepth - 1));
    } catch (...) {
        m_txControl = false;
        throw;
    }
    m_txControl = false;
    --m_txDepth;
    if (m_journaling && m_txDepth > 0 && !m_journalMarks.isEmpty())
        m_journalMarks.removeLast();
}

void DBHelper::rollback()
{
    if (m_txDepth == 0)
        return;
    // What the savepoint undoes must not be redone from the journal.
    if (m_journaling && m_txDepth > 1 && !m_journalMarks.isEmpty()) {
        const qsizetype mark = m_journalMarks.takeLast();
        if (!m_journal.isEmpty() && m_journal.last().size() > mark)
            m_journal.last().resize(mark);
    }
    --m_txDepth;
    if (!m_db.isOpen())
        return;
    QSqlQuery q(m_db);
    if (m_txDepth == 0) {
        q.exec(QStringLiteral("ROLLBACK"));
    } else {
        q.exec(QStringLiteral("ROLLBACK TO sp%1").arg(m_txDepth));
        q.exec(QStringLiteral("RELEASE sp%1").arg(m_txDepth));
    }
}
