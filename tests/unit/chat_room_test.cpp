// The mobile chat room on a real database and the local test server: read receipts and the
// new-message count, the bars, paging and what stays on screen, reply jumps, the rows and
// their bubbles, links, and the rooms' active conversation.
#include "chat_store_fixture.h"
#include "desktop_stand_ins.h"
#include "core/media/image_decoder.h"

#include "core/audio/audio_manager.h"

#include "core/models/reply_ref.h"
#include "core/store/chat_scroller.h"
#include "core/store/chat_selection_controller.h"
#include "core/store/friend_store.h"
#include "core/store/group_store.h"
#include "core/store/message_row_rules.h"
#include "core/store/reply_jump_system.h"
#include "features/chat/bubble/bubble_media.h"
#include "features/chat/bubble/bubble_reply.h"
#include "features/chat/bubble/bubble_text.h"
#include "features/chat/bubble/bubble_sticker.h"
#include "features/chat/bubble/sticker_player.h"
#include "features/chat/chat_input_bar.h"
#include "features/chat/chat_room_bars.h"
#include "features/chat/chat_room_page.h"
#include "features/chat/full_text_page.h"
#include "features/chat/item/chat_avatar_view.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/spinner.h"
#include "widgets/viewer/image_pager.h"
#include "features/chat/item/message_item.h"
#include "features/chat/message_list.h"
#include "platform/keyboard_insets.h"
#include "platform/screen_protection.h"
#include "platform/system_opener.h"
#include "widgets/app_navigator.h"
#include "widgets/confirm_dialog.h"
#include "widgets/dialog_overlay.h"
#include "widgets/full_image_gallery_view.h"
#include "widgets/full_text_view.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/pixel_font.h"
#include "widgets/placeholder_page.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QUrl>
#include <QWheelEvent>
#include <limits>

using namespace chattest;
using mobile::ChatRoomPage;
using mobile::MessageList;

namespace {

const qint64 kBase = 1700000000000;
// Long enough for a pending read marking to have gone out: follows the room's delay.
constexpr int kPastMarkRead = 2 * ChatRoomPage::MarkReadDelayMs + 60;

// n messages, one second apart, oldest first.
void seed(qint64 convId, int n, qint64 from = kBob, const QString &status = QStringLiteral("read"),
          const QString &prefix = QStringLiteral("m"), qint64 base = kBase)
{
    wait(ChatStore::instance().ensureConvExists(convId, convId == kGroup ? 0 : kBob));
    for (int i = 0; i < n; ++i) {
        storeMessage(MessageModel(QStringLiteral("%1%2").arg(prefix).arg(i), convId, from,
                                  from == kMe ? kBob : kMe, QStringLiteral("text"),
                                  MessageModel::textPayload(QStringLiteral("第 %1 条").arg(i)),
                                  base + i * 1000, status));
    }
}

// Records the addresses handed to the system.
ConfirmDialog *shownConfirm(AppNavigator *nav)
{
    return qobject_cast<ConfirmDialog *>(nav->topModal());
}

QStringList idsOf(const QList<MessageModel> &list)
{
    QStringList out;
    for (const MessageModel &m : list)
        out << m.msgId;
    return out;
}

int rowOf(MessageList *list, const QString &msgId)
{
    return int(idsOf(list->messages()).indexOf(msgId));
}

} // namespace

class ChatRoomTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        DialogOverlay::setAnimationsEnabled(false);
        start();
        ReplyJumpSystem::setAttachPollMs(1);
    }
    void init()
    {
        reset();
        wait(FriendStore::instance().preload());
        ChatSelectionControllerMobile::instance().exit();
        testsupport::clearOpened();
    }
    void cleanup()
    {
        delete m_nav;
        m_nav = nullptr;
        ChatSelectionControllerMobile::instance().exit();
    }
    void groupSendsNoReceipt();
    void readGating();
    void burstNearTheBottom_data();
    void burstNearTheBottom();
    void followsWhenMemoryIsFull();
    void readOnlyOnceShown();
    void readOnceAndKeyboard();
    void bars();
    void selectionKeepsTheView();
    void confirmedDeleteLeavesMemoryAndDatabase();
    void closedRoomEndsSelection();
    void panelsCloseAndJumpButtonClearsThem();
    void backWays();
    void activeConversationOfStackedRooms();
    void paging();
    void olderPagesByWheel();
    void timeChips_data();
    void timeChips();
    void jumps();
    void jumpFromSearchResult();
    void rowRules();
    void bubbleTexts_data();
    void bubbleTexts();
    void quoteLabels();
    void burnStartsOnce();
    void peerImageTapOpensThatImage();
    void refusedPictureIsFetchedOncePerTap();
    void linkOpensOnlyAfterConfirming();
    void wholeTextOfALongMessage();
    void avatarPage();
    void voicePlayerForVoiceClipsOnly();
    void animatedStickerRepaintsItsBoxOnly();

private:
    // A phone-sized navigator with a first page and the room pushed on it; waits for the
    // first screen at the bottom.
    ChatRoomPage *open(qint64 targetId, bool group, QWidget *under = nullptr)
    {
        if (!m_nav) {
            m_nav = new AppNavigator();
            m_nav->setBackKeysEnabled(true);
            m_nav->resize(390, 844);
            m_nav->push(new PlaceholderPage(QStringLiteral("消息"), false));
            m_nav->show();
            if (!QTest::qWaitForWindowExposed(m_nav))
                return nullptr;
        }
        if (under)
            m_nav->push(under);
        auto *room = new ChatRoomPage(targetId, group);
        m_nav->push(room);
        if (!waitUntil([room] { return room->isFirstScreenLoaded(); }))
            return nullptr;
        MessageList *list = room->messageList();
        if (!list->messages().isEmpty() && !waitUntil([list] { return list->offset() == list->maxExtent(); }))
            return nullptr;
        return room;
    }
    static bool waitUntil(const std::function<bool()> &done, int ms = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QTest::qWait(10);
        return done();
    }
    // Moves the view to `distance` px above the bottom and waits for the flags.
    static void holdAbove(ChatRoomPage *room, int distance)
    {
        MessageList *list = room->messageList();
        list->jumpToOffset(list->maxExtent() - distance);
        QCOMPARE(list->maxExtent() - list->offset(), double(distance));
        QTest::qWait(30);
    }
    void pushFromBob(const QString &msgId, const QString &text)
    {
        m_server.pushFrame(kMe, Json{{"type", "PRIVATE"}, {"data", privateData(kBob, kMe, msgId, chattest::text(text))}});
    }
    // Received messages from Bob that reach the room in one turn, as frames read off the
    // socket in one go: stored, held in memory and announced.
    void arriveTogether(const QStringList &ids)
    {
        for (const QString &id : ids)
            storeMessage(MessageModel(id, kBobConv, kBob, kMe, QStringLiteral("text"),
                                      MessageModel::textPayload(id), kBase + 500000 + m_arrivals++ * 1000,
                                      QStringLiteral("received")));
        auto set = store.setMessages(kBobConv, MessageDAO().loadTail(kBobConv)); // done at once
        for (const QString &id : ids)
            emit store.chatEvent(ChatEvent{QStringLiteral("append"), kBobConv, id});
    }
    QList<Json> readFrames() const
    {
        QList<Json> out;
        for (const auto &f : m_server.framesOfType(QStringLiteral("READ")))
            out.append(f.frame);
        return out;
    }

    AppNavigator *m_nav = nullptr;
    int m_arrivals = 0;
};

void ChatRoomTest::groupSendsNoReceipt()
{
    seed(kGroup, 40, kCarol, QStringLiteral("read"), QStringLiteral("g"));
    seed(kGroup, 3, kCarol, QStringLiteral("received"), QStringLiteral("n"), kBase + 100000);
    wait(store.setUnread(kGroup, 3));
    ChatRoomPage *room = open(kGroup, true);
    QVERIFY(room);
    QTRY_COMPARE(store.getUnread(kGroup), qint64(0));
    // The triggers of a one-to-one chat start nothing here.
    holdAbove(room, 400);
    room->messageList()->jumpToOffset(room->messageList()->maxExtent());
    QTRY_VERIFY(room->scroller()->isNearBottom());
    QVERIFY(!room->isMarkReadPending());
    QTest::qWait(kPastMarkRead);
    QVERIFY(readFrames().isEmpty());
}

void ChatRoomTest::readGating()
{
    seed(kBobConv, 40);
    ChatRoomPage *room = open(kBob, false);
    QVERIFY(room);
    MessageList *list = room->messageList();
    QTest::qWait(kPastMarkRead);
    QVERIFY(readFrames().isEmpty()); // everything was read already

    // 300 px up: three arrivals are counted, nothing is marked read.
    holdAbove(room, 300);
    QTRY_VERIFY(!room->scroller()->isNearBottom());
    QVERIFY(room->isJumpButtonShown());
    pushFromBob(QStringLiteral("501"), QStringLiteral("一"));
    pushFromBob(QStringLiteral("502"), QStringLiteral("二"));
    pushFromBob(QStringLiteral("503"), QStringLiteral("三"));
    QTRY_COMPARE(room->newMsgCount(), 3);
    QCOMPARE(room->jumpButton()->count(), 3);
    QTest::qWait(kPastMarkRead);
    QVERIFY(readFrames().isEmpty());

    // Events of another conversation change nothing; one without a conversation counts here.
    emit store.chatEvent(ChatEvent{QStringLiteral("append"), kCarolConv, QStringLiteral("x")});
    QTest::qWait(50);
    QCOMPARE(room->newMsgCount(), 3);
    emit store.chatEvent(ChatEvent{QStringLiteral("append"), 0, QString()});
    QTRY_COMPARE(room->newMsgCount(), 4);

    // Back within 260 px: the count clears, but the new messages are still below the view
    // and nobody has read them.
    list->jumpToOffset(list->maxExtent() - 255);
    QTRY_VERIFY(room->scroller()->isNearBottom());
    QCOMPARE(room->newMsgCount(), 0);
    QVERIFY(room->isMarkReadPending());
    QVERIFY(list->lastRowMostlyShown() < rowOf(list, QStringLiteral("501")));
    QTest::qWait(kPastMarkRead);
    QVERIFY(readFrames().isEmpty());
    // On screen: one READ lists exactly them.
    QTest::mouseClick(room->jumpButton(), Qt::LeftButton, {}, room->jumpButton()->circleRect().center());
    QTRY_COMPARE(readFrames().size(), 1);
    const Json frame = readFrames().first();
    QCOMPARE(frame["data"]["convId"].get<qint64>(), kBobConv);
    QVERIFY(frame["data"]["msgIds"] == (Json{"501", "502", "503"}));

    // A burst of arrivals near the bottom: the view follows, one frame for all of them.
    holdAbove(room, 200);
    m_server.clearLogs();
    pushFromBob(QStringLiteral("504"), QStringLiteral("四"));
    pushFromBob(QStringLiteral("505"), QStringLiteral("五"));
    QTRY_COMPARE(readFrames().size(), 1);
    QTest::qWait(kPastMarkRead);
    QCOMPARE(readFrames().size(), 1);
    QVERIFY(readFrames().first()["data"]["msgIds"] == (Json{"504", "505"}));
    QCOMPARE(room->newMsgCount(), 0);
    QCOMPARE(list->offset(), list->maxExtent());
}

// Arrivals near the bottom extend the list before the view has followed the ones before:
// the room stays "at the end", counts none of them and follows them all; each is told
// read once, after it was on screen.
void ChatRoomTest::burstNearTheBottom_data()
{
    QTest::addColumn<int>("above");
    QTest::addColumn<QList<int>>("turns"); // arrivals handled in each turn
    QTest::newRow("six rows in one turn at the end") << 0 << QList<int>{6};
    QTest::newRow("one by one near the bottom") << 255 << QList<int>{1, 1, 1};
}

void ChatRoomTest::burstNearTheBottom()
{
    QFETCH(int, above);
    QFETCH(QList<int>, turns);
    seed(kBobConv, 40);
    ChatRoomPage *room = open(kBob, false);
    QVERIFY(room);
    MessageList *list = room->messageList();
    QTest::qWait(kPastMarkRead);
    if (above)
        holdAbove(room, above);
    QVERIFY(room->scroller()->isNearBottom());
    Json expected = Json::array();
    int n = 0;
    for (int count : std::as_const(turns)) {
        QStringList ids;
        for (int i = 0; i < count; ++i, ++n) {
            ids << QStringLiteral("b%1").arg(n);
            expected.push_back(json::toStd(ids.last()));
        }
        arriveTogether(ids);
        // One turn: the flags are evaluated for the longer list before the next arrival.
        QCoreApplication::processEvents();
        QCOMPARE(room->newMsgCount(), 0);
        QVERIFY(room->scroller()->isNearBottom());
    }
    QTRY_COMPARE(list->offset(), list->maxExtent());
    QTRY_VERIFY(!readFrames().isEmpty());
    QTest::qWait(kPastMarkRead);
    Json listed = Json::array();
    for (const Json &f : readFrames())
        for (const Json &id : f["data"]["msgIds"])
            listed.push_back(id);
    QCOMPARE(QString::fromStdString(listed.dump()), QString::fromStdString(expected.dump()));
    QCOMPARE(room->newMsgCount(), 0);
    QVERIFY(!room->isJumpButtonShown());
}

// The store keeps a conversation's newest 60 messages in memory: in a room that holds more
// (older pages read), an arrival comes with the oldest rows dropped, and is followed all
// the same.
void ChatRoomTest::followsWhenMemoryIsFull()
{
    seed(kBobConv, 90);
    ChatRoomPage *room = open(kBob, false);
    QVERIFY(room);
    MessageList *list = room->messageList();
    while (list->messages().size() < 70)
        QCoro::waitFor(list->loadMoreHistory());
    QVERIFY(list->jumpToIndex(int(list->messages().size()) - 1, std::nullopt));
    holdAbove(room, 100);
    QTest::qWait(kPastMarkRead);
    QVERIFY(readFrames().isEmpty());
    pushFromBob(QStringLiteral("7001"), QStringLiteral("新"));
    QTRY_COMPARE(list->messages().constLast().msgId, QStringLiteral("7001"));
    QCOMPARE(list->messages().size(), 60);
    QTRY_COMPARE(list->offset(), list->maxExtent());
    QTRY_COMPARE(readFrames().size(), 1);
    QVERIFY(readFrames().first()["data"]["msgIds"] == (Json{"7001"}));
    QCOMPARE(room->newMsgCount(), 0);
}

// A room that is not on screen (its window hidden) tells the peer nothing; shown, it goes
// to its newest message and only then marks what it shows read.
void ChatRoomTest::readOnlyOnceShown()
{
    seed(kBobConv, 30);
    seed(kBobConv, 2, kBob, QStringLiteral("received"), QStringLiteral("new"), kBase + 100000);
    m_nav = new AppNavigator();
    m_nav->setBackKeysEnabled(true);
    m_nav->resize(390, 844);
    m_nav->push(new PlaceholderPage(QStringLiteral("消息"), false));
    auto *room = new ChatRoomPage(kBob, false);
    m_nav->push(room);
    QTRY_VERIFY(room->isFirstScreenLoaded());
    QTest::qWait(kPastMarkRead);
    QVERIFY(readFrames().isEmpty());
    m_nav->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_nav));
    MessageList *list = room->messageList();
    QTRY_COMPARE(list->offset(), list->maxExtent());
    QTRY_COMPARE(readFrames().size(), 1);
    QVERIFY(readFrames().first()["data"]["msgIds"] == (Json{"new0", "new1"}));
    QCOMPARE(list->lastRowMostlyShown(), int(list->messages().size()) - 1);
}

// Received messages stay "received" in memory after a receipt; the room still lists each
// id once. The keyboard opening jumps to the bottom; closing it does not scroll.
void ChatRoomTest::readOnceAndKeyboard()
{
    seed(kBobConv, 30);
    seed(kBobConv, 2, kBob, QStringLiteral("received"), QStringLiteral("new"), kBase + 100000);
    ChatRoomPage *room = open(kBob, false);
    QVERIFY(room);
    QTRY_COMPARE(readFrames().size(), 1);
    QVERIFY(readFrames().first()["data"]["msgIds"] == (Json{"new0", "new1"}));
    // The next trigger finds them unread in memory but sends nothing again.
    holdAbove(room, 400);
    room->messageList()->jumpToOffset(room->messageList()->maxExtent());
    QTRY_VERIFY(room->scroller()->isNearBottom());
    QTest::qWait(kPastMarkRead);
    QCOMPARE(readFrames().size(), 1);

    MessageList *list = room->messageList();
    holdAbove(room, 400);
    KeyboardInsets::instance().setBottom(300);
    QTRY_COMPARE(list->offset(), list->maxExtent());
    holdAbove(room, 400);
    KeyboardInsets::instance().setBottom(0);
    QTest::qWait(100);
    QCOMPARE(list->maxExtent() - list->offset(), 400.0);
}

void ChatRoomTest::bars()
{
    seed(kGroup, 5, kCarol);
    ChatRoomPage *room = open(kGroup, true);
    QVERIFY(room);
    ChatSelectionController &sel = ChatSelectionControllerMobile::instance();
    QCOMPARE(room->bar(), ChatRoomPage::Bar::Input);

    // Selecting: the selection bars replace the input and the app bar.
    sel.enter(QStringLiteral("m1"));
    QCOMPARE(room->bar(), ChatRoomPage::Bar::Selection);
    QVERIFY(room->selectionBar()->isVisible());
    QVERIFY(room->selectionAppBar()->isVisible() && !room->appBar()->isVisible());
    QCOMPARE(room->selectionAppBar()->title(), QStringLiteral("已选择 1 条"));

    // Select-all selects every message in memory, and a second tap unselects them.
    room->selectAllButton()->click();
    QCOMPARE(sel.selectedCount(), 5);
    QCOMPARE(room->selectionAppBar()->title(), QStringLiteral("已选择 5 条"));
    room->selectAllButton()->click();
    QCOMPARE(sel.selectedCount(), 0);
    QVERIFY(sel.isSelecting());
    // Outside selection a toggle changes nothing.
    sel.exit();
    sel.toggle(QStringLiteral("m1"));
    QVERIFY(!sel.isSelecting());
    QCOMPARE(sel.selectedCount(), 0);

    // A tap on a row toggles it while selecting.
    sel.enter(QStringLiteral("m0"));
    MessageList *list = room->messageList();
    const int row = rowOf(list, QStringLiteral("m4"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(row).center());
    QVERIFY(sel.isSelected(QStringLiteral("m4")));

    // A group left: the quit bar beats selection.
    GroupStore::instance().markQuit(kGroup);
    sel.enter(QStringLiteral("m2"));
    QCOMPARE(room->bar(), ChatRoomPage::Bar::Quit);
    QVERIFY(!room->selectionBar()->isVisible() && !room->inputBar()->isVisible());
    room->selectionCancelButton()->click();
    QVERIFY(!sel.isSelecting());
    QCOMPARE(room->bar(), ChatRoomPage::Bar::Quit);
}

// Entering and leaving selection swaps the input for the selection bar and narrows every
// row (the ticks): a view at the bottom stays at the bottom, one above it keeps its rows.
void ChatRoomTest::selectionKeepsTheView()
{
    wait(ChatStore::instance().ensureConvExists(kBobConv, kBob));
    // Texts just too long to stay on the same lines once the ticks take their room.
    for (int i = 0; i < 40; ++i)
        storeMessage(MessageModel(QStringLiteral("m%1").arg(i), kBobConv, i % 2 ? kMe : kBob, i % 2 ? kBob : kMe,
                                  QStringLiteral("text"),
                                  MessageModel::textPayload(QStringLiteral("第 %1 条 ").arg(i).repeated(6 + i % 5)),
                                  kBase + i * 1000, QStringLiteral("read")));
    ChatRoomPage *room = open(kBob, false);
    QVERIFY(room);
    MessageList *list = room->messageList();
    ChatSelectionController &sel = ChatSelectionControllerMobile::instance();
    const auto atBottom = [list] { return list->offset() == list->maxExtent(); };
    for (int round = 0; round < 2; ++round) {
        sel.enter(list->messages().last().msgId);
        QTest::qWait(50);
        QVERIFY2(atBottom(), qPrintable(QStringLiteral("entering: %1 of %2").arg(list->offset()).arg(list->maxExtent())));
        sel.exit();
        QTest::qWait(50);
        QVERIFY2(atBottom(), qPrintable(QStringLiteral("leaving: %1 of %2").arg(list->offset()).arg(list->maxExtent())));
    }

    // Above the bottom: the first row on screen keeps its top.
    holdAbove(room, 400);
    const int top = list->rowAt(0);
    const QString topId = list->messages()[top].msgId;
    const int topY = list->rowRect(top).top();
    sel.enter(topId);
    QTest::qWait(50);
    QCOMPARE(list->rowRect(rowOf(list, topId)).top(), topY);
    sel.exit();
    QTest::qWait(50);
    QCOMPARE(list->rowRect(rowOf(list, topId)).top(), topY);
}

void ChatRoomTest::confirmedDeleteLeavesMemoryAndDatabase()
{
    seed(kBobConv, 6);
    ChatRoomPage *room = open(kBob, false);
    QVERIFY(room);
    ChatSelectionController &sel = ChatSelectionControllerMobile::instance();
    sel.enter(QStringLiteral("m1"));
    sel.toggle(QStringLiteral("m3"));

    // Cancelled: nothing goes.
    room->selectionBar()->deleteButton()->click();
    QTRY_VERIFY(shownConfirm(m_nav));
    shownConfirm(m_nav)->cancelButton()->click();
    QTest::qWait(50);
    QCOMPARE(store.getMessages(kBobConv).size(), 6);
    QVERIFY(sel.isSelecting());

    room->selectionBar()->deleteButton()->click();
    QTRY_VERIFY(shownConfirm(m_nav));
    shownConfirm(m_nav)->confirmButton()->click();
    QTRY_VERIFY(!sel.isSelecting());
    QCOMPARE(idsOf(store.getMessages(kBobConv)), (QStringList{"m0", "m2", "m4", "m5"}));
    QVERIFY(!stored(QStringLiteral("m1")) && !stored(QStringLiteral("m3")));
    QVERIFY(stored(QStringLiteral("m2")));
}

// A room closed from outside while selecting (group dissolved, user removed) ends the
// selection, and a delete of the next room touches only that room's conversation.
void ChatRoomTest::closedRoomEndsSelection()
{
    seed(kGroup, 3, kCarol, QStringLiteral("read"), QStringLiteral("g"));
    seed(kBobConv, 3);
    ChatSelectionController &sel = ChatSelectionControllerMobile::instance();
    QVERIFY(open(kGroup, true));
    sel.enter(QStringLiteral("g1"));
    m_nav->popToFirst(); // what the store does when the group goes
    QVERIFY(!sel.isSelecting());
    QCOMPARE(sel.selectedCount(), 0);

    ChatRoomPage *room = open(kBob, false);
    QVERIFY(room);
    QCOMPARE(room->bar(), ChatRoomPage::Bar::Input);
    // Ids of another conversation among the selected ones are not deleted.
    sel.enter(QStringLiteral("g1"));
    sel.toggle(QStringLiteral("m1"));
    room->selectionBar()->deleteButton()->click();
    QTRY_VERIFY(shownConfirm(m_nav));
    shownConfirm(m_nav)->confirmButton()->click();
    QTRY_VERIFY(!sel.isSelecting());
    QVERIFY(!stored(QStringLiteral("m1")));
    QVERIFY(stored(QStringLiteral("g1")));
}

// A tap on the list and entering selection close the emoji and attachment panels (they do
// not come back when selection ends); the jump-to-bottom button stays above the bars and
// panels under the list.
void ChatRoomTest::panelsCloseAndJumpButtonClearsThem()
{
    seed(kBobConv, 40);
    ChatRoomPage *room = open(kBob, false);
    QVERIFY(room);
    mobile::ChatInputBar *input = room->inputBar();
    MessageList *list = room->messageList();
    holdAbove(room, 600);
    QTRY_VERIFY(room->isJumpButtonShown());
    const auto clearOfBars = [room, list] {
        const QRect button = room->jumpButton()->geometry();
        return button.bottom() < list->geometry().bottom() && button.bottom() < room->height() - room->inputBar()->height();
    };

    input->toggleEmoji();
    QTRY_COMPARE(input->panelAreaHeight(), mobile::ChatInputBar::PanelHeight);
    QTRY_VERIFY(clearOfBars());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(!input->emojiShown());
    QTRY_COMPARE(input->panelAreaHeight(), 0);

    input->toggleAttach();
    QVERIFY(input->attachShown());
    room->setReplyTo(store.getMessages(kBobConv).first());
    QTRY_COMPARE(input->panelAreaHeight(), mobile::ChatInputBar::PanelHeight);
    QTRY_VERIFY(clearOfBars());
    // The reply strip's close button is not under the jump button.
    const QRect close = input->replyStrip()->geometry().translated(input->pos());
    QVERIFY(!room->jumpButton()->geometry().intersects(close));

    ChatSelectionControllerMobile::instance().enter(QStringLiteral("m1"));
    QVERIFY(!input->attachShown() && !input->emojiShown());
    ChatSelectionControllerMobile::instance().exit();
    QVERIFY(!input->attachShown() && !input->emojiShown());
    QTRY_COMPARE(input->panelAreaHeight(), 0);
    QTRY_VERIFY(clearOfBars());
}

// The arrow goes back to the tab shell, Esc only out of the room; while selecting, both
// leave selection mode first.
void ChatRoomTest::backWays()
{
    seed(kBobConv, 3);
    ChatRoomPage *room = open(kBob, false, new PlaceholderPage(QStringLiteral("详细资料"), true));
    QVERIFY(room);
    QCOMPARE(m_nav->depth(), 3);
    ChatSelectionControllerMobile::instance().enter(QStringLiteral("m0"));
    QTest::keyClick(m_nav, Qt::Key_Escape);
    QVERIFY(!ChatSelectionControllerMobile::instance().isSelecting());
    QCOMPARE(m_nav->depth(), 3);
    QTest::keyClick(m_nav, Qt::Key_Escape);
    QCOMPARE(m_nav->depth(), 2);
    QVERIFY(!AppNavigator::isOpen(room));

    room = open(kBob, false);
    QVERIFY(room);
    QCOMPARE(m_nav->depth(), 3);
    ChatSelectionControllerMobile::instance().enter(QStringLiteral("m0"));
    room->selectionCancelButton()->click();
    room->appBar()->leadingButton()->click();
    QCOMPARE(m_nav->depth(), 1);
}

void ChatRoomTest::activeConversationOfStackedRooms()
{
    seed(kBobConv, 2);
    seed(kGroup, 2, kCarol, QStringLiteral("read"), QStringLiteral("g"));
    ChatRoomPage *bob = open(kBob, false);
    QVERIFY(bob);
    QCOMPARE(store.activeConvId(), kBobConv);
    QVERIFY(screenprotection::screenshotBlocking());
    QVERIFY(open(kGroup, true));
    QCOMPARE(store.activeConvId(), kGroup);
    // The group room closes: the one-to-one room below is on screen again and counts.
    m_nav->pop();
    QCOMPARE(store.activeConvId(), kBobConv);
    QVERIFY(screenprotection::screenshotBlocking());
    pushFromBob(QStringLiteral("600"), QStringLiteral("在吗"));
    QTRY_COMPARE(idsOf(store.getMessages(kBobConv)).value(2), QStringLiteral("600"));
    QTest::qWait(100);
    QCOMPARE(store.getUnread(kBobConv), qint64(0));
    QVERIFY(AppNavigator::isOpen(bob));
    m_nav->pop();
    QCOMPARE(store.activeConvId(), qint64(0));
    QVERIFY(!screenprotection::screenshotBlocking());
}

// 75 stored: 30 first, then pages of 20, 20 and 5 at the top, then one empty read and no
// more. Each page keeps the message at the top of the screen where it was.
void ChatRoomTest::paging()
{
    seed(kBobConv, 75);
    ChatRoomPage *room = open(kBob, false);
    QVERIFY(room);
    MessageList *list = room->messageList();
    QCOMPARE(list->messages().size(), 30);
    QList<int> sizes;
    for (int round = 0; round < 6 && list->hasMore(); ++round) {
        const int reads = list->historyReads();
        list->jumpToOffset(0);
        const int top = list->rowAt(0);
        const QString topId = list->messages()[top].msgId;
        const int bubbleTop = list->rowRect(top).top() + list->itemAt(top)->bubbleRect().top();
        QTRY_COMPARE(list->historyReads(), reads + 1);
        QTRY_VERIFY(!list->isLoadingHistory());
        const int row = rowOf(list, topId);
        QVERIFY(row >= 0);
        const int now = list->rowRect(row).top() + list->itemAt(row)->bubbleRect().top();
        QVERIFY2(std::abs(now - bubbleTop) <= 1, qPrintable(QStringLiteral("%1 -> %2").arg(bubbleTop).arg(now)));
        sizes << int(list->messages().size());
    }
    QCOMPARE(sizes, (QList<int>{50, 70, 75, 75}));
    QVERIFY(!list->hasMore());
    QCOMPARE(list->historyReads(), 4);
    list->jumpToOffset(10);
    list->jumpToOffset(0);
    QTest::qWait(100);
    QCOMPARE(list->historyReads(), 4);
    QCOMPARE(list->messages().first().msgId, QStringLiteral("m0"));
}

// A wheel step onto the top reports twice (the user's scroll and the move) and loads one page.
// A countdown on an older page starts once shown, and its row is drawn again as it ticks.
void ChatRoomTest::olderPagesByWheel()
{
    seed(kBobConv, 10, kBob, QStringLiteral("read"), QStringLiteral("a"));
    storeMessage(MessageModel(QStringLiteral("burn"), kBobConv, kBob, kMe, QStringLiteral("text"),
                              MessageModel::textPayload(QStringLiteral("看完就焚"), {}, 30), kBase + 10000,
                              QStringLiteral("read")));
    seed(kBobConv, 60, kBob, QStringLiteral("read"), QStringLiteral("m"), kBase + 20000);
    ChatRoomPage *room = open(kBob, false);
    QVERIFY(room);
    MessageList *list = room->messageList();
    QCOMPARE(list->messages().size(), 30);
    for (const int size : {50, 70}) {
        const int reads = list->historyReads();
        list->jumpToOffset(40);
        const QPointF at = list->viewport()->rect().center();
        QWheelEvent notch(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(list->viewport(), &notch);
        QTRY_COMPARE(list->historyReads(), reads + 1);
        QTRY_VERIFY(!list->isLoadingHistory());
        QTest::qWait(50);
        QCOMPARE(list->historyReads(), reads + 1);
        QCOMPARE(list->messages().size(), size);
    }
    QVERIFY(!store.isBurning(QStringLiteral("burn")));
    QVERIFY(list->jumpToIndex(rowOf(list, QStringLiteral("burn")), 0));
    QTRY_VERIFY(store.isBurning(QStringLiteral("burn")));
    const MessageModel held = list->messages()[rowOf(list, QStringLiteral("burn"))];
    QTRY_VERIFY(held.burnLeftNotifier->value() > 0);
    // Each tick draws the row again (its chip): a handful of ticks, a handful of paints.
    QSignalSpy painted(list, &VirtualListView::painted);
    QSignalSpy ticks(held.burnLeftNotifier.get(), &BurnLeftNotifier::valueChanged);
    QTRY_VERIFY(ticks.size() >= 6);
    QVERIFY2(painted.size() >= 3, qPrintable(QString::number(painted.size())));
}

void ChatRoomTest::timeChips_data()
{
    QTest::addColumn<QDateTime>("previous");
    QTest::addColumn<qint64>("gapMs");
    QTest::addColumn<bool>("chip");
    const QDateTime noon(QDate(2024, 5, 1), QTime(12, 0));
    QTest::newRow("4:59") << noon << qint64(299000) << false;
    QTest::newRow("5:00") << noon << qint64(300000) << true;
    QTest::newRow("midnight") << QDateTime(QDate(2024, 5, 1), QTime(23, 59, 30)) << qint64(60000) << true;
    QTest::newRow("older on the same day") << noon << qint64(-600000) << false;
}

void ChatRoomTest::timeChips()
{
    QFETCH(QDateTime, previous);
    QFETCH(qint64, gapMs);
    const auto msg = [](qint64 ts) {
        return MessageModel(QStringLiteral("x"), 1, kBob, kMe, QStringLiteral("text"), QString(), ts,
                            QStringLiteral("read"));
    };
    const qint64 t = previous.toMSecsSinceEpoch();
    const QList<MessageModel> list{msg(t), msg(t + gapMs)};
    QVERIFY(MessageList::shouldShowTime(list, 0));
    QTEST(MessageList::shouldShowTime(list, 1), "chip");
    // Times from a hostile server, whose distance overflows a signed subtraction.
    constexpr qint64 kMin = std::numeric_limits<qint64>::min(), kMax = std::numeric_limits<qint64>::max();
    QVERIFY(MessageList::shouldShowTime({msg(kMin), msg(kMax)}, 1));
}

void ChatRoomTest::jumps()
{
    seed(kBobConv, 200);
    ChatRoomPage *room = open(kBob, false);
    QVERIFY(room);
    MessageList *list = room->messageList();
    ChatScroller *scroller = room->scroller();

    // In memory: found without the database (its stored row is gone).
    storeRows([] { MessageDAO().deleteByMsgId(QStringLiteral("m185")); });
    QVERIFY(wait(ReplyJumpSystem::jumpToMsgId(kBobConv, QStringLiteral("m185"), scroller)));
    QTRY_COMPARE(list->rowRect(rowOf(list, QStringLiteral("m185"))).top(), ReplyJumpSystem::TopInsetPx);
    QVERIFY(ReplyJumpSystem::highlightSeq().has_value());
    // Only that row flashes.
    const int hit = rowOf(list, QStringLiteral("m185"));
    QTRY_VERIFY(list->flashOf(hit) > 0);
    QCOMPARE(list->flashOf(hit + 1), 0.0);
    QTRY_VERIFY_WITH_TIMEOUT(!ReplyJumpSystem::highlightSeq().has_value(), 3000);

    // Older than memory: pages come in until it is there.
    QVERIFY(wait(ReplyJumpSystem::jumpToMsgId(kBobConv, QStringLiteral("m7"), scroller)));
    QTRY_COMPARE(list->rowRect(rowOf(list, QStringLiteral("m7"))).top(), ReplyJumpSystem::TopInsetPx);

    // Unknown: false, nothing moves.
    const double at = list->offset();
    QVERIFY(!wait(ReplyJumpSystem::jumpToMsgId(kBobConv, QStringLiteral("gone"), scroller)));
    QCOMPARE(list->offset(), at);

    // A second jump keeps its flash when the first one's time runs out.
    QVERIFY(wait(ReplyJumpSystem::jumpToMsgId(kBobConv, QStringLiteral("m20"), scroller)));
    QTest::qWait(500);
    QVERIFY(wait(ReplyJumpSystem::jumpToMsgId(kBobConv, QStringLiteral("m40"), scroller)));
    const std::optional<qint64> second = ReplyJumpSystem::highlightSeq();
    QTest::qWait(350);
    QCOMPARE(ReplyJumpSystem::highlightSeq(), second);
    // A jump in another conversation clears it at once.
    ReplyJumpSystem::initConv(kCarolConv);
    QVERIFY(!ReplyJumpSystem::highlightSeq().has_value());

    // A tapped quote jumps to the quoted message.
    const MessageModel quoted = *stored(QStringLiteral("m60"));
    MessageModel reply(QStringLiteral("rep"), kBobConv, kBob, kMe, QStringLiteral("text"),
                       MessageModel::textPayload(QStringLiteral("回复你")), kBase + 500000, QStringLiteral("read"),
                       std::nullopt, ReplyRef::of(quoted).toText());
    storeMessage(reply);
    wait(store.setMessages(kBobConv, {*stored(QStringLiteral("rep"))}));
    list->syncFromStore();
    list->jumpToOffset(list->maxExtent());
    QTRY_VERIFY(list->rowRect(rowOf(list, QStringLiteral("rep"))).bottom() < list->viewport()->height());
    const int r = rowOf(list, QStringLiteral("rep"));
    const QPoint quote = list->rowRect(r).topLeft() + list->itemAt(r)->quoteRect().center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, quote);
    QTRY_COMPARE(list->rowRect(rowOf(list, QStringLiteral("m60"))).top(), ReplyJumpSystem::TopInsetPx);
}

// An information page's result: a map with a message id jumps; anything else does nothing.
void ChatRoomTest::jumpFromSearchResult()
{
    seed(kBobConv, 120);
    ChatRoomPage *room = open(kBob, false);
    QVERIFY(room);
    MessageList *list = room->messageList();
    const double at = list->offset();
    room->jumpFromSearchResult(QVariant());
    room->jumpFromSearchResult(QVariantMap{{"convId", kBobConv}, {"msgId", QString()}});
    room->jumpFromSearchResult(QStringLiteral("m3"));
    QTest::qWait(200);
    QCOMPARE(list->offset(), at);
    // Through the "more" page, closed with a picked message.
    room->moreButton()->click();
    QTRY_COMPARE(m_nav->currentPage()->objectName(), QStringLiteral("ChatInfoPage"));
    m_nav->pop(QVariantMap{{"convId", kBobConv}, {"msgId", QStringLiteral("m10")}});
    QTRY_VERIFY(rowOf(list, QStringLiteral("m10")) >= 0);
    QTRY_COMPARE(list->rowRect(rowOf(list, QStringLiteral("m10"))).top(), ReplyJumpSystem::TopInsetPx);
}

void ChatRoomTest::rowRules()
{
    Conversation one = Conversation::empty();
    Conversation group = Conversation::empty();
    group.type = ConversationType::Group;
    group.targetId = kGroup;
    MessageModel own(QStringLiteral("a"), kBobConv, kMe, kBob, QStringLiteral("text"),
                     MessageModel::textPayload(QStringLiteral("hi")), kBase, QStringLiteral("sending"));
    using messagerow::Delivery;
    const QList<QPair<QString, Delivery>> statuses{{"sending", Delivery::Sending}, {"failed", Delivery::Failed},
                                                   {"read", Delivery::Read},       {"sent", Delivery::Unread},
                                                   {"received", Delivery::None}};
    mobile::MessageItem::Context ctx;
    ctx.myUid = kMe;
    for (const auto &[status, delivery] : statuses) {
        own.status = status;
        QCOMPARE(messagerow::deliveryOf(own, one, kMe), delivery);
        QCOMPARE(messagerow::deliveryOf(own, group, kMe), Delivery::None);
        ctx.conversation = one;
        QCOMPARE(mobile::MessageItem(own, ctx).statusRect().isEmpty(), delivery == Delivery::None);
        ctx.conversation = group;
        QVERIFY(mobile::MessageItem(own, ctx).statusRect().isEmpty());
    }
    QCOMPARE(messagerow::deliveryText(Delivery::Unread), QStringLiteral("未读"));

    // Senders: one's own nickname; a friend's remark, else name; a stranger is "用户".
    MessageModel peer = own;
    peer.fromUid = kBob;
    QCOMPARE(messagerow::senderOf(own, one, kMe).name, AuthStore::instance().nickname());
    QCOMPARE(messagerow::senderOf(peer, one, kMe).name, QStringLiteral("鲍勃"));
    peer.fromUid = 12345;
    QCOMPARE(messagerow::senderOf(peer, one, kMe).name, QStringLiteral("用户"));
    QCOMPARE(messagerow::senderOf(peer, group, kMe).name, QStringLiteral("用户"));

    // Own rows stand right, others left; the frame keeps within 69 % of the width.
    ctx.conversation = one;
    own.status = QStringLiteral("sent");
    own.payload = MessageModel::textPayload(QString(200, u'长'));
    const mobile::MessageItem mine(own, ctx);
    QVERIFY(mine.avatarRect().left() > 390 / 2);
    QVERIFY(mine.frameRect().width() <= int(390 * 0.69));
    peer.fromUid = kBob;
    const mobile::MessageItem theirs(peer, ctx);
    QCOMPARE(theirs.avatarRect().left(), mobile::MessageItem::AvatarMargin);
    QVERIFY(theirs.bubbleRect().left() > theirs.avatarRect().right());

    // A system line has no avatar, status or tick; a type nobody knows shows "[未知消息]".
    MessageModel line = own;
    line.msgType = QStringLiteral("system");
    line.payload = MessageModel::textPayload(QStringLiteral("你已开启阅后即焚（10秒）"));
    ctx.selecting = true;
    const mobile::MessageItem sys(line, ctx);
    QVERIFY(sys.isSystem() && sys.avatarRect().isEmpty() && sys.tickRect().isEmpty());
    QCOMPARE(sys.hitTest(QPoint(195, sys.height() / 2)).part, mobile::MessageItem::Part::None);
    MessageModel odd = peer;
    odd.msgType = QStringLiteral("location");
    odd.payload = QStringLiteral("{}");
    QCOMPARE(mobile::bubbleTextOf(odd), QStringLiteral("[未知消息]"));
    odd.payload = MessageModel::textPayload(QStringLiteral("在这里"));
    QCOMPARE(mobile::bubbleTextOf(odd), QStringLiteral("在这里"));
    odd.msgType = QStringLiteral("image");
    QCOMPARE(mobile::bubbleTextOf(odd), QStringLiteral("[图片]"));
}

void ChatRoomTest::bubbleTexts_data()
{
    // Runs written as "p:text" or "l:text>target", joined with "|".
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("runs");
    QTest::newRow("bare address between words") << "看 a.cn/x 吧" << "p:看 |l:a.cn/x>https://a.cn/x|p: 吧";
    QTest::newRow("version number") << "1.2.3" << "p:1.2.3";
    QTest::newRow("one letter and two") << "a.bc" << "l:a.bc>https://a.bc";
    QTest::newRow("capital scheme kept") << "HTTPS://a.cn" << "l:HTTPS://a.cn>HTTPS://a.cn";
    QTest::newRow("https unchanged") << "https://a.cn/p?q=1" << "l:https://a.cn/p?q=1>https://a.cn/p?q=1";
}

void ChatRoomTest::bubbleTexts()
{
    QFETCH(QString, text);
    QStringList got;
    for (const auto &r : mobile::BubbleText::buildTextSpan(text)) {
        const QString part = text.mid(r.start, r.end - r.start);
        got << (r.link ? QStringLiteral("l:") + part + u'>' + r.target : QStringLiteral("p:") + part);
    }
    QTEST(got.join(u'|'), "runs");
}

void ChatRoomTest::quoteLabels()
{
    const auto ref = [](const char *type, const char *content) {
        return json::dumpString(Json{{"msg_id", "q1"}, {"from_uid", 42}, {"msg_type", type}, {"content", content}});
    };
    QCOMPARE(mobile::BubbleReply::labelOf(ref("image", "随便什么")).text, QStringLiteral("图片"));
    QCOMPARE(mobile::BubbleReply::labelOf(ref("text", "原话")).text, QStringLiteral("原话"));
    QCOMPARE(mobile::BubbleReply::labelOf(QStringLiteral("not json")).text, QString());
    QCOMPARE(mobile::BubbleReply::quotedMsgId(QStringLiteral("[1,2]")), QString());
    QCOMPARE(mobile::BubbleReply::quotedMsgId(ref("text", "x")), QStringLiteral("q1"));
    // Longer than two lines: cut with an ellipsis.
    QVERIFY(!mobile::BubbleReply(ref("text", "短"), false, 260).elided());
    const QByteArray longText = QString(300, u'字').toUtf8();
    QVERIFY(mobile::BubbleReply(ref("text", longText.constData()), false, 260).elided());
}

// A burn-after-reading text message starts its countdown once it is drawn, once.
// A tap on a picture opens the gallery on that picture; a peer's picture the gallery does
// not show (not a web address) opens nothing and starts no countdown.
void ChatRoomTest::peerImageTapOpensThatImage()
{
    wait(ChatStore::instance().ensureConvExists(kBobConv, kBob));
    const auto image = [](const char *id, qint64 from, const char *content, qint64 at) {
        storeMessage(MessageModel(QString::fromLatin1(id), kBobConv, from, from == kMe ? kBob : kMe,
                                  QStringLiteral("image"),
                                  json::dumpString(Json{{"content", content}, {"burnSeconds", 30}}), kBase + at,
                                  QStringLiteral("read")));
    };
    const std::string served = json::toStd(m_server.baseUrl() + QStringLiteral("/media/"));
    image("web1", kBob, (served + "photo.png").c_str(), 0);
    image("path", kBob, "/etc/hostname", 1000);
    image("web2", kBob, (served + "clip-cover.jpg").c_str(), 2000);
    ChatRoomPage *room = open(kBob, false);
    QVERIFY(room);
    const auto messageOf = [](const char *id) {
        for (const MessageModel &m : ChatStore::instance().getMessagesSync(kBobConv))
            if (m.msgId == QLatin1String(id))
                return std::optional<MessageModel>(m);
        return std::optional<MessageModel>();
    };
    QVERIFY(messageOf("path") && messageOf("web2"));
    const auto gallery = [this] { return m_nav->findChild<FullImageGalleryView *>(); };

    mobile::BubbleImage(*messageOf("path"), false, 390, 300).tap(room);
    QTest::qWait(100);
    QVERIFY(!gallery());
    QVERIFY(!store.isBurning(QStringLiteral("path")));

    mobile::BubbleImage(*messageOf("web2"), false, 390, 300).tap(room);
    QTRY_VERIFY(gallery());
    QCOMPARE(gallery()->index(), 1);
}

// A picture whose body never ends is cut at the cap once: shown again later it keeps its
// placeholder without a new download; a tap on it asks once more instead of opening the
// gallery.
void ChatRoomTest::refusedPictureIsFetchedOncePerTap()
{
    static const QString path = QStringLiteral("/media/endless/room.png");
    const auto fetches = [this] {
        return std::count_if(m_server.requests().cbegin(), m_server.requests().cend(),
                             [](const auto &r) { return r.path == path; });
    };
    const QString address = m_server.baseUrl() + path;
    wait(ChatStore::instance().ensureConvExists(kBobConv, kBob));
    storeMessage(MessageModel(QStringLiteral("big"), kBobConv, kBob, kMe, QStringLiteral("image"),
                              json::dumpString(Json{{"content", json::toStd(address)}, {"width", 80}, {"height", 60}}),
                              kBase, QStringLiteral("read")));
    qint64 now = 1'700'000'000'000;
    ImageDecoder &decoder = ImageDecoder::instance();
    decoder.setClock([&now] { return now; });
    ChatRoomPage *room = open(kBob, false);
    QVERIFY(room);
    QTRY_VERIFY_WITH_TIMEOUT(decoder.hasFailed(address), 20000);
    QCOMPARE(fetches(), 1);
    // Shown again long after: the placeholder at once, nothing asked.
    for (int shown = 0; shown < 3; ++shown) {
        now += ImageDecoder::kRetryFetchMs + 1000;
        m_nav->pop();
        room = open(kBob, false);
        QVERIFY(room);
        room->messageList()->viewport()->repaint();
        QVERIFY(decoder.hasFailed(address));
    }
    QCOMPARE(fetches(), 1);
    MessageList *list = room->messageList();
    const int row = rowOf(list, QStringLiteral("big"));
    const QPoint body = list->rowRect(row).topLeft() + list->itemAt(row)->bubbleRect().center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, body);
    QTRY_COMPARE_WITH_TIMEOUT(fetches(), 2, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(decoder.hasFailed(address), 20000);
    QVERIFY(!m_nav->findChild<FullImageGalleryView *>());
    decoder.setClock(nullptr);
}

void ChatRoomTest::burnStartsOnce()
{
    seed(kBobConv, 3);
    storeMessage(MessageModel(QStringLiteral("burn"), kBobConv, kBob, kMe, QStringLiteral("text"),
                              MessageModel::textPayload(QStringLiteral("看完就焚"), {}, 30), kBase + 10000,
                              QStringLiteral("read")));
    ChatRoomPage *room = open(kBob, false);
    QVERIFY(room);
    MessageList *list = room->messageList();
    QTRY_VERIFY(store.isBurning(QStringLiteral("burn")));
    const int row = rowOf(list, QStringLiteral("burn"));
    const MessageModel held = list->messages()[row];
    QVERIFY(held.burnLeftNotifier);
    QTRY_VERIFY(held.burnLeftNotifier->value() < 30);
    const qint64 left = held.burnLeftNotifier->value();
    // Painting again does not start it over; the row shows its chip.
    list->viewport()->repaint();
    QTest::qWait(20);
    QVERIFY(held.burnLeftNotifier->value() <= left);
    QTRY_VERIFY(!list->itemAt(rowOf(list, QStringLiteral("burn")))->burnRect().isEmpty());
    // The chip holds its whole count ("30s" does not fit the narrowest 24 px box).
    const QFontMetrics fm(pixelFont(10, QFont::DemiBold));
    QVERIFY(list->itemAt(rowOf(list, QStringLiteral("burn")))->burnRect().width() >= 12 + 2 + fm.horizontalAdvance(QStringLiteral("30s")));
    // At 0 the message is gone.
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(list, QStringLiteral("burn")) < 0, 5000);
}

// Links in others' and in one's own bubbles open only after "打开".
void ChatRoomTest::linkOpensOnlyAfterConfirming()
{
    wait(store.ensureConvExists(kBobConv, kBob));
    storeMessage(MessageModel(QStringLiteral("link"), kBobConv, kBob, kMe, QStringLiteral("text"),
                              MessageModel::textPayload(QStringLiteral("看 a.cn/x")), kBase,
                              QStringLiteral("read")));
    storeMessage(MessageModel(QStringLiteral("mine"), kBobConv, kMe, kBob, QStringLiteral("text"),
                              MessageModel::textPayload(QStringLiteral("hello 看 b.cn/y")), kBase + 1000,
                              QStringLiteral("sent")));
    ChatRoomPage *room = open(kBob, false);
    QVERIFY(room);
    MessageList *list = room->messageList();
    const QList<QPair<QString, QString>> cases{{QStringLiteral("link"), QStringLiteral("https://a.cn/x")},
                                               {QStringLiteral("mine"), QStringLiteral("https://b.cn/y")}};
    // Somewhere on the link's run in the message's bubble, in the list's viewport; null when none.
    const auto linkIn = [list](const QString &msgId) {
        const int row = rowOf(list, msgId);
        auto *item = list->itemAt(row);
        auto *text = item ? dynamic_cast<mobile::BubbleText *>(item->bubble()) : nullptr;
        for (int x = 0; text && x < text->textRect().width(); ++x) {
            const QPoint p(text->textRect().left() + x, text->textRect().center().y());
            if (text->hitTest(p).kind == mobile::BubbleHit::Kind::Link)
                return list->rowRect(row).topLeft() + item->bubbleRect().topLeft() + p;
        }
        return QPoint();
    };
    // What reaches the desktop's opener (its stand-in): an opener started by "取消" would
    // have started before the one "打开" starts, and is in the record by then.
    for (const auto &[msgId, url] : cases) {
        testsupport::clearOpened();
        const QPoint at = linkIn(msgId);
        QVERIFY2(!at.isNull(), qPrintable(msgId));
        for (const bool confirm : {false, true}) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            QTRY_VERIFY(shownConfirm(m_nav));
            QCOMPARE(shownConfirm(m_nav)->confirmButton()->text(), QStringLiteral("打开"));
            QCOMPARE(testsupport::opened(), QStringList());
            (confirm ? shownConfirm(m_nav)->confirmButton() : shownConfirm(m_nav)->cancelButton())->click();
            QTRY_VERIFY(!shownConfirm(m_nav));
        }
        QTRY_COMPARE(testsupport::opened(), QStringList{url});
    }
    // No browser to take it (the opener cannot start): said, as on the desktop.
    QTemporaryDir dir;
    systemopener::setFileOpener(dir.filePath(QStringLiteral("missing")));
    const auto restore = qScopeGuard([] { systemopener::setFileOpener({}); });
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, linkIn(QStringLiteral("link")));
    QTRY_VERIFY(shownConfirm(m_nav));
    shownConfirm(m_nav)->confirmButton()->click();
    QTRY_VERIFY(m_nav->findChild<QWidget *>(QStringLiteral("TopToast")));
    QCOMPARE(m_nav->findChild<QWidget *>(QStringLiteral("TopToast"))->accessibleName(),
             QStringLiteral("打开链接失败：https://a.cn/x"));
}

// A text longer than a bubble shows ends its bubble with "… 显示全部": a tap on it opens the
// whole text, which reaches the last characters; a link there asks before it opens.
void ChatRoomTest::wholeTextOfALongMessage()
{
    wait(store.ensureConvExists(kBobConv, kBob));
    const QString text = QStringLiteral("开头 ") + QString(300000, u'字') + QStringLiteral(" 结尾 c.cn/last");
    storeMessage(MessageModel(QStringLiteral("long"), kBobConv, kBob, kMe, QStringLiteral("text"),
                              MessageModel::textPayload(text), kBase, QStringLiteral("read")));
    ChatRoomPage *room = open(kBob, false);
    QVERIFY(room);
    MessageList *list = room->messageList();
    const int row = rowOf(list, QStringLiteral("long"));
    auto *bubble = dynamic_cast<mobile::BubbleText *>(list->itemAt(row)->bubble());
    QVERIFY(bubble && bubble->isCut() && bubble->text().size() < 4000);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->rowRect(row).topLeft() + list->itemAt(row)->bubbleRect().topLeft()
                          + bubble->showAllRect().center());
    mobile::FullTextPage *page = nullptr;
    QTRY_VERIFY((page = qobject_cast<mobile::FullTextPage *>(m_nav->currentPage())));
    FullTextView *view = page->view();
    QTRY_VERIFY(view->isComplete());
    QCOMPARE(view->textLength(), text.size());
    // To the end with the keys: the last characters are on screen.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    QVERIFY(view->viewport()->rect().contains(view->cursorRect().center()));
    QVERIFY(view->textCursor().block().text().endsWith(QStringLiteral("结尾 c.cn/last")));
    for (const bool confirm : {false, true}) {
        // Asked again each time: the text may have moved while the question was open.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->tokenRect(0).center());
        QTRY_VERIFY(shownConfirm(m_nav));
        QCOMPARE(testsupport::opened(), QStringList());
        (confirm ? shownConfirm(m_nav)->confirmButton() : shownConfirm(m_nav)->cancelButton())->click();
        QTRY_VERIFY(!shownConfirm(m_nav));
    }
    QTRY_COMPARE(testsupport::opened(), QStringList{QStringLiteral("https://c.cn/last")});
    // "复制" copies all of it.
    page->copyButton()->click();
    QVERIFY(QApplication::clipboard()->text() == text);
}

// The full avatar page: a picture that cannot be loaded shows the broken mark (no spinner
// left); a picture zooms between 0.8x and 4x of the square it fills.
void ChatRoomTest::avatarPage()
{
    mobile::ChatAvatarView page(QStringLiteral("/not/a/web/address.png"));
    page.resize(390, 844);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCOMPARE(page.appBar()->title(), QStringLiteral("头像"));
    ZoomImageView *view = page.imageView();
    QCOMPARE(view->width(), 390);
    QCOMPARE(view->height(), 390);
    QTRY_VERIFY(!view->hasImage() && !view->findChild<Spinner *>()->isVisible());

    QImage square(200, 200, QImage::Format_RGB32);
    square.fill(Qt::red);
    view->setImage(square);
    QCOMPARE(view->imageRect().size(), QSizeF(390, 390));
    view->setScale(0.01);
    QCOMPARE(*view->scale(), 390.0 / 200 * mobile::ChatAvatarView::MinZoom);
    view->setScale(100);
    QCOMPARE(*view->scale(), 390.0 / 200 * mobile::ChatAvatarView::MaxZoom);
}

// The voice player loads the media library: a room prepares it only when its first screen
// holds a voice clip (the player is made once per process, so the text room comes first).
void ChatRoomTest::voicePlayerForVoiceClipsOnly()
{
    AudioManager &audio = AudioManager::instance();
    audio.setAudioOutput(QStringLiteral("null"));
    QVERIFY(!audio.player());
    seed(kBobConv, 3);
    QVERIFY(open(kBob, false));
    QTest::qWait(50);
    QVERIFY(!audio.player());
    delete m_nav;
    m_nav = nullptr;

    storeMessage(MessageModel(QStringLiteral("v1"), kBobConv, kBob, kMe, QStringLiteral("voice"),
                              QStringLiteral(R"({"content":"https://example.invalid/a.m4a","duration":3})"),
                              kBase + 10000, QStringLiteral("read")));
    ChatStore::instance().clearMessages(kBobConv);
    QVERIFY(open(kBob, false));
    QTRY_VERIFY(audio.player());
}

namespace {

// The boxes a widget was asked to paint.
class PaintLog : public QObject
{
public:
    QList<QRect> rects;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            rects.append(static_cast<QPaintEvent *>(e)->rect());
        return false;
    }
};

} // namespace

// An animated sticker turns its frames by repainting its own box, not the list; on a
// hidden page it stops, and it goes on when the page shows again.
void ChatRoomTest::animatedStickerRepaintsItsBoxOnly()
{
    StickerPlayer::instance().clear();
    seed(kBobConv, 6);
    const std::string url = json::toStd(m_server.baseUrl() + QStringLiteral("/media/sticker.gif"));
    storeMessage(MessageModel(QStringLiteral("stk"), kBobConv, kBob, kMe, QStringLiteral("sticker"),
                              json::dumpString(Json{{"url", url}, {"width", 128}, {"height", 128}}),
                              kBase + 10000, QStringLiteral("read")));
    ChatRoomPage *room = open(kBob, false);
    QVERIFY(room);
    MessageList *list = room->messageList();
    QTRY_VERIFY_WITH_TIMEOUT(StickerPlayer::instance().isTicking(), 15000);
    PaintLog log;
    list->viewport()->installEventFilter(&log);
    // The first paint may still carry a whole-list update asked for before the clock started
    // (an avatar decoded, the file found); the frames that follow must each be the box alone.
    QTRY_VERIFY(!log.rects.isEmpty());
    log.rects.clear();
    QTRY_VERIFY(log.rects.size() >= 4);
    const int side = mobile::BubbleSticker::maxSide(390);
    for (const QRect &r : std::as_const(log.rects)) {
        QVERIFY2(r.width() <= side + 1 && r.height() <= side + 1, qPrintable(QStringLiteral("painted %1x%2").arg(r.width()).arg(r.height())));
        QCOMPARE(r, log.rects.first());
    }

    m_nav->push(new PlaceholderPage(QStringLiteral("详情"), false));
    QTRY_VERIFY(!StickerPlayer::instance().isTicking());
    m_nav->pop();
    QTRY_VERIFY(StickerPlayer::instance().isTicking());
    list->viewport()->removeEventFilter(&log);
}

JIXUN_TEST_MAIN(ChatRoomTest)
#include "chat_room_test.moc"
