// A conversation's row shows its last message whatever changed it (each kind sent and
// echoed, an upload refused, a recall, a deletion, a burn, the peer's read receipt, the
// peer's message), in the store, in the stored row and on both conversation lists; and an
// upload that the sign-out stops, or that a killed process left, ends failed.
#include "chat_store_fixture.h"

#include "core/api/oss_uploader.h"
#include "core/sender/media_payloads.h"
#include "core/sender/media_senders.h"
#include "core/sender/text_sender.h"
#include "features/chat/chat_list_page.h"
#include "features/chat/chat_list_rows.h"
#include "features_desktop/chat/chat_list_page.h"
#include "features_desktop/chat/chat_list_view.h"
#include "widgets/app_navigator.h"
#include "widgets/chat_row_text.h"
#include "widgets/dialog_overlay.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

using namespace chattest;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

QString joined(const QList<PreviewSegment> &runs)
{
    QString out;
    for (const PreviewSegment &r : runs)
        out += r.text;
    return out;
}

QByteArray png()
{
    QImage img(30, 20, QImage::Format_RGB32);
    img.fill(Qt::blue);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out;
}

} // namespace

class ConversationSummaryTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        start();
        DialogOverlay::setAnimationsEnabled(false);
    }
    void init() { reset(); }
    void cleanup()
    {
        m_desk.reset();
        m_phone.reset();
    }

    void rowFollowsTheLastMessage_data();
    void rowFollowsTheLastMessage();
    void signOutMidUploadFailsIt();
    void killedProcessLeftItSending();

private:
    // Both lists over the store's conversations.
    void showLists()
    {
        wait(store.loadLocalCache());
        m_desk = std::make_unique<AppNavigator>();
        m_desk->resize(980, 720);
        m_desk->replaceAll(new ChatListPage([](qint64, bool, qint64) {}));
        m_desk->show();
        m_phone = std::make_unique<AppNavigator>();
        m_phone->resize(390, 844);
        m_phone->replaceAll(new mobile::ChatListPage());
        m_phone->show();
    }
    // The second line of bob's row: on the desktop list, and on the mobile one.
    QString deskLine() const
    {
        const auto *page = qobject_cast<ChatListPage *>(m_desk->currentPage());
        for (const ChatListView::Row &r : page->list()->rows())
            if (r.conv.convId == kBobConv)
                return joined(chatrow::previewSegments(r.conv, kMe));
        return QStringLiteral("(none)");
    }
    QString phoneLine() const
    {
        const auto *page = qobject_cast<mobile::ChatListPage *>(m_phone->currentPage());
        for (const mobile::ChatListRows::Row &r : page->rows()->rows())
            if (r.conv.convId == kBobConv)
                return joined(mobile::ChatListRows::previewRuns(r, kMe));
        return QStringLiteral("(none)");
    }
    QString file(const QString &name, qint64 size) { return testsupport::writePatternFile(m_dir, name, size); }
    // The newest own message's id.
    static QString lastOwn()
    {
        const QList<MessageModel> list = ChatStore::instance().getMessages(kBobConv);
        for (auto it = list.crbegin(); it != list.crend(); ++it)
            if (it->fromUid == kMe)
                return it->msgId;
        return {};
    }
    void sendText(const QString &content)
    {
        OutgoingText t;
        t.convId = kBobConv;
        t.targetId = kBob;
        t.content = content;
        QVERIFY(wait(TextSender::send(t)));
    }

    std::unique_ptr<AppNavigator> m_desk, m_phone;
    QTemporaryDir m_dir;
};

void ConversationSummaryTest::rowFollowsTheLastMessage_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("preview");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("deskMark"); // the desktop's status prefix
    QTest::addColumn<QString>("phone"); // the mobile line (its own preview of media by type)
    QTest::newRow("text echoed") << "text" << "出发" << "sent" << "[未读]" << "[未读] 出发";
    QTest::newRow("pasted picture echoed") << "picture" << "[图片]" << "sent" << "[未读]" << "[未读] [图片]";
    QTest::newRow("voice clip echoed") << "voice" << "[语音]" << "sent" << "[未读]" << "[未读] [语音]";
    QTest::newRow("video echoed") << "video" << "[视频]" << "sent" << "[未读]" << "[未读] [视频]";
    QTest::newRow("file echoed") << "file" << "报告.pdf" << "sent" << "[未读]" << "[未读] [文件]";
    QTest::newRow("sticker echoed") << "sticker" << "[贴纸]" << "sent" << "[未读]" << "[未读] [贴纸]";
    QTest::newRow("burning picture echoed") << "burning picture" << "[阅后即焚]" << "sent" << "[未读]"
                                            << "[未读] [图片]";
    QTest::newRow("upload refused") << "refused" << "报告.pdf" << "failed" << "[失败]" << "[文件]";
    QTest::newRow("recalled by the peer") << "recall" << "鲍勃 撤回了一条消息" << "sent" << "" << "鲍勃 撤回了一条消息";
    QTest::newRow("own last message deleted") << "delete" << "原文" << "received" << "" << "原文";
    QTest::newRow("burnt") << "burn" << "原文" << "received" << "" << "原文";
    QTest::newRow("read by the peer") << "read" << "出发" << "read" << "[已读]" << "[已读] 出发";
    QTest::newRow("the peer's message") << "incoming" << "你好呀" << "received" << "" << "你好呀";
}

void ConversationSummaryTest::rowFollowsTheLastMessage()
{
    QFETCH(QString, change);
    QFETCH(QString, preview);
    QFETCH(QString, status);
    QFETCH(QString, deskMark);
    QFETCH(QString, phone);
    seedBobMessage("8100030");
    showLists();
    QTRY_COMPARE(deskLine(), QStringLiteral("原文"));

    const int framesBefore = int(m_server.framesOfType("PRIVATE").size());
    if (change == "text" || change == "read" || change == "delete") {
        sendText(QStringLiteral("出发"));
    } else if (change == "picture") {
        wait(ImageSender::sendBytes(kBobConv, kBob, false, png(), 0, QStringLiteral("paste.png")));
    } else if (change == "burning picture") {
        wait(ImageSender::sendBytes(kBobConv, kBob, false, png(), 10, QStringLiteral("paste.png")));
    } else if (change == "voice") {
        wait(VoiceSender::send(kBobConv, kBob, false, file("clip.m4a", 3000), 0, 2));
    } else if (change == "video") {
        wait(VideoSender::send(kBobConv, kBob, false, file("clip.mp4", 5000), 0));
    } else if (change == "file") {
        wait(FileSender::send(kBobConv, kBob, false, file("报告.pdf", 1234), 0));
    } else if (change == "sticker") {
        wait(StickerSender::sendSticker(0, kBobConv, false, StickerItem{"p1", "s1", "https://x/s.webp"}, kBob));
    } else if (change == "refused") {
        m_server.queueReply("POST", "/api/upload/direct", HttpReply::raw(200, R"({"code":500,"message":"no"})"));
        wait(FileSender::send(kBobConv, kBob, false, file("报告.pdf", 1234), 0));
    } else if (change == "recall") {
        wait(store.handleSystemEvent(Json{{"event", "MEMBER_RECALL"}, {"convId", kBobConv}, {"actorUid", kBob},
                                          {"actorName", "鲍勃"}, {"msgId", "8100030"}}));
    } else if (change == "burn") {
        wait(store.onMessage(privateData(kBob, kMe, "8100031", Json{{"content", "秘密"}, {"burnSeconds", 2}})));
        QTRY_COMPARE(deskLine(), QStringLiteral("[阅后即焚]"));
        MessageModel m = store.getMessages(kBobConv).last();
        store.burnAfterRead(m);
        QTRY_VERIFY(!stored("8100031"));
    } else if (change == "incoming") {
        sendText(QStringLiteral("出发"));
        wait(store.onMessage(privateData(kBob, kMe, "8100032", text("你好呀"))));
    }
    if (status != "failed" && change != "recall" && change != "burn" && change != "incoming")
        QTRY_COMPARE(int(m_server.framesOfType("PRIVATE").size()), framesBefore + 1);
    if (change == "read" || change == "delete") {
        const QString mine = lastOwn();
        QTRY_COMPARE(storedStatus(mine), QStringLiteral("sent"));
        if (change == "read")
            wait(store.onReadBatch(kBobConv, {mine}));
        else
            wait(store.deleteMessage(kBobConv, mine));
    }

    // Every view of the row says what the last message is, once its echo came.
    QTRY_COMPARE_WITH_TIMEOUT(deskLine(), deskMark + preview, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(phoneLine(), phone, 20000);
    // The stored rows follow once the store's gate is open (a worker may still be writing).
    QTRY_VERIFY_WITH_TIMEOUT(storeIdle(), 20000);
    const std::optional<MessageDAO::Newest> last = MessageDAO().newestIn(kBobConv, std::nullopt, 1 << 20);
    QVERIFY(last);
    QCOMPARE(last->message.status, status);
    const std::optional<Conversation> listed = store.conversation(kBobConv);
    const std::optional<Conversation> row = ConversationDAO().findById(kBobConv);
    QVERIFY(listed && row);
    for (const Conversation &c : {*listed, *row}) {
        QCOMPARE(c.lastMsg, preview);
        QCOMPARE(c.lastMsgStatus, status);
        QCOMPARE(c.lastMsgType, last->message.msgType);
        QCOMPARE(c.lastFromUid, std::optional<qint64>(last->message.fromUid));
        QCOMPARE(c.lastMsgAt, Conversation::isoFromMillis(last->message.timestamp));
    }
}

// 我的 → 退出登录 while a large file goes up, then signed in again: the message is failed
// at once (not "上传中 0%" for good), its row says so, and the peer never gets it.
void ConversationSummaryTest::signOutMidUploadFailsIt()
{
    const QString path = file(QStringLiteral("大文件.bin"), 9 * kMiB);
    std::optional<QCoro::Task<void>> signOut;
    const auto conn = connect(&m_server, &TestServer::requestLogged, this, [&](const QString &, const QString &p) {
        if (!signOut && p == QLatin1String("/api/upload/multipart/upload"))
            signOut.emplace(AuthService::instance().logout());
    });
    auto sending = FileSender::send(kBobConv, kBob, false, path, 0);
    QTRY_VERIFY_WITH_TIMEOUT(signOut, 20000);
    disconnect(conn);
    wait(std::move(*signOut));
    // Stopped with the session, not going on for nobody.
    QVERIFY(OssUploader::runningIds().isEmpty());
    wait(std::move(sending));

    signIn();
    showLists();
    const auto last = MessageDAO().newestIn(kBobConv, std::nullopt, 1 << 20);
    QVERIFY(last && last->message.msgType == QLatin1String("file"));
    QCOMPARE(last->message.status, QStringLiteral("failed"));
    const Json payload = *json::parse(last->message.payload);
    QVERIFY(!json::boolean(payload, "uploading"));
    QVERIFY(json::boolean(payload, "failed")); // offered again, not shown going up
    QTRY_COMPARE(deskLine(), QStringLiteral("[失败]大文件.bin"));
    QTRY_VERIFY_WITH_TIMEOUT(storeIdle(), 20000);
    QCOMPARE(ConversationDAO().findById(kBobConv)->lastMsgStatus, QStringLiteral("failed"));
    QVERIFY(testsupport::linkRoundTrip(m_server, kMe)); // what was sent before has arrived
    QCOMPARE(int(m_server.framesOfType("PRIVATE").size()), 0);
}

// A process killed while a picture went up and a text waited for its echo left both
// "sending": the next session finds nothing carrying them on and fails them, rows too.
void ConversationSummaryTest::killedProcessLeftItSending()
{
    const qint64 then = QDateTime::currentMSecsSinceEpoch() - 60000;
    wait(store.ensureConvExists(kBobConv, kBob));
    wait(store.ensureConvExists(kCarolConv, kCarol));
    Json uploading = MediaPayloads::localImage(QStringLiteral("/tmp/gone.png"), QStringLiteral("gone.png"), 30, 20);
    storeRows([&] {
        MessageDAO dao;
        dao.insert(MessageModel("k1", kBobConv, kMe, kBob, "image", json::dumpString(uploading), then, "sending"));
        dao.insert(MessageModel("k2", kCarolConv, kMe, kCarol, "text", json::dumpString(text("在吗")), then, "sending"));
        dao.insert(MessageModel("k3", kCarolConv, kCarol, kMe, "text", json::dumpString(text("在")), then + 1, "received"));
        ConversationDAO().updateFields(kBobConv, {{"last_msg", "[图片]"}, {"last_msg_status", "sending"},
                                                  {"last_from_uid", kMe}, {"last_msg_type", "image"}, {"last_msg_at", then}});
    });
    wait(store.clear()); // the next start
    showLists();
    QTRY_COMPARE_WITH_TIMEOUT(storedStatus("k1"), QStringLiteral("failed"), 20000);
    QTRY_COMPARE(storedStatus("k2"), QStringLiteral("failed"));
    QCOMPARE(storedStatus("k3"), QStringLiteral("received"));
    const Json payload = *json::parse(stored("k1")->payload);
    QVERIFY(!json::boolean(payload, "uploading"));
    QVERIFY(json::boolean(payload, "failed"));
    QTRY_COMPARE(deskLine(), QStringLiteral("[失败][图片]"));
    QTRY_VERIFY_WITH_TIMEOUT(storeIdle(), 20000); // the rows follow the lists once the gate is open
    QCOMPARE(ConversationDAO().findById(kBobConv)->lastMsgStatus, QStringLiteral("failed"));
    // The peer's reply is still Carol's row.
    QCOMPARE(ConversationDAO().findById(kCarolConv)->lastMsgStatus, QStringLiteral("received"));
}

JIXUN_TEST_MAIN(ConversationSummaryTest)
#include "conversation_summary_test.moc"
