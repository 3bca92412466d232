// The chat pane's right drawer on a real database and the local test server: the layer's
// opening and closing, the private-chat drawer's switches, clearing the history, and the
// chat-record search from the drawer to the highlighted row.
#include "chat_store_fixture.h"

#include "core/store/friend_store.h"
#include "features_desktop/chat/chat_desktop_page.h"
#include "features_desktop/chat/chat_drawer_layer.h"
#include "features_desktop/chat/chat_info_drawer.h"
#include "features_desktop/chat/chat_page_parts.h"
#include "features_desktop/chat/desktop_message_list.h"
#include "features_desktop/chat/reply_jump_system_pc.h"
#include "features_desktop/group/search_chat_record_popup_pc.h"
#include "widgets/app_navigator.h"
#include "widgets/desktop_popup.h"
#include "widgets/hover_button.h"
#include "widgets/letter_avatar.h"
#include "widgets/pc/pc_confirm_dialog.h"
#include "widgets/pc/pc_controls.h"
#include "utils/search_excerpt.h"
#include "widgets/toggle_switch.h"

#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QToolButton>

using namespace chattest;

namespace {

// Fixed start time in milliseconds, so each run stores the same times. Message i gets kBase + i *
// 1000, which puts message 7 at kBase + 7000.
const qint64 kBase = 1700000000000;

// n text messages of a conversation, one second apart, oldest first; `special` replaces the
// text of message `at`.
void seed(qint64 convId, qint64 peer, int n, int at = -1, const QString &special = {})
{
    // The conversation row is made first, and the wait ends before the lock is taken for the
    // messages. Message ids are "<convId>-<i>", which lets a test look up a seeded message by its
    // index. The default `at` of -1 equals no index, so by default the special text is never used.
    wait(ChatStore::instance().ensureConvExists(convId, peer));
    DBHelper::instance().withLock([&] {
        for (int i = 0; i < n; ++i)
            storeMessage(MessageModel(QStringLiteral("%1-%2").arg(convId).arg(i), convId, peer, kMe,
                                      QStringLiteral("text"),
                                      MessageModel::textPayload(i == at ? special : QStringLiteral("第 %1 条").arg(i)),
                                      kBase + i * 1000, QStringLiteral("read")));
    });
}

// Counts straight from the table, past the store's memory. COUNT(*) yields a row even for an empty
// conversation, so -1 means the query itself failed; a failed query therefore can't pass for 0 in
// the check after a clear.
qint64 storedCount(qint64 convId)
{
    QSqlQuery q(DBHelper::instance().database());
    q.exec(QStringLiteral("SELECT COUNT(*) FROM im_message_local WHERE conv_id = %1").arg(convId));
    return q.next() ? q.value(0).toLongLong() : -1;
}

// The newest overlay of type T that is still open.
template <class T> T *openOverlay(AppNavigator *nav)
{
    // The list is walked from its end, where the newest overlay sits. A finished overlay can still
    // be listed, so it is skipped and an older open one of the same type may be returned. With
    // none open the result is null, which lets callers poll this until a dialog appears or goes
    // away.
    const QList<QWidget *> list = nav->overlays();
    for (auto it = list.crbegin(); it != list.crend(); ++it) {
        auto *m = qobject_cast<ModalOverlay *>(*it);
        if (m && !m->isFinished())
            if (auto *t = qobject_cast<T *>(*it))
                return t;
    }
    return nullptr;
}

// Looks only at the newest open DesktopPopup. The result is null both when there is no popup and
// when its body is of another type, so the same call serves to wait for the search to open and to
// check that it has closed.
SearchChatRecordBodyPC *searchBody(AppNavigator *nav)
{
    DesktopPopup *popup = openOverlay<DesktopPopup>(nav);
    return popup ? qobject_cast<SearchChatRecordBodyPC *>(popup->body()) : nullptr;
}

} // namespace

// Each test function, and each data row, runs between init() and cleanup(), so it starts from a
// reset store and without a window. Tests seed messages first and open the pane afterwards,
// because the pane loads its first page on opening. Q_OBJECT in a .cpp file is why the moc output
// is included at the end.
class ChatInfoDrawerTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Set once for the whole run. With the animations off, a test can check visibility
        // directly after a click instead of waiting for a slide to end.
        start();
        DialogOverlay::setAnimationsEnabled(false);
        ChatDrawerLayer::setAnimationsEnabled(false);
        ReplyJumpSystemPC::setAttachPollMs(1);
    }
    void init()
    {
        // The reset comes before the preload, so the friend list is read for the fresh state; the
        // drawers take names from it.
        reset();
        wait(FriendStore::instance().preload());
    }
    // Destroys the window with its pages and overlays before the next init() resets the store
    // beneath them.
    void cleanup() { m_nav.reset(); }

    void layerOpensAndCloses();
    void blankForNonFriend();
    void switchesFollowTheStore();
    void failedWritePutsTheSwitchBack();
    void clearHistory_data();
    void clearHistory();
    void searchPickClosesThenJumps();
    void searchPopup();
    void excerpt_data();
    void excerpt();
    void highlight_data();
    void highlight();

private:
    // The window is built on the first call and reused by later calls in the same test. A later
    // call replaces the page, so pointers to the earlier page or its drawer must not be used
    // afterwards. It returns once the first screen has loaded, or after 5 seconds at the latest.
    ChatDesktopPage *openPane(qint64 convId, qint64 target, bool group = false)
    {
        if (!m_nav) {
            m_nav = std::make_unique<AppNavigator>();
            m_nav->resize(980, 720);
            m_nav->show();
            m_nav->activateWindow();
            (void)QTest::qWaitForWindowActive(m_nav.get());
        }
        auto *page = new ChatDesktopPage(convId, target, group);
        m_nav->replaceAll(page);
        (void)QTest::qWaitFor([page] { return !page->isFirstScreenPending(); }, 5000);
        return page;
    }
    // Null when the layer has no content yet and also when the content is another kind of drawer,
    // as it is for a group.
    static ChatInfoDrawer *drawerOf(ChatDesktopPage *page)
    {
        return qobject_cast<ChatInfoDrawer *>(page->drawerLayer()->content());
    }
    // Without a point the click lands in the middle of the widget. QPoint(0, 0) counts as null
    // too, so the top left corner can't be clicked through this helper.
    static void click(QWidget *w, QPoint at = {})
    {
        QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
    }
    // Key presses that carry Chinese text, as an input method delivers it.
    static void type(QWidget *w, const QString &text)
    {
        // One event goes out per UTF-16 unit, delivered synchronously, so the text is in the field
        // when this returns. A character outside the basic plane, such as an emoji, would arrive
        // as two halves.
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &press);
        }
    }
    // A toggle, so the result depends on the state before: a second call closes what the first one
    // opened. It relies on the first QToolButton found in the header being the one that opens the
    // drawer.
    static void toggleDrawer(ChatDesktopPage *page) { click(page->header()->findChild<QToolButton *>()); }

    // Null until a test needs a window; openPane() reads that as the sign to create one.
    std::unique_ptr<AppNavigator> m_nav;
};

// One page and one layer serve the whole test, while the layer's content changes with the
// conversation. Each way of closing is preceded by a toggle, since the step before it left the
// drawer closed.
void ChatInfoDrawerTest::layerOpensAndCloses()
{
    seed(kBobConv, kBob, 5);
    ChatDesktopPage *page = openPane(kBobConv, kBob);
    ChatDrawerLayer *layer = page->drawerLayer();
    QVERIFY(!layer->isVisible());

    // The header's avatar and more button toggle it; the panel is 300 px under the header.
    click(page->header()->findChild<LetterAvatar *>());
    QVERIFY(page->isDetailShown());
    QVERIFY(layer->isVisible());
    QCOMPARE(layer->geometry(), QRect(0, 58, page->width(), page->height() - 58));
    // Panel coordinates are relative to the layer, so its top is 0 and not 58. On a page 980 px
    // wide it would start at x = 680.
    QCOMPARE(layer->panel()->geometry(), QRect(page->width() - 300, 0, 300, page->height() - 58));
    toggleDrawer(page);
    QVERIFY(!page->isDetailShown());
    QVERIFY(!layer->isVisible());

    // A click on the layer beside the panel closes it.
    toggleDrawer(page);
    QVERIFY(layer->isVisible());
    // x = 20 is well left of the panel, so the click reaches the layer itself.
    click(layer, QPoint(20, 200));
    QVERIFY(!page->isDetailShown());

    // So does a press in the message area.
    toggleDrawer(page);
    // Only a press is sent, without a release: the press alone has to close the drawer.
    QTest::mousePress(page->messageList()->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(!page->isDetailShown());

    // Another conversation: closed, with that conversation's drawer.
    toggleDrawer(page);
    seed(kCarolConv, kCarol, 2);
    page->setConversation(kCarolConv, kCarol, false);
    QVERIFY(!page->isDetailShown());
    QVERIFY(!layer->isVisible());
    QVERIFY(!layer->content()); // built when first opened
    toggleDrawer(page);
    // Comparing the id shows that the drawer was rebuilt for Carol and not kept from Bob.
    QCOMPARE(drawerOf(page)->convId(), kCarolConv);
    // A group gets the group drawer's place, not the private one.
    page->setConversation(kGroup, kGroup, true);
    toggleDrawer(page);
    QVERIFY(!drawerOf(page));
    QCOMPARE(layer->content()->objectName(), QStringLiteral("GroupDetailDrawer"));
}

// 555 is not in the preloaded friend list. The drawers are never shown, and isFilled() is read
// right after construction, so the friend lookup has to happen in the constructor.
void ChatInfoDrawerTest::blankForNonFriend()
{
    const qint64 stranger = 555;
    ChatInfoDrawer blank(PrivateConvId(kMe, stranger), stranger, {}, {});
    QVERIFY(!blank.isFilled());
    ChatInfoDrawer bob(kBobConv, kBob, {}, {});
    QVERIFY(bob.isFilled());
    QCOMPARE(bob.nameLabel()->text(), QStringLiteral("鲍勃"));
    QCOMPARE(bob.avatar()->name(), QStringLiteral("鲍勃"));
}

void ChatInfoDrawerTest::switchesFollowTheStore()
{
    seed(kBobConv, kBob, 1);
    seed(kCarolConv, kCarol, 1);
    // Carol's last message is 60 seconds newer, so she leads the list while nothing is pinned. Bob
    // can then reach the top only through the pin. The cache is loaded after both writes so that
    // the order reflects them.
    wait(store.updateConvFields(kBobConv, {{QStringLiteral("last_msg_at"), kBase}}));
    wait(store.updateConvFields(kCarolConv, {{QStringLiteral("last_msg_at"), kBase + 60000}}));
    wait(store.loadLocalCache());
    QCOMPARE(store.conversations().first().convId, kCarolConv);
    ChatDesktopPage *page = openPane(kBobConv, kBob);
    toggleDrawer(page);
    ChatInfoDrawer *drawer = drawerOf(page);

    // Pinning writes the row and moves the conversation to the top of the list.
    click(drawer->pinRow());
    // The DAO reads the stored row, and polling allows for the write finishing after the click.
    // The checks that follow cover the store's list and the switch itself.
    QTRY_VERIFY(ConversationDAO().findById(kBobConv)->pinned);
    QCOMPARE(store.conversations().first().convId, kBobConv);
    QVERIFY(drawer->pinRow()->toggle()->value());

    // Unpinned elsewhere (the list's menu): the switch follows, and its next click pins again.
    wait(store.updateConvFields(kBobConv, {{QStringLiteral("pinned"), false}}));
    QTRY_VERIFY(!drawer->pinRow()->toggle()->value());
    // This click shows that the drawer acts on the refreshed value: had it still held "pinned",
    // the click would have unpinned the conversation.
    click(drawer->pinRow());
    QTRY_VERIFY(ConversationDAO().findById(kBobConv)->pinned);

    click(drawer->muteRow());
    QTRY_VERIFY(ConversationDAO().findById(kBobConv)->mute);
    QVERIFY(store.conversation(kBobConv)->mute);
    click(drawer->muteRow());
    QTRY_VERIFY(!ConversationDAO().findById(kBobConv)->mute);
    QVERIFY(!drawer->muteRow()->toggle()->value());
}

void ChatInfoDrawerTest::failedWritePutsTheSwitchBack()
{
    seed(kBobConv, kBob, 1);
    wait(store.loadLocalCache());
    ChatInfoDrawer drawer(kBobConv, kBob, {}, {});
    drawer.show();
    QSqlQuery q(DBHelper::instance().database());
    // With the table renamed, the write behind the switch has no table to update and fails. The
    // drawer is built before this, while the conversation row can still be read.
    QVERIFY(q.exec(QStringLiteral("ALTER TABLE im_conversation_local RENAME TO conv_away")));
    // Back in place even when a check below fails, so the next functions find their table.
    auto restore = qScopeGuard([] {
        QSqlQuery(DBHelper::instance().database()).exec(QStringLiteral("ALTER TABLE conv_away RENAME TO im_conversation_local"));
    });
    click(drawer.pinRow());
    QTRY_VERIFY(!drawer.pinRow()->toggle()->value());
    // On the normal path the guard is dismissed and the rename is done by hand, so that its result
    // can be checked and the row read back under the usual name. Leaving the guard armed would
    // attempt a second rename.
    restore.dismiss();
    QVERIFY(q.exec(QStringLiteral("ALTER TABLE conv_away RENAME TO im_conversation_local")));
    QVERIFY(!ConversationDAO().findById(kBobConv)->pinned);
}

void ChatInfoDrawerTest::clearHistory_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<int>("stored");
    QTest::newRow("confirmed, several slices") << true << 4100;
    // 40 is more than the 30 messages the pane loads at first, so the stored count and the shown
    // count differ and each is checked on its own.
    QTest::newRow("cancelled") << false << 40;
}

void ChatInfoDrawerTest::clearHistory()
{
    QFETCH(bool, confirm);
    QFETCH(int, stored);
    seed(kBobConv, kBob, stored);
    seed(kCarolConv, kCarol, 3);
    ChatDesktopPage *page = openPane(kBobConv, kBob);
    QCOMPARE(page->messageList()->messages().size(), 30);
    toggleDrawer(page);
    click(drawerOf(page)->clearRow());
    PcConfirmDialog *dlg = nullptr;
    // The dialog opens some time after the click, so the assignment sits inside the polled
    // expression and is repeated until it gives a non-null pointer.
    QTRY_VERIFY((dlg = openOverlay<PcConfirmDialog>(m_nav.get())));
    QVERIFY(dlg->findChild<QLabel *>(QString(), Qt::FindChildrenRecursively));
    bool asks = false;
    for (QLabel *l : dlg->findChildren<QLabel *>())
        asks = asks || l->text() == QStringLiteral("确定删除所有聊天记录？");
    QVERIFY(asks);
    click(confirm ? dlg->confirmButton() : dlg->cancelButton());
    if (!confirm) {
        // Nothing signals that a deletion did not happen, so the test allows 200 ms in which a
        // wrong one would show.
        QTest::qWait(200);
        QCOMPARE(storedCount(kBobConv), qint64(stored));
        QCOMPARE(page->messageList()->messages().size(), 30);
        return;
    }
    QTRY_COMPARE(storedCount(kBobConv), qint64(0));
    QTRY_VERIFY(page->messageList()->messages().isEmpty());
    QVERIFY(page->isDetailShown()); // the drawer stays open
    // Clearing must stay within one conversation: Carol's three messages remain, and Bob's
    // conversation row survives without its messages.
    QCOMPARE(storedCount(kCarolConv), qint64(3));
    QVERIFY(ConversationDAO().findById(kBobConv));
    // Opened again, the chat is still empty.
    page = openPane(kBobConv, kBob);
    QVERIFY(page->messageList()->messages().isEmpty());
}

void ChatInfoDrawerTest::searchPickClosesThenJumps()
{
    // The match lies far back: older pages come in before the jump.
    seed(kBobConv, kBob, 300, 7, QStringLiteral("你好，好久不见"));
    // Message 7 has the id "<kBobConv>-7". The local sequence number found here is what the search
    // hit, the highlight and the jump callback are all compared with.
    const qint64 seq = *MessageDAO().findLocalSeqByMsgId(kBobConv, QStringLiteral("%1-7").arg(kBobConv));
    ChatDesktopPage *page = openPane(kBobConv, kBob);
    toggleDrawer(page);
    click(drawerOf(page)->searchRow());
    SearchChatRecordBodyPC *body = nullptr;
    QTRY_VERIFY((body = searchBody(m_nav.get())));
    QCOMPARE(openOverlay<DesktopPopup>(m_nav.get())->titleLabel()->text(), QStringLiteral("查找聊天记录"));
    // Return goes to the field, so the test first waits for the popup to give it the focus.
    QTRY_VERIFY(body->field()->hasFocus());
    type(body->field(), QStringLiteral("你好"));
    QTest::keyClick(body->field(), Qt::Key_Return);
    QTRY_COMPARE(body->results()->results().size(), 1);
    QCOMPARE(body->results()->results().first().localSeq, seq);
    click(body->results()->viewport(), body->results()->rowRect(0).center());

    QTRY_VERIFY(!searchBody(m_nav.get()));
    QTRY_VERIFY(!page->isDetailShown());
    QTRY_COMPARE(ReplyJumpSystemPC::highlightSeq(), std::optional<qint64>(seq));
    // Taken only after the highlight is set, because the jump loads older pages first. A first
    // page of 30 out of 300 holds indices 270 to 299, far from index 7.
    const QList<MessageModel> held = page->messageList()->messages();
    int row = -1;
    for (int i = 0; i < held.size(); ++i)
        if (held[i].localSeq == seq)
            row = i;
    QVERIFY(row >= 0);
    // The jump places the row a fixed inset below the top edge of the list; polling covers the
    // scrolling.
    QTRY_COMPARE(page->messageList()->rowRect(row).top(), ReplyJumpSystemPC::TopInsetPx);

    // The drawer closes before it asks for the jump.
    QStringList calls;
    // The polls above can't tell which came first, so a second drawer without a chat page records
    // its callbacks in order. It is parented to the navigator's current page, and its popup is
    // then looked up in that navigator.
    m_nav->replaceAll(new QWidget);
    auto *drawer = new ChatInfoDrawer(
        kBobConv, kBob, [&calls](qint64 s) { calls << QStringLiteral("jump %1").arg(s); },
        [&calls] { calls << QStringLiteral("close"); });
    m_nav->currentPage()->resize(300, 600);
    drawer->setParent(m_nav->currentPage());
    drawer->show();
    click(drawer->searchRow());
    QTRY_VERIFY((body = searchBody(m_nav.get())));
    body->field()->setText(QStringLiteral("你好"));
    click(body->searchButton());
    QTRY_COMPARE(body->results()->results().size(), 1);
    body->jumpToRecord(0);
    // The list compares order as well as content. The extra parentheses keep the commas inside the
    // braces from splitting the macro's arguments.
    QTRY_COMPARE(calls, (QStringList{QStringLiteral("close"), QStringLiteral("jump %1").arg(seq)}));
}

// Runs the popup without a chat page or drawer. The steps share one popup and build on each other:
// each starts from the text, results and prompt the last one left.
void ChatInfoDrawerTest::searchPopup()
{
    seed(kBobConv, kBob, 5, 2, QStringLiteral("周末去爬山"));
    m_nav = std::make_unique<AppNavigator>();
    m_nav->resize(980, 720);
    m_nav->show();
    m_nav->activateWindow();
    // The task stays pending while the popup is open and yields the pick at the end, so it is kept
    // until the last check. The call is given the peer's id, and the body has to arrive at the
    // conversation id from it.
    auto task = SearchChatRecordPopupPC::show(m_nav.get(), kBob, false);
    SearchChatRecordBodyPC *body = nullptr;
    QTRY_VERIFY((body = searchBody(m_nav.get())));
    const QSize panel = openOverlay<DesktopPopup>(m_nav.get())->cardGeometry().size();
    QVERIFY(panel.width() >= 640 && panel.width() <= 820);
    QVERIFY(panel.height() >= 520 && panel.height() <= 760);
    QCOMPARE(body->convId(), kBobConv);
    QCOMPARE(body->emptyText(), QStringLiteral("请输入关键字搜索"));

    // Typing alone searches nothing.
    type(body->field(), QStringLiteral("爬山"));
    QTest::qWait(100);
    QVERIFY(body->results()->results().isEmpty());
    // The keyword is the one last searched for, not the field's text, so it stays empty until a
    // search is started.
    QVERIFY(body->keyword().isEmpty());
    QVERIFY(body->clearButton()->isVisible());

    // Nothing found; emptying the field by keyboard keeps what was said.
    body->field()->setText(QStringLiteral("海边"));
    QTest::keyClick(body->field(), Qt::Key_Return);
    QTRY_VERIFY(!body->isLoading());
    QCOMPARE(body->emptyText(), QStringLiteral("暂无相关记录"));
    body->field()->clear();
    QCOMPARE(body->emptyText(), QStringLiteral("暂无相关记录"));
    // The close button brings the prompt back.
    body->field()->setText(QStringLiteral("海边"));
    // Unlike clearing the field from the keyboard, the button also resets the outcome of the last
    // search, so the prompt returns even though no results were shown.
    click(body->clearButton());
    QCOMPARE(body->field()->text(), QString());
    QCOMPARE(body->emptyText(), QStringLiteral("请输入关键字搜索"));

    // Found; the own messages' sender is "我".
    body->field()->setText(QStringLiteral("爬山"));
    click(body->searchButton());
    QTRY_COMPARE(body->results()->results().size(), 1);
    QCOMPARE(body->results()->results().first().senderName, QStringLiteral("鲍勃"));
    // Emptying the field with results shown drops them at once.
    body->field()->clear();
    QVERIFY(body->results()->results().isEmpty());
    QCOMPARE(body->emptyText(), QStringLiteral("请输入关键字搜索"));

    // A record without a local order does nothing.
    MessageSearchHit orphan;
    orphan.msgId = QStringLiteral("x");
    orphan.content = QStringLiteral("爬山");
    body->results()->setResults({orphan}, QStringLiteral("爬山"));
    body->jumpToRecord(0);
    QTest::qWait(50);
    // A pick would have closed the popup, so its still being open shows that the record was
    // ignored.
    QVERIFY(searchBody(m_nav.get()));
    // Esc leaves without a pick.
    QTest::keyClick(openOverlay<DesktopPopup>(m_nav.get()), Qt::Key_Escape);
    // Esc finishes the task with no value, which a caller can tell apart from a picked sequence
    // number.
    QCOMPARE(wait(std::move(task)), std::nullopt);
}

void ChatInfoDrawerTest::excerpt_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("expected");
    const QString fifty = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMN");
    // The excerpt keeps up to 10 characters on each side of the keyword. "def" starts at 3, so the
    // left side reaches the start and gets no dots, and the cut falls at 3 + 3 + 10 = 16.
    QTest::newRow("near the start") << fifty << "def" << fifty.left(3 + 3 + 10) + "...";
    // "uvw" starts at 20, so the excerpt runs from 10 over 10 + 3 + 10 = 23 characters, with dots
    // at both ends.
    QTest::newRow("in the middle") << fifty << "uvw" << "..." + fifty.mid(10, 23) + "...";
    // "LMN" starts at 47, so the excerpt begins at 37 and runs to the end of the text without
    // closing dots.
    QTest::newRow("near the end") << fifty << "LMN" << "..." + fifty.mid(37);
    QTest::newRow("absent") << fifty << "zz" << fifty;
    QTest::newRow("case differs") << "Hello World" << "world" << "Hello World";
    QTest::newRow("empty keyword") << fifty << "" << fifty;
    QTest::newRow("short") << "你好呀" << "好" << "你好呀";
    // Of a huge text without the keyword, only what a row can show.
    QTest::newRow("huge, absent") << fifty.repeated(20000) << "zz" << fifty.repeated(20000).left(512) + "…";
    // A cut never halves an emoji.
    QTest::newRow("surrogates") << QStringLiteral("😀😀😀😀😀😀a关键b😀😀😀😀😀😀") << "关键"
                                << QStringLiteral("...😀😀😀😀😀a关键b😀😀😀😀😀...");
}

void ChatInfoDrawerTest::excerpt()
{
    QFETCH(QString, content);
    QFETCH(QString, keyword);
    QTEST(searchexcerpt::extractContext(content, keyword), "expected");
}

void ChatInfoDrawerTest::highlight_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("expected"); // keyword pieces in brackets
    QTest::newRow("twice") << "你好，你好呀" << "你好" << "[你好]，[你好]呀";
    QTest::newRow("whole") << "你好" << "你好" << "[你好]";
    QTest::newRow("absent") << "hello" << "你好" << "hello";
    // Matching is case-sensitive, so "hello" marks nothing in "Hello".
    QTest::newRow("case") << "Hello" << "hello" << "Hello";
    // The excerpt may have cut into a match. The remaining "llo" is not the whole keyword and
    // stays unmarked.
    QTest::newRow("cut by the excerpt") << "...llo world" << "hello" << "...llo world";
    QTest::newRow("empty keyword") << "abc" << "" << "abc";
}

void ChatInfoDrawerTest::highlight()
{
    QFETCH(QString, text);
    QFETCH(QString, keyword);
    QString shown;
    // The pieces are joined in order with brackets around the keyword ones, so one string
    // comparison checks both the marking and that no text is lost or repeated.
    for (const searchexcerpt::Piece &p : searchexcerpt::highlightPieces(text, keyword))
        shown += p.keyword ? u'[' + p.text + u']' : p.text;
    QTEST(shown, "expected");
}

JIXUN_TEST_MAIN(ChatInfoDrawerTest)
#include "chat_info_drawer_test.moc"
