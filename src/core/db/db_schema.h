#pragma once
#include <QStringList>

// The statements that build the local database (schema version 3).
namespace dbschema {

// The five tables, in the order conversation, message, friend, group, group member.
const QStringList &createTables();
// The four named indexes of the file format, then the ones the hot queries need
// (paging by local order, the conversation list order, friend look-ups).
const QStringList &createIndexes();

} // namespace dbschema
