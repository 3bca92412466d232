// The chat store's notices, call records, read receipts, burn-after-reading, uploads, view
// support, paging, deletion and the conversation list with its badge.
#include "chat_store_fixture.h"

#include "core/db/conversation_dao.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>

using namespace chattest;

class ChatStoreNoticesTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    // Qt Test runs initTestCase once, and init before each test function and again for each data
    // row. A case therefore starts from what reset() leaves and must not rely on rows of an
    // earlier one.
    void initTestCase() { start(); }
    void init() { reset(); }

    void recallAndGlobalNotices();
    void groupEventLines_data();
    void groupEventLines();
    void hostileNamesInEveryEventLine_data();
    void hostileNamesInEveryEventLine();
    void groupDisbandPopsOpenChat();
    void callRecordsAndReadReceipts();
    void burnCountdownAndClear();
    void uploadsAndViewSupport();
    void fileNamesStayInDownloads_data();
    void fileNamesStayInDownloads();
    void listsPagingAndDelete();
    void deletingTheLastShowsTheOneBefore_data();
    void deletingTheLastShowsTheOneBefore();
    void prependAddsOnlyRowsNotHeld();
    void conversationListAndBadge();
};

// A recall turns the stored message into a system line under its old id. A global notice goes to
// the system conversation, and a screenshot notice goes to the chat it names.
void ChatStoreNoticesTest::recallAndGlobalNotices()
{
    seedBobMessage("8100024");
    wait(store.onMessage(privateData(kBob, kMe, "8100025", text("后一条"))));
    wait(store.handleSystemEvent(Json{{"event", "MEMBER_RECALL"}, {"convId", kBobConv}, {"actorUid", kBob},
                                      {"actorName", "鲍勃"}, {"msgId", "8100024"}}));
    QTRY_COMPARE(store.conversation(kBobConv)->lastMsg, QStringLiteral("鲍勃 撤回了一条消息"));
    const auto list = store.getMessages(kBobConv);
    // Still two rows: the recalled message is converted, not joined by an extra line. It moves
    // behind the later message, so the end of the list and the summary show the same text.
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.last().msgId, QStringLiteral("8100024"));
    QCOMPARE(list.last().msgType, QStringLiteral("system"));
    QCOMPARE(stored("8100024")->msgType, QStringLiteral("system"));
    // Two rows but three unread: the recall is counted on top of the two messages.
    QCOMPARE(store.getUnread(kBobConv), 3);

    // Global notices through the server.
    AppLifecycleNotifier::instance().didChangeAppLifecycleState("paused");
    // Emptied so that the last() below cannot match a notice left by the earlier messages.
    m_notify.notices.clear();
    m_server.pushFrame(kMe, Json{{"type", "SYSTEM_GLOBAL"}, {"data", Json{{"title", "公告"}, {"content", "维护通知"}}}});
    QTRY_COMPARE(store.getUnread(SystemConvId), 1);
    QCOMPARE(store.conversation(SystemConvId)->name, QStringLiteral("系统通知"));
    QCOMPARE(store.conversation(SystemConvId)->type, ConversationType::System);
    QCOMPARE(m_notify.notices.last().payload, QStringLiteral("open_system_notify"));
    m_server.pushFrame(kMe, Json{{"type", "SYSTEM_GLOBAL"}, {"data", Json{{"content", "第二条"}}}});
    QTRY_COMPARE(store.getUnread(SystemConvId), 2);
    // With the system conversation open, the third notice joins the list but leaves nothing
    // unread.
    store.setCurrentConv(SystemConvId);
    m_server.pushFrame(kMe, Json{{"type", "SYSTEM_GLOBAL"}, {"data", Json{{"content", "第三条"}}}});
    // Waits for the row, not for the count: the unread number could already be 0 from opening the
    // conversation, before the frame has arrived.
    QTRY_COMPARE(store.getMessages(SystemConvId).size(), 3);
    QCOMPARE(store.getUnread(SystemConvId), 0);
    // A notice with empty data must add nothing. That is checked by the last line of this test,
    // after a later frame has been handled, because there is no event to wait for here.
    m_server.pushFrame(kMe, Json{{"type", "SYSTEM_GLOBAL"}, {"data", Json::object()}});

    // Screenshot notices go through addSystemMessage.
    m_server.pushFrame(kMe, Json{{"type", "SYSTEM"},
                                 {"data", Json{{"event", "SCREENSHOT"}, {"content", "对方截屏了"}, {"convId", kBobConv},
                                               {"targetUid", kBob}}}});
    QTRY_COMPARE(store.conversation(kBobConv)->lastMsg, QStringLiteral("对方截屏了"));
    // The notice carries the system title, but its payload opens the chat, and the line is stored
    // in that chat and not in the system conversation.
    QCOMPARE(m_notify.notices.last().title, QStringLiteral("系统通知"));
    QCOMPARE(m_notify.notices.last().payload, QStringLiteral("open_chat:42:0"));
    QCOMPARE(store.getMessages(SystemConvId).size(), 3);
}

// Each row gives an event, its extra data as raw JSON and the line expected from them. Some rows
// leave out a name on purpose to show the substitute used for it, such as 有人, 某人 or 原群主.
void ChatStoreNoticesTest::groupEventLines_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QString>("line");
    // User 7 is the signed-in user, so the line says 你 in place of the nickname. Being the only
    // one added also selects a different sentence from the one that lists names.
    QTest::newRow("added me alone") << "ADD_MEMBER" << R"({"inviterName":"鲍勃","addedMembers":[{"userId":7,"nickname":"爱丽丝"}]})"
                                    << "鲍勃 邀请你加入了群聊";
    QTest::newRow("added others") << "ADD_MEMBER" << R"({"addedMembers":[{"userId":8,"nickname":"甲"},{"userId":9,"nickname":"乙"}]})"
                                  << "有人 邀请 甲、乙 加入了群聊";
    // The own entry becomes 你 inside the list while the other keeps its nickname: ids 7 and 9 give
    // 你、乙.
    QTest::newRow("added me among others")
        << "ADD_MEMBER" << R"({"inviterName":"鲍勃","addedMembers":[{"userId":7,"nickname":"爱丽丝"},{"userId":9,"nickname":"乙"}]})"
        << "鲍勃 邀请 你、乙 加入了群聊";
    QTest::newRow("renamed") << "NAME_UPDATE" << R"({"nickname":"鲍勃","name":"新群名"})" << "鲍勃 更改群名为【新群名】";
    QTest::newRow("removed") << "REMOVE_MEMBER" << R"({"removedInfo":[{"nickname":"甲"}]})" << "有人 将 甲 移出了群聊";
    QTest::newRow("admin set") << "SET_ADMIN" << R"({"members":[{"nickname":"甲"},{"nickname":"乙"}]})" << "甲、乙 被设为管理员";
    QTest::newRow("admin removed") << "REMOVE_ADMIN" << R"({})" << "某人 的管理员权限已被取消";
    QTest::newRow("owner") << "TRANSFER_OWNER" << R"({"newOwnerName":"乙"})" << "原群主 已将群主转让给 乙";
    QTest::newRow("quit") << "QUIT_MEMBER" << R"({"nickname":"甲"})" << "甲 退出群聊";
    // Names are cut and lose their direction controls: an override cannot reverse the line.
    QTest::newRow("override in a name") << "NAME_UPDATE" << R"({"nickname":"\u202E甲","name":"\u2067新\u2069群名"})"
                                        << "甲 更改群名为【新群名】";
}

void ChatStoreNoticesTest::groupEventLines()
{
    QFETCH(QString, event);
    QFETCH(QString, extra);
    QFETCH(QString, line);
    wait(store.handleGroupSystemEvent(Json{{"event", json::toStd(event)}, {"groupId", kGroup}, {"extra", *json::parse(extra)}}));
    QCOMPARE(store.getMessages(kGroup).size(), 1);
    QCOMPARE(store.getMessages(kGroup).first().contentText(), line);
    QCOMPARE(store.conversation(kGroup)->lastMsg, line);
    // The count in memory is waited for first, and then the stored row must agree with it.
    QTRY_COMPARE(store.getUnread(kGroup), 1);
    QCOMPARE(ConversationDAO().findById(kGroup)->unread, 1);
    // A group unknown locally gets no line.
    wait(store.handleGroupSystemEvent(Json{{"event", json::toStd(event)}, {"groupId", 4242}, {"extra", *json::parse(extra)}}));
    // Group 4242 has no local record, so the event must not create a conversation for it either.
    QVERIFY(!store.hasConversation(4242));
}

void ChatStoreNoticesTest::hostileNamesInEveryEventLine_data()
{
    // Every group event's line, its names all hostile: each goes through the one name rule.
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("name");
    // Three kinds of troublesome names: characters that change the text direction, the various
    // line separators, and 1 << 20 = 1048576 copies of one character. Each kind contains 王, which
    // the test looks for afterwards.
    const std::pair<const char *, QString> names[] = {
        {"direction controls", QStringLiteral("\u202E王五\u2066\u200F\u061C")},
        {"line breaks", QStringLiteral("王五\n\r\n\u2028\u2029\u0085第二行")},
        {"1 MB", QString(1 << 20, u'王')},
    };
    // Nine events with three names each make 27 rows. An event that gains a line of its own
    // belongs in this list too, or its names go untested.
    for (const char *event : {"GROUP_CREATED", "NAME_UPDATE", "NOTICE_UPDATE", "ADD_MEMBER", "REMOVE_MEMBER",
                              "SET_ADMIN", "REMOVE_ADMIN", "TRANSFER_OWNER", "QUIT_MEMBER"})
        for (const auto &[kind, name] : names)
            QTest::addRow("%s, %s", event, kind) << QString::fromLatin1(event) << name;
}

void ChatStoreNoticesTest::hostileNamesInEveryEventLine()
{
    QFETCH(QString, event);
    QFETCH(QString, name);
    const Json n = json::toStd(name);
    const Json someone{{"userId", 8}, {"nickname", n}};
    // The same name is put under all the name keys at once, so whichever key an event reads, it
    // meets the test value. The notice text stays ordinary because it is not a name.
    const Json extra{{"name", n},           {"nickname", n},          {"inviterName", n},
                     {"operatorName", n},   {"oldOwnerName", n},      {"newOwnerName", n},
                     {"notice", "公告"},    {"addedMembers", {someone}}, {"removedInfo", {someone}},
                     {"members", {someone}}, {"member", someone}};
    wait(store.handleGroupSystemEvent(Json{{"event", json::toStd(event)}, {"groupId", kGroup}, {"extra", extra}}));
    QCOMPARE(store.getMessages(kGroup).size(), 1);
    const QString line = store.getMessages(kGroup).first().contentText();
    // The name must still be visible in the line: dropping it altogether would pass the checks
    // below but is not accepted. The message is cut to 200 characters to keep the output of a
    // failure readable.
    QVERIFY2(line.contains(u'王'), qPrintable(line.left(200)));
    // Even the name of a million characters has to end up in a line of under 1000.
    QVERIFY2(line.size() < 1000, qPrintable(QString::number(line.size())));
    // No control of the name's own (the notice alone is isolated, in a balanced pair), no break.
    static const QRegularExpression unsafe(QStringLiteral("[\\x{202A}-\\x{202E}\\x{2066}\\x{2067}\\x{200E}\\x{200F}"
                                                          "\\x{061C}\\n\\r\\x{2028}\\x{2029}\\x{0085}]"));
    QVERIFY2(!line.contains(unsafe), qPrintable(line));
    // An isolate that is opened but not closed would affect the text after it, so both characters
    // must occur equally often.
    QCOMPARE(line.count(QChar(0x2068)), line.count(QChar(0x2069)));
    // Stored as shown: no megabyte system row.
    QVERIFY(stored(store.getMessages(kGroup).first().msgId)->payload.size() < 4000);
}

void ChatStoreNoticesTest::groupDisbandPopsOpenChat()
{
    // Reuses the builder for private messages: the receiver is 0 and the conversation id is
    // replaced by the group's.
    Json d = privateData(kBob, 0, "8100007", text("再见"));
    d["convId"] = kGroup;
    wait(store.onGroupMessage(d));
    // The group has to be the open chat for the single pop expected at the end.
    store.setCurrentConv(kGroup);
    wait(store.handleGroupSystemEvent(Json{{"event", "GROUP_DISBAND"}, {"groupId", kGroup}}));
    // The disband has to clear four places: the listed conversation, its messages in memory, the
    // stored message rows and the local group record. Leaving one behind would let parts of the
    // group come back on a later load.
    QVERIFY(!store.hasConversation(kGroup));
    QVERIFY(!store.hasMessageList(kGroup));
    QVERIFY(!stored("8100007"));
    QVERIFY(!GroupDAO().findLocalGroup(kGroup));
    QCOMPARE(m_ui.pops, 1);
}

// A call record is keyed by its call id and updated in place. A read receipt marks the listed
// messages of its own conversation, and changes the summary when the newest own message is among
// them.
void ChatStoreNoticesTest::callRecordsAndReadReceipts()
{
    wait(store.upsertCallText("77", kBob, kMe, 1000));
    wait(store.upsertCallText("77", kBob, kMe, 2000));
    const auto list = store.getMessages(kBobConv);
    QCOMPARE(list.size(), 1);
    // The id is built from the call id, so the second report for call 77 finds the first one's
    // row. One row remains, with the later time 2000, and nothing is added to the unread count.
    QCOMPARE(list[0].msgId, QStringLiteral("call_77"));
    QCOMPARE(list[0].timestamp, 2000);
    QCOMPARE(list[0].status, QStringLiteral("received"));
    QCOMPARE(stored("call_77")->timestamp, 2000);
    QCOMPARE(store.getUnread(kBobConv), 0);
    // A stranger's call: his conversation is not named as a friend.
    wait(store.upsertCallText("78", 88, kMe, 3000));
    QCOMPARE(ConversationDAO().findById(PrivateConvId(kMe, 88))->name, QStringLiteral("用户88"));
    // The stranger's conversation need not be in the in-memory list, so its name there is checked
    // if it is present.
    if (const auto listed = store.conversation(PrivateConvId(kMe, 88)))
        QCOMPARE(listed->name, QStringLiteral("用户88"));

    // Two own messages; a receipt for the older marks it only.
    for (const char *id : {"71", "72"}) {
        // Each message is first added locally and then comes back as the server's copy with the
        // same id. After that its status is "sent", the state a receipt starts from.
        wait(store.addLocalMessage(text(id), kBobConv, kMe, id, "text", kBob));
        wait(store.onMessage(privateData(kMe, kBob, id, text(id))));
    }
    wait(store.onReadBatch(kBobConv, {"71"}));
    QCOMPARE(stored("71")->status, QStringLiteral("read"));
    QCOMPARE(stored("72")->status, QStringLiteral("sent"));
    // 72 is the newest own message and was not in the receipt, so the summary must not claim it
    // was read.
    QCOMPARE(store.conversation(kBobConv)->lastMsgStatus, QStringLiteral("sent"));
    // Through the server: the newest one, so the summary reads "read" too.
    m_server.pushFrame(kMe, Json{{"type", "READ"}, {"data", Json{{"convId", kBobConv}, {"readerId", kBob}, {"msgIds", {"72"}}}}});
    QTRY_COMPARE(store.conversation(kBobConv)->lastMsgStatus, QStringLiteral("read"));
    QCOMPARE(store.getMessages(kBobConv).last().status, QStringLiteral("read"));

    // A receipt for a conversation that is not in memory marks its stored rows, and the
    // summary when the newest own message is among them; another conversation's row stays.
    for (const char *id : {"81", "82"}) {
        wait(store.addLocalMessage(text(id), kCarolConv, kMe, id, "text", kCarol));
        wait(store.onMessage(privateData(kMe, kCarol, id, text(id))));
    }
    // This message lives in another conversation; its id is slipped into the next receipt to show
    // that the conversation is checked as well as the id.
    wait(store.addLocalMessage(text("83"), kBobConv, kMe, "83", "text", kBob));
    wait(store.onMessage(privateData(kMe, kBob, "83", text("83"))));
    // With the list dropped from memory, the receipt has to find its rows in the database.
    store.clearMessages(kCarolConv);
    wait(store.onReadBatch(kCarolConv, {"81", "83"}));
    QCOMPARE(stored("81")->status, QStringLiteral("read"));
    QCOMPARE(stored("82")->status, QStringLiteral("sent"));
    QCOMPARE(stored("83")->status, QStringLiteral("sent"));
    QCOMPARE(store.conversation(kCarolConv)->lastMsgStatus, QStringLiteral("sent"));
    m_server.pushFrame(kMe, Json{{"type", "READ"}, {"data", Json{{"convId", kCarolConv}, {"readerId", kCarol}, {"msgIds", {"82"}}}}});
    QTRY_COMPARE(stored("82")->status, QStringLiteral("read"));
    QTRY_COMPARE(store.conversation(kCarolConv)->lastMsgStatus, QStringLiteral("read"));
    // Handling the receipts must not load the conversation back into memory.
    QVERIFY(store.getMessages(kCarolConv).isEmpty());
}

// A countdown belongs to a message id. It has to end in deletion whether the message is in memory,
// pushed out of it, or reloaded after a sign-out.
void ChatStoreNoticesTest::burnCountdownAndClear()
{
    seedBobMessage();
    wait(store.onMessage(privateData(kBob, kMe, "8100001", Json{{"content", "秘密"}, {"burnSeconds", 3}})));
    MessageModel m = store.getMessages(kBobConv).last();
    QList<qint64> shown;
    // Collects the values shown to the user, so that both their order and any repeats can be
    // checked.
    connect(m.burnLeftNotifier.get(), &BurnLeftNotifier::valueChanged, this, [&shown](qint64 v) { shown.append(v); });
    store.burnAfterRead(m);
    MessageModel again = store.getMessages(kBobConv).last();
    store.burnAfterRead(again); // already counting down
    QTRY_VERIFY(!stored("8100001"));
    // Each value appears once. Had the second burnAfterRead started another countdown, numbers
    // would repeat or come out of order.
    QCOMPARE(shown, (QList<qint64>{3, 2, 1, 0}));
    // Only the seeded message is left, so the burnt one is gone from memory as well as from the
    // database.
    QCOMPARE(store.getMessages(kBobConv).size(), 1);

    // A burning message that newer ones push out of memory still goes at zero: by
    // conversation and id, not only from the in-memory list.
    wait(store.onMessage(privateData(kBob, kMe, "8100003", Json{{"content", "秘密"}, {"burnSeconds", 2}})));
    MessageModel b3 = store.getMessages(kBobConv).last();
    store.burnAfterRead(b3);
    // Drops the list while the countdown is still running, so the deletion at zero cannot rely on
    // finding the message there.
    store.clearMessages(kBobConv);
    QTRY_VERIFY(!stored("8100003"));
    QVERIFY(!store.isBurning("8100003"));

    // Sign-out stops a running countdown; the message stays in the database until the next
    // load of the conversations finds its time has passed.
    wait(store.onMessage(privateData(kBob, kMe, "8100002", Json{{"content", "秘密"}, {"burnSeconds", 2}})));
    store.setCurrentConv(kBobConv);
    MessageModel b2 = store.getMessages(kBobConv).last();
    store.burnAfterRead(b2);
    wait(store.clear());
    QCOMPARE(store.activeConvId(), 0);
    QVERIFY(!store.isBurning("8100002"));
    // Four ticks outlast a countdown of two steps: if the timer had survived the sign-out, the row
    // would be gone by now and the next check would fail.
    QTest::qWait(store.timings().burnTickMs * 4);
    QVERIFY(stored("8100002"));
    // The load compares the remembered end of the burn time with the present and removes the
    // message, as no timer was left to do it.
    wait(store.loadLocalCache());
    QVERIFY(!stored("8100002"));

    // Loaded before its time is up: it goes when the time is.
    wait(store.onMessage(privateData(kBob, kMe, "8100004", Json{{"content", "秘密"}, {"burnSeconds", 5}})));
    MessageModel b4 = store.getMessages(kBobConv).last();
    store.burnAfterRead(b4);
    wait(store.clear());
    // Signing out and loading follow at once, well before the five steps are over. The message
    // must therefore still be there, and the load has to resume its countdown so that it goes
    // later without another read.
    wait(store.loadLocalCache());
    QVERIFY(stored("8100004"));
    QTRY_VERIFY(!stored("8100004"));
    QVERIFY(!stored("8100001") && !stored("8100003"));
}

void ChatStoreNoticesTest::uploadsAndViewSupport()
{
    // Three image messages with different payloads: one uploading, one with a plain local path and
    // one without any content. The last one matters for the image list near the end.
    wait(store.addLocalMessage(Json{{"content", "/tmp/a.png"}, {"uploading", true}, {"progress", 0.0}}, kBobConv, kMe, "8100027",
                               "image", kBob));
    wait(store.addLocalMessage(Json{{"content", "/tmp/b.png"}}, kBobConv, kMe, "8100028", "image", kBob));
    wait(store.addLocalMessage(Json{{"name", "x"}}, kBobConv, kMe, "8100029", "image", kBob));
    QSignalSpy changed(&store, &ChatStore::changed);
    store.updateUploadProgress(kBobConv, "8100027", 0.5);
    QCOMPARE(changed.size(), 1); // at once
    auto p = json::parse(store.getMessages(kBobConv)[0].payload);
    QCOMPARE((*p)["uploading"].get<bool>(), true);
    QCOMPARE((*p)["progress"].get<double>(), 0.5);
    // Full progress ends the uploading state but not the sending: the status changes to "sent"
    // when the remote address replaces the local path below.
    store.updateUploadProgress(kBobConv, "8100027", 1.0);
    QCOMPARE(json::boolean(*json::parse(store.getMessages(kBobConv)[0].payload), "uploading", true), false);
    QCOMPARE(store.getMessages(kBobConv)[0].status, QStringLiteral("sending"));

    wait(store.replaceLocalFileUrl(kBobConv, "8100027", "https://oss/a.png", "a.png", 10));
    // Memory and the stored row must both hold the new address; otherwise the image would point to
    // the local file again after a reload.
    QCOMPARE(store.getMessages(kBobConv)[0].contentText(), QStringLiteral("https://oss/a.png"));
    QCOMPARE(stored("8100027")->status, QStringLiteral("sent"));
    QCOMPARE(stored("8100027")->contentText(), QStringLiteral("https://oss/a.png"));
    store.markUploadFail(kBobConv, "8100028");
    QCOMPARE(stored("8100028")->status, QStringLiteral("failed"));
    QCOMPARE(json::boolean(*json::parse(stored("8100028")->payload), "failed"), true);
    // Not in memory: a finished upload stays as it is...
    store.clearMessages(kBobConv);
    // 8100027 has already been sent, so a late failure report must not turn it into a failed
    // message.
    store.markUploadFail(kBobConv, "8100027");
    QCOMPARE(stored("8100027")->status, QStringLiteral("sent"));
    // ...while one pushed out of memory during its upload still gets its result stored,
    // instead of staying "uploading" with its local path for good.
    for (const char *id : {"u4", "u5"})
        wait(store.addLocalMessage(Json{{"content", "/tmp/c.png"}, {"uploading", true}, {"progress", 0.0}}, kBobConv, kMe,
                                   id, "image", kBob));
    store.clearMessages(kBobConv);
    wait(store.replaceLocalFileUrl(kBobConv, "u4", "https://oss/c.png", "c.png", 12));
    QCOMPARE(stored("u4")->status, QStringLiteral("sent"));
    QCOMPARE(stored("u4")->contentText(), QStringLiteral("https://oss/c.png"));
    QCOMPARE(json::boolean(*json::parse(stored("u4")->payload), "uploading", true), false);
    store.markUploadFail(kBobConv, "u5");
    QCOMPARE(stored("u5")->status, QStringLiteral("failed"));
    QCOMPARE(json::boolean(*json::parse(stored("u5")->payload), "failed"), true);
    QVERIFY(store.getMessages(kBobConv).isEmpty()); // memory is not refilled
    // The id exists but the conversation does not match, so u5 has to keep its failed state and
    // its local path.
    wait(store.replaceLocalFileUrl(kBobConv + 1, "u5", "https://oss/x.png", "x.png", 1)); // another conversation
    QCOMPARE(stored("u5")->status, QStringLiteral("failed"));

    // Memory was cleared, so the list is filled from the database before the images are read from
    // it.
    wait(store.setMessages(kBobConv, MessageDAO().loadTail(kBobConv)));
    // The order is that of the messages. 8100029 has no content and is left out, while the failed
    // b.png and the second c.png still appear with their local paths.
    QCOMPARE(store.getImageList(kBobConv),
             (QStringList{"https://oss/a.png", "/tmp/b.png", "https://oss/c.png", "/tmp/c.png"}));

    const auto s1 = store.resetScrollerPc(kBobConv);
    const auto s2 = store.resetScrollerPc(kBobConv);
    // A reset hands out a new scroller each time, and the store keeps the latest. With no rows
    // yet, it reports being at the bottom.
    QVERIFY(s1 != s2);
    QCOMPARE(store.scrollerPc(kBobConv), s2);
    QVERIFY(s2->isAtBottom() && s2->isNearBottom());
}

void ChatStoreNoticesTest::fileNamesStayInDownloads_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("base");
    QTest::newRow("plain") << "报告.pdf" << "报告.pdf";
    QTest::newRow("parent dirs") << "../../.bashrc" << ".bashrc";
    QTest::newRow("absolute") << "/etc/passwd" << "passwd";
    QTest::newRow("backslashes") << "..\\..\\evil.exe" << "evil.exe";
    QTest::newRow("dot dot") << ".." << "file";
    QTest::newRow("empty") << "" << "file";
    // Control characters are removed, not replaced, so a newline between a and b gives ab.txt.
    QTest::newRow("control chars") << QString("a\nb\u0001.txt") << "ab.txt";
}

void ChatStoreNoticesTest::fileNamesStayInDownloads()
{
    QFETCH(QString, name);
    QFETCH(QString, base);
    const QString path = ChatStore::getLocalPath(name);
    // The folder is part of the compared ending, so the base name must sit directly inside it with
    // no directory in between.
    QVERIFY2(path.endsWith(QStringLiteral("/澄话/") + base), qPrintable(path));
    // Given the raw name, the lookup must find nothing: working out a path does not create a file.
    QVERIFY(!ChatStore::localFileExists(name));
}

void ChatStoreNoticesTest::prependAddsOnlyRowsNotHeld()
{
    // One number serves as id suffix, timestamp and stored order, so row(9) is s9 and sorts before
    // s10.
    const auto row = [](int seq) {
        return MessageModel(QString("s%1").arg(seq), kBobConv, kBob, kMe, "text", "{}", seq, "received", seq);
    };
    // Has no stored order, so it can be recognised as already held by its id but not by its
    // position.
    const MessageModel loose("loose", kBobConv, kBob, kMe, "text", "{}", 0, "received");
    struct Case {
        QList<int> page;    // stored orders of the page; 0 stands for the unstored row held
        QStringList added;  // what comes in front of the held rows
    };
    // Held: an unstored row, then stored orders 11 to 13.
    const QList<Case> cases{
        {{1, 2, 3}, {"s1", "s2", "s3"}},    // wholly below what is held
        {{9, 10, 11, 12}, {"s9", "s10"}},   // reaching into it
        {{0, 7, 13}, {"s7"}},               // with the unstored row and a held one
        {{11, 12}, {}},                     // nothing new
    };
    for (const Case &c : cases) {
        // setMessages keeps rows that are already in memory, so without this the rows of the
        // previous case would show up in the next one.
        store.clearMessages(kBobConv);
        wait(store.setMessages(kBobConv, {loose, row(11), row(12), row(13)}));
        QList<MessageModel> page;
        for (int seq : c.page)
            page.append(seq ? row(seq) : loose);
        wait(store.prependMessages(kBobConv, page));
        QStringList ids;
        for (const MessageModel &m : store.getMessages(kBobConv))
            ids.append(m.msgId);
        // New rows go in front of everything held, even the unstored row. For the page 9 to 12,
        // rows 11 and 12 are held already, which leaves s9 and s10.
        const QStringList expected = c.added + QStringList{"loose", "s11", "s12", "s13"};
        QCOMPARE(ids, expected);
    }
}

void ChatStoreNoticesTest::listsPagingAndDelete()
{
    // 700 stored messages.
    wait(store.ensureConvExists(kBobConv, kBob));
    storeRows([] {
        // All the inserts run inside a single withLock call, so the database lock is not taken
        // afresh for each of the 700 rows here.
        DBHelper::instance().withLock([] {
            MessageDAO dao;
            for (int i = 1; i <= 700; ++i)
                dao.insert(MessageModel(QString("p%1").arg(i), kBobConv, kBob, kMe, "text", "{}", i, "received"));
        });
    });
    const auto tail = MessageDAO().loadTail(kBobConv);
    // A message in memory without a local order sorts first; the page's copy replaces the old one.
    wait(store.setMessages(kBobConv, {MessageModel("loose", kBobConv, kBob, kMe, "text", "{}", 1, "received"),
                                      tail.last().copyWith({.status = QString("old")})}));
    wait(store.setMessages(kBobConv, tail));
    auto list = store.getMessages(kBobConv);
    // The 30 rows of the tail plus the unstored one. The outdated copy shares its id with a row of
    // the page and so does not add to the count.
    QCOMPARE(list.size(), 31);
    QCOMPARE(list.first().msgId, QStringLiteral("loose"));
    QCOMPARE(list.last().status, QStringLiteral("received"));
    // Setting the page again would keep the unstored message, so the list is cleared first to hold
    // exactly the 30 rows.
    store.clearMessages(kBobConv);
    wait(store.setMessages(kBobConv, tail));

    // Prepending a page already present changes nothing and tells nobody.
    QTest::qWait(80);
    QSignalSpy changed(&store, &ChatStore::changed);
    QSignalSpy events(&store, &ChatStore::chatEvent);
    wait(store.prependMessages(kBobConv, tail.mid(0, 10)));
    QTest::qWait(80);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(events.size(), 0);

    // Oldest in memory is 671: seq 171 is in the fifth page of 100, seq 70 is beyond it.
    QVERIFY(wait(store.loadUntilSeqVisible(kBobConv, *tail.first().localSeq - 500)));
    // 30 rows held plus five pages of 100 make 530. The target lies 500 below the oldest held row,
    // so it is the very last one reached.
    QCOMPARE(store.getMessages(kBobConv).size(), 530);
    QTRY_VERIFY(!events.isEmpty());
    store.clearMessages(kBobConv);
    wait(store.setMessages(kBobConv, tail));
    // 600 below is out of reach: the search stops after the same five pages and answers false. The
    // rows loaded on the way stay in memory, hence 530 again.
    QVERIFY(!wait(store.loadUntilSeqVisible(kBobConv, *tail.first().localSeq - 600)));
    QCOMPARE(store.getMessages(kBobConv).size(), 530);
    // Nothing older than local order 1.
    wait(store.setMessages(kCarolConv, {MessageModel("x", kCarolConv, 0, 0, "text", "{}", 1, "read", 1)}));
    QVERIFY(!wait(store.loadUntilSeqVisible(kCarolConv, 99)));

    // Only the conversation's own rows go: an id of another conversation stays.
    wait(store.ensureConvExists(kCarolConv, kCarol));
    // A stored message of another conversation, whose id is added to the batch below.
    storeMessage(MessageModel(QStringLiteral("c9"), kCarolConv, kCarol, kMe, "text", "{}", 9, "received"));
    wait(store.deleteMessagesBatch(kBobConv, {"p700", "p699", "c9"}));
    QVERIFY(!stored("p700") && !stored("p699"));
    QVERIFY(stored("c9"));
    // Two of the three ids belonged here: 530 - 2 = 528.
    QCOMPARE(store.getMessages(kBobConv).size(), 528);
    // No list in memory: nothing deleted anywhere.
    store.clearMessages(kBobConv);
    wait(store.deleteMessagesBatch(kBobConv, {"p698"}));
    QVERIFY(stored("p698"));
    // A fresh load confirms both results: the two deleted rows are gone for good, and p698
    // survived the call made without a list.
    wait(store.setMessages(kBobConv, MessageDAO().loadTail(kBobConv)));
    QCOMPARE(store.getMessages(kBobConv).last().msgId, QStringLiteral("p698"));
}

void ChatStoreNoticesTest::deletingTheLastShowsTheOneBefore_data()
{
    QTest::addColumn<QString>("how"); // "one", "burnt" or "several"
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<bool>("onlyNewestHeld"); // the older ones are stored, not in memory
    QTest::addColumn<QString>("preview");
    // A position counted from 1, which also gives the expected time: message 2 was sent at base +
    // 2000.
    QTest::addColumn<int>("at"); // the message now last, -1: none left

    QTest::newRow("the last one") << "one" << QStringList{"7003"} << false << "[图片]" << 2;
    QTest::newRow("the last one burnt") << "burnt" << QStringList{"7003"} << false << "[图片]" << 2;
    QTest::newRow("several with the last") << "several" << QStringList{"7003", "7002"} << false << "第一" << 1;
    // Deleting a message that is not the last must leave the summary as it was.
    QTest::newRow("an older one") << "one" << QStringList{"7001"} << false << "第三 @你" << 3;
    QTest::newRow("all of them") << "several" << QStringList{"7001", "7002", "7003"} << false << "" << -1;
    // Memory holds nothing but the message being deleted here, so the one before it has to come
    // from the database.
    QTest::newRow("the last, the older ones stored only") << "one" << QStringList{"7003"} << true << "[图片]" << 2;
    QTest::newRow("several, stored only the one before") << "several" << QStringList{"7003", "7002"} << true << "第一" << 1;
}

// The conversation's row shows the message that is last once its last one was deleted, with
// that one's time, or nothing when none is left; in memory and stored alike.
void ChatStoreNoticesTest::deletingTheLastShowsTheOneBefore()
{
    QFETCH(QString, how);
    QFETCH(QStringList, ids);
    QFETCH(bool, onlyNewestHeld);
    QFETCH(QString, preview);
    QFETCH(int, at);
    // Starts a minute back, so the three message times stay in the past and lie one second apart.
    const qint64 base = QDateTime::currentMSecsSinceEpoch() - 60000;
    const QList<std::pair<QString, Json>> sent{{"7001", text("第一")},
                                               {"7002", Json{{"content", "https://x/p.png"}, {"width", 10}, {"height", 10}}},
                                               {"7003", text("第三 @你")}};
    for (int i = 0; i < sent.size(); ++i) {
        Json data = privateData(kBob, kMe, sent[i].first, sent[i].second, i == 1 ? "image" : "text");
        data["timestamp"] = base + (i + 1) * 1000;
        wait(store.onMessage(data));
    }
    // Checks that the conversation and its three messages are there before the optional is
    // dereferenced below.
    QVERIFY(store.conversation(kBobConv) && store.getMessagesSync(kBobConv).size() == 3);
    QCOMPARE(store.conversation(kBobConv)->lastMsg, QStringLiteral("第三 @你"));
    if (onlyNewestHeld) {
        store.clearMessages(kBobConv);
        // Puts back the newest message alone, read from its stored row; the other two exist only
        // in the database from here on.
        wait(store.setMessages(kBobConv, {*stored("7003")}));
    }

    // Three separate ways to delete, and each has to refresh the summary by itself.
    if (how == QLatin1String("one"))
        wait(store.deleteMessage(kBobConv, ids.first()));
    else if (how == QLatin1String("burnt"))
        wait(store.deleteLocalMessage(kBobConv, ids.first()));
    else
        wait(store.deleteMessagesBatch(kBobConv, ids));

    const QString time = at < 0 ? QString() : Conversation::isoFromMillis(base + at * 1000);
    const std::optional<Conversation> listed = store.conversation(kBobConv);
    const std::optional<Conversation> row = ConversationDAO().findById(kBobConv);
    QVERIFY(listed && row);
    // The listed conversation and the stored row go through the same checks. If only one were
    // updated, the preview would change at the next load.
    for (const Conversation &c : {*listed, *row}) {
        QCOMPARE(c.lastMsg, preview);
        QCOMPARE(c.lastMsgAt, time);
        // The sender is compared only when a message is left to take it from.
        if (at >= 0)
            QCOMPARE(c.lastFromUid, std::optional<qint64>(kBob));
    }
    QCOMPARE(store.getUnread(kBobConv), 3); // what was counted stays
}

void ChatStoreNoticesTest::conversationListAndBadge()
{
    // Names of new conversations.
    FriendDAO().insertOrReplaceAll({Json{{"ownerId", kMe}, {"friendId", 55}, {"name", "小五"}, {"remark", "五哥"}}});
    wait(store.ensureConvExists(PrivateConvId(kMe, 55), 55));
    wait(store.ensureConvExists(PrivateConvId(kMe, 66), 66));
    wait(store.ensureConvExists(kBobConv, kBob));
    // A peer id of 0 stands for no private partner, so the conversation gets the general group
    // name.
    wait(store.ensureConvExists(5005, 0));
    QVERIFY(!store.hasConversation(kBobConv)); // written only
    QCOMPARE(ConversationDAO().findById(PrivateConvId(kMe, 55))->name, QStringLiteral("五哥"));
    QCOMPARE(ConversationDAO().findById(PrivateConvId(kMe, 66))->name, QStringLiteral("用户66")); // no friend
    QCOMPARE(ConversationDAO().findById(kBobConv)->name, QStringLiteral("鲍勃"));
    QCOMPARE(ConversationDAO().findById(5005)->name, QStringLiteral("群聊"));

    // Order: pinned first, then the latest message.
    wait(store.loadLocalCache());
    wait(store.updateConvFields(kBobConv, {{"last_msg_at", 1000}, {"pinned", 1}}));
    wait(store.updateConvFields(5005, {{"last_msg_at", 3000}}));
    wait(store.updateConvFields(PrivateConvId(kMe, 55), {{"last_msg_at", 2000}, {"pinned", true}}));
    QList<qint64> order;
    for (const auto &c : store.conversations())
        order.append(c.convId);
    // Both pinned ones come first, with time 2000 ahead of 1000. The unpinned conversation with
    // user 66 kept the time of its creation, which is far later than the 3000 ms given to 5005.
    QCOMPARE(order.mid(0, 3), (QList<qint64>{PrivateConvId(kMe, 55), kBobConv, PrivateConvId(kMe, 66)}));

    // Unread counts and the badge; a name change matches the type.
    wait(store.updateConvFields(kBobConv, {{"mute", 1}}));
    wait(store.setUnread(kBobConv, 4));
    // Unread messages of a muted conversation stay out of the total, but they still show as a grey
    // badge. A single conversation that is not muted turns it red.
    QCOMPARE(store.totalUnread(), 0);
    QCOMPARE(m_badge.mode(), BadgeColorMode::Grey);
    wait(store.setUnread(123, 2)); // not listed: counts as not muted
    QCOMPARE(store.totalUnread(), 2);
    QCOMPARE(m_badge.mode(), BadgeColorMode::Red);
    wait(store.clearUnread(123));
    wait(store.clearUnread(kBobConv));
    QCOMPARE(m_badge.mode(), BadgeColorMode::None);
    store.updateConversationName(kBob, "错的"); // a group with this id: none
    QCOMPARE(store.conversation(kBobConv)->name, QStringLiteral("鲍勃"));
    store.updateConversationName(kBob, "鲍勃二", ConversationType::Private);
    QCOMPARE(store.conversation(kBobConv)->name, QStringLiteral("鲍勃二"));
    wait(store.updateConvFields(5005, {{"last_msg_at", QVariant()}}));
    // An empty time is replaced by the present one. The times are compared as text, which works
    // because both are written in the same ISO form.
    QVERIFY(store.conversation(5005)->lastMsgAt > Conversation::isoFromMillis(QDateTime::currentMSecsSinceEpoch() - 60000));

    // getOrCreateGroupConv twice: one conversation.
    wait(store.getOrCreateGroupConv(kGroup, "测试群", ""));
    wait(store.getOrCreateGroupConv(kGroup, "测试群", ""));
    // Counts the entries in the list, because a duplicate would not show up in a lookup by id.
    QCOMPARE(std::count_if(store.conversations().cbegin(), store.conversations().cend(),
                           [](const Conversation &c) { return c.convId == kGroup; }),
             1);

    wait(store.deleteConversation(5005));
    QVERIFY(!store.hasConversation(5005) && !ConversationDAO().findById(5005));
    // Gives the sign-out something to reset; with nothing unread, the zero total and the empty
    // badge would hold anyway.
    wait(store.setUnread(kBobConv, 3));
    wait(store.clear());
    QCOMPARE(store.totalUnread(), 0);
    QVERIFY(store.conversations().isEmpty());
    QCOMPARE(m_badge.mode(), BadgeColorMode::None);
}

JIXUN_TEST_MAIN(ChatStoreNoticesTest)
#include "chat_store_notices_test.moc"
