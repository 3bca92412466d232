#pragma once
#include "utils/json.h"

#include <QString>
class DbRow;
#include <optional>

// The fields `Conversation::copyWith` may replace; unset members keep the current value.
struct ConversationPatch
{
    std::optional<QString> avatar = std::nullopt;
    std::optional<qint64> lastFromUid = std::nullopt;
    std::optional<QString> lastMsg = std::nullopt;
    std::optional<QString> lastMsgAt = std::nullopt;
    std::optional<QString> lastMsgStatus = std::nullopt;
    std::optional<QString> lastMsgType = std::nullopt;
    std::optional<bool> mute = std::nullopt;
    std::optional<QString> name = std::nullopt;
    std::optional<bool> pinned = std::nullopt;
    std::optional<qint64> unread = std::nullopt;
};

// The summary of one conversation as the lists show it (a row of im_conversation_local;
// the group owner, notice and creation time live in memory only).
struct Conversation
{
    qint64 convId = 0;
    qint64 ownerUid = 0;
    qint64 type = 1; // ConversationType
    qint64 targetId = 0; // the peer's uid, the group id, 0 for system notices
    std::optional<qint64> lastFromUid;
    QString lastMsg;
    QString lastMsgAt; // local ISO-8601 text when it came from a stored number
    std::optional<QString> updatedAt;
    QString lastMsgType;
    QString lastMsgStatus;
    qint64 unread = 0;
    bool mute = false;
    bool pinned = false;
    QString name;
    QString avatar;
    std::optional<qint64> groupOwnerId;
    std::optional<QString> notice;
    std::optional<QString> createdAt;
    qint64 burnSeconds = 0;

    bool isGroup() const;

    // Lenient: camelCase or snake_case keys, numbers as texts and the other way round.
    static Conversation fromJson(const Json &map);
    // The stored columns, in the order fromRow reads them.
    static const char *rowColumns();
    // A row selected with rowColumns(): the same rules as fromJson for these columns.
    static Conversation fromRow(const DbRow &row);
    static Conversation empty();

    Json toJson() const;
    Conversation copyWith(const ConversationPatch &patch = {}) const;

    // Epoch milliseconds as local ISO-8601 text with milliseconds and no zone
    // (2024-05-01T08:30:00.000); the decimal text when no calendar holds it.
    static QString isoFromMillis(qint64 ms);
};
