#pragma once
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantMap>

// What the friend and group stores ask of the chat store. The default forwards to
// ChatStore::instance(); tests install a recorder to watch the calls.
class ChatStoreCalls
{
public:
    virtual ~ChatStoreCalls() = default;

    static ChatStoreCalls &instance();
    // Replaces the process-wide instance (tests); nullptr restores the default. Not owned.
    static void setInstance(ChatStoreCalls *calls);

    virtual QCoro::Task<void> loadLocalCache();
    virtual QCoro::Task<void> ensureConvExists(qint64 convId, qint64 peerUid);
    // A one-to-one notice line; `peerUid` names the peer when the conversation is new.
    virtual QCoro::Task<void> addPrivateSystemMessage(qint64 convId, QString text, qint64 peerUid);
    virtual bool setMessageStatus(qint64 convId, const QString &msgId, const QString &status);
    virtual QCoro::Task<void> updateConvFields(qint64 convId, QVariantMap fields);
    // A group conversation's new name, in the list and in its row.
    virtual void updateConversationName(qint64 targetId, const QString &name);
    virtual QCoro::Task<void> deleteConversation(qint64 convId);
    virtual QCoro::Task<void> handleGroupSystemEvent(Json data);
    virtual qint64 activeConvId() const;
    virtual void forcePopChatRoom();

protected:
    ChatStoreCalls() = default;
};
