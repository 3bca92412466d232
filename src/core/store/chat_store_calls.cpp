#include "core/store/chat_store_calls.h"

#include "core/store/chat_store.h"
#include "utils/logged_task.h"

namespace {
ChatStoreCalls *g_override = nullptr;

class DefaultChatStoreCalls : public ChatStoreCalls
{
};
} // namespace

ChatStoreCalls &ChatStoreCalls::instance()
{
    if (g_override)
        return *g_override;
    static DefaultChatStoreCalls self;
    return self;
}

void ChatStoreCalls::setInstance(ChatStoreCalls *calls) { g_override = calls; }

QCoro::Task<void> ChatStoreCalls::loadLocalCache() { return ChatStore::instance().loadLocalCache(); }

QCoro::Task<void> ChatStoreCalls::ensureConvExists(qint64 convId, qint64 peerUid)
{
    return ChatStore::instance().ensureConvExists(convId, peerUid);
}

QCoro::Task<void> ChatStoreCalls::addPrivateSystemMessage(qint64 convId, QString text, qint64 peerUid)
{
    return ChatStore::instance().addSystemMessage(convId, std::move(text), std::nullopt, false, peerUid);
}

bool ChatStoreCalls::setMessageStatus(qint64 convId, const QString &msgId, const QString &status)
{
    return ChatStore::instance().setMessageStatus(convId, msgId, status);
}

QCoro::Task<void> ChatStoreCalls::updateConvFields(qint64 convId, QVariantMap fields)
{
    return ChatStore::instance().updateConvFields(convId, std::move(fields));
}

void ChatStoreCalls::updateConversationName(qint64 targetId, const QString &name)
{
    // In memory and, through the store's writes, in the group conversation's row.
    detachedLogged(ChatStore::instance().updateConvFields(targetId, {{QStringLiteral("name"), name}}), "[ChatStore] 群名写入");
}

QCoro::Task<void> ChatStoreCalls::deleteConversation(qint64 convId)
{
    return ChatStore::instance().deleteConversation(convId);
}

QCoro::Task<void> ChatStoreCalls::handleGroupSystemEvent(Json data)
{
    return ChatStore::instance().handleGroupSystemEvent(std::move(data));
}

qint64 ChatStoreCalls::activeConvId() const { return ChatStore::instance().activeConvId(); }

void ChatStoreCalls::forcePopChatRoom() { ChatStore::instance().forcePopChatRoom(); }
