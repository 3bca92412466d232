#pragma once
#include <QList>
#include <QStringList>
#include <utility>

// The statements that build the local database (schema version 3).
namespace dbschema {

// The five tables, in the order conversation, message, friend, group, group member.
const QStringList &createTables();
// The four named indexes of the file format, then the ones the hot queries need
// (paging by local order, the conversation list order, friend look-ups).
const QStringList &createIndexes();

// The column names of each of the five tables, as createTables() makes them.
const QList<std::pair<QString, QStringList>> &columns();

} // namespace dbschema
