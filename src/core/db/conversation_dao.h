#pragma once
#include "core/db/db_helper.h"
#include "core/models/conversation.h"

#include <QList>
#include <QVariantMap>
#include <optional>

// Reads and writes im_conversation_local. Holds no state: create one per use. Failures
// throw DbError.
class ConversationDAO
{
public:
    // Pinned first, then the latest message first.
    QList<Conversation> loadAll();
    std::optional<Conversation> findById(qint64 convId);
    bool exists(qint64 convId);
    // Inserts the conversation, or updates the stored row in place (its messages stay).
    void insertOrReplace(const Conversation &conversation);
    // Sets the given columns (booleans stored as 1/0) and "updated_at" unless given. Only
    // the table's columns are accepted; an empty map writes nothing.
    void updateFields(qint64 convId, const QVariantMap &fields);
    // That statement, to be run elsewhere (with a long message, on a worker's connection).
    static DBHelper::Written updateFieldsStatement(qint64 convId, const QVariantMap &fields);
    // The summary of the newest message, written for every message that arrives (one
    // cached statement; "updated_at" is the message's time).
    void setLastMessage(qint64 convId, const QString &preview, const QString &msgType, const QString &status,
                        qint64 fromUid, qint64 timestamp, qint64 unread);
    // The same for the group conversation of group `targetId` (one-to-one rows untouched).
    void updateByTargetId(qint64 targetId, const QVariantMap &fields);
    qint64 getBurnSeconds(qint64 convId);
    // Deletes the conversation and, through the cascade, its messages.
    void remove(qint64 convId);
    void clear();

    // A conversation's time text as stored: decimal milliseconds, or ISO-8601 (local when it
    // has no zone); anything else is now.
    static qint64 timeToMillis(const std::optional<QString> &text);
};
