#include "core/store/chat_store.h"

ChatStore &ChatStore::instance()
{
    static ChatStore *self = new ChatStore();
    return *self;
}

QCoro::Task<void> ChatStore::loadLocalCache() { co_return; }

QCoro::Task<void> ChatStore::ensureConvExists(qint64, qint64) { co_return; }

QCoro::Task<void> ChatStore::updateConvFields(qint64, QVariantMap) { co_return; }

void ChatStore::updateConversationName(qint64, const QString &) {}

QCoro::Task<void> ChatStore::deleteConversation(qint64) { co_return; }

QCoro::Task<void> ChatStore::addSystemMessage(qint64, QString, std::optional<qint64>, bool, qint64) { co_return; }

QCoro::Task<void> ChatStore::handleGroupSystemEvent(Json) { co_return; }

bool ChatStore::setMessageStatus(qint64, const QString &, const QString &) { return false; }

void ChatStore::forcePopChatRoom() {}

QCoro::Task<void> ChatStore::clear() { co_return; }
