// The desktop chat pane on a real database and the local test server: first screen and
// older pages, read receipts, arrivals near and away from the bottom, row rules and
// reply jumps.
#include "chat_store_fixture.h"

#include "core/store/friend_store.h"
#include "core/store/group_store.h"
#include "core/backup/chat_backup_service.h"
#include "features_desktop/chat/chat_desktop_page.h"
#include "features_desktop/chat/chat_list_view.h"
#include "features_desktop/chat/chat_page_parts.h"
#include "features_desktop/chat/desktop_chat_input_parts.h"
#include "features_desktop/chat/desktop_message_list.h"
#include "features_desktop/chat/link_confirm_dialog.h"
#include "features_desktop/chat/message_item_desktop.h"
#include "features_desktop/chat/reply_jump_system_pc.h"

#include "core/media/image_saver.h"
#include "core/media/message_files.h"
#include "platform/system_opener.h"
#include "platform/system_shell.h"
#include "widgets/pc/desktop_context_menu.h"
#include "widgets/pc/full_image_gallery_view_pc.h"
#include "widgets/viewer/viewer_parts.h"
#include "widgets/app_navigator.h"
#include "widgets/full_text_view.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolTip>
#include <limits>

using namespace chattest;

namespace {

const qint64 kBase = 1700000000000;
// Long enough for a pending read marking to have gone out: follows the page's debounce.
constexpr int kPastMarkRead = 2 * ChatDesktopPage::MarkReadDebounceMs + 60;

// n messages of bob's conversation (or the group's), one second apart, oldest first.
void seed(qint64 convId, int n, qint64 from = kBob, const QString &status = QStringLiteral("received"),
          const QString &prefix = QStringLiteral("m"))
{
    // Messages belong to a stored conversation.
    wait(ChatStore::instance().ensureConvExists(convId, convId == kGroup ? 0 : kBob));
    for (int i = 0; i < n; ++i) {
        storeMessage(MessageModel(QStringLiteral("%1%2").arg(prefix).arg(i), convId, from,
                                  from == kMe ? kBob : kMe, QStringLiteral("text"),
                                  MessageModel::textPayload(QStringLiteral("第 %1 条").arg(i)),
                                  kBase + i * 1000, status));
    }
}

} // namespace

class ChatDesktopPageTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        start();
        ReplyJumpSystemPC::setAttachPollMs(1);
    }
    void init() { reset(); }
    void cleanup() { m_page.reset(); }

    void paging_data();
    void paging();
    void prependKeepsTheVisibleRow();
    void burnCountdownsStartOnOlderPages();
    void readReceipts();
    void groupSendsNoReceipt();
    void arrivalsNearAndAway();
    void followsWhenMemoryIsFull();
    void endStaysAtEnd_data();
    void endStaysAtEnd();
    void badgeText();
    void timeChips_data();
    void timeChips();
    void rowRules();
    void replyJump();
    void selectAndCopyText();
    void failedSend();
    void restoredBackupReplacesWhatChatsShow();
    void namesFromFrames();
    void linkAsksBeforeOpening_data();
    void linkAsksBeforeOpening();
    void wholeTextOfALongMessage();
    void openingThatFailsIsSaid_data();
    void openingThatFailsIsSaid();

private:
    // Opens the pane; the caller checks that its first screen came.
    ChatDesktopPage *open(qint64 convId, qint64 target, bool group)
    {
        m_page = std::make_unique<ChatDesktopPage>(convId, target, group);
        m_page->resize(600, 700);
        m_page->show();
        QElapsedTimer t;
        t.start();
        while (m_page->isFirstScreenPending() && t.elapsed() < 5000)
            QTest::qWait(10);
        return m_page.get();
    }
    void loadMore(ChatDesktopPage *page)
    {
        bool finished = false;
        page->loadMoreHistory([&finished](bool) { finished = true; });
        QTRY_VERIFY(finished);
    }
    // Bob's message `text` stored as `msgId`, the pane in a navigator over a fake system
    // shell (undone when `shell` goes), its first screen in.
    ChatDesktopPage *openWithMessage(AppNavigator &nav, const QString &msgId, const QString &text)
    {
        return openWithMessage(nav, msgId, QStringLiteral("text"), MessageModel::textPayload(text));
    }
    ChatDesktopPage *openWithMessage(AppNavigator &nav, const QString &msgId, const QString &type, const QString &payload)
    {
        wait(ChatStore::instance().ensureConvExists(kBobConv, kBob));
        storeMessage(MessageModel(msgId, kBobConv, kBob, kMe, type, payload, kBase, QStringLiteral("received")));
        m_shell = new FakeSystemShell;
        SystemShell::install(std::unique_ptr<SystemShell>(m_shell));
        DialogOverlay::setAnimationsEnabled(false);
        nav.resize(900, 700);
        auto *page = new ChatDesktopPage(kBobConv, kBob, false);
        nav.push(page);
        nav.show();
        if (!QTest::qWaitForWindowExposed(&nav) || !QTest::qWaitFor([page] { return !page->isFirstScreenPending(); }))
            return nullptr;
        return page;
    }
    // A click at `at()` asks about the link, showing `asked`: "取消" opens nothing, "打开" opens
    // it once. The place is asked for before each click: the view may have moved meanwhile.
    void askedThenOpened(AppNavigator &nav, QWidget *viewport, const std::function<QPoint()> &at, const QString &asked)
    {
        for (const bool confirm : {false, true}) {
            QTest::mouseClick(viewport, Qt::LeftButton, {}, at());
            LinkConfirmDialog *dialog = nullptr;
            QTRY_VERIFY((dialog = qobject_cast<LinkConfirmDialog *>(nav.topModal())));
            QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("linkText"))->text(), asked);
            QVERIFY(m_shell->openedUrls.isEmpty());
            (confirm ? dialog->openButton() : dialog->cancelButton())->click();
            QTRY_VERIFY(!qobject_cast<LinkConfirmDialog *>(nav.topModal()));
            QTest::qWait(20);
            QCOMPARE(m_shell->openedUrls.size(), confirm ? 1 : 0);
        }
    }
    std::unique_ptr<ChatDesktopPage> m_page;
    FakeSystemShell *m_shell = nullptr;
};

void ChatDesktopPageTest::paging_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("moreAfterFirst");
    QTest::addColumn<int>("reads");
    QTest::newRow("29") << 29 << false << 0;
    QTest::newRow("30") << 30 << true << 1;
    QTest::newRow("31") << 31 << true << 1;
    QTest::newRow("61") << 61 << true << 2;
}

void ChatDesktopPageTest::paging()
{
    QFETCH(int, stored);
    seed(kBobConv, stored);
    ChatDesktopPage *page = open(kBobConv, kBob, false);
    QCOMPARE(store.getMessages(kBobConv).size(), std::min(stored, 30));
    QTEST(page->hasMore(), "moreAfterFirst");
    for (int i = 0; i < 5; ++i)
        loadMore(page);
    QVERIFY(!page->hasMore());
    QTEST(page->pageReads(), "reads");
    QCOMPARE(store.getMessages(kBobConv).size(), stored);
    QCOMPARE(store.getMessages(kBobConv).first().msgId, QStringLiteral("m0"));
}

void ChatDesktopPageTest::prependKeepsTheVisibleRow()
{
    seed(kBobConv, 90);
    ChatDesktopPage *page = open(kBobConv, kBob, false);
    DesktopMessageList *list = page->messageList();
    QTRY_COMPARE(list->offset(), list->maxExtent());
    QVERIFY(list->maxExtent() > 0);
    // At the top a scroll report asks for the older page; the view is moved down by what
    // was put above it, so the message that was at the top stays where it was (its row
    // only loses the time chip it had as the first row).
    ScrollNotification n;
    n.offset = 0;
    n.maxExtent = list->maxExtent();
    list->jumpToOffset(0);
    page->scroller()->handleScrollNotification(n);
    QTRY_COMPARE(store.getMessages(kBobConv).size(), 60);
    QCOMPARE(page->pageReads(), 1);
    QCOMPARE(list->messages()[30].msgId, QStringLiteral("m60"));
    const int chip = 34;
    QVERIFY2(list->offset() >= list->rowTop(30) - chip && list->offset() <= list->rowTop(30),
             qPrintable(QStringLiteral("%1 vs %2").arg(list->offset()).arg(list->rowTop(30))));
}

void ChatDesktopPageTest::burnCountdownsStartOnOlderPages()
{
    // Two burning texts: one on the first screen, one on the page before it.
    wait(ChatStore::instance().ensureConvExists(kBobConv, kBob));
    for (int i = 0; i < 40; ++i) {
        const qint64 burn = i == 2 || i == 35 ? 3600 : 0;
        storeMessage(MessageModel(QStringLiteral("m%1").arg(i), kBobConv, kBob, kMe, QStringLiteral("text"),
                                  MessageModel::textPayload(QStringLiteral("第 %1 条").arg(i), {}, burn),
                                  kBase + i * 1000, QStringLiteral("received")));
    }
    ChatDesktopPage *page = open(kBobConv, kBob, false);
    QTRY_VERIFY(store.isBurning(QStringLiteral("m35")));
    QVERIFY(!store.isBurning(QStringLiteral("m2")));
    loadMore(page);
    QCOMPARE(store.getMessages(kBobConv).size(), 40);
    QTRY_VERIFY(store.isBurning(QStringLiteral("m2")));
    QVERIFY(store.isBurning(QStringLiteral("m35")));
}

void ChatDesktopPageTest::readReceipts()
{
    seed(kBobConv, 2, kMe, QStringLiteral("read"), QStringLiteral("own"));
    seed(kBobConv, 1, kBob, QStringLiteral("read"), QStringLiteral("old"));
    seed(kBobConv, 3, kBob, QStringLiteral("received"), QStringLiteral("new"));
    wait(store.ensureConvExists(kBobConv, kBob));
    wait(store.setUnread(kBobConv, 3));
    open(kBobConv, kBob, false);
    QTRY_COMPARE(m_server.framesOfType(QStringLiteral("READ")).size(), 1);
    const Json frame = m_server.framesOfType(QStringLiteral("READ")).first().frame;
    QCOMPARE(frame["data"]["convId"].get<qint64>(), kBobConv);
    QVERIFY(frame["data"]["msgIds"] == (Json{"new0", "new1", "new2"}));
    QTRY_COMPARE(store.getUnread(kBobConv), qint64(0));
    // Nothing unread left: a second pass sends nothing.
    QTest::qWait(kPastMarkRead);
    QCOMPARE(m_server.framesOfType(QStringLiteral("READ")).size(), 1);
}

void ChatDesktopPageTest::groupSendsNoReceipt()
{
    seed(kGroup, 3, kCarol);
    wait(store.ensureConvExists(kGroup, 0));
    wait(store.setUnread(kGroup, 3));
    open(kGroup, kGroup, true);
    QTRY_COMPARE(store.getUnread(kGroup), qint64(0));
    QTest::qWait(kPastMarkRead);
    QVERIFY(m_server.framesOfType(QStringLiteral("READ")).isEmpty());
}

void ChatDesktopPageTest::arrivalsNearAndAway()
{
    seed(kBobConv, 30, kBob, QStringLiteral("read"));
    ChatDesktopPage *page = open(kBobConv, kBob, false);
    DesktopMessageList *list = page->messageList();
    QTRY_COMPARE(list->offset(), list->maxExtent());
    QTRY_VERIFY(page->scroller()->isAtBottom());
    QTest::qWait(kPastMarkRead); // the first screen's mark-read pass

    // Far from the end: counted, the list stays, no receipt yet.
    list->jumpToOffset(list->maxExtent() - 400);
    QTRY_VERIFY(!page->scroller()->isNearBottom());
    const double away = list->offset();
    m_server.pushFrame(kMe, Json{{"type", "PRIVATE"}, {"data", privateData(kBob, kMe, "8100013", text("新消息"))}});
    QTRY_COMPARE(page->newMsgCount(), 1);
    QVERIFY(page->isToBottomShown());
    // Its circle stands 16 px from the right and bottom edges of the message area.
    auto *button = page->findChild<ToBottomButton *>();
    QVERIFY(button && button->isVisible());
    const QRect circle = ToBottomButton::circleRect().translated(button->pos());
    QCOMPARE(button->parentWidget()->width() - 1 - circle.right(), 16);
    QCOMPARE(button->parentWidget()->height() - 1 - circle.bottom(), 16);
    QTest::qWait(200);
    QCOMPARE(list->offset(), away);
    QVERIFY(m_server.framesOfType(QStringLiteral("READ")).isEmpty());

    // Back at the end: the count clears and the receipt goes out.
    list->jumpToOffset(list->maxExtent());
    QTRY_COMPARE(page->newMsgCount(), 0);
    QTRY_COMPARE(m_server.framesOfType(QStringLiteral("READ")).size(), 1);

    // Own message from far above: the list follows it to the end.
    list->jumpToOffset(0);
    QTRY_VERIFY(!page->scroller()->isNearBottom());
    wait(store.addLocalMessage(text("我的"), kBobConv, kMe, QStringLiteral("own-1"), QStringLiteral("text"), kBob));
    QTRY_COMPARE(list->messages().last().msgId, QStringLiteral("own-1"));
    QTRY_COMPARE(list->offset(), list->maxExtent());
    // The flags follow a frame later; wait for them, or the next checks read stale ones.
    QTRY_VERIFY(page->scroller()->isAtBottom());

    // Near the end (within 120 px): no badge.
    list->jumpToOffset(list->maxExtent() - 100);
    QTRY_VERIFY(!page->scroller()->isAtBottom());
    QVERIFY(page->scroller()->isNearBottom());
    m_server.pushFrame(kMe, Json{{"type", "PRIVATE"}, {"data", privateData(kBob, kMe, "8100014", text("又来"))}});
    QTRY_COMPARE(list->messages().last().msgId, QStringLiteral("8100014"));
    QTest::qWait(100);
    QCOMPARE(page->newMsgCount(), 0);
    // Nor is it told read while it lies below the view: the peer would see "已读" for a
    // message never on screen. Once scrolled into view it is, once.
    const auto toldRead = [this](const char *id) {
        int n = 0;
        for (const LoggedFrame &f : m_server.framesOfType(QStringLiteral("READ")))
            for (const Json &named : f.frame["data"]["msgIds"])
                n += named == id;
        return n;
    };
    QTest::qWait(kPastMarkRead);
    settleLink();
    QCOMPARE(toldRead("8100014"), 0);
    list->jumpToOffset(list->maxExtent());
    QTRY_COMPARE(toldRead("8100014"), 1);
    QTest::qWait(kPastMarkRead);
    list->jumpToOffset(list->maxExtent() - 50);
    QTest::qWait(kPastMarkRead);
    settleLink();
    QCOMPARE(toldRead("8100014"), 1);
}

// The store keeps a conversation's newest 60 messages in memory: in a pane holding more, an
// arrival comes with the oldest rows dropped, and a list at its bottom follows it all the same.
void ChatDesktopPageTest::followsWhenMemoryIsFull()
{
    seed(kBobConv, 90, kBob, QStringLiteral("read"));
    wait(store.setMessages(kBobConv, MessageDAO().loadBeforeSeq(kBobConv, std::numeric_limits<qint64>::max(), 61)));
    ChatDesktopPage *page = open(kBobConv, kBob, false);
    DesktopMessageList *list = page->messageList();
    QTRY_COMPARE(list->offset(), list->maxExtent());
    QCOMPARE(list->messages().size(), 61);
    list->jumpToOffset(list->maxExtent() - 5);
    QTRY_VERIFY(page->scroller()->isAtBottom());
    m_server.pushFrame(kMe, Json{{"type", "PRIVATE"},
                                 {"data", privateData(kBob, kMe, "8100015", text(QStringLiteral("一条长消息，").repeated(30)))}});
    QTRY_COMPARE(list->messages().last().msgId, QStringLiteral("8100015"));
    QCOMPARE(list->messages().size(), 60);
    QTRY_COMPARE(list->offset(), list->maxExtent());
    QCOMPARE(page->newMsgCount(), 0);
}

void ChatDesktopPageTest::endStaysAtEnd_data()
{
    QTest::addColumn<bool>("burnt");
    QTest::newRow("deleted") << false;
    QTest::newRow("burnt after reading") << true;
}

// A list at its end stays there when a row near the end goes: also when the newest row
// gains a time chip because the one before it went.
void ChatDesktopPageTest::endStaysAtEnd()
{
    QFETCH(bool, burnt);
    seed(kBobConv, 30, kBob, QStringLiteral("read"));
    // Seven minutes later a tall row (burning or not), then the newest one right after it.
    const qint64 later = kBase + 29000 + 7 * 60000;
    storeMessage(MessageModel(QStringLiteral("tall"), kBobConv, kBob, kMe, QStringLiteral("text"),
                              MessageModel::textPayload(QStringLiteral("很长的一条消息，").repeated(40), {},
                                                        burnt ? 3 : 0),
                              later, QStringLiteral("read")));
    storeMessage(MessageModel(QStringLiteral("newest"), kBobConv, kBob, kMe, QStringLiteral("text"),
                              MessageModel::textPayload(QStringLiteral("最新")), later + 1000,
                              QStringLiteral("read")));
    ChatDesktopPage *page = open(kBobConv, kBob, false);
    DesktopMessageList *list = page->messageList();
    QTRY_COMPARE(list->offset(), list->maxExtent());
    QTRY_VERIFY(page->scroller()->isAtBottom());
    const qsizetype shown = list->messages().size();
    const int newestHeight = list->rowHeight(int(shown) - 1);
    if (!burnt)
        wait(store.deleteMessage(kBobConv, QStringLiteral("tall")));
    QTRY_COMPARE_WITH_TIMEOUT(list->messages().size(), shown - 1, 5000);
    QCOMPARE(list->messages().last().msgId, QStringLiteral("newest"));
    // It follows m29 by seven minutes now: its time chip makes it taller.
    QTRY_VERIFY(list->rowHeight(int(shown) - 2) > newestHeight);
    QTRY_COMPARE(list->offset(), list->maxExtent());
    // The newest row ends at the bottom edge: nothing of it is cut off.
    QCOMPARE(list->rowRect(int(shown) - 2).bottom(), list->viewport()->height() - 1);
    QTRY_VERIFY(page->scroller()->isAtBottom());
    QVERIFY(!page->isToBottomShown());
}

void ChatDesktopPageTest::badgeText()
{
    QCOMPARE(ChatDesktopPage::badgeText(0), QString());
    QCOMPARE(ChatDesktopPage::badgeText(1), QStringLiteral("1"));
    QCOMPARE(ChatDesktopPage::badgeText(99), QStringLiteral("99"));
    QCOMPARE(ChatDesktopPage::badgeText(100), QStringLiteral("99+"));
}

void ChatDesktopPageTest::timeChips_data()
{
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("second");
    QTest::addColumn<bool>("chip");
    QTest::newRow("300000") << kBase << kBase + 300000 << false;
    QTest::newRow("300001") << kBase << kBase + 300001 << true;
    QTest::newRow("backwards 300001") << kBase << kBase - 300001 << true;
    // Times from a hostile server: their distance overflows a signed subtraction.
    constexpr qint64 kMin = std::numeric_limits<qint64>::min(), kMax = std::numeric_limits<qint64>::max();
    QTest::newRow("from the start of time to its end") << kMin << kMax << true;
    QTest::newRow("from the end of time to its start") << kMax << kMin << true;
}

void ChatDesktopPageTest::timeChips()
{
    QFETCH(qint64, first);
    QFETCH(qint64, second);
    const auto msg = [](qint64 ts) {
        return MessageModel(QStringLiteral("x"), 1, kBob, kMe, QStringLiteral("text"), QString(), ts,
                            QStringLiteral("read"));
    };
    const QList<MessageModel> list{msg(first), msg(second)};
    QVERIFY(DesktopMessageList::shouldShowTime(list, 0));
    QTEST(DesktopMessageList::shouldShowTime(list, 1), "chip");
}

void ChatDesktopPageTest::rowRules()
{
    Conversation one = Conversation::empty();
    Conversation group = Conversation::empty();
    group.type = ConversationType::Group;
    group.targetId = kGroup;
    MessageModel own(QStringLiteral("a"), kBobConv, kMe, kBob, QStringLiteral("text"),
                     MessageModel::textPayload(QStringLiteral("hi")), kBase, QStringLiteral("sending"));
    const QList<QPair<QString, QString>> statuses{{"sending", "发送中"}, {"sent", "未读"}, {"read", "已读"},
                                                  {"failed", "failed"}, {"received", ""}};
    for (const auto &[status, shown] : statuses) {
        own.status = status;
        QCOMPARE(MessageItemDesktop::statusText(own, one, kMe), shown);
        QCOMPARE(MessageItemDesktop::statusText(own, group, kMe), QString());
    }
    MessageModel peer = own;
    peer.fromUid = kBob;
    peer.status = QStringLiteral("sent");
    QCOMPARE(MessageItemDesktop::statusText(peer, one, kMe), QString());

    // Avatar: own nickname; a friend's name; a stranger in a group is "用户".
    wait(FriendStore::instance().preload());
    QCOMPARE(MessageItemDesktop::avatarOf(own, one, kMe).first, AuthStore::instance().nickname());
    QCOMPARE(MessageItemDesktop::avatarOf(peer, group, kMe).first, QStringLiteral("鲍勃"));
    MessageModel stranger = peer;
    stranger.fromUid = 12345;
    QCOMPARE(MessageItemDesktop::avatarOf(stranger, group, kMe).first, QStringLiteral("用户"));
    QCOMPARE(MessageItemDesktop::groupNickname(group, 12345), QStringLiteral("用户"));

    MessageModel odd = peer;
    odd.msgType = QStringLiteral("location");
    QCOMPARE(MessageItemDesktop::bodyText(odd), QStringLiteral("[未知消息]"));
    // Media types have their own bodies, no text.
    odd.msgType = QStringLiteral("image");
    odd.payload = QStringLiteral(R"({"url":"x"})");
    QCOMPARE(MessageItemDesktop::bodyOf(odd.msgType), MessageItemDesktop::Body::Image);
    QCOMPARE(MessageItemDesktop::bodyText(odd), QString());

    // Own rows stand right, with a status line under the bubble in one-to-one chats.
    MessageItemDesktop::Context ctx;
    ctx.conversation = one;
    ctx.myUid = kMe;
    own.status = QStringLiteral("sent");
    MessageItemDesktop withStatus(own, ctx, 500);
    own.status = QStringLiteral("received");
    MessageItemDesktop without(own, ctx, 500);
    QVERIFY(withStatus.height() > without.height());
    QCOMPARE(withStatus.hitTest(QPoint(500 - 16 - 5, 10)).kind, MessageItemDesktop::HitKind::Avatar);

    // A typed line break starts a new line in the bubble.
    own.payload = MessageModel::textPayload(QStringLiteral("ab"));
    MessageItemDesktop oneLine(own, ctx, 500);
    own.payload = MessageModel::textPayload(QStringLiteral("a\nb"));
    MessageItemDesktop twoLines(own, ctx, 500);
    QVERIFY(twoLines.height() > oneLine.height());
}

void ChatDesktopPageTest::replyJump()
{
    seed(kBobConv, 400);
    ChatDesktopPage *page = open(kBobConv, kBob, false);
    ChatScrollerPc *scroller = page->scroller().get();
    DesktopMessageList *list = page->messageList();

    // In memory.
    QVERIFY(wait(ReplyJumpSystemPC::jumpToMsgId(scroller, kBobConv, QStringLiteral("m380"))));
    QCOMPARE(ReplyJumpSystemPC::jumpState(), ReplyJumpSystemPC::JumpState::Completed);
    QVERIFY(ReplyJumpSystemPC::highlightSeq().has_value());
    QCOMPARE(list->rowRect(10).top(), 80);
    QTRY_VERIFY_WITH_TIMEOUT(!ReplyJumpSystemPC::highlightSeq().has_value(), 3000);

    // Stored beyond memory: older pages come in until it is there.
    QVERIFY(wait(ReplyJumpSystemPC::jumpToMsgId(scroller, kBobConv, QStringLiteral("m5"))));
    const QList<MessageModel> held = store.getMessages(kBobConv);
    int row = -1;
    for (int i = 0; i < held.size(); ++i)
        if (held[i].msgId == QLatin1String("m5"))
            row = i;
    QVERIFY(row >= 0);
    QTRY_COMPARE(list->rowRect(row).top(), 80);

    // Missing.
    QVERIFY(!wait(ReplyJumpSystemPC::jumpToMsgId(scroller, kBobConv, QStringLiteral("gone"))));
    QCOMPARE(ReplyJumpSystemPC::jumpState(), ReplyJumpSystemPC::JumpState::Error);
    QCOMPARE(ReplyJumpSystemPC::jumpStateText(ReplyJumpSystemPC::JumpState::Error), QStringLiteral("JumpState.error"));
}

// No echo in time: the bubble shows the red mark, which says why, and the conversation row
// reads "[失败]"; a newer message in the conversation keeps the row as it is.
void ChatDesktopPageTest::failedSend()
{
    wait(store.loadLocalCache());
    ChatDesktopPage *page = open(kBobConv, kBob, false);
    // The frames go out; the server answers nothing.
    m_server.setSilent(true);
    const auto unsilence = qScopeGuard([this] { m_server.setSilent(false); });
    const auto send = [this](const QString &id, const QString &content) {
        wait(store.addLocalMessage(text(content), kBobConv, kMe, id, QStringLiteral("text"), kBob));
        WSClient::instance().send(Json{{"type", "PRIVATE"}, {"data", privateData(kMe, kBob, id, text(content))}});
    };
    send(QStringLiteral("f1"), QStringLiteral("没有回音"));
    QCOMPARE(chatrow::statusPrefix(*store.conversation(kBobConv), kMe)->text, QStringLiteral("[发送中]"));
    QTRY_COMPARE(store.conversation(kBobConv)->lastMsgStatus, QStringLiteral("failed"));
    const std::optional<PreviewSegment> prefix = chatrow::statusPrefix(*store.conversation(kBobConv), kMe);
    QCOMPARE(prefix->text, QStringLiteral("[失败]"));
    QCOMPARE(ConversationDAO().findById(kBobConv)->lastMsgStatus, QStringLiteral("failed"));

    DesktopMessageList *list = page->messageList();
    QTRY_COMPARE(list->messages().last().status, QStringLiteral("failed"));
    const int row = int(list->messages().size()) - 1;
    QTRY_VERIFY(list->failedMarkRectOf(row).isValid());
    // A click on the mark tells why at once.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->failedMarkRectOf(row).center());
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("发送失败"));
    QToolTip::hideText();

    // Bob answers before the second message fails: the row keeps his message.
    send(QStringLiteral("f2"), QStringLiteral("第二条"));
    wait(store.onMessage(privateData(kBob, kMe, QStringLiteral("8100001"), text(QStringLiteral("在吗")))));
    QTRY_COMPARE(list->messages().size(), qsizetype(3));
    QTRY_COMPARE(stored(QStringLiteral("f2"))->status, QStringLiteral("failed"));
    QCOMPARE(store.conversation(kBobConv)->lastFromUid, kBob);
    QCOMPARE(store.conversation(kBobConv)->lastMsgStatus, QStringLiteral("received"));
}

// A restored backup replaces what the open pane shows and what every chat held in memory:
// messages written after the backup are gone from the screen as from the database.
void ChatDesktopPageTest::restoredBackupReplacesWhatChatsShow()
{
    seed(kBobConv, 3, kBob, QStringLiteral("read"));
    seed(kGroup, 2, kCarol, QStringLiteral("read"), QStringLiteral("g"));
    QVERIFY(wait(ChatBackupService::backup()));
    seed(kBobConv, 1, kMe, QStringLiteral("sent"), QStringLiteral("late"));
    seed(kGroup, 1, kCarol, QStringLiteral("read"), QStringLiteral("glate"));
    wait(store.setMessages(kGroup, MessageDAO().loadTail(kGroup)));
    QCOMPARE(store.getMessages(kGroup).size(), qsizetype(3));
    ChatDesktopPage *page = open(kBobConv, kBob, false);
    const auto ids = [](const QList<MessageModel> &list) {
        QStringList out;
        for (const MessageModel &m : list)
            out.append(m.msgId);
        return out.join(u' ');
    };
    QTRY_COMPARE(ids(page->messageList()->messages()), QStringLiteral("m0 m1 m2 late0"));

    QVERIFY(wait(ChatBackupService::restore()));
    QTRY_COMPARE(ids(page->messageList()->messages()), QStringLiteral("m0 m1 m2"));
    QTRY_VERIFY(!page->isFirstScreenPending());
    QVERIFY(!ids(store.getMessages(kGroup)).contains(QStringLiteral("glate")));
}

// Conversations made by an incoming frame show the list's name in the header, never an empty
// one; a group's sender lines show the members' names once the group is open.
void ChatDesktopPageTest::namesFromFrames()
{
    wait(FriendStore::instance().preload()); // bob, whose remark is empty
    GroupStore::instance().clear();
    const qint64 stranger = 12345;
    wait(store.onMessage(privateData(kBob, kMe, QStringLiteral("8100018"), text(QStringLiteral("你好")))));
    wait(store.onMessage(privateData(stranger, kMe, QStringLiteral("8100019"), text(QStringLiteral("路过")))));
    Json groupMsg = privateData(kCarol, 0, QStringLiteral("8100020"), text(QStringLiteral("大家好")));
    groupMsg["convId"] = kGroup;
    wait(store.onGroupMessage(groupMsg));

    ChatDesktopPage *page = open(kBobConv, kBob, false);
    QCOMPARE(page->header()->title(), QStringLiteral("鲍勃"));
    QCOMPARE(page->header()->title(), store.conversation(kBobConv)->name);

    const qint64 strangerConv = PrivateConvId(kMe, stranger);
    page = open(strangerConv, stranger, false);
    QVERIFY(!page->header()->title().isEmpty());
    QCOMPARE(page->header()->title(), store.conversation(strangerConv)->name);

    page = open(kGroup, kGroup, true);
    QCOMPARE(page->header()->title(), QStringLiteral("测试群"));
    const Conversation group = *store.conversation(kGroup);
    QTRY_COMPARE(MessageItemDesktop::groupNickname(group, kCarol), QStringLiteral("卡罗尔"));
}


void ChatDesktopPageTest::selectAndCopyText()
{
    seed(kBobConv, 3);
    ChatDesktopPage *page = open(kBobConv, kBob, false);
    DesktopMessageList *list = page->messageList();
    QTRY_COMPARE(list->offset(), list->maxExtent());
    const QRect text = list->textRectOf(2);
    QVERIFY(text.isValid());
    QWidget *vp = list->viewport();
    const QPoint from(text.left(), text.center().y());
    const QPoint past(text.right() + 6, from.y());
    // A drag from the text's start to past its end selects it all; Ctrl+C copies it.
    QTest::mousePress(vp, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, past, vp->mapToGlobal(past), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(vp, &move);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, past);
    QCOMPARE(list->selectedText(), QStringLiteral("第 2 条"));
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("第 2 条"));
    // A double click takes one word; a plain click drops the selection.
    QTest::mouseDClick(vp, Qt::LeftButton, {}, from + QPoint(2, 0));
    QCOMPARE(list->selectedText(), QStringLiteral("第"));
    QTest::mouseClick(vp, Qt::LeftButton, {}, past);
    QCOMPARE(list->selectedText(), QString());
}

// A link clicked in a bubble asks first: "取消" opens nothing, "打开" opens the address
// shown in the question, once. Direction controls in a link are shown as the bytes that
// the address carries.
void ChatDesktopPageTest::linkAsksBeforeOpening_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("opened");
    QTest::newRow("address") << "https://b.cn/path?q=1" << "https://b.cn/path?q=1" << "https://b.cn/path?q=1";
    QTest::newRow("without scheme") << "b.cn/x" << "https://b.cn/x" << "https://b.cn/x";
    QTest::newRow("override inside") << QStringLiteral("https://good.com/\u202Egnp.exe")
                                     << "https://good.com/%E2%80%AEgnp.exe" << "https://good.com/%E2%80%AEgnp.exe";
}

void ChatDesktopPageTest::linkAsksBeforeOpening()
{
    QFETCH(QString, text);
    QFETCH(QString, asked);
    QFETCH(QString, opened);
    const auto restore = qScopeGuard([] { SystemShell::install(nullptr); });
    AppNavigator nav;
    ChatDesktopPage *page = openWithMessage(nav, QStringLiteral("link"), text);
    QVERIFY(page);
    DesktopMessageList *list = page->messageList();
    const QRect shown = list->textRectOf(list->rowOf(QStringLiteral("link")));
    QVERIFY(shown.isValid());
    // The whole text is the link.
    askedThenOpened(nav, list->viewport(), [shown] { return QPoint(shown.left() + 4, shown.top() + 4); }, asked);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(m_shell->openedUrls.first().toString(QUrl::FullyEncoded), opened);
    QVERIFY(m_shell->opened.isEmpty());
}

// A text longer than a bubble shows ends its bubble with "… 显示全部": a click opens the whole
// text in a popup that takes the keys, reaches the last characters, asks before a link there
// opens and copies a long number; closed with Esc, the keys go back to the chat input.
void ChatDesktopPageTest::wholeTextOfALongMessage()
{
    const QString text = QStringLiteral("开头 ") + QString(300000, u'字') + QStringLiteral(" 电话 13800138000 结尾 c.cn/last");
    const auto restore = qScopeGuard([] { SystemShell::install(nullptr); });
    AppNavigator nav;
    ChatDesktopPage *page = openWithMessage(nav, QStringLiteral("long"), text);
    QVERIFY(page);
    DesktopMessageList *list = page->messageList();
    const int row = list->rowOf(QStringLiteral("long"));
    QTRY_VERIFY(list->showAllRectOf(row).isValid());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->showAllRectOf(row).center());
    FullTextView *view = nullptr;
    QTRY_VERIFY((view = nav.findChild<FullTextView *>()) && view->isComplete());
    QCOMPARE(view->textLength(), text.size());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(view));
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    QVERIFY(view->viewport()->rect().contains(view->cursorRect().center()));
    QVERIFY(view->textCursor().block().text().endsWith(QStringLiteral("结尾 c.cn/last")));
    QCOMPARE(view->tokens().size(), 2);
    askedThenOpened(nav, view->viewport(), [view] { return view->tokenRect(1).center(); }, QStringLiteral("https://c.cn/last"));
    if (QTest::currentTestFailed())
        return;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->tokenRect(0).center());
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("13800138000"));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(view));
    QTest::keyClick(view, Qt::Key_Escape);
    QTRY_VERIFY(!nav.topModal());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(page->findChild<ChatTextEdit *>()));
}

void ChatDesktopPageTest::openingThatFailsIsSaid_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("exitCode"); // of the system's opener
    for (const char *what : {"打开文件夹 of a file's menu", "打开文件夹 of the picture viewer", "打开 of a link in 全文"}) {
        QTest::addRow("%s, opened", what) << QString::fromUtf8(what) << 0;
        QTest::addRow("%s, nothing opens it", what) << QString::fromUtf8(what) << 3;
    }
}

// A folder or a link handed to the system's opener, which runs apart from the window: when
// it opens nothing, a toast names what could not be opened; when it opens, nothing is said.
void ChatDesktopPageTest::openingThatFailsIsSaid()
{
    QFETCH(QString, what);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    const QString asked = dir.filePath(QStringLiteral("asked"));
    QFile script(dir.filePath(QStringLiteral("opener")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\nexit %2\n").arg(asked).arg(exitCode).toUtf8());
    script.close();
    QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const auto askedFor = [&asked] {
        QFile log(asked);
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                             : QStringList();
    };
    const auto restore = qScopeGuard([] {
        systemopener::setFileOpener({});
        SystemShell::install(nullptr);
    });

    AppNavigator nav;
    const bool file = what.contains(QStringLiteral("file")), viewer = what.contains(QStringLiteral("viewer"));
    const QString picture = m_server.baseUrl() + QStringLiteral("/media/photo.png");
    ChatDesktopPage *page =
        file     ? openWithMessage(nav, QStringLiteral("m"), QStringLiteral("file"),
                                   json::dumpString(Json{{"content", json::toStd(m_server.baseUrl() + QStringLiteral("/media/a.pdf"))},
                                                         {"name", "a.pdf"}, {"size", 10}}))
        : viewer ? openWithMessage(nav, QStringLiteral("m"), QStringLiteral("image"),
                                   json::dumpString(Json{{"content", json::toStd(picture)}, {"width", 40}, {"height", 30}}))
                 : openWithMessage(nav, QStringLiteral("m"), QString(3000, u'字') + QStringLiteral(" 结尾 c.cn/last"));
    QVERIFY(page);
    systemopener::setFileOpener(script.fileName());
    SystemShell::install(std::make_unique<DesktopSystemShell>());
    DesktopMessageList *list = page->messageList();
    const int row = list->rowOf(QStringLiteral("m"));
    QTRY_VERIFY(list->bodyRectOf(row).isValid());

    QString target, said;
    if (file) {
        target = MessageFiles::downloadFolder();
        said = QStringLiteral("打开文件夹失败：") + target;
        QTest::mouseClick(list->viewport(), Qt::RightButton, {}, list->bodyRectOf(row).center());
        DesktopContextMenu *menu = nullptr;
        QTRY_VERIFY((menu = DesktopContextMenu::current()));
        const qsizetype entry = std::find_if(menu->entries().cbegin(), menu->entries().cend(), [](const auto &e) {
                                    const auto *item = std::get_if<DesktopContextMenuItem>(&e);
                                    return item && item->label == QStringLiteral("打开文件夹");
                                }) - menu->entries().cbegin();
        QVERIFY(entry < menu->entries().size());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->entryRect(int(entry)).center());
    } else if (viewer) {
        target = imagesaver::downloadFolder();
        said = QStringLiteral("打开文件夹失败：") + target;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->bodyRectOf(row).center());
        FullImageGalleryViewPC *view = nullptr;
        QTRY_VERIFY((view = qobject_cast<FullImageGalleryViewPC *>(nav.topModal())) && view->toolButton(QStringLiteral("打开文件夹")));
        QTest::mouseClick(view->toolButton(QStringLiteral("打开文件夹")), Qt::LeftButton);
    } else {
        target = QStringLiteral("https://c.cn/last");
        said = QStringLiteral("打开链接失败：") + target;
        QTRY_VERIFY(list->showAllRectOf(row).isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->showAllRectOf(row).center());
        FullTextView *view = nullptr;
        QTRY_VERIFY((view = nav.findChild<FullTextView *>()) && view->isComplete() && view->tokens().size() == 1);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->tokenRect(0).center());
        LinkConfirmDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = qobject_cast<LinkConfirmDialog *>(nav.topModal())));
        dialog->openButton()->click();
    }
    QTRY_COMPARE(askedFor(), QStringList{target});
    const auto toasts = [&nav] {
        QStringList out;
        for (const QWidget *t : nav.findChildren<QWidget *>(QStringLiteral("TopToast")))
            out.append(t->accessibleName());
        return out;
    };
    if (exitCode == 0) {
        QTest::qWait(200);
        QCOMPARE(toasts(), QStringList());
    } else {
        QTRY_COMPARE(toasts(), QStringList{said});
    }
}

JIXUN_TEST_MAIN(ChatDesktopPageTest)
#include "chat_desktop_page_test.moc"
