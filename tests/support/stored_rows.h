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

} // namespace storedrows
