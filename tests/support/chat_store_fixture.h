#pragma once
// The chat store's test fixture: a signed-in alice (7) on the local test server, with
// recording notifications, badge and UI bridge, and an empty database before each test.
#include "test_support.h"

#include "core/app/app_lifecycle_notifier.h"
#include "core/app/server_config.h"
#include "core/app/ui_bridge.h"
#include "core/auth/auth_service.h"
#include "core/auth/auth_store.h"
#include "core/auth/token_storage.h"
#include "core/db/conversation_dao.h"
#include "core/db/db_helper.h"
#include "core/db/friend_dao.h"
#include "core/db/group_dao.h"
#include "core/db/message_dao.h"
#include "core/notify/notification_service.h"
#include "core/notify/taskbar_badge_service.h"
#include "core/store/chat_scroller_pc.h"
#include "core/store/chat_store.h"
#include "core/store/unsaved_writes.h"
#include "core/ws/ws_client.h"
#include "link_round_trip.h"
#include "test_server.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <functional>

namespace chattest {


inline constexpr qint64 kMe = 7, kBob = 42, kCarol = 99, kGroup = 3001;
inline const qint64 kBobConv = PrivateConvId(kMe, kBob);
inline const qint64 kCarolConv = PrivateConvId(kMe, kCarol);

struct Notice {
    QString title, body, payload;
    bool banner;
};

struct RecordingNotifications : NotificationService {
    QList<Notice> notices;
    int sounds = 0;
    int readAlls = 0;
    void markReadAll() override { ++readAlls; }
    void notify(const QString &t, const QString &b, const QString &p, bool banner) override { notices.append({t, b, p, banner}); }
    void playForegroundSound() override { ++sounds; }
};

struct RecordingBadge : TaskbarBadgeService {
    QCoro::Task<void> setMode(BadgeColorMode mode) override
    {
        m_mode = mode;
        co_return;
    }
};

struct FakeUi : UiBridge {
    int pops = 0;
    QStringList toasts;
    void popToFirst() override { ++pops; }
    void showToast(const QString &text) override { toasts.append(text); }
};

template <class T>
T wait(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}
inline void wait(QCoro::Task<void> task) { QCoro::waitFor(std::move(task)); }
// waitFor needs a default-constructible result.
inline QCoro::Task<std::optional<MessageModel>> boxed(QCoro::Task<MessageModel> task)
{
    MessageModel m = co_await std::move(task);
    co_return m;
}
inline MessageModel wait(QCoro::Task<MessageModel> task) { return *QCoro::waitFor(boxed(std::move(task))); }

inline Json privateData(qint64 from, qint64 to, const QString &msgId, const Json &payload, const QString &type = "text")
{
    return Json{{"convId", PrivateConvId(from, to)}, {"msgId", json::toStd(msgId)}, {"fromUid", from}, {"toUid", to},
                {"msgType", json::toStd(type)}, {"payload", payload}, {"timestamp", QDateTime::currentMSecsSinceEpoch()},
                {"replyTo", nullptr}};
}
inline Json text(const QString &s) { return Json{{"content", json::toStd(s)}}; }

inline std::optional<MessageModel> stored(const QString &msgId) { return MessageDAO().findByMsgId(msgId); }
// Its stored status, empty while it is not stored (yet): safe inside a QTRY.
inline QString storedStatus(const QString &msgId)
{
    const std::optional<MessageModel> m = stored(msgId);
    return m ? m->status : QString();
}

// The store's gate is open: no write of a worker under way (a statement beside it waits on
// its lock) and none of the store's writes kept for later (a row written now would come
// before one it depends on, a conversation kept behind a worker's long message).
inline bool storeIdle() { return UnsavedWrites::instance().mayWriteNow(); }

// Writes the rows a test seeds as the store writes its own: once its gate is open, never
// around it. Failed (and nothing written) when the gate stays shut.
inline void storeRows(const std::function<void()> &write)
{
    QTRY_VERIFY_WITH_TIMEOUT(storeIdle(), 30000);
    write();
}
inline MessageModel storeMessage(const MessageModel &message)
{
    MessageModel written = message;
    storeRows([&written] { written = MessageDAO().insert(written); });
    return written;
}

// The inputs' golden frames: the clock the id generator is given and the first id alice (7)
// generates at it; a message of bob's to quote; the raw text of the last frame of a type.
inline constexpr qint64 kInputClockMs = 1700000000000;
inline const QByteArray kFirstInputId = "7130316800000028672";
inline MessageModel quotedFromBob(const QString &type, const QString &payload, std::optional<qint64> seq = 5)
{
    return MessageModel(QStringLiteral("q1"), kBobConv, kBob, kMe, type, payload, kInputClockMs - 1000,
                        QStringLiteral("received"), seq);
}
inline QByteArray lastFrameRaw(const TestServer &server, const QString &type)
{
    const QList<LoggedFrame> frames = server.framesOfType(type);
    return frames.isEmpty() ? QByteArray() : frames.last().raw;
}


// Base of the chat store test classes: call start() in initTestCase and reset() in init.
class ChatStoreFixture : public QObject
{
protected:
    void start()
    {
        // These tests read the forms and bodies they sent.
        m_server.setLogBodies(true);
        QVERIFY(m_server.start(loadFixture(testsupport::fixturePath(QStringLiteral("minimal.json")))));
        ServerConfig::baseUrl = m_server.baseUrl();
        ServerConfig::wsUrl = m_server.wsUrl();
        TokenStorage::install(std::make_unique<MemoryTokenStorage>());
        NotificationService::setInstance(&m_notify);
        TaskbarBadgeService::setInstance(&m_badge);
        UiBridge::set(&m_ui);
        ChatStore::install();
        signIn();
        QVERIFY(store.isConnected());
    }

    // Alice signs in (again, after a test that signed her out) and her link is up.
    void signIn()
    {
        QVERIFY(wait(AuthService::instance().loginByQr(
            QStringLiteral("token-alice-7"), Json{{"userId", kMe}, {"username", "alice"}, {"nickname", "爱丽丝"}})));
        QTRY_VERIFY_WITH_TIMEOUT(WSClient::instance().isReady(), 10000);
    }

    // Bob is a friend, group 3001 is known locally; timers are short.
    void reset()
    {
        settleLink();
        ChatStoreTimings t;
        t.confirmMs = 300;
        t.burnTickMs = 40;
        t.frameMs = 1;
        store.setTimings(t);
        wait(store.clear());
        // A write the last test left to a worker (a long message) lands after this, else.
        storeRows([] {
            MessageDAO().clear();
            ConversationDAO().clear();
            FriendDAO().clear();
            GroupDAO().clear();
            FriendDAO().insertOrReplaceAll({Json{{"ownerId", kMe}, {"friendId", kBob}, {"name", "鲍勃"}, {"remark", ""}}});
            GroupDAO().insertOrReplaceAll({Json{{"groupId", kGroup}, {"name", "测试群"}, {"ownerId", kMe}}});
        });
        m_notify.notices.clear();
        m_notify.sounds = 0;
        m_notify.readAlls = 0;
        m_ui.pops = 0;
        m_ui.toasts.clear();
        AppLifecycleNotifier::instance().didChangeAppLifecycleState(QStringLiteral("resumed"));
        m_server.clearLogs();
    }

    // The last test may end while the server's echo of a message it sent is still on its
    // way; applied after the store is emptied, it would come back as a message sent from
    // another client. Two pings from the server, each answered, prove the link carries
    // nothing older (the first, that the server has handled every frame we sent before
    // it; the second, that its replies reached us); clearing the store then drops what still
    // waits for its turn.
    void settleLink()
    {
        if (!WSClient::instance().isReady())
            return;
        for (int round = 0; round < 2; ++round)
            QVERIFY(testsupport::linkRoundTrip(m_server, AuthStore::instance().uid()));
    }

    void seedBobMessage(const QString &msgId = "8100030")
    {
        wait(store.onMessage(privateData(kBob, kMe, msgId, text("原文"))));
        QVERIFY(stored(msgId));
    }

    TestServer m_server;
    RecordingNotifications m_notify;
    RecordingBadge m_badge;
    FakeUi m_ui;
    ChatStore &store = ChatStore::instance();
};

} // namespace chattest
