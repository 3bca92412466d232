#pragma once
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

// The group-creation request shared by the desktop dialog and the mobile new-group page:
// on success the group is stored locally and an empty group conversation is listed.
struct GroupCreation
{
    enum Outcome { Created, Refused, Failed };
    Outcome outcome = Failed;
    qint64 groupId = 0;
    QString message; // Refused: the server's "message"
};

// What stops a creation before any request, as the toast says it (empty when nothing does):
// the name is checked first, then the picks.
QString groupCreateRefusal(const QString &trimmedName, bool anyPicked);

// The request body: four strings in this order; members as "7,3,12" (selection order).
Json groupCreateBody(const QString &name, const QList<qint64> &memberIds);

// Sends the request and makes the local writes. Refusals carry the server's message;
// failures (no reply, no data, an id that is not an integer, a local write) are logged and
// write nothing that had not been written yet.
QCoro::Task<GroupCreation> createGroup(QString name, QList<qint64> memberIds);
