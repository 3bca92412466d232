#pragma once
#include <QSqlDatabase>
#include <QString>
#include <optional>

// Owns the signed-in user's SQLite file: opens it, keeps its schema, switches files when
// another user signs in and closes it at sign-out. All calls run on the UI thread.
class DBHelper
{
public:
    static DBHelper &instance();

    // Closes any open database and opens `uid`'s file. Throws std::runtime_error on failure.
    void switchUser(qint64 uid);
    // Closes the database; safe to call when closed.
    void close();
    bool isOpen() const;
    std::optional<qint64> dbUid() const { return m_dbUid; }
    // The open connection (invalid while closed).
    QSqlDatabase database() const;

    // "<databases folder>/im_velmora_local_<uid>.db"
    static QString databasePath(qint64 uid);
    static QString databasesDir();

private:
    DBHelper() = default;
    void open(qint64 uid);

    QString m_connection;
    std::optional<qint64> m_dbUid;
};
