// The mobile chat room's input on a real database and the local test server: the mention
// bookkeeping, the frames it writes byte for byte, the send button's debounce, emoji, the
// burn-after-reading picker, the emoji and sticker panel, the sticker bubble and the
// mention member picker.
#include "turn_probe.h"
#include "chat_store_fixture.h"

#include "core/auth/auth_service.h"
#include "core/emoji/emoji_config.h"
#include "core/media/image_decoder.h"
#include "core/models/mention_tracker.h"
#include "core/store/chat_drafts.h"
#include "core/sticker/global_sticker_cache.h"
#include "core/sticker/sticker_config_mock.h"
#include "core/sticker/sticker_frames.h"
#include "core/store/group_store.h"
#include "features/chat/attach/attach_panel.h"
#include "features/chat/bubble/bubble_sticker.h"
#include "features/chat/burn/burn_picker.h"
#include "features/chat/chat_input_bar.h"
#include "features/chat/chat_room_page.h"
#include "features/chat/emoji/mobile_emoji_panel.h"
#include "features/chat/emoji/mobile_sticker_library_sheet.h"
#include "features/chat/menu/message_menu.h"
#include "features/chat/message_list.h"
#include "features/group/at_member_multi_select_page.h"
#include "widgets/app_navigator.h"
#include "widgets/bottom_sheet.h"
#include "widgets/dialog_overlay.h"
#include "widgets/mobile_app_bar.h"
#include "core/models/msg_id_generator.h"
#include "widgets/placeholder_page.h"
#include "utils/background_pool.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVariantAnimation>
#include <QThreadPool>
#include <ctime>

using namespace chattest;
using namespace mobile;

using Edges = QList<QPair<qreal, qreal>>;

namespace {

Json member(qint64 uid, const QString &nick, int role = 0)
{
    return Json{{"user_id", uid}, {"nickname", json::toStd(nick)}, {"avatar", ""}, {"role", role}};
}

QList<qint64> idsOf(const QList<Json> &records)
{
    QList<qint64> out;
    for (const Json &r : records)
        out.append(json::int64(r, "user_id"));
    return out;
}

} // namespace

class MobileChatInputTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        DialogOverlay::setAnimationsEnabled(false);
        start();
    }
    void init()
    {
        reset();
        MsgIdGenerator::setClockForTests([] { return kInputClockMs; });
        EmojiConfig::resetRecent();
    }
    void cleanup()
    {
        delete m_nav;
        m_nav = nullptr;
        MsgIdGenerator::setClockForTests({});
    }

    void mentionTable_data();
    void mentionTable();
    void pickedMentionsReplaceTheTypedAt();
    void atStaysPlainOneToOne();
    void longPasteThenAKey();
    void atInAGroupOpensThePickerAndSendsTheIds();
    void goldenFrames_data();
    void goldenFrames();
    void replyThroughTheBubbleMenu();
    void unsentTextStaysWithItsRoom();
    void sendButtonFollowsTheTextAfter30ms();
    void emojiGoesToTheEnd();
    void burnTransitions_data();
    void burnTransitions();
    void burnPickerThroughTheAttachTile();
    void recentEmoji();
    void emojiFacesAreDrawnAhead();
    void tabBand_data();
    void tabBand();
    void hiddenTilesDoNotDecode();
    void stickerSizes();
    void stickerIntegers_data();
    void stickerIntegers();
    void libraryTargetAndPack();
    void stickerLibrarySendsWithTheConversationsBurn();
    void stickerStoreServesAnimatedWebp();
    void pickerSelection();
    void pickerBackGivesNoResult();
    void pickerSortsHashNamesLast();

private:
    AppNavigator *nav()
    {
        if (!m_nav) {
            m_nav = new AppNavigator();
            m_nav->resize(390, 844);
            m_nav->push(new PlaceholderPage(QStringLiteral("消息"), false));
            m_nav->show();
            if (!QTest::qWaitForWindowExposed(m_nav))
                qWarning() << "navigator not exposed";
        }
        return m_nav;
    }
    ChatRoomPage *openRoom(qint64 target, bool group)
    {
        AppNavigator *navigator = nav(); // first: showing it runs the event loop
        auto *room = new ChatRoomPage(target, group);
        navigator->push(room);
        QTest::qWait(1);
        if (!QTest::qWaitFor([room] { return room->isFirstScreenLoaded(); }, 5000)) {
            qWarning() << "room" << AppNavigator::isOpen(room) << room->isVisible() << nav()->depth();
            return nullptr;
        }
        return room;
    }
    // Types as a user does: one character at a time at the caret (keys for ASCII; Chinese
    // as an input method commits it).
    static void type(ChatInputBar *bar, const QString &text)
    {
        bar->field()->setFocus();
        for (const QChar c : text) {
            if (c.unicode() < 0x80 && c != u'\n')
                QTest::keyClicks(bar->field(), QString(c));
            else
                bar->field()->insertPlainText(QString(c));
        }
    }
    void cacheMembers(bool meManager)
    {
        // The room asks the server; the fixture's members arrive with their roles.
        QVERIFY(QTest::qWaitFor([] { return GroupStore::instance().getMembers(kGroup).size() == 3; }, 5000));
        Q_UNUSED(meManager);
    }

    // The content of the sheet on top (a closed one may still wait for its deletion).
    template <class T>
    T *topSheet()
    {
        ModalOverlay *top = m_nav ? m_nav->topModal() : nullptr;
        for (T *t : nav()->findChildren<T *>())
            if (top && ModalOverlay::of(t) == top)
                return t;
        return nullptr;
    }

    AppNavigator *m_nav = nullptr;
};

// ---- mention bookkeeping ----

void MobileChatInputTest::mentionTable_data()
{
    QTest::addColumn<QString>("edited"); // the text after the user's edit
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("text");   // what the field shows then
    QTest::addColumn<int>("caret");      // -1: the user's own caret stays
    QTest::addColumn<QList<int>>("ranges"); // start, end, ... of the mentions left

    // The start: "ab@小红 @小明 " with [2,6) and [6,10).
    QTest::newRow("backspace after the last token removes it whole")
        << QStringLiteral("ab@小红 @小明") << 9 << QStringLiteral("ab@小红 ") << 6 << QList<int>{2, 6};
    QTest::newRow("deleting the first mention shifts the second")
        << QStringLiteral("ab@小红@小明 ") << 5 << QStringLiteral("ab@小明 ") << 2 << QList<int>{2, 6};
    QTest::newRow("an edit before the mentions keeps them")
        << QStringLiteral("xab@小红 @小明 ") << 1 << QStringLiteral("xab@小红 @小明 ") << -1 << QList<int>{3, 7, 7, 11};
    QTest::newRow("deleting before the mentions moves them left")
        << QStringLiteral("b@小红 @小明 ") << 0 << QStringLiteral("b@小红 @小明 ") << -1 << QList<int>{1, 5, 5, 9};
    QTest::newRow("typing after the tokens leaves them")
        << QStringLiteral("ab@小红 @小明 hi") << 12 << QStringLiteral("ab@小红 @小明 hi") << -1 << QList<int>{2, 6, 6, 10};
    QTest::newRow("typing inside a token drops it, the text stays")
        << QStringLiteral("ab@小x红 @小明 ") << 5 << QStringLiteral("ab@小x红 @小明 ") << -1 << QList<int>{7, 11};
    QTest::newRow("clearing everything brings nothing back")
        << QString() << 0 << QString() << -1 << QList<int>{};
}

void MobileChatInputTest::mentionTable()
{
    QFETCH(QString, edited);
    QFETCH(int, cursor);
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(QList<int>, ranges);

    MentionTracker t;
    t.reset(QStringLiteral("ab@"));
    const auto picked = t.insertPicked(QStringLiteral("ab@"), 3, {{42, QStringLiteral("小红")}, {99, QStringLiteral("小明")}});
    QVERIFY(picked);
    const std::optional<MentionTracker::Edit> e = t.textEdited(edited, cursor);
    QCOMPARE(e ? e->text : edited, text);
    if (caret >= 0) {
        QVERIFY(e);
        QCOMPARE(e->cursor, caret);
    } else {
        QVERIFY(!e);
    }
    QList<int> left;
    for (const MentionRange &m : t.mentions())
        left << m.start << m.end;
    QCOMPARE(left, ranges);
    QCOMPARE(t.lastText(), text);
}

void MobileChatInputTest::pickedMentionsReplaceTheTypedAt()
{
    MentionTracker t;
    const auto e = t.insertPicked(QStringLiteral("ab@"), 3, {{42, QStringLiteral("小红")}, {99, QStringLiteral("小明")}});
    QVERIFY(e);
    QCOMPARE(e->text, QStringLiteral("ab@小红 @小明 "));
    QCOMPARE(e->cursor, 10);
    QCOMPARE(t.mentions().at(0), (MentionRange{2, 6, 42, QStringLiteral("@小红 ")}));
    QCOMPARE(t.mentions().at(1), (MentionRange{6, 10, 99, QStringLiteral("@小明 ")}));
    // A second pick of the same member: atList stays distinct, in order of first appearance.
    const auto again = t.insertSingle(e->text, 0, {99, QStringLiteral("小明")});
    QCOMPARE(again.text, QStringLiteral("@小明 ab@小红 @小明 "));
    QCOMPARE(t.atList(), (QList<qint64>{99, 42}));
    // No "@" before the caret: nothing happens.
    QVERIFY(!t.insertPicked(QStringLiteral("abc"), 3, {{1, QStringLiteral("x")}}));
    // A range whose place no longer holds its token is never cut.
    MentionTracker stale;
    stale.insertSingle(QStringLiteral("hi"), 2, {5, QStringLiteral("甲")});
    stale.textEdited(QStringLiteral("hi@甲x"), 5); // typed over the trailing space's place
    QVERIFY(stale.mentions().isEmpty());
    // A megabyte nickname is cut before it reaches the text.
    MentionTracker huge;
    const auto cut = huge.insertSingle(QString(), 0, {7, QString(1'000'000, QLatin1Char('A'))});
    QVERIFY(cut.text.size() < 80);
    QVERIFY(cut.text.startsWith(QStringLiteral("@AAAA")) && cut.text.endsWith(QStringLiteral("… ")));
}

// ---- the room ----

// 300 000 letters pasted into the room's field, then a key and the send button: one frame
// carries the pasted text and the key, whole; the field stays four lines high.
void MobileChatInputTest::longPasteThenAKey()
{
    ChatRoomPage *room = openRoom(kBob, false);
    QVERIFY(room);
    ChatInputBar *bar = room->inputBar();
    const int oneLine = bar->field()->height();
    const QString pasted = QStringLiteral("abcdefghijklmnopqrstuvwxyz").repeated(300000 / 26 + 1).left(300000);
    QApplication::clipboard()->setText(pasted);
    bar->field()->setFocus();
    QTest::keyClick(bar->field(), Qt::Key_V, Qt::ControlModifier);
    // A paste this long is prepared on a worker and written in slices.
    QTRY_VERIFY(!bar->field()->isBusy() && bar->field()->textLength() == pasted.size());
    QTest::keyClicks(bar->field(), QStringLiteral("x"));
    QTRY_VERIFY(bar->sendButton()->isVisible());
    QVERIFY(bar->field()->height() > oneLine && bar->field()->height() < 5 * oneLine);
    QTest::mouseClick(bar->sendButton(), Qt::LeftButton);
    QTRY_COMPARE(m_server.framesOfType(QStringLiteral("PRIVATE")).size(), 1);
    const Json data = json::parse(lastFrameRaw(m_server, QStringLiteral("PRIVATE")))->at("data");
    QVERIFY(json::str(data.at("payload"), "content") == pasted + QStringLiteral("x"));
    QCOMPARE(bar->text(), QString());
}

void MobileChatInputTest::atStaysPlainOneToOne()
{
    ChatRoomPage *room = openRoom(kBob, false);
    QVERIFY(room);
    const int depth = nav()->depth();
    type(room->inputBar(), QStringLiteral("a@"));
    QTest::qWait(50);
    QCOMPARE(nav()->depth(), depth);
    QCOMPARE(room->inputBar()->text(), QStringLiteral("a@"));
    // A long press on an avatar mentions nobody here.
    room->inputBar()->insertAtSingle(kBob, QStringLiteral("鲍勃"));
    QCOMPARE(room->inputBar()->text(), QStringLiteral("a@"));
}

void MobileChatInputTest::atInAGroupOpensThePickerAndSendsTheIds()
{
    wait(store.ensureConvExists(kGroup, 0));
    ChatRoomPage *room = openRoom(kGroup, true);
    QVERIFY(room);
    cacheMembers(true);
    ChatInputBar *bar = room->inputBar();
    type(bar, QStringLiteral("ab@"));
    AtMemberMultiSelectPage *page = nullptr;
    QTRY_VERIFY((page = qobject_cast<AtMemberMultiSelectPage *>(nav()->currentPage())));
    // The owner is offered everyone; nothing is picked yet.
    QVERIFY(page->selection().everyoneOffered());
    QCOMPARE(page->doneButton()->text(), QStringLiteral("完成"));
    page->toggle(kBob);
    page->toggle(kCarol);
    QCOMPARE(page->doneButton()->text(), QStringLiteral("完成(2)"));
    QTest::mouseClick(page->doneButton(), Qt::LeftButton);
    QTRY_COMPARE(nav()->currentPage(), static_cast<QWidget *>(room));
    QTRY_VERIFY(bar->text().startsWith(QStringLiteral("ab@")) && bar->mentions().mentions().size() == 2);
    QCOMPARE(bar->mentions().mentions().at(0).start, 2);
    QCOMPARE(bar->field()->textCursor().position(), bar->mentions().mentions().at(1).end);
    QCOMPARE(bar->mentions().atList(), (QList<qint64>{kBob, kCarol}));
    QTRY_VERIFY(bar->sendButton()->isVisible());
    QTest::mouseClick(bar->sendButton(), Qt::LeftButton);
    QTRY_COMPARE(m_server.framesOfType(QStringLiteral("GROUP")).size(), 1);
    const Json data = json::parse(lastFrameRaw(m_server, QStringLiteral("GROUP")))->at("data");
    QCOMPARE(QByteArray::fromStdString(data.at("payload").at("atList").dump()), QByteArray("[42,99]"));
    QCOMPARE(bar->text(), QString());
    QVERIFY(bar->mentions().mentions().isEmpty());
}

void MobileChatInputTest::goldenFrames_data()
{
    QTest::addColumn<bool>("group");
    QTest::addColumn<qint64>("burn");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<std::optional<MessageModel>>("reply");
    QTest::addColumn<bool>("mention");
    QTest::addColumn<QByteArray>("frame");

    const QByteArray bob = QByteArray::number(kBobConv);
    QTest::newRow("one-to-one, sent as typed")
        << false << qint64(0) << QStringLiteral("  你好  ") << std::optional<MessageModel>() << false
        << QByteArray(R"({"type":"PRIVATE","data":{"convId":)" + bob + R"(,"toUid":42,"fromUid":7,"msgType":"text","payload":{"content":"  你好  "},"msgId":")"
                      + kFirstInputId + R"(","replyTo":null}})");
    QTest::newRow("one-to-one, reply to an image carries its address, burn 10")
        << false << qint64(10) << QStringLiteral("收到")
        << std::optional<MessageModel>(quotedFromBob("image", R"({"content":"https://x.test/a.png","width":4})")) << false
        << QByteArray(R"({"type":"PRIVATE","data":{"convId":)" + bob + R"(,"toUid":42,"fromUid":7,"msgType":"text","payload":{"content":"收到","burnSeconds":10},"msgId":")"
                      + kFirstInputId + R"(","replyTo":{"msg_id":"q1","from_uid":42,"msg_type":"image","content":"https://x.test/a.png","local_seq":5}}})");
    QTest::newRow("group with two mentions")
        << true << qint64(0) << QStringLiteral("好") << std::optional<MessageModel>() << true
        << QByteArray(R"({"type":"GROUP","data":{"convId":3001,"toUid":0,"fromUid":7,"msgType":"text","payload":{"content":"@鲍勃 @卡罗尔 好","atList":[42,99]},"msgId":")"
                      + kFirstInputId + R"(","replyTo":null}})");
    QTest::newRow("group, reply to an unreadable payload, burn 10")
        << true << qint64(10) << QStringLiteral("a\nb") << std::optional<MessageModel>(quotedFromBob("text", "not json", std::nullopt))
        << false
        << QByteArray(R"({"type":"GROUP","data":{"convId":3001,"toUid":0,"fromUid":7,"msgType":"text","payload":{"content":"a\nb","burnSeconds":10},"msgId":")"
                      + kFirstInputId + R"(","replyTo":{"msg_id":"q1","from_uid":42,"msg_type":"text","content":"not json","local_seq":null}}})");
}

void MobileChatInputTest::goldenFrames()
{
    QFETCH(bool, group);
    QFETCH(qint64, burn);
    QFETCH(QString, typed);
    QFETCH(std::optional<MessageModel>, reply);
    QFETCH(bool, mention);
    QFETCH(QByteArray, frame);

    const qint64 convId = group ? kGroup : kBobConv;
    wait(store.ensureConvExists(convId, group ? 0 : kBob));
    storeRows([&] { ConversationDAO().updateFields(convId, {{QStringLiteral("burn_seconds"), burn}}); });
    ChatRoomPage *room = openRoom(group ? kGroup : kBob, group);
    QVERIFY(room);
    ChatInputBar *bar = room->inputBar();
    QCOMPARE(bar->burnSeconds(), burn);
    QCOMPARE(bar->burnChip()->isVisible(), burn > 0);
    room->setReplyTo(reply);
    QCOMPARE(bar->replyStrip()->isVisible(), reply.has_value());
    if (mention) {
        bar->insertAtSingle(kBob, QStringLiteral("鲍勃"));
        bar->insertAtSingle(kCarol, QStringLiteral("卡罗尔"));
    }
    type(bar, typed);
    QTRY_VERIFY(bar->sendButton()->isVisible());
    QTest::mouseClick(bar->sendButton(), Qt::LeftButton);
    const QString frameType = group ? QStringLiteral("GROUP") : QStringLiteral("PRIVATE");
    QTRY_COMPARE(m_server.framesOfType(frameType).size(), 1);
    QCOMPARE(lastFrameRaw(m_server, frameType), frame);
    QCOMPARE(bar->text(), QString());
    QVERIFY(!bar->replyTo() && !bar->replyStrip()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(stored(kFirstInputId) && stored(kFirstInputId)->status == QLatin1String("sent"), 15000);
}

void MobileChatInputTest::replyThroughTheBubbleMenu()
{
    // The menu's reply finds its message in the store.
    wait(store.ensureConvExists(kBobConv, kBob));
    const MessageModel m = storeMessage(quotedFromBob("text", R"({"content":"原文"})"));
    ChatRoomPage *room = openRoom(kBob, false);
    QVERIFY(room);
    for (int round = 0; round < 2; ++round) {
        room->messageList()->onBubbleMenu(m, QRect(20, 20, 100, 40));
        auto *menu = qobject_cast<MessageMenuOverlay *>(MessageMenu::current());
        QVERIFY(menu && menu->isVisible());
        if (round == 0) {
            MessageMenu::remove(); // closed without a choice: no reply
            QVERIFY(!MessageMenu::current());
            QVERIFY(!room->replyTo());
            continue;
        }
        menu->pick(int(menu->actions().indexOf(QStringLiteral("reply"))));
        QVERIFY(!MessageMenu::current());
    }
    QTRY_VERIFY(room->replyTo());
    QVERIFY(room->replyTo() && room->replyTo()->msgId == m.msgId);
    QVERIFY(room->inputBar()->replyStrip()->isVisible());
    QCOMPARE(room->inputBar()->replyStrip()->preview(), QStringLiteral("原文"));
    QTest::mouseClick(room->inputBar()->replyStrip()->closeButton(), Qt::LeftButton);
    QVERIFY(!room->replyTo() && !room->inputBar()->replyStrip()->isVisible());
}

// What was typed and not sent stays with its room: closed with the back key and opened again,
// the room shows the text with its mention and the quote, and sends them as typed; another
// room starts empty; nothing goes out or is stored meanwhile; a sign-out forgets it.
void MobileChatInputTest::unsentTextStaysWithItsRoom()
{
    wait(store.ensureConvExists(kGroup, 0));
    const auto reopen = [this](qint64 target, bool group) {
        QPointer<QWidget> leaving = nav()->currentPage();
        nav()->userBack();
        [&] { QTRY_VERIFY(!leaving); }(); // deleted, as a room is once it left
        return openRoom(target, group);
    };
    ChatRoomPage *room = openRoom(kGroup, true);
    QVERIFY(room);
    cacheMembers(true);
    ChatInputBar *bar = room->inputBar();
    type(bar, QStringLiteral("ab"));
    bar->insertAtSingle(kBob, QStringLiteral("鲍勃"));
    type(bar, QStringLiteral("cd"));
    wait(store.ensureConvExists(kBobConv, kBob));
    const MessageModel quoted = storeMessage(quotedFromBob("text", R"({"content":"原文"})"));
    room->messageList()->onBubbleMenu(quoted, QRect(20, 20, 100, 40));
    auto *menu = qobject_cast<MessageMenuOverlay *>(MessageMenu::current());
    QVERIFY(menu);
    menu->pick(int(menu->actions().indexOf(QStringLiteral("reply"))));
    QTRY_VERIFY(room->replyTo());
    const QString typed = bar->text();
    QCOMPARE(typed, QStringLiteral("ab@鲍勃 cd"));

    room = reopen(kBob, false);
    QVERIFY(room);
    QCOMPARE(room->inputBar()->text(), QString());
    QVERIFY(!room->replyTo());
    room = reopen(kGroup, true);
    QVERIFY(room);
    bar = room->inputBar();
    QCOMPARE(bar->text(), typed);
    QCOMPARE(bar->mentions().atList(), QList<qint64>{kBob});
    QVERIFY(room->replyTo() && room->replyTo()->msgId == quoted.msgId);
    QTRY_VERIFY(bar->replyStrip()->isVisible() && bar->sendButton()->isVisible());
    QVERIFY(m_server.framesOfType(QStringLiteral("GROUP")).isEmpty());
    QVERIFY(store.getMessagesSync(kGroup).isEmpty());

    // Typing on after the mention keeps it; the message goes with the mention and the quote.
    type(bar, QStringLiteral("e"));
    QTest::mouseClick(bar->sendButton(), Qt::LeftButton);
    QTRY_COMPARE(m_server.framesOfType(QStringLiteral("GROUP")).size(), 1);
    const Json data = json::parse(lastFrameRaw(m_server, QStringLiteral("GROUP")))->at("data");
    QCOMPARE(QString::fromStdString(data.at("payload").at("content").get<std::string>()), typed + u'e');
    QCOMPARE(QByteArray::fromStdString(data.at("payload").at("atList").dump()), QByteArray("[42]"));
    QVERIFY(data.contains("replyTo") && !data.at("replyTo").is_null());
    QTRY_COMPARE(bar->text(), QString());
    room = reopen(kGroup, true);
    QVERIFY(room);
    QCOMPARE(room->inputBar()->text(), QString());
    QVERIFY(!room->replyTo());

    // Left and opened again in one turn, before the room that left is deleted: the new room
    // has the text, and the draft is not kept besides.
    type(room->inputBar(), QStringLiteral("xy"));
    QPointer<QWidget> left = room;
    nav()->userBack();
    room = new ChatRoomPage(kGroup, true);
    QVERIFY(left);
    nav()->push(room);
    QTRY_VERIFY(!left);
    QCOMPARE(room->inputBar()->text(), QStringLiteral("xy"));
    QVERIFY(!ChatDrafts::instance().has(kGroup));
    QTRY_VERIFY(room->isFirstScreenLoaded());
    room->inputBar()->field()->clear();

    // Signed out and in again: nothing of it is left.
    type(room->inputBar(), QStringLiteral("zz"));
    QPointer<QWidget> leaving = room;
    nav()->userBack();
    QTRY_VERIFY(!leaving);
    wait(AuthService::instance().logout());
    signIn();
    room = openRoom(kGroup, true);
    QVERIFY(room);
    QCOMPARE(room->inputBar()->text(), QString());
}

void MobileChatInputTest::sendButtonFollowsTheTextAfter30ms()
{
    ChatRoomPage *room = openRoom(kBob, false);
    QVERIFY(room);
    ChatInputBar *bar = room->inputBar();
    QVERIFY(!bar->sendButton()->isVisible() && bar->attachToggle()->isVisible());
    bar->field()->setPlainText(QStringLiteral(" x"));
    QVERIFY(!bar->sendButton()->isVisible()); // not at once
    QTRY_VERIFY_WITH_TIMEOUT(bar->sendButton()->isVisible(), 2000);
    QVERIFY(!bar->attachToggle()->isVisible());
    bar->field()->setPlainText(QStringLiteral("  \n"));
    QVERIFY(bar->sendButton()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!bar->sendButton()->isVisible(), 2000);
    QVERIFY(bar->attachToggle()->isVisible());
    // The field grows with its lines, up to four.
    bar->field()->setPlainText(QStringLiteral("1"));
    const int one = bar->field()->parentWidget()->height();
    bar->field()->setPlainText(QStringLiteral("1\n2\n3"));
    QTRY_VERIFY(bar->field()->parentWidget()->height() > one);
    bar->field()->setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8"));
    QTest::qWait(20);
    const int lineH = QFontMetrics(bar->field()->font()).lineSpacing();
    QVERIFY(bar->field()->parentWidget()->height() <= 4 * lineH + 16);
}

void MobileChatInputTest::emojiGoesToTheEnd()
{
    wait(store.ensureConvExists(kGroup, 0));
    ChatRoomPage *room = openRoom(kGroup, true);
    QVERIFY(room);
    ChatInputBar *bar = room->inputBar();
    bar->insertAtSingle(kBob, QStringLiteral("鲍勃"));
    type(bar, QStringLiteral("abc"));
    QTextCursor c = bar->field()->textCursor();
    c.setPosition(1);
    bar->field()->setTextCursor(c);
    // The real panel: the toggle opens it, a tap on an emoji cell appends.
    QTest::mouseClick(bar->emojiToggle(), Qt::LeftButton);
    QVERIFY(bar->emojiShown());
    MobileEmojiPanel *panel = bar->emojiPanel();
    QTRY_COMPARE(bar->panelAreaHeight(), ChatInputBar::PanelHeight);
    EmojiGrid *grid = panel->emojiGrid();
    const QString first = grid->items(1).first();
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(1, 0).center());
    QCOMPARE(bar->text(), QStringLiteral("@鲍勃 abc") + first);
    QCOMPARE(bar->field()->textCursor().position(), int(bar->text().size()));
    QCOMPARE(EmojiConfig::recentEmojis(), QStringList{first});
    // The mention still deletes whole after the emoji.
    QCOMPARE(bar->mentions().mentions().size(), 1);
    // Its sticker tiles are live as soon as the panel opened.
    QVERIFY(panel->isShownFlag());
    QTest::mouseClick(panel->stickerModeButton(), Qt::LeftButton);
    QVERIFY(panel->stickersActive());
    QTest::mouseClick(bar->emojiToggle(), Qt::LeftButton);
    QVERIFY(!bar->emojiShown());
    QVERIFY(!panel->isShownFlag() && !panel->stickersActive());
    QTRY_COMPARE(bar->panelAreaHeight(), 0);
}

// ---- burn after reading ----

void MobileChatInputTest::burnTransitions_data()
{
    QTest::addColumn<qint64>("from");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QString>("tip"); // empty: none
    QTest::newRow("10 → off") << qint64(10) << 0 << QStringLiteral("你已关闭阅后即焚");
    QTest::newRow("10 → 10") << qint64(10) << 10 << QString();
    QTest::newRow("10 → 5") << qint64(10) << 5 << QStringLiteral("你已开启阅后即焚（5秒）");
    QTest::newRow("off → off") << qint64(0) << 0 << QString();
}

void MobileChatInputTest::burnTransitions()
{
    QFETCH(qint64, from);
    QFETCH(int, chosen);
    QFETCH(QString, tip);
    wait(store.ensureConvExists(kBobConv, kBob));
    storeRows([&] { ConversationDAO().updateFields(kBobConv, {{QStringLiteral("burn_seconds"), from}}); });
    ChatRoomPage *room = openRoom(kBob, false);
    QVERIFY(room);
    ChatInputBar *bar = room->inputBar();
    QTest::mouseClick(bar->attachToggle(), Qt::LeftButton);
    QVERIFY(bar->attachShown());
    bar->applyBurnChoice(chosen);
    QCOMPARE(ConversationDAO().getBurnSeconds(kBobConv), qint64(chosen));
    QCOMPARE(bar->burnSeconds(), qint64(chosen));
    QCOMPARE(bar->burnChip()->isVisible(), chosen > 0);
    // The panels close only with a tip.
    QCOMPARE(bar->attachShown(), tip.isEmpty());
    QTest::qWait(50);
    QStringList tips;
    for (const MessageModel &m : MessageDAO().loadTail(kBobConv))
        if (m.msgType == QLatin1String("system"))
            tips << m.contentText();
    QCOMPARE(tips, tip.isEmpty() ? QStringList() : QStringList{tip});
}

void MobileChatInputTest::burnPickerThroughTheAttachTile()
{
    wait(store.ensureConvExists(kBobConv, kBob));
    storeRows([&] { ConversationDAO().updateFields(kBobConv, {{QStringLiteral("burn_seconds"), 10}}); });
    ChatRoomPage *room = openRoom(kBob, false);
    QVERIFY(room);
    ChatInputBar *bar = room->inputBar();
    QTest::mouseClick(bar->attachToggle(), Qt::LeftButton);
    AttachItem *tile = bar->attachPanel()->item(QStringLiteral("阅后即焚"));
    QVERIFY(tile);
    // "取消" changes nothing.
    QTest::mouseClick(tile, Qt::LeftButton);
    BurnPicker *picker = nullptr;
    QTRY_VERIFY((picker = topSheet<BurnPicker>()));
    QCOMPARE(picker->wheel()->selectedIndex(), 0);
    // The wheel draws only rows whole inside its own area: nothing at its very top (under
    // the title) or bottom (over the buttons), wherever it stands.
    auto *turning = picker->wheel()->findChild<QVariantAnimation *>();
    QVERIFY(turning);
    for (int index : {0, 3, 6}) {
        picker->wheel()->setSelectedIndex(index);
        QTRY_COMPARE(turning->state(), QAbstractAnimation::Stopped); // at rest on the row
        QImage shot(picker->wheel()->size(), QImage::Format_RGB32);
        shot.fill(Qt::white);
        picker->wheel()->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        int inked = 0;
        for (int y : {0, 1, 2, 3, shot.height() - 4, shot.height() - 3, shot.height() - 2, shot.height() - 1})
            for (int x = 0; x < shot.width(); ++x)
                inked += qGray(shot.pixel(x, y)) < 200;
        QVERIFY2(inked == 0, qPrintable(QStringLiteral("row %1: %2 dark pixels at the edges").arg(index).arg(inked)));
    }
    picker->wheel()->setSelectedIndex(0);
    QTest::mouseClick(picker->cancelButton(), Qt::LeftButton);
    QTRY_VERIFY(!nav()->topModal());
    QCOMPARE(bar->burnSeconds(), qint64(10));
    // The chip opens it too; turning the wheel to 30 s and confirming applies it.
    QTest::mouseClick(bar->burnChip(), Qt::LeftButton);
    QTRY_VERIFY((picker = topSheet<BurnPicker>()));
    QTest::keyClick(picker->wheel(), Qt::Key_Down);
    for (int i = 0; i < 4; ++i)
        picker->wheel()->setSelectedIndex(picker->wheel()->selectedIndex() + 1);
    QCOMPARE(BurnPicker::options().value(picker->wheel()->selectedIndex()), 30);
    QTest::mouseClick(picker->confirmButton(), Qt::LeftButton);
    QTRY_COMPARE(bar->burnSeconds(), qint64(30));
    QCOMPARE(ConversationDAO().getBurnSeconds(kBobConv), qint64(30));
    // The next text carries it.
    type(bar, QStringLiteral("焚"));
    QTRY_VERIFY(bar->sendButton()->isVisible());
    QTest::mouseClick(bar->sendButton(), Qt::LeftButton);
    QTRY_COMPARE(m_server.framesOfType(QStringLiteral("PRIVATE")).size(), 1);
    QVERIFY(lastFrameRaw(m_server, QStringLiteral("PRIVATE")).contains(R"("burnSeconds":30)"));
}

// ---- emoji and sticker panel ----

void MobileChatInputTest::emojiFacesAreDrawnAhead()
{
    // Drawing a colour emoji anew costs most of a millisecond: once the panel has opened and
    // its worker is done, painting every row of the grid, those never shown included (what a
    // scroll brings in), copies faces drawn before.
    MobileEmojiPanel panel;
    panel.resize(390, 220);
    panel.setShown(true);
    panel.show();
    backgroundPool()->waitForDone();
    EmojiGrid *grid = panel.emojiGrid();
    int faces = 0;
    for (int i = 0; i < grid->sectionCount(); ++i)
        faces += int(grid->items(i).size());
    QVERIFY(faces > 200);
    QImage whole(grid->size(), QImage::Format_ARGB32_Premultiplied);
    const qint64 ms = qint64(testsupport::cpuMsOf([&] { grid->render(&whole); }));
    QVERIFY2(ms < 100, qPrintable(QStringLiteral("%1 faces painted in %2 ms").arg(faces).arg(ms)));
}

void MobileChatInputTest::recentEmoji()
{
    MobileEmojiPanel panel;
    panel.resize(390, 220);
    panel.setShown(true);
    panel.show();
    // Before any pick the recent section takes no room, its tab stays.
    QCOMPARE(panel.tabButtons().size(), EmojiConfig::kTabCount);
    const auto span = panel.emojiGrid()->sectionSpan(0);
    QCOMPARE(span.first, span.second);
    QStringList picked;
    panel.onEmojiSelected = [&picked](const QString &e) { picked << e; };
    EmojiGrid *grid = panel.emojiGrid();
    const QStringList smileys = grid->items(1);
    QVERIFY(smileys.size() >= 26);
    // The grid stays put under the finger while the panel is open: taps in a row land on
    // the emoji that were there, and the recent section shows them at the next opening.
    QList<QPoint> spots;
    for (int i = 0; i < 25; ++i)
        spots << grid->cellRect(1, i).center();
    for (int i = 0; i < 25; ++i)
        QTest::mouseClick(grid, Qt::LeftButton, {}, spots.at(i));
    QCOMPARE(picked, smileys.mid(0, 25));
    QCOMPARE(span, panel.emojiGrid()->sectionSpan(0));
    panel.setShown(false);
    panel.setShown(true);
    QCOMPARE(grid->items(0).size(), EmojiConfig::kRecentLimit);
    QVERIFY(!grid->items(0).contains(smileys.at(0))); // the 25th pushed the oldest out
    QCOMPARE(grid->items(0).first(), smileys.at(24));
    // A repeat moves to the front without a second entry.
    EmojiConfig::addRecent(smileys.at(5));
    grid->rebuild();
    QCOMPARE(grid->items(0).first(), smileys.at(5));
    QCOMPARE(grid->items(0).count(smileys.at(5)), 1);
}

void MobileChatInputTest::tabBand_data()
{
    QTest::addColumn<Edges>("edges");
    QTest::addColumn<int>("tab");
    // A body 200 px high: the band is 30..70 px.
    QTest::newRow("first section still reaches the band") << Edges{{-100, 31}, {31, 300}} << 0;
    QTest::newRow("first ends above the band") << Edges{{-100, 30}, {30, 300}} << 1;
    QTest::newRow("second starts below the band") << Edges{{-100, 20}, {70, 300}} << -1;
    QTest::newRow("second starts inside") << Edges{{-100, 20}, {69, 300}} << 1;
}

void MobileChatInputTest::tabBand()
{
    QFETCH(Edges, edges);
    QFETCH(int, tab);
    QCOMPARE(MobileEmojiPanel::firstInBand(edges, 200), tab);
}

void MobileChatInputTest::hiddenTilesDoNotDecode()
{
    QCOMPARE(MobileEmojiPanel::tileDecodeSize(QSize(30, 30), 1.0), QSize(64, 64));
    QCOMPARE(MobileEmojiPanel::tileDecodeSize(QSize(600, 40), 2.0), QSize(1024, 80));
    MobileEmojiPanel panel;
    panel.resize(390, 220);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Sticker mode while the host keeps the panel hidden: grey squares only.
    QTest::mouseClick(panel.stickerModeButton(), Qt::LeftButton);
    QVERIFY(panel.stickerMode());
    QVERIFY(!panel.stickersActive());
    QTest::qWait(30);
    const QList<StickerTile *> tiles = panel.stickerTiles();
    QVERIFY(!tiles.isEmpty());
    for (StickerTile *t : tiles)
        QVERIFY(!t->isActive() && t->requestedSource().isEmpty());
    // Shown: the tiles on screen ask for their pictures.
    panel.setShown(true);
    QVERIFY(panel.stickersActive());
    QTRY_VERIFY(!tiles.first()->requestedSource().isEmpty());
    QVERIFY(tiles.last()->requestedSource().isEmpty()); // far below, never painted
    // Emoji mode switches them off again.
    QTest::mouseClick(panel.emojiModeButton(), Qt::LeftButton);
    QVERIFY(!panel.stickersActive() && !tiles.first()->isActive());
    // A tab tap scrolls the sticker body to the pack.
    QTest::mouseClick(panel.stickerModeButton(), Qt::LeftButton);
    panel.tapStickerTab(1);
    QCOMPARE(panel.stickerTab(), 1);
    QTRY_VERIFY(panel.stickerBody()->verticalScrollBar()->value() > 0);
    QTest::qWait(MobileEmojiPanel::ScrollMs + 100);
    QCOMPARE(panel.stickerTab(), 1); // the scroll it started does not take it back
    // Scrolling by hand to the top brings the first pack's tab back.
    panel.stickerBody()->verticalScrollBar()->setValue(0);
    QCOMPARE(panel.stickerTab(), 0);
}

// ---- sticker bubble ----

void MobileChatInputTest::stickerSizes()
{
    QCOMPARE(BubbleSticker::maxSide(360), 92);
    QCOMPARE(BubbleSticker::maxSide(480), 120);
    QCOMPARE(BubbleSticker::maxSide(600), 138);
    QCOMPARE(BubbleSticker::calcSize(512, 512, 120), QSize(120, 120));
    QCOMPARE(BubbleSticker::calcSize(512, 256, 120), QSize(120, 72));
    QCOMPARE(BubbleSticker::calcSize(256, 512, 120), QSize(72, 120));
    QCOMPARE(BubbleSticker::calcSize(300, 200, 120), QSize(120, 80));
    QCOMPARE(BubbleSticker::calcSize(std::nullopt, 10, 120), QSize(120, 120));
    QCOMPARE(BubbleSticker::calcSize(0, 10, 120), QSize(120, 120));
    QCOMPARE(BubbleSticker::decodeSize(QSize(120, 72), 2.0), QSize(240, 144));
    QCOMPARE(BubbleSticker::decodeSize(QSize(138, 138), 40.0), QSize(4096, 4096));
    // A payload that is not an object: the broken-picture box at max × max.
    MessageModel m(QStringLiteral("s1"), kBobConv, kBob, kMe, QStringLiteral("sticker"), QStringLiteral("[1]"), kInputClockMs,
                   QStringLiteral("received"));
    BubbleSticker broken(m, false, 480);
    QCOMPARE(broken.size(), QSize(120, 120));
    QVERIFY(!broken.tappable());
}

void MobileChatInputTest::stickerIntegers_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<std::optional<int>>("result");
    QTest::newRow("integer") << QByteArray("512") << std::optional<int>(512);
    QTest::newRow("real without fraction") << QByteArray("256.0") << std::optional<int>(256);
    QTest::newRow("real cut") << QByteArray("99.9") << std::optional<int>(99);
    QTest::newRow("digits") << QByteArray("\"300\"") << std::optional<int>(300);
    QTest::newRow("letters") << QByteArray("\"abc\"") << std::optional<int>();
    QTest::newRow("null") << QByteArray("null") << std::optional<int>();
    QTest::newRow("huge") << QByteArray("1e300") << std::optional<int>(INT_MAX);
}

void MobileChatInputTest::stickerIntegers()
{
    QFETCH(QByteArray, value);
    QFETCH(std::optional<int>, result);
    QCOMPARE(BubbleSticker::toInt(*json::parse(value)), result);
}

void MobileChatInputTest::libraryTargetAndPack()
{
    const auto msg = [](qint64 conv, qint64 from, qint64 to) {
        return MessageModel(QStringLiteral("s"), conv, from, to, QStringLiteral("sticker"), QStringLiteral("{}"), kInputClockMs,
                            QStringLiteral("read"));
    };
    QCOMPARE(BubbleSticker::libraryTarget(msg(kBobConv, kMe, kBob), kMe), kBob);   // sent: the peer
    QCOMPARE(BubbleSticker::libraryTarget(msg(kBobConv, kBob, kMe), kMe), kBob);   // received: the sender
    QCOMPARE(BubbleSticker::libraryTarget(msg(kGroup, kBob, 0), kMe), kGroup);     // group: the conversation
    QCOMPARE(BubbleSticker::packOf(QStringLiteral(R"({"packId":"bq1"})")).id, QStringLiteral("bq1"));
    QCOMPARE(BubbleSticker::packOf(QStringLiteral(R"({"packId":"nope"})")).id, StickerConfigMock::packs().first().id);
    QCOMPARE(BubbleSticker::packOf(QStringLiteral("garbage")).id, StickerConfigMock::packs().first().id);
}

void MobileChatInputTest::stickerLibrarySendsWithTheConversationsBurn()
{
    wait(store.ensureConvExists(kBobConv, kBob));
    storeRows([&] { ConversationDAO().updateFields(kBobConv, {{QStringLiteral("burn_seconds"), 15}}); });
    // A received sticker in the list: a tap on its bubble opens its pack aimed at the sender.
    const StickerItem sent = StickerConfigMock::stickersByPack(QStringLiteral("bq1")).first();
    Json payload = sent.toPayload();
    MessageModel m(QStringLiteral("st1"), kBobConv, kBob, kMe, QStringLiteral("sticker"), json::dumpString(payload),
                   kInputClockMs, QStringLiteral("received"));
    BubbleSticker bubble(m, false, 390);
    QVERIFY(bubble.tappable());
    nav();
    bubble.tap(m_nav->currentPage());
    MobileStickerLibrarySheet *sheet = nullptr;
    QTRY_VERIFY((sheet = topSheet<MobileStickerLibrarySheet>()));
    QCOMPARE(sheet->thumbs().size(), 1);
    // The close button sends nothing.
    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    QTRY_VERIFY(!m_nav->topModal());
    QCOMPARE(m_server.framesOfType(QStringLiteral("PRIVATE")).size(), 0);
    bubble.tap(m_nav->currentPage());
    QTRY_VERIFY((sheet = topSheet<MobileStickerLibrarySheet>()));
    QTRY_VERIFY(sheet->thumbs().first()->isVisible());
    QTest::mouseClick(sheet->thumbs().first(), Qt::LeftButton);
    QTRY_COMPARE(m_server.framesOfType(QStringLiteral("PRIVATE")).size(), 1);
    QTRY_VERIFY(!m_nav->topModal());
    const Json data = json::parse(lastFrameRaw(m_server, QStringLiteral("PRIVATE")))->at("data");
    QCOMPARE(json::int64(data, "toUid"), kBob);
    QCOMPARE(json::str(data, "msgType"), QStringLiteral("sticker"));
    QCOMPARE(json::int64(data.at("payload"), "burnSeconds"), qint64(15));
    QCOMPARE(json::str(data.at("payload"), "stickerId"), sent.stickerId);
}

void MobileChatInputTest::stickerStoreServesAnimatedWebp()
{
    const StickerItem s = StickerConfigMock::stickersByPack(QStringLiteral("webp")).first();
    QVERIFY(s.url.startsWith(m_server.baseUrl()));
    const QString path = QCoro::waitFor(GlobalStickerCache::instance().getLocalFile(s.url));
    QVERIFY(!path.isEmpty());
    const StickerFrames frames = StickerFrames::decode(path, QSize(92, 92));
    QVERIFY2(frames.images.size() > 1, "an animated sticker has frames");
    QVERIFY(frames.images.first().width() <= 92);
    QCOMPARE(frames.frameAt(0), 0);
    QCOMPARE(frames.frameAt(frames.totalMs() + frames.delays.first()), 1);
    // A peer's local path is never followed.
    QCOMPARE(QCoro::waitFor(GlobalStickerCache::instance().getLocalFile(path)), QString());
}

// ---- mention member picker ----

void MobileChatInputTest::pickerSelection()
{
    const QList<Json> members{member(kMe, QStringLiteral("爱丽丝"), 2), member(kBob, QStringLiteral("鲍勃")),
                              member(kCarol, QStringLiteral("卡罗尔"))};
    {
        // Everyone alone gives the single everyone record; a member tap unticks only it.
        AtMemberSelection s(members, true, {});
        s.toggle(AtMemberSelection::Everyone);
        QVERIFY(s.isTicked(kBob) && s.isTicked(kCarol));
        QCOMPARE(s.result().size(), 1);
        QCOMPARE(QByteArray::fromStdString(s.result().first().dump()), QByteArray(R"({"user_id":-1,"nickname":"全体成员"})"));
        s.toggle(kBob);
        QCOMPARE(s.selected(), (QList<qint64>{kMe, kCarol}));
        QVERIFY(!s.isTicked(kBob));
        // Ticking the last one turns into everyone, when offered.
        s.toggle(kBob);
        QCOMPARE(s.selected(), QList<qint64>{AtMemberSelection::Everyone});
    }
    {
        // Not offered: every member stays itself; the order is the page's.
        AtMemberSelection s(members, false, {kCarol});
        s.toggle(kMe);
        s.toggle(kBob);
        QCOMPARE(s.selected().size(), 3);
        QCOMPARE(idsOf(s.result()), (QList<qint64>{kMe, kBob, kCarol}));
        AtMemberSelection none(members, false, {});
        QVERIFY(none.result().isEmpty());
    }
    // The page: preselected ids ticked and counted; the strip shows members, not everyone.
    AtMemberMultiSelectPage page(members, true, {kBob});
    page.resize(390, 844);
    QCOMPARE(page.doneButton()->text(), QStringLiteral("完成(1)"));
    QCOMPARE(page.stripWidthTarget(), 40);
    page.toggle(AtMemberSelection::Everyone);
    QCOMPARE(page.doneButton()->text(), QStringLiteral("完成(1)"));
    QCOMPARE(page.stripWidthTarget(), 0);
    // Search trims and ignores case.
    AtMemberMultiSelectPage latin({member(1, QStringLiteral("Tom")), member(2, QStringLiteral("amy"))}, false, {});
    latin.search(QStringLiteral("  TO "));
    QCOMPARE(idsOf(latin.shownMembers()), QList<qint64>{1});
    latin.search(QString());
    QCOMPARE(idsOf(latin.shownMembers()), (QList<qint64>{2, 1}));
    QCOMPARE(latin.indexLetters(), (QStringList{QStringLiteral("A"), QStringLiteral("T")}));
    QCOMPARE(latin.letterOffsets().value(QStringLiteral("T")),
             qreal(AtMemberMultiSelectPage::HeaderHeight + AtMemberMultiSelectPage::RowHeight));
    // The index column: 16 px steps from its top, clamped to the last letter.
    latin.handleIndexTap(17);
    QCOMPARE(latin.overlayLetter(), QStringLiteral("T"));
    latin.handleIndexTap(900);
    QCOMPARE(latin.overlayLetter(), QStringLiteral("T"));
    latin.handleIndexTap(3);
    QCOMPARE(latin.overlayLetter(), QStringLiteral("A"));
}

void MobileChatInputTest::pickerBackGivesNoResult()
{
    auto *page = new AtMemberMultiSelectPage({member(kBob, QStringLiteral("鲍勃"))}, false, {});
    auto wait = nav()->pushForResult(page);
    QTRY_COMPARE(nav()->currentPage(), static_cast<QWidget *>(page));
    page->toggle(kBob);
    QTest::mouseClick(page->appBar()->findChild<QAbstractButton *>(QStringLiteral("appBarLeading")), Qt::LeftButton);
    const QVariant result = QCoro::waitFor(std::move(wait));
    QVERIFY(!result.isValid());
}

void MobileChatInputTest::pickerSortsHashNamesLast()
{
    QList<Json> members;
    QRandomGenerator rng(7);
    for (int i = 0; i < 50; ++i)
        members.append(member(i + 1000, QString::number(rng.bounded(1000)) + QStringLiteral("号")));
    members.append(member(100, QStringLiteral("张三")));
    members.append(member(101, QStringLiteral("Ann")));
    const QList<Json> sorted = sortAtMembers(members);
    QCOMPARE(sorted.size(), members.size());
    QCOMPARE(json::str(sorted.at(0), "indexLetter"), QStringLiteral("A"));
    QCOMPARE(json::str(sorted.at(1), "indexLetter"), QStringLiteral("Z"));
    for (int i = 2; i < sorted.size(); ++i)
        QCOMPARE(json::str(sorted.at(i), "indexLetter"), QStringLiteral("#"));
    QCOMPARE(atMemberLetter(QStringLiteral("😀")), QStringLiteral("#"));
    QCOMPARE(atMemberLetter(QString()), QStringLiteral("#"));
    QCOMPARE(atMemberLetter(QStringLiteral("李")), QStringLiteral("L"));
}

JIXUN_TEST_MAIN(MobileChatInputTest)
#include "mobile_chat_input_test.moc"
