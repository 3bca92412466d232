// The mobile private-chat information page and the chat-record search page on a real
// database: the pin switch, clearing the records, the search's literal keywords and its
// overlapping answers, its times, a picked record reaching the room, and the peer's profile
// sending the user back to the room already open.
#include "chat_store_fixture.h"
#include "mobile_fixture.h"

#include "core/store/friend_store.h"
#include "core/store/reply_jump_system.h"
#include "features/chat/chat_info_page.h"
#include "features/chat/chat_input_bar.h"
#include "features/chat/item/message_item.h"
#include "features/chat/chat_room_page.h"
#include "features/chat/message_list.h"
#include "features/chat/search_chat_record_page.h"
#include "features/friend/friend_detail_page.h"
#include "features_desktop/group/search_chat_record_popup_pc.h"
#include "widgets/app_navigator.h"
#include "widgets/confirm_dialog.h"

#include <QSignalSpy>
#include "widgets/dialog_overlay.h"
#include "widgets/mobile_button.h"
#include "widgets/placeholder_page.h"
#include "widgets/switch_cell.h"
#include "widgets/toggle_switch.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QToolButton>

using namespace chattest;
using mobile::ChatInfoPage;
using mobile::ChatRoomPage;
using mobile::SearchChatRecordPage;

namespace {

// A fixed start in milliseconds keeps the message times the same on every run.
const qint64 kBase = 1700000000000;

// Stores the texts as messages from Bob with ids t0, t1 and so on, one second apart, so their
// order in time is their order in the list. Later checks look for ids such as t0 and t3. They are
// stored as read.
void seedTexts(const QStringList &texts)
{
    for (int i = 0; i < texts.size(); ++i)
        storeMessage(MessageModel(QStringLiteral("t%1").arg(i), kBobConv, kBob, kMe, QStringLiteral("text"),
                                  MessageModel::textPayload(texts[i]), kBase + i * 1000,
                                  QStringLiteral("read")));
}

// Sorted, so that a comparison does not depend on the order in which the search returns its hits.
QStringList hitTexts(SearchChatRecordPage *page)
{
    QStringList out;
    for (const MessageSearchHit &h : page->results()->results())
        out << h.content;
    out.sort();
    return out;
}

} // namespace

// Each function starts on a reset database with Bob's conversation in place, and builds its window
// when it first calls nav(). The pages are then driven through their own methods, signals and
// buttons, and the results are checked on the page and in the database.
class MobileChatInfoTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Without animations the dialogs open and close without a delay that the tests would have
        // to wait out.
        DialogOverlay::setAnimationsEnabled(false);
        start();
        ReplyJumpSystem::setAttachPollMs(1);
    }
    void init()
    {
        reset();
        // The conversation has to exist first: the pin switch writes to its row, and the checks
        // read findById(kBobConv) directly. The caches are loaded afterwards from the fresh data.
        wait(store.ensureConvExists(kBobConv, kBob));
        wait(store.loadLocalCache());
        wait(FriendStore::instance().preload());
    }
    void cleanup()
    {
        delete m_nav;
        m_nav = nullptr;
    }

    void pinAndClear();
    void refusedWritePutsTheSwitchBack();
    void formatChatTime_data();
    void formatChatTime();
    void searchIsLiteralAndLatestWins();
    void pickedRecordMakesTheRoomJump();
    void sendMessageReturnsToTheOpenRoom_data();
    void sendMessageReturnsToTheOpenRoom();

private:
    // Builds the window on first use and returns the same one until cleanup() deletes it. A
    // placeholder lies at the bottom, so the first page a test pushes has index 1 and makes the
    // depth 2. The window is shown and waited for because later tests send it real mouse clicks
    // and keys.
    AppNavigator *nav()
    {
        if (!m_nav) {
            m_nav = new AppNavigator();
            m_nav->resize(390, 844);
            m_nav->push(new PlaceholderPage(QStringLiteral("消息"), false));
            m_nav->show();
            (void)QTest::qWaitForWindowExposed(m_nav);
        }
        return m_nav;
    }
    AppNavigator *m_nav = nullptr;
};

void MobileChatInfoTest::pinAndClear()
{
    seedTexts({QStringLiteral("一"), QStringLiteral("二")});
    auto *page = new ChatInfoPage(kBob);
    nav()->push(page);
    QCOMPARE(page->convId(), PrivateConvId(kBob, kMe));
    // The id of a private conversation does not depend on which side is named first.
    QCOMPARE(PrivateConvId(5, 12), PrivateConvId(12, 5));
    QCOMPARE(page->nameLabel()->text(), QStringLiteral("鲍勃"));
    QVERIFY(!page->pinned());

    // Each change flips the flag shown at that moment: two quick ones end where they began.
    emit page->pinCell()->toggled(true);
    // The page changes its flag at once, while the row in the database follows later, which is why
    // the next check has to wait.
    QVERIFY(page->pinned());
    QTRY_VERIFY(ConversationDAO().findById(kBobConv)->pinned);
    QSignalSpy listChanged(&store, &ChatStore::changed);
    // Starting from pinned, three toggles give off, on, off. The signal carries true each time, so
    // a page that trusted the argument would end up pinned.
    emit page->pinCell()->toggled(true);
    emit page->pinCell()->toggled(true);
    emit page->pinCell()->toggled(true);
    QVERIFY(!page->pinned());
    QTRY_VERIFY(!ConversationDAO().findById(kBobConv)->pinned);
    // The first write of the burst already reads false: once the list's coalesced change
    // has gone out (after all three), the last one must still hold, stored and listed.
    QTRY_VERIFY(!listChanged.isEmpty());
    QVERIFY(!page->pinned());
    QVERIFY(!ConversationDAO().findById(kBobConv)->pinned);
    QVERIFY(store.conversation(kBobConv) && !store.conversation(kBobConv)->pinned);
    QVERIFY(!store.conversations().isEmpty());

    // Cancelled: nothing goes. Confirmed: every row goes, the conversation stays.
    page->clearMessages();
    QTRY_VERIFY(qobject_cast<ConfirmDialog *>(nav()->topModal()));
    qobject_cast<ConfirmDialog *>(nav()->topModal())->cancelButton()->click();
    // The first dialog has to be gone before the second is opened, or the next lookup could find
    // the old one and press its button.
    QTRY_VERIFY(!nav()->topModal());
    QCOMPARE(MessageDAO().loadTail(kBobConv).size(), 2);
    page->clearMessages();
    QTRY_VERIFY(qobject_cast<ConfirmDialog *>(nav()->topModal()));
    qobject_cast<ConfirmDialog *>(nav()->topModal())->confirmButton()->click();
    QTRY_COMPARE(MessageDAO().loadTail(kBobConv).size(), 0);
    QVERIFY(ConversationDAO().findById(kBobConv).has_value());
}

// A switch whose write the database refuses goes back to what is stored, and the page says so.
void MobileChatInfoTest::refusedWritePutsTheSwitchBack()
{
    seedTexts({QStringLiteral("一")});
    auto *page = new ChatInfoPage(kBob);
    nav()->push(page);
    QVERIFY(!page->pinned());
    QSqlQuery q(DBHelper::instance().database());
    QVERIFY(q.exec(QStringLiteral("ALTER TABLE im_conversation_local RENAME TO conv_away")));
    // Back in place even when a check below fails, so the next functions find their table.
    auto restore = qScopeGuard([] {
        QSqlQuery(DBHelper::instance().database()).exec(QStringLiteral("ALTER TABLE conv_away RENAME TO im_conversation_local"));
    });
    emit page->pinCell()->toggled(true);
    QTRY_VERIFY(!page->pinned());
    // The flag and the switch on the screen are two separate things, so the visible one is checked
    // as well.
    QVERIFY(!page->pinCell()->findChild<ToggleSwitch *>()->value());
    QTRY_COMPARE(mobiletest::lastToast(nav()), QStringLiteral("设置失败，请稍后重试"));
    // The table is renamed back by hand because the last check has to read it; the guard is
    // dismissed so that it does not try the same rename again.
    restore.dismiss();
    QVERIFY(q.exec(QStringLiteral("ALTER TABLE conv_away RENAME TO im_conversation_local")));
    QVERIFY(!ConversationDAO().findById(kBobConv)->pinned);
}

void MobileChatInfoTest::formatChatTime_data()
{
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<QString>("text");
    QTest::newRow("today") << QDateTime(QDate(2026, 3, 7), QTime(9, 5)) << "09:05";
    // Just 15 hours before the fixed time of 15:00, yet already yesterday: calendar days count,
    // not spans of 24 hours.
    QTest::newRow("yesterday") << QDateTime(QDate(2026, 3, 6), QTime(23, 59)) << "昨天";
    QTest::newRow("this year") << QDateTime(QDate(2026, 3, 5), QTime(8, 0)) << "03-05";
    QTest::newRow("other year") << QDateTime(QDate(2023, 12, 31), QTime(8, 0)) << "2023/12/31";
}

void MobileChatInfoTest::formatChatTime()
{
    QFETCH(QDateTime, at);
    // The current time is passed in, so the rows do not depend on the day the test runs.
    const QDateTime now(QDate(2026, 3, 7), QTime(15, 0));
    QTEST(SearchChatRecordPage::formatChatTime(at.toMSecsSinceEpoch(), now), "text");
}

// Keys and LIKE wildcards match only literal text; a blank submit keeps the results; of
// two overlapping searches the later one fills the list.
void MobileChatInfoTest::searchIsLiteralAndLatestWins()
{
    // Taken as wildcards, "%" and "_" would match all four messages, and a search through the
    // stored payload would find its key "content" in each. One hit per keyword shows that neither
    // happens.
    seedTexts({QStringLiteral("打折 50%"), QStringLiteral("a_b"), QStringLiteral("普通消息"),
               QStringLiteral("content 在这里")});
    auto *page = new SearchChatRecordPage(kBob, false);
    nav()->push(page);
    QVERIFY(page->showsEmpty());
    const QList<QPair<QString, QStringList>> cases{
        {QStringLiteral("%"), {QStringLiteral("打折 50%")}},
        {QStringLiteral("_"), {QStringLiteral("a_b")}},
        {QStringLiteral("content"), {QStringLiteral("content 在这里")}},
    };
    for (const auto &[keyword, expected] : cases) {
        page->field()->setText(keyword);
        wait(page->search());
        QCOMPARE(hitTexts(page), expected);
    }
    // The spaces do not become the new keyword: the page still reports "content" and keeps its one
    // hit.
    page->field()->setText(QStringLiteral("   "));
    wait(page->search());
    QCOMPARE(page->keyword(), QStringLiteral("content"));
    QCOMPARE(hitTexts(page).size(), 1);

    page->field()->setText(QStringLiteral("普通"));
    auto first = page->search();
    page->field()->setText(QStringLiteral("a_b"));
    auto second = page->search();
    // The later search is waited for first, and then the earlier one. If its late answer replaced
    // the list, "普通消息" would stand there at the end.
    wait(std::move(second));
    wait(std::move(first));
    QCOMPARE(hitTexts(page), QStringList{QStringLiteral("a_b")});
    QVERIFY(!page->showsEmpty());
}

void MobileChatInfoTest::pickedRecordMakesTheRoomJump()
{
    QStringList texts;
    // arg() fills both places, so message 3 reads "第 3 条 #3". With sixty messages, t3 lies far
    // from the newest ones.
    for (int i = 0; i < 60; ++i)
        texts << QStringLiteral("第 %1 条 #%1").arg(i);
    seedTexts(texts);
    AppNavigator *n = nav();
    auto *room = new ChatRoomPage(kBob, false);
    n->push(room);
    QTRY_VERIFY(room->isFirstScreenLoaded());
    room->moreButton()->click();
    QTRY_VERIFY(qobject_cast<ChatInfoPage *>(nav()->currentPage()));
    auto *info = qobject_cast<ChatInfoPage *>(nav()->currentPage());

    // Backing out of the search leaves the information page open.
    info->searchMessages();
    QTRY_VERIFY(qobject_cast<SearchChatRecordPage *>(nav()->currentPage()));
    // This search ends without a picked record, so the information page must not take it as one
    // and close too.
    nav()->pop();
    QTRY_COMPARE(nav()->currentPage(), static_cast<QWidget *>(info));

    info->searchMessages();
    QTRY_VERIFY(qobject_cast<SearchChatRecordPage *>(nav()->currentPage()));
    auto *search = qobject_cast<SearchChatRecordPage *>(nav()->currentPage());
    search->field()->setText(QStringLiteral("#3"));
    wait(search->search());
    // "#3" also matches #30 to #39, eleven hits in all, so the row is looked up by message id
    // rather than assumed.
    int row = -1;
    for (int i = 0; i < search->results()->results().size(); ++i)
        if (search->results()->results()[i].msgId == QLatin1String("t3"))
            row = i;
    QVERIFY(row >= 0);
    search->jumpToRecord(row);
    // Both pages close and the room scrolls to the message.
    QTRY_COMPARE(nav()->currentPage(), static_cast<QWidget *>(room));
    mobile::MessageList *list = room->messageList();
    // Looked up anew on each call, since messages loaded above t3 would change its row.
    auto rowOf = [list] {
        for (int i = 0; i < list->messages().size(); ++i)
            if (list->messages()[i].msgId == QLatin1String("t3"))
                return i;
        return -1;
    };
    QTRY_VERIFY(rowOf() >= 0);
    // The jump ends with the top of the row at the fixed inset, not merely somewhere in view.
    QTRY_COMPARE(list->rowRect(rowOf()).top(), ReplyJumpSystem::TopInsetPx);
}

void MobileChatInfoTest::sendMessageReturnsToTheOpenRoom_data()
{
    QTest::addColumn<QString>("via");
    QTest::newRow("information page's peer") << "info";
    QTest::newRow("avatar in the chat") << "avatar";
    QTest::newRow("avatar in a group room above") << "group";
}

// 发消息 on the profile of the peer of a room on the stack goes back to that room, closing the
// pages above it: no second room, what was typed and quoted there stays, and the keys are in
// its field. A room closed on the way keeps its own draft.
void MobileChatInfoTest::sendMessageReturnsToTheOpenRoom()
{
    QFETCH(QString, via);
    seedTexts({QStringLiteral("你好")});
    wait(store.ensureConvExists(kGroup, 0));
    storeMessage(MessageModel(QStringLiteral("g0"), kGroup, kBob, 0, QStringLiteral("text"),
                              MessageModel::textPayload(QStringLiteral("大家好")), kBase, QStringLiteral("read")));
    // Opens the room, waits for its one message and types into its field, the way a user would
    // leave a draft.
    const auto openAndType = [this](qint64 target, bool group, const QString &typed) {
        ChatRoomPage::openChat(nav()->currentPage(), target, group);
        auto *room = qobject_cast<ChatRoomPage *>(nav()->currentPage());
        // The check macros return without a value, so they sit in a lambda of their own inside one
        // that returns the room.
        [&] {
            QVERIFY(room);
            QTRY_VERIFY(room->isFirstScreenLoaded());
            QTRY_COMPARE(room->messageList()->messages().size(), 1);
        }();
        room->inputBar()->field()->setFocus();
        QTest::keyClicks(room->inputBar()->field(), typed);
        return room;
    };
    // The avatar's rectangle belongs to the item, so the row's corner is added to get a point in
    // the viewport. Row 0 is Bob's message in both rooms.
    const auto tapAvatar = [](ChatRoomPage *room) {
        mobile::MessageList *list = room->messageList();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->rowRect(0).topLeft() + list->itemAt(0)->avatarRect().center());
    };
    nav();
    ChatRoomPage *room = openAndType(kBob, false, QStringLiteral("draft"));
    QVERIFY(room);
    room->setReplyTo(room->messageList()->messages().constFirst());

    if (via == QLatin1String("info")) {
        room->moreButton()->click();
        QTRY_VERIFY(qobject_cast<ChatInfoPage *>(nav()->currentPage()));
        auto *peer = nav()->currentPage()->findChild<QWidget *>(QStringLiteral("peerTile"));
        QVERIFY(peer);
        QTest::mouseClick(peer, Qt::LeftButton, {}, peer->rect().center());
    } else if (via == QLatin1String("avatar")) {
        tapAvatar(room);
    } else {
        ChatRoomPage *group = openAndType(kGroup, true, QStringLiteral("group"));
        QVERIFY(group);
        tapAvatar(group);
    }
    // QTRY_VERIFY evaluates its expression again and again, so the pointer is assigned inside it
    // and declared out here.
    FriendDetailPage *profile = nullptr;
    QTRY_VERIFY((profile = qobject_cast<FriendDetailPage *>(nav()->currentPage())));
    QTRY_VERIFY(profile->isLoaded());
    QCOMPARE(profile->mainButton()->text(), QStringLiteral("发消息"));
    // Index 0 is the placeholder and 1 is the room, so this takes what lies above it. By avatar
    // that is the profile alone; otherwise the information page or the group room comes below the
    // profile, which makes two.
    const QList<QWidget *> above = nav()->pages().mid(2);
    QCOMPARE(above.size(), via == QLatin1String("avatar") ? 1 : 2);
    // These pointers turn null when their widgets are destroyed, so the test can wait for pages
    // that are deleted a little later than they leave the stack.
    QList<QPointer<QWidget>> gone(above.cbegin(), above.cend());
    QTest::mouseClick(profile->mainButton(), Qt::LeftButton, {}, profile->mainButton()->rect().center());

    QCOMPARE(nav()->currentPage(), static_cast<QWidget *>(room));
    QCOMPARE(nav()->depth(), 2);
    QTRY_VERIFY(std::all_of(gone.cbegin(), gone.cend(), [](const QPointer<QWidget> &p) { return !p; }));
    // In the group case another room was on top in between, so the active conversation has to
    // change back.
    QCOMPARE(ChatRoomPage::activeRoomConv(), kBobConv);
    QCOMPARE(room->inputBar()->text(), QStringLiteral("draft"));
    QVERIFY(room->replyTo() && room->replyTo()->msgId == QLatin1String("t0"));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(room->inputBar()->field()));
    // Without a widget the key goes to whatever has the focus, as a real key would. "drafts" shows
    // that it reached the field, with the cursor still at the end.
    QTest::keyClicks(nullptr, QStringLiteral("s"));
    QCOMPARE(room->inputBar()->text(), QStringLiteral("drafts"));
    if (via == QLatin1String("group")) {
        QVERIFY(nav()->userBack());
        // Nothing is typed this time, so the text found in the field can only be the draft kept
        // when the group room was closed.
        ChatRoomPage *group = openAndType(kGroup, true, QString());
        QVERIFY(group);
        QCOMPARE(group->inputBar()->text(), QStringLiteral("group"));
    }
}

JIXUN_TEST_MAIN(MobileChatInfoTest)
#include "mobile_chat_info_test.moc"
