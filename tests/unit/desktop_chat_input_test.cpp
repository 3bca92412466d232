// The desktop chat input on a real database and the local test server: the frames it
// writes, byte for byte; its keys; the reply bar; one frame per send.
#include "chat_store_fixture.h"

#include "features_desktop/chat/chat_desktop_page.h"
#include "features_desktop/chat/desktop_chat_input.h"
#include "features_desktop/chat/desktop_chat_input_parts.h"
#include "core/models/mention_candidates.h"
#include "core/models/msg_id_generator.h"
#include "core/store/group_store.h"
#include "features_desktop/chat/mention_panel.h"
#include "widgets/avatar_image_source.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QInputMethodEvent>

using namespace chattest;

// Each test drives one input with synthetic keys and clicks, then judges it by the frames the
// local server logged, the stored message or the widget's own state. Qt Test pairs a slot with the
// slot of the same name plus "_data" and runs it once per row, with init() and cleanup() around
// each row.
class DesktopChatInputTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { start(); }
    void init()
    {
        reset();
        // The golden frames spell out the message id, so the clock behind the ids has to stand
        // still: the first id is then kFirstInputId in each run.
        MsgIdGenerator::setClockForTests([] { return kInputClockMs; });
        // The clipboard outlives a test. The rows of keys() with an empty clipboard column set
        // nothing themselves and count on it being empty here.
        QApplication::clipboard()->clear();
        m_cancels = 0;
    }
    void cleanup()
    {
        // A test fills one of the two pointers at most; resetting the empty one does nothing.
        m_input.reset();
        m_page.reset();
        MsgIdGenerator::setClockForTests({});
    }

    void goldenFrames_data();
    void goldenFrames();
    void keys_data();
    void keys();
    void compositionEnterPassesThrough();
    void blankTextHidesSendButton();
    void doubleEnterSendsOnce();
    void longPasteThenAKey();
    void replyBarThroughThePane();
    void mentionGoldenFrame();
    void mentionTable_data();
    void mentionTable();
    void malformedMemberRecords_data();
    void malformedMemberRecords();
    void mentionRanges();
    void mentionRowPictures();

private:
    // Opens a bare input without a page. The callback counts how often the input asks for the
    // reply to be dropped. The returned pointer belongs to m_input, so a second call destroys the
    // input that the first one returned.
    DesktopChatInput1 *open(qint64 convId, qint64 target, bool group)
    {
        m_input = std::make_unique<DesktopChatInput1>(convId, target, group, [this] { ++m_cancels; });
        m_input->resize(600, 240);
        m_input->show();
        QTest::qWait(1); // the first frame: burn setting and focus
        return m_input.get();
    }
    // setPlainText() replaces the whole text and leaves the caret at the start, so a test that
    // goes on typing has to move the caret to the end first.
    static void type(DesktopChatInput1 *input, const QString &text) { input->textEdit()->setPlainText(text); }
    // The group's members as the list shows them: 爱丽丝 (owner, me), 小霁 (42), 张三 (99).
    void cacheMembers()
    {
        (*m_server.userById(kBob))["nickname"] = "小霁";
        (*m_server.userById(kCarol))["nickname"] = "张三";
        // The nicknames are set on the server's records before this fetch, as the fetch is what
        // brings them into the local store.
        wait(GroupStore::instance().ensureGroupCached(kGroup, true));
        QTRY_COMPARE(GroupStore::instance().getMembers(kGroup).size(), 3);
    }
    // The names in the mention panel from top to bottom. An empty list is what a closed panel
    // gives, and the tables use it for "does not open".
    static QStringList panelNames(DesktopChatInput1 *input)
    {
        QStringList out;
        if (input->mentionPanel())
            for (const MentionCandidate &r : input->mentionPanel()->rows())
                out << r.nickname;
        return out;
    }
    // Counts both kinds of frame, so a message sent as the wrong kind still shows up in tests that
    // expect none. The sum is cast to int to match the int column it is compared with.
    int sentFrames() const
    {
        return int(m_server.framesOfType(QStringLiteral("PRIVATE")).size()
                   + m_server.framesOfType(QStringLiteral("GROUP")).size());
    }

    // Holds the input when a test opens it alone. With a whole page in m_page the input belongs to
    // that page, and this pointer stays empty.
    std::unique_ptr<DesktopChatInput1> m_input;
    std::unique_ptr<ChatDesktopPage> m_page;
    // Calls of the input's cancel callback since init(). A text send makes one call even when no
    // reply was set.
    int m_cancels = 0;
};

// The frames are compared as bytes, so the order of the keys counts, and so does a missing key:
// with a burn of 0 the payload has no "burnSeconds" at all, while a missing reply is written as
// null.
void DesktopChatInputTest::goldenFrames_data()
{
    QTest::addColumn<bool>("group");
    QTest::addColumn<qint64>("burn");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<std::optional<MessageModel>>("reply");
    QTest::addColumn<QByteArray>("frame");

    const QByteArray bob = QByteArray::number(kBobConv);
    // Only the end is trimmed: two spaces, 你好, two spaces, a line break and a tab go out as two
    // spaces and 你好.
    QTest::newRow("one-to-one, leading space kept, trailing trimmed")
        << false << qint64(0) << QStringLiteral("  你好  \n\t") << std::optional<MessageModel>()
        << QByteArray(R"({"type":"PRIVATE","data":{"convId":)" + bob + R"(,"fromUid":7,"toUid":42,"msgType":"text","msgId":")"
                      + kFirstInputId + R"(","payload":{"content":"  你好"},"replyTo":null}})");
    // The quoted payload is {} and has no file name, so the quote falls back to the label [文件].
    // The burn of 10 s goes into the payload, after the content.
    QTest::newRow("one-to-one, reply to a nameless file, burn")
        << false << qint64(10) << QStringLiteral("收到") << std::optional<MessageModel>(quotedFromBob("file", "{}"))
        << QByteArray(R"({"type":"PRIVATE","data":{"convId":)" + bob + R"(,"fromUid":7,"toUid":42,"msgType":"text","msgId":")"
                      + kFirstInputId
                      + R"(","payload":{"content":"收到","burnSeconds":10},"replyTo":{"msg_id":"q1","from_uid":42,"msg_type":"file","content":"[文件]","local_seq":5}}})");
    // A group frame has toUid 0, although the input is opened with the group's id as its target.
    QTest::newRow("group")
        << true << qint64(0) << QStringLiteral("大家好") << std::optional<MessageModel>()
        << QByteArray(R"({"type":"GROUP","data":{"convId":3001,"fromUid":7,"toUid":0,"msgType":"text","msgId":")" + kFirstInputId
                      + R"(","payload":{"content":"大家好"},"replyTo":null}})");
    // The typed text holds a real line break, while the expected frame is a raw literal, where \n
    // is the two-character JSON escape. A quoted message without a local order gives
    // "local_seq":null.
    QTest::newRow("group, reply to a text without order, burn")
        << true << qint64(30) << QStringLiteral("a\nb") << std::optional<MessageModel>(quotedFromBob("text", R"({"content":"原文"})", std::nullopt))
        << QByteArray(R"({"type":"GROUP","data":{"convId":3001,"fromUid":7,"toUid":0,"msgType":"text","msgId":")" + kFirstInputId
                      + R"(","payload":{"content":"a\nb","burnSeconds":30},"replyTo":{"msg_id":"q1","from_uid":42,"msg_type":"text","content":"原文","local_seq":null}}})");
}

void DesktopChatInputTest::goldenFrames()
{
    QFETCH(bool, group);
    QFETCH(qint64, burn);
    QFETCH(QString, typed);
    QFETCH(std::optional<MessageModel>, reply);
    QFETCH(QByteArray, frame);

    const qint64 convId = group ? kGroup : kBobConv;
    // The conversation's row has to exist before its burn_seconds can be updated below. A group
    // has no single peer, hence 0.
    wait(store.ensureConvExists(convId, group ? 0 : kBob));
    // Stored before the input opens, because the input reads the setting when it opens.
    storeRows([&] { ConversationDAO().updateFields(convId, {{QStringLiteral("burn_seconds"), burn}}); });
    DesktopChatInput1 *input = open(convId, group ? kGroup : kBob, group);
    // The setting arrives some time after opening. Sending before it is there would leave
    // "burnSeconds" out of the frame.
    QTRY_COMPARE(input->burnSeconds(), burn);
    const auto *burnButton = qobject_cast<ChatBurnButton *>(input->toolButton(DesktopChatInput1::Tool::Burn));
    // 10 gives the label "(10s)", and 0 gives no label.
    QCOMPARE(burnButton->label(), burn > 0 ? QStringLiteral("(%1s)").arg(burn) : QString());
    input->setReplyTo(reply);
    type(input, typed);
    QTest::keyClick(input->textEdit(), Qt::Key_Return);

    const QString frameType = group ? QStringLiteral("GROUP") : QStringLiteral("PRIVATE");
    QTRY_COMPARE(m_server.framesOfType(frameType).size(), 1);
    QCOMPARE(lastFrameRaw(m_server, frameType), frame);
    QCOMPARE(input->textEdit()->toPlainText(), QString());
    // One call per send, in the rows without a reply as well.
    QCOMPARE(m_cancels, 1);
    // The local copy turns "sent" with the server's echo.
    QTRY_VERIFY(stored(kFirstInputId) && stored(kFirstInputId)->status == QLatin1String("sent"));
    // The stored copy carries a reply exactly when the row set one.
    QCOMPARE(stored(kFirstInputId)->replyTo.has_value(), reply.has_value());
}

// 300 000 letters pasted with Ctrl+V, then a key typed and Return: one frame carries the
// pasted text and the key, whole (the field holds it in pieces).
void DesktopChatInputTest::longPasteThenAKey()
{
    wait(store.ensureConvExists(kBobConv, kBob));
    DesktopChatInput1 *input = open(kBobConv, kBob, false);
    // 300000 / 26 is 11538 in whole numbers, and one more makes 11539 alphabets or 300014 letters,
    // of which left() keeps the first 300000.
    const QString pasted = QStringLiteral("abcdefghijklmnopqrstuvwxyz").repeated(300000 / 26 + 1).left(300000);
    QApplication::clipboard()->setText(pasted);
    QTest::keyClick(input->textEdit(), Qt::Key_V, Qt::ControlModifier);
    // The paste ends after the key event has returned, so the length is waited for. Typing the x
    // earlier could put it in front of the pasted text.
    QTRY_COMPARE(input->textEdit()->textLength(), pasted.size());
    // The pasted text has no line break of its own, so these blocks are cuts made by the field,
    // and textLength() does not count them.
    QVERIFY(input->textEdit()->document()->blockCount() > 100);
    QVERIFY(input->sendButton()->isVisible());
    QTest::keyClicks(input->textEdit(), QStringLiteral("x"));
    QTest::keyClick(input->textEdit(), Qt::Key_Return);
    QTRY_COMPARE(m_server.framesOfType(QStringLiteral("PRIVATE")).size(), 1);
    const Json data = json::parse(lastFrameRaw(m_server, QStringLiteral("PRIVATE")))->at("data");
    // Equal only if none of the field's cuts reached the message as a line break.
    QVERIFY(json::str(data.at("payload"), "content") == pasted + QStringLiteral("x"));
    QVERIFY(input->textEdit()->isBlank());
}

// Each row gives a text, a selection or caret, one key press and the clipboard, then the text, the
// caret and the number of frames expected afterwards.
void DesktopChatInputTest::keys_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selStart"); // -1: caret at the end
    QTest::addColumn<int>("selEnd");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("frames");

    QTest::newRow("return sends") << "hi" << -1 << -1 << int(Qt::Key_Return) << 0 << "" << "" << 0 << 1;
    // The selection 1 to 3 covers "bc". The line break takes its place and the caret stands after
    // it, at 2.
    QTest::newRow("shift+return replaces the selection")
        << "abcd" << 1 << 3 << int(Qt::Key_Return) << int(Qt::ShiftModifier) << "" << "a\nd" << 2 << 0;
    QTest::newRow("ctrl+return") << "ab" << -1 << -1 << int(Qt::Key_Return) << int(Qt::ControlModifier) << ""
                                 << "ab\n" << 3 << 0;
    // The Enter key of the number pad breaks the line, unlike the main Return key, which sends.
    QTest::newRow("keypad enter") << "ab" << -1 << -1 << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << ""
                                  << "ab\n" << 3 << 0;
    // Space, line break, tab and space make 4 characters. Return neither sends nor changes them,
    // and the caret stays at 4.
    QTest::newRow("blank text: no send, no line break")
        << " \n\t " << -1 << -1 << int(Qt::Key_Return) << 0 << "" << " \n\t " << 4 << 0;
    // The "a" is selected and replaced. The clipboard's leading space stays and its final line
    // break is dropped, so the caret ends at 2, in front of "b".
    QTest::newRow("ctrl+v pastes text without trailing space")
        << "ab" << 0 << 1 << int(Qt::Key_V) << int(Qt::ControlModifier) << " 贴\n" << " 贴b" << 2 << 0;
    // Shift+Insert keeps trailing blanks, unlike Ctrl+V in the row above: two spaces are added and
    // the caret goes from 2 to 4.
    QTest::newRow("shift+insert pastes text")
        << "ab" << -1 << -1 << int(Qt::Key_Insert) << int(Qt::ShiftModifier) << "  " << "ab  " << 4 << 0;
    QTest::newRow("empty clipboard") << "ab" << -1 << -1 << int(Qt::Key_V) << int(Qt::ControlModifier) << ""
                                     << "ab" << 2 << 0;
}

void DesktopChatInputTest::keys()
{
    QFETCH(QString, text);
    QFETCH(int, selStart);
    QFETCH(int, selEnd);
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(QString, clipboard);
    QFETCH(QString, after);
    QFETCH(int, caret);
    QFETCH(int, frames);

    DesktopChatInput1 *input = open(kBobConv, kBob, false);
    ChatTextEdit *edit = input->textEdit();
    type(input, text);
    QTextCursor c = edit->textCursor();
    if (selStart < 0) {
        c.movePosition(QTextCursor::End);
    } else {
        c.setPosition(selStart);
        c.setPosition(selEnd, QTextCursor::KeepAnchor);
    }
    // textCursor() hands out a copy, so the moves above have no effect on the field until the copy
    // is set back.
    edit->setTextCursor(c);
    if (!clipboard.isEmpty())
        QApplication::clipboard()->setText(clipboard);

    QTest::keyClick(edit, Qt::Key(key), Qt::KeyboardModifiers(mods));
    QTRY_VERIFY(!input->isPasting()); // Ctrl+V reads the clipboard after a turn of the loop
    QCOMPARE(edit->toPlainText(), after);
    QCOMPARE(edit->textCursor().position(), caret);
    QCOMPARE(edit->textCursor().hasSelection(), false);
    if (frames)
        QTRY_COMPARE(sentFrames(), frames);
    // The wait gives a late frame time to arrive: a first one in the rows that expect none, a
    // second one in the row that expects one.
    QTest::qWait(50);
    QCOMPARE(sentFrames(), frames);
}

void DesktopChatInputTest::compositionEnterPassesThrough()
{
    DesktopChatInput1 *input = open(kBobConv, kBob, false);
    ChatTextEdit *edit = input->textEdit();
    type(input, QStringLiteral("我"));
    edit->moveCursor(QTextCursor::End);
    // "ni" is only preedit text, shown while the input method is composing and not yet part of the
    // field's text.
    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    QApplication::sendEvent(edit, &preedit);
    QVERIFY(edit->isComposing());

    // While composing, Return belongs to the input method. The field already holds 我, so a Return
    // taken as "send" would show up as a frame.
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::qWait(50);
    QCOMPARE(sentFrames(), 0);

    // The input method commits; the next Return sends what it committed.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    // A commit event with an empty preedit string puts 你 into the text and ends the composition.
    QApplication::sendEvent(edit, &commit);
    QVERIFY(!edit->isComposing());
    QTRY_VERIFY(input->sendButton()->isVisible());
    QTest::keyClick(edit, Qt::Key_Return);
    QTRY_COMPARE(sentFrames(), 1);
    // The pattern takes in the quote and brace that close the payload, so the committed character
    // has to be the last one of the content.
    QVERIFY(lastFrameRaw(m_server, QStringLiteral("PRIVATE")).contains("你\"}"));
}

void DesktopChatInputTest::blankTextHidesSendButton()
{
    DesktopChatInput1 *input = open(kGroup, kGroup, true);
    QVERIFY(!input->sendButton()->isVisible());
    // Blanks and line breaks alone count as nothing to send, the same as an empty field.
    type(input, QStringLiteral("  \n "));
    QVERIFY(!input->sendButton()->isVisible());
    type(input, QStringLiteral(" x"));
    QVERIFY(input->sendButton()->isVisible());
    // Flush with the area's bottom right corner, 8 in.
    const QRect area = input->sendButton()->parentWidget()->rect();
    // The button's geometry is in its parent's coordinates, so it can be compared with the
    // parent's rect directly. QRect::right() and bottom() name the last pixel on both sides of the
    // comparison, so the difference is exactly 8.
    QCOMPARE(input->sendButton()->geometry().right(), area.right() - 8);
    QCOMPARE(input->sendButton()->geometry().bottom(), area.bottom() - 8);
    QTest::mouseClick(input->sendButton(), Qt::LeftButton);
    QTRY_COMPARE(sentFrames(), 1);
    QVERIFY(!input->sendButton()->isVisible());
    // The mention button belongs to groups only.
    QVERIFY(input->toolButton(DesktopChatInput1::Tool::Mention)->isVisible());
    // The same input is turned from a group to a one-to-one chat, so the button has to follow the
    // conversation and not only the constructor.
    input->setConversation(kBobConv, kBob, false);
    QVERIFY(!input->toolButton(DesktopChatInput1::Tool::Mention)->isVisible());
}

void DesktopChatInputTest::doubleEnterSendsOnce()
{
    DesktopChatInput1 *input = open(kBobConv, kBob, false);
    type(input, QStringLiteral("一次"));
    // Both key clicks are delivered directly, one right after the other, with no waiting for the
    // server in between.
    QTest::keyClick(input->textEdit(), Qt::Key_Return);
    QTest::keyClick(input->textEdit(), Qt::Key_Return);
    // A held Return repeats: neither a second send nor line breaks.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString("\r"), true);
    // The event's last argument, true, marks it as the auto-repeat of a held key, which a plain
    // keyClick() does not do.
    QApplication::sendEvent(input->textEdit(), &repeat);
    QTRY_COMPARE(sentFrames(), 1);
    QTest::qWait(100);
    QCOMPARE(sentFrames(), 1);
    QCOMPARE(input->textEdit()->toPlainText(), QString());
    QVERIFY(!input->isSending());
}

void DesktopChatInputTest::replyBarThroughThePane()
{
    // A whole page this time, because the reply is kept by the page and shown by the input's bar:
    // the test checks that the two change together.
    m_page = std::make_unique<ChatDesktopPage>(kBobConv, kBob, false);
    m_page->resize(600, 700);
    m_page->show();
    DesktopChatInput1 *input = m_page->input();
    QVERIFY(input);

    m_page->setReplyTo(quotedFromBob(QStringLiteral("voice"), QStringLiteral("{}")));
    QVERIFY(input->replyBar()->isVisible());
    // A voice message has no text to quote, so the bar shows a label for its type.
    QCOMPARE(input->replyBar()->preview(), QStringLiteral("[语音]"));
    // The bar's close button ends the reply in the pane.
    QTest::mouseClick(input->replyBar()->closeButton(), Qt::LeftButton);
    QVERIFY(!m_page->replyTo());
    QVERIFY(!input->replyBar()->isVisible());

    m_page->setReplyTo(quotedFromBob(QStringLiteral("file"), QStringLiteral(R"({"name":"合同.pdf"})")));
    // With a name in the payload the bar shows the name instead of the label [文件], and the frame
    // below carries the same words.
    QCOMPARE(input->replyBar()->preview(), QStringLiteral("合同.pdf"));
    type(input, QStringLiteral("好的"));
    QTest::keyClick(input->textEdit(), Qt::Key_Return);
    QTRY_COMPARE(sentFrames(), 1);
    QVERIFY(lastFrameRaw(m_server, QStringLiteral("PRIVATE")).contains("\"content\":\"合同.pdf\""));
    QVERIFY(!m_page->replyTo());
    QVERIFY(!input->replyBar()->isVisible());

    // Another conversation reads its own burn setting and shows its own text; the typed one
    // stays with its conversation.
    wait(store.ensureConvExists(kCarolConv, kCarol));
    storeRows([&] { ConversationDAO().updateFields(kCarolConv, {{QStringLiteral("burn_seconds"), 5}}); });
    type(input, QStringLiteral("草稿"));
    m_page->setConversation(kCarolConv, kCarol, false);
    // The burn of 5 s tells that the second conversation's own row has been read.
    QTRY_COMPARE(input->burnSeconds(), qint64(5));
    QCOMPARE(input->textEdit()->toPlainText(), QString());
    QCOMPARE(input->convId(), kCarolConv);
    m_page->setConversation(kBobConv, kBob, false);
    // The draft comes back on return, so the input keeps unsent text per conversation when it is
    // switched.
    QCOMPARE(input->textEdit()->toPlainText(), QStringLiteral("草稿"));
}

void DesktopChatInputTest::mentionGoldenFrame()
{
    cacheMembers();
    wait(store.ensureConvExists(kGroup, 0));
    storeRows([&] { ConversationDAO().updateFields(kGroup, {{QStringLiteral("burn_seconds"), 30}}); });
    DesktopChatInput1 *input = open(kGroup, kGroup, true);
    QTRY_COMPARE(input->burnSeconds(), 30);
    QTest::keyClicks(input->textEdit(), QStringLiteral("@"));
    // The everyone row comes first and the members follow, the current user among them.
    QCOMPARE(panelNames(input), (QStringList{"全体成员", "爱丽丝", "小霁", "张三"}));
    // A click on 小霁's row.
    QTest::mouseClick(input->mentionPanel()->list(), Qt::LeftButton, {}, QPoint(60, 2 * MentionPanel::RowHeight + 20));
    QVERIFY(!input->mentionPanel());
    QTest::keyClicks(input->textEdit(), QStringLiteral("hi"));
    QTest::keyClick(input->textEdit(), Qt::Key_Return);
    QTRY_COMPARE(m_server.framesOfType(QStringLiteral("GROUP")).size(), 1);
    // The pick left "@小霁 " with its space, so typing "hi" gives "@小霁 hi". "atList" stands between
    // the content and the burn.
    QCOMPARE(lastFrameRaw(m_server, QStringLiteral("GROUP")),
             QByteArray(R"({"type":"GROUP","data":{"convId":3001,"fromUid":7,"toUid":0,"msgType":"text","msgId":")"
                        + kFirstInputId
                        + R"(","payload":{"content":"@小霁 hi","atList":[42],"burnSeconds":30},"replyTo":null}})"));
}

void DesktopChatInputTest::mentionTable_data()
{
    QTest::addColumn<bool>("group");
    QTest::addColumn<QString>("before"); // typed first
    QTest::addColumn<QString>("typed");  // then key by key
    QTest::addColumn<bool>("button");    // the @ button instead of typing "@"
    QTest::addColumn<QStringList>("rows");
    const QStringList all{"全体成员", "爱丽丝", "小霁", "张三"};
    QTest::newRow("@ at the start") << true << "" << "@" << false << all;
    QTest::newRow("@ after a space") << true << "ok " << "@" << false << all;
    QTest::newRow("@ after a line break") << true << "ok\n" << "@" << false << all;
    // An @ directly after a letter, as in a mail address, does not start a mention.
    QTest::newRow("@ after a letter") << true << "mail" << "@" << false << QStringList();
    // The panel opens at the @ and filters while "xiao" is typed. The space ends the query and
    // closes it.
    QTest::newRow("query with a space") << true << "" << "@xiao " << false << QStringList();
    // The letters z and s match the syllables zhang and san. The everyone row stays whatever the
    // query is.
    QTest::newRow("pinyin initials") << true << "" << "@zs" << false << QStringList{"全体成员", "张三"};
    QTest::newRow("pinyin initials, upper case") << true << "" << "@ZS" << false << QStringList{"全体成员", "张三"};
    QTest::newRow("whole pinyin") << true << "" << "@xiaoji" << false << QStringList{"全体成员", "小霁"};
    QTest::newRow("no match keeps everyone") << true << "" << "@qqq" << false << QStringList{"全体成员"};
    QTest::newRow("the @ button") << true << "hi " << "" << true << all;
    // The button follows the same rule as the key: after a letter it opens no panel.
    QTest::newRow("the @ button after a letter") << true << "hi" << "" << true << QStringList();
    QTest::newRow("one-to-one never opens") << false << "" << "@" << false << QStringList();
}

void DesktopChatInputTest::mentionTable()
{
    QFETCH(bool, group);
    QFETCH(QString, before);
    QFETCH(QString, typed);
    QFETCH(bool, button);
    QFETCH(QStringList, rows);
    cacheMembers();
    DesktopChatInput1 *input = group ? open(kGroup, kGroup, true) : open(kBobConv, kBob, false);
    type(input, before);
    // type() leaves the caret at the start, where an @ would open the panel even in the rows that
    // put a letter before it.
    input->textEdit()->moveCursor(QTextCursor::End);
    if (button)
        QTest::mouseClick(input->toolButton(DesktopChatInput1::Tool::Mention), Qt::LeftButton);
    else
        QTest::keyClicks(input->textEdit(), typed);
    QCOMPARE(panelNames(input), rows);
    // Only the row "no match keeps everyone" has exactly one name and goes on to the pick.
    if (rows.size() != 1)
        return;
    // Enter picks the first row, everyone, and sends nothing.
    QTest::keyClick(input->textEdit(), Qt::Key_Return);
    QCOMPARE(input->textEdit()->toPlainText(), QStringLiteral("@全体成员 "));
    // Everyone is written into the list as the id -1.
    QCOMPARE(input->mentions().atList(), QList<qint64>{-1});
    QTest::qWait(30);
    QCOMPARE(sentFrames(), 0);
}

// Member records come from the server: one without a usable id must not become a row whose
// pick writes 0 or the everyone id (-1) into the "atList".
void DesktopChatInputTest::malformedMemberRecords_data()
{
    // Each record is the single member given to mentions::rows(). The rows cover both spellings of
    // the key, an id sent as text and values that cannot be used as an id.
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<qint64>("id"); // the row's id, 0 for no row
    QTest::newRow("user_id") << QByteArray(R"({"user_id":42,"nickname":"甲"})") << qint64(42);
    QTest::newRow("userId") << QByteArray(R"({"userId":42,"nickname":"甲"})") << qint64(42);
    QTest::newRow("id as text") << QByteArray(R"({"userId":"42","nickname":"甲"})") << qint64(42);
    // A null under the first spelling does not hide a usable id under the second.
    QTest::newRow("null user_id, userId") << QByteArray(R"({"user_id":null,"userId":42,"nickname":"甲"})") << qint64(42);
    QTest::newRow("no id") << QByteArray(R"({"nickname":"甲"})") << qint64(0);
    QTest::newRow("id 0") << QByteArray(R"({"user_id":0,"nickname":"甲"})") << qint64(0);
    // -1 would turn a pick of this one member into a mention of the whole group.
    QTest::newRow("the everyone id") << QByteArray(R"({"user_id":-1,"nickname":"甲"})") << qint64(0);
    QTest::newRow("id an object") << QByteArray(R"({"userId":{"a":1},"nickname":"甲"})") << qint64(0);
}

void DesktopChatInputTest::malformedMemberRecords()
{
    QFETCH(QByteArray, record);
    QFETCH(qint64, id);
    const QList<MentionCandidate> rows = mentions::rows({Json::parse(record.toStdString())}, QString());
    // The everyone row is present in each case, so a usable record makes two rows and an unusable
    // one leaves one.
    QCOMPARE(rows.first().userId, MentionCandidate::Everyone);
    QCOMPARE(rows.size(), id ? 2 : 1);
    // With no id expected there is no second row, and rows[1] would be out of range.
    if (id)
        QCOMPARE(rows[1].userId, id);
}

void DesktopChatInputTest::mentionRanges()
{
    cacheMembers();
    DesktopChatInput1 *input = open(kGroup, kGroup, true);
    ChatTextEdit *edit = input->textEdit();
    // Types an @ at the caret and inserts the given row of the open panel, counted from the
    // everyone row at 0. The insertion replaces the typed @.
    const auto pick = [&](int row) {
        QTest::keyClicks(edit, QStringLiteral("@"));
        QVERIFY(input->mentionPanel());
        input->insertMention(input->mentionPanel()->rows()[row]);
    };
    pick(2); // 小霁
    QTest::keyClicks(edit, QStringLiteral("and "));
    pick(3); // 张三
    QCOMPARE(edit->toPlainText(), QStringLiteral("@小霁 and @张三 "));
    // An edit before both keeps them whole and moves them.
    QTextCursor c = edit->textCursor();
    c.setPosition(0);
    edit->setTextCursor(c);
    QTest::keyClicks(edit, QStringLiteral("> "));
    // The list follows the order of the mentions in the text.
    QCOMPARE(input->mentions().atList(), (QList<qint64>{kBob, kCarol}));
    // Backspace right after 小霁's space takes the whole token; 张三 moves back.
    c.setPosition(6);
    // Before the insertion the first token took positions 0 to 4: the @, two characters and the
    // space. "> " moved it by 2, so position 6 is its end.
    edit->setTextCursor(c);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(edit->toPlainText(), QStringLiteral("> and @张三 "));
    // Four characters went at once, and the caret stands where the token began, at 2.
    QCOMPARE(edit->textCursor().position(), 2);
    QCOMPARE(input->mentions().atList(), QList<qint64>{kCarol});
    edit->moveCursor(QTextCursor::End);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(edit->toPlainText(), QStringLiteral("> and "));
    QVERIFY(input->mentions().atList().isEmpty());
}

namespace {
// Member pictures served from memory.
class MemoryPictures : public AvatarImageSource
{
public:
    QHash<QString, QByteArray> files;
    // Nothing has to be fetched ahead, so preload() has nothing to do and bytes() can answer at
    // once.
    bool needPreload(const QString &) override { return false; }
    void preload(const QString &) override {}
    // An unknown address gives empty bytes, which stands for a missing picture. The address is
    // taken by value, so the coroutine keeps its own copy.
    QCoro::Task<QByteArray> bytes(QString url) override { co_return files.value(url); }
};
} // namespace

void DesktopChatInputTest::mentionRowPictures()
{
    MemoryPictures pictures;
    // The source is a plain pointer to a local object, so it has to be taken out again before this
    // function ends.
    AvatarImageSource::set(&pictures);
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    // operator[] creates the entry, and the buffer writes straight into it. Adding another picture
    // to the hash while the buffer is open could move the bytes it points to.
    QBuffer buf(&pictures.files[QStringLiteral("https://cdn.example.cn/bob.png")]);
    buf.open(QIODevice::WriteOnly);
    red.save(&buf, "PNG");
    MentionPanel panel;
    // The rows cover a picture that loads, one that is missing and a person with none. They are
    // set directly, without the group store.
    panel.setRows({{MentionCandidate::Everyone, QStringLiteral("全体成员"), {}, MentionCandidate::EveryoneRole},
                   {kBob, QStringLiteral("小霁"), QStringLiteral("https://cdn.example.cn/bob.png"), 0},
                   {kCarol, QStringLiteral("张三"), QStringLiteral("https://cdn.example.cn/missing.png"), 0},
                   {kMe, QStringLiteral("爱丽丝"), {}, 2}});
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // A point of row `i`'s 32 x 32 avatar box, in the list.
    const auto avatarAt = [&](int i, int x, int y) {
        // The avatar box begins 10 px from the left and 9 px below the top of its row.
        return panel.list()->grab().toImage().pixelColor(10 + x, i * MentionPanel::RowHeight + 9 + y).rgb();
    };
    const QRgb redRgb = QColor(Qt::red).rgb();
    // The picture fills the box but for its 4 px corners (so also where a disc would not
    // reach); a missing picture or none leaves the person disc.
    QTRY_COMPARE(avatarAt(1, 16, 16), redRgb);
    // From the box's centre (16, 16) this point is 13 across and 11 up, about 17 px away, so a
    // disc of radius 16 would miss it. A square with 4 px corners covers it.
    QCOMPARE(avatarAt(1, 3, 5), redRgb);
    // The outermost corner pixel lies beyond the 4 px rounding, so the picture must not colour it.
    QVERIFY(avatarAt(1, 0, 0) != redRgb);
    // Gives the answer for the missing picture time to arrive, so that the disc is checked after
    // it and not before.
    QTest::qWait(50);
    QVERIFY(avatarAt(2, 16, 16) != redRgb);
    QVERIFY(avatarAt(2, 3, 5) != redRgb);
    QVERIFY(avatarAt(3, 16, 16) != redRgb);
    AvatarImageSource::set(nullptr);
}

// A Q_OBJECT class defined in a .cpp needs its moc output included in the same file, after the
// class.
JIXUN_TEST_MAIN(DesktopChatInputTest)
#include "desktop_chat_input_test.moc"
