#pragma once
// Rows the UI thread's database connection writes with a text over a bound, counted by
// triggers of that connection alone (TEMP ones): a worker's writes on a connection of its
// own are not seen. Binding and writing a row of megabytes costs the UI thread some 20 ms,
// which a bound on a turn's time cannot tell from a busy machine; this sees it at any speed.
#include "core/db/db_helper.h"

#include <QSqlQuery>
#include <QStringList>

namespace testsupport {

class LargeUiWrites
{
public:
    explicit LargeUiWrites(int maxChars = 64 * 1024)
    {
        DBHelper &db = DBHelper::instance();
        db.runOnce(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS large_ui_writes (what TEXT)"), {});
        db.runOnce(QStringLiteral("DELETE FROM large_ui_writes"), {});
        for (const auto &[table, columns] : watched()) {
            QStringList over;
            for (const char *column : columns)
                over << QStringLiteral("length(NEW.%1) > %2").arg(QLatin1String(column)).arg(maxChars);
            for (const char *event : {"INSERT", "UPDATE"})
                db.runOnce(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS %1 AFTER %2 ON main.%3 WHEN %4 "
                                          "BEGIN INSERT INTO large_ui_writes VALUES ('%3 %2'); END")
                               .arg(triggerName(table, event), QLatin1String(event), QLatin1String(table),
                                    over.join(QStringLiteral(" OR "))),
                           {});
        }
    }
    ~LargeUiWrites()
    {
        DBHelper &db = DBHelper::instance();
        if (!db.isOpen())
            return;
        for (const auto &[table, columns] : watched())
            for (const char *event : {"INSERT", "UPDATE"})
                db.runOnce(QStringLiteral("DROP TRIGGER IF EXISTS temp.%1").arg(triggerName(table, event)), {});
        db.runOnce(QStringLiteral("DROP TABLE IF EXISTS temp.large_ui_writes"), {});
    }
    LargeUiWrites(const LargeUiWrites &) = delete;
    LargeUiWrites &operator=(const LargeUiWrites &) = delete;

    // "<table> <INSERT|UPDATE>" for each such row written so far.
    QStringList rows() const
    {
        QStringList out;
        QSqlQuery q = DBHelper::instance().runOnce(QStringLiteral("SELECT what FROM large_ui_writes"), {});
        while (q.next())
            out << q.value(0).toString();
        return out;
    }

private:
    struct Table {
        const char *name;
        QList<const char *> columns;
    };
    static QList<Table> watched()
    {
        return {{"im_message_local", {"payload", "reply_to"}},
                {"im_conversation_local", {"last_msg", "name"}}};
    }
    static QString triggerName(const char *table, const char *event)
    {
        return QStringLiteral("large_ui_%1_%2").arg(QLatin1String(table), QString::fromLatin1(event).toLower());
    }
};

} // namespace testsupport
