#pragma once
// What the signed-in user's database holds, read past the stores.
#include "core/db/db_helper.h"

#include <QSqlQuery>
#include <QStringList>

namespace storedrows {

// The first column of the first row of `sql`; -1 when there is none.
inline qint64 number(const QString &sql)
{
    QSqlQuery q = DBHelper::instance().runOnce(sql, {});
    return q.next() ? q.value(0).toLongLong() : -1;
}

// The conversation's stored messages in their local order.
inline QStringList order(qint64 convId)
{
    QSqlQuery q = DBHelper::instance().runOnce(
        QStringLiteral("SELECT msg_id FROM im_message_local WHERE conv_id = ? ORDER BY local_seq"), {convId});
    QStringList ids;
    while (q.next())
        ids.append(q.value(0).toString());
    return ids;
}

// The rows written into `table` while it lives, by any connection (a worker's too), as
// "insert 42", "update 42", "delete 42" of `idColumn`, in the order they were written.
class TableWrites
{
public:
    TableWrites(QString table, QString idColumn) : m_table(std::move(table))
    {
        DBHelper &db = DBHelper::instance();
        db.run(QStringLiteral("CREATE TABLE IF NOT EXISTS %1_writes (what TEXT)").arg(m_table));
        db.run(QStringLiteral("DELETE FROM %1_writes").arg(m_table));
        for (const char *event : kEvents)
            db.run(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_%2 AFTER %2 ON %1 BEGIN INSERT INTO %1_writes "
                                  "VALUES (lower('%2') || ' ' || %3.%4); END")
                       .arg(m_table, QLatin1String(event),
                            QLatin1String(qstrcmp(event, "DELETE") == 0 ? "old" : "new"), idColumn));
    }
    ~TableWrites()
    {
        DBHelper &db = DBHelper::instance();
        for (const char *event : kEvents)
            db.run(QStringLiteral("DROP TRIGGER IF EXISTS %1_%2").arg(m_table, QLatin1String(event)));
        db.run(QStringLiteral("DROP TABLE IF EXISTS %1_writes").arg(m_table));
    }
    TableWrites(const TableWrites &) = delete;
    TableWrites &operator=(const TableWrites &) = delete;
    QStringList written() const
    {
        QStringList out;
        for (auto st = DBHelper::instance().run(QStringLiteral("SELECT what FROM %1_writes ORDER BY rowid").arg(m_table));
             st->next();)
            out.append(st->value(0).toString());
        return out;
    }

private:
    static constexpr const char *kEvents[] = {"INSERT", "UPDATE", "DELETE"};
    QString m_table;
};

} // namespace storedrows
