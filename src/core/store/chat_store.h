#pragma once
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "utils/json.h"

// Conversations and their in-memory messages; every message and conversation change
// passes through here and is told to the views through one coalesced change signal.
class ChatStore : public QObject
{
    Q_OBJECT
public:
    static ChatStore &instance();

    // The conversation open in the chat pane (0 when none).
    qint64 activeConvId() const { return m_activeConvId; }

    // Fills the conversation list from the database.
    QCoro::Task<void> loadLocalCache();
    // Makes sure the conversation row exists; the peer uid is 0 for a group.
    QCoro::Task<void> ensureConvExists(qint64 convId, qint64 peerUid);
    // Writes conversation columns (snake_case keys) to the database and the list.
    QCoro::Task<void> updateConvFields(qint64 convId, QVariantMap fields);
    // Renames, in memory, the first conversation whose target is `targetId`.
    void updateConversationName(qint64 targetId, const QString &name);
    QCoro::Task<void> deleteConversation(qint64 convId);
    // A notice line in a conversation; the optional time defaults to now.
    QCoro::Task<void> addSystemMessage(qint64 convId, QString text, std::optional<qint64> timestamp = std::nullopt,
                                       bool isGroup = false, qint64 targetUid = 0);
    // A group event's notice line (not awaited by the group store).
    QCoro::Task<void> handleGroupSystemEvent(Json data);
    // Replaces the status of the first in-memory message with that id; memory only.
    bool setMessageStatus(qint64 convId, const QString &msgId, const QString &status);
    // Pops the navigator back to its first page (the open chat is gone).
    void forcePopChatRoom();
    // Empties everything at sign-out.
    QCoro::Task<void> clear();

signals:
    void changed();

private:
    ChatStore() = default;
    qint64 m_activeConvId = 0;
};
