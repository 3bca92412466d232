#pragma once
// Recording stand-ins for the friend and group store tests: the chat store's side of their
// work and the desktop notices.
#include "core/app/server_config.h"
#include "core/auth/auth_service.h"
#include "core/auth/token_storage.h"
#include "core/notify/notification_service.h"
#include "core/store/chat_store_calls.h"
#include "core/store/store_registration.h"
#include "core/ws/ws_client.h"
#include "test_server.h"
#include "test_support.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QTest>

namespace testsupport {

// Every call as one text line: "name(arg,arg,...)".
class RecordingChatCalls : public ChatStoreCalls
{
public:
    QStringList calls;
    QList<Json> groupEvents;
    qint64 active = 0;

    QCoro::Task<void> loadLocalCache() override
    {
        calls.append(QStringLiteral("loadLocalCache()"));
        co_return;
    }
    QCoro::Task<void> ensureConvExists(qint64 convId, qint64 peerUid) override
    {
        calls.append(QStringLiteral("ensureConvExists(%1,%2)").arg(convId).arg(peerUid));
        co_return;
    }
    QCoro::Task<void> addPrivateSystemMessage(qint64 convId, QString text, qint64 peerUid) override
    {
        calls.append(QStringLiteral("addSystemMessage(%1,%2,%3)").arg(convId).arg(text).arg(peerUid));
        co_return;
    }
    bool setMessageStatus(qint64 convId, const QString &msgId, const QString &status) override
    {
        calls.append(QStringLiteral("setMessageStatus(%1,%2,%3)").arg(convId).arg(msgId, status));
        return true;
    }
    QCoro::Task<void> updateConvFields(qint64 convId, QVariantMap fields) override
    {
        QStringList parts;
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            parts.append(it.key() + u'=' + it.value().toString());
        calls.append(QStringLiteral("updateConvFields(%1,%2)").arg(convId).arg(parts.join(u',')));
        co_return;
    }
    void updateConversationName(qint64 targetId, const QString &name) override
    {
        calls.append(QStringLiteral("updateConversationName(%1,%2)").arg(targetId).arg(name));
        // The row's name is the chat store's to write.
        ChatStoreCalls::updateConversationName(targetId, name);
    }
    QCoro::Task<void> deleteConversation(qint64 convId) override
    {
        calls.append(QStringLiteral("deleteConversation(%1)").arg(convId));
        co_return;
    }
    QCoro::Task<void> handleGroupSystemEvent(Json data) override
    {
        calls.append(QStringLiteral("systemLine(%1)").arg(json::str(data, "event")));
        groupEvents.append(data);
        co_return;
    }
    qint64 activeConvId() const override { return active; }
    void forcePopChatRoom() override { calls.append(QStringLiteral("forcePopChatRoom()")); }
};

class RecordingNotifications : public NotificationService
{
public:
    QStringList notices; // "title|body|payload|banner"
    void notify(const QString &title, const QString &body, const QString &payload, bool banner) override
    {
        notices.append(QStringList{title, body, payload, banner ? QStringLiteral("1") : QStringLiteral("0")}.join(u'|'));
    }
};

// Starts the server on the minimal fixture, points the client at it, installs the recorder
// and wires the friend and group stores as start-up does. Returns the fixture.
inline Json startStoreServer(TestServer &server, RecordingChatCalls &chat)
{
    const Json fixture = loadFixture(fixturePath(QStringLiteral("minimal.json")));
    if (!server.start(fixture))
        return Json();
    ServerConfig::baseUrl = server.baseUrl();
    ServerConfig::wsUrl = server.wsUrl();
    TokenStorage::install(std::make_unique<MemoryTokenStorage>());
    ChatStoreCalls::setInstance(&chat);
    registerFriendAndGroupStores();
    return fixture;
}

// Signs out whoever is signed in, then signs in with a password and waits for the link.
inline bool signInAs(const QString &username, const QString &password)
{
    QCoro::waitFor(AuthService::instance().logout());
    if (!QCoro::waitFor(AuthService::instance().login(username, password)))
        return false;
    return QTest::qWaitFor([] { return WSClient::instance().isReady(); }, 10000);
}

} // namespace testsupport
