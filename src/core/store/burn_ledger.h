#pragma once
// Burn-after-reading countdowns that have started, kept per user in the preferences: a
// message whose countdown outlives the run (the program quits, the user signs out, the
// message leaves memory) is still deleted once its time has passed.
#include <QList>
#include <QString>

namespace burnledger {

struct Entry {
    qint64 convId = 0;
    QString msgId;
    qint64 deadlineMs = 0;
};

// Records (or moves) the message's deadline.
void add(qint64 uid, const Entry &entry);
void remove(qint64 uid, const QString &msgId);
QList<Entry> entries(qint64 uid);

} // namespace burnledger
