// A text whose frame is longer than the link carries is neither stored nor sent: the user is
// told, and the input keeps it to be shortened. One just short of that goes out unchanged.
#include "chat_store_fixture.h"
#include "held_workers.h"
#include "large_ui_writes.h"
#include "turn_probe.h"

#include "core/models/mention_candidates.h"
#include "core/models/msg_id_generator.h"
#include "core/models/reply_ref.h"
#include "core/sender/text_sender.h"
#include "features/chat/chat_input_bar.h"
#include "features_desktop/chat/desktop_chat_input.h"
#include "features_desktop/chat/desktop_chat_input_parts.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPushButton>
#include <QSqlQuery>

using namespace chattest;

namespace {

qint64 storedRows(qint64 convId)
{
    QSqlQuery q = DBHelper::instance().runOnce(QStringLiteral("SELECT count(*) FROM im_message_local WHERE conv_id = ?"),
                                               {convId});
    return q.next() ? q.value(0).toLongLong() : -1;
}

// The bytes of a text frame around its content, the quote's included.
qint64 frameOverhead(const OutgoingText &shape)
{
    OutgoingText empty = shape;
    empty.content.clear();
    const QString id = MsgIdGenerator::generate(kMe);
    return json::dump(WSClient::messageFrame(shape.isGroup, TextSender::frameData(empty, kMe, id))).size();
}

} // namespace

class TextTooLongTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { start(); }
    void init() { reset(); }

    void aTextPastTheLinkIsKept_data();
    void aTextPastTheLinkIsKept();
    void quotingALongText_data();
    void quotingALongText();
    void aPasteOverItGoesOut_data();
    void aPasteOverItGoesOut();
    void whatIsTypedDuringASendStays_data();
    void whatIsTypedDuringASendStays();
    void aSecondTapWhileSendingSendsNothing();
};

void TextTooLongTest::aTextPastTheLinkIsKept_data()
{
    QTest::addColumn<QString>("how");   // "desktop" or "mobile"
    QTest::addColumn<QString>("unit");  // what the text repeats
    QTest::addColumn<int>("byUnits");   // bytes past (+) or short of (-) the bound, in units
    for (const char *how : {"desktop", "mobile"})
        for (const char *unit : {"a", "汉"})
            for (const int by : {-16, 1})
                QTest::addRow("%s, %s, %s", how, unit, by > 0 ? "just over" : "just under")
                    << QString::fromLatin1(how) << QString::fromUtf8(unit) << by;
}

void TextTooLongTest::aTextPastTheLinkIsKept()
{
    QFETCH(QString, how);
    QFETCH(QString, unit);
    QFETCH(int, byUnits);
    const qint64 unitBytes = unit.toUtf8().size();
    OutgoingText shape;
    shape.convId = kBobConv;
    shape.targetId = kBob;
    shape.order = how == QLatin1String("desktop") ? OutgoingText::Order::Desktop : OutgoingText::Order::Room;
    const qint64 space = WSClient::kMaxOwnFrameBytes - frameOverhead(shape);
    const QString typed = unit.repeated(space / unitBytes + byUnits);
    const bool fits = byUnits < 0;

    DesktopChatInput1 desktop(kBobConv, kBob, false, [] {});
    mobile::ChatInputBar room(kBobConv, kBob, false);
    LongTextEdit *field = how == QLatin1String("desktop") ? static_cast<LongTextEdit *>(desktop.textEdit())
                                                          : static_cast<LongTextEdit *>(room.field());
    field->setText(typed);
    const testsupport::LargeUiWrites largeRows;
    {
        testsupport::TurnProbe probe;
        if (how == QLatin1String("desktop"))
            desktop.sendText();
        else
            room.sendButton()->click();
        if (fits) {
            QTRY_COMPARE_WITH_TIMEOUT(field->textLength(), 0, 20000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(m_ui.toasts, QStringList{QStringLiteral("消息过长，无法发送")}, 20000);
            QTest::qWait(1); // the probe's turn after the last one of the send
            // Refused before anything was stored: the verdict comes back cheaply.
            JIXUN_VERIFY_TURNS(probe, 50);
        }
    }
    settleLink();
    if (fits) {
        QCOMPARE(storedRows(kBobConv), 1);
        QTRY_COMPARE_WITH_TIMEOUT(store.getMessages(kBobConv).constLast().status, QStringLiteral("sent"), 10000);
        const QByteArray frame = lastFrameRaw(m_server, QStringLiteral("PRIVATE"));
        QVERIFY(frame.size() <= WSClient::kMaxOwnFrameBytes);
        QVERIFY(frame.size() > WSClient::kMaxOwnFrameBytes - 16 * unitBytes - 64);
        QVERIFY(json::str(json::parse(frame)->at("data").at("payload"), "content") == typed);
        QVERIFY(m_ui.toasts.isEmpty());
        // Stored and marked sent off the UI thread.
        QCOMPARE(largeRows.rows(), QStringList());
        return;
    }
    QCOMPARE(m_server.framesOfType(QStringLiteral("PRIVATE")).size(), 0);
    QCOMPARE(store.getMessages(kBobConv).size(), 0);
    QCOMPARE(storedRows(kBobConv), 0);
    QCOMPARE(field->textLength(), typed.size());
    QVERIFY(field->text() == typed);
    // The next message goes as usual: the refused one holds no place in the line.
    field->setText(QStringLiteral("短一点"));
    if (how == QLatin1String("desktop"))
        desktop.sendText();
    else
        room.sendButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_server.framesOfType(QStringLiteral("PRIVATE")).size(), 1, 10000);
    QCOMPARE(storedRows(kBobConv), 1);
}

void TextTooLongTest::quotingALongText_data()
{
    QTest::addColumn<QString>("how"); // "desktop" or "mobile"
    QTest::addColumn<QString>("quoted");
    QTest::addColumn<bool>("whole"); // the quote carries it as it is
    for (const char *how : {"desktop", "mobile"}) {
        QTest::addRow("%s, short", how) << QString::fromLatin1(how) << QStringLiteral("原文\n第二行") << true;
        QTest::addRow("%s, 4096 units", how) << QString::fromLatin1(how) << QStringLiteral("a").repeated(4096) << true;
        // About 7 MB as UTF-8.
        QTest::addRow("%s, 7 MB", how) << QString::fromLatin1(how) << QStringLiteral("汉").repeated(2'400'000) << false;
    }
}

// Choosing a quote and sending an answer to it: a quoted text of megabytes is read off the
// UI thread, and the quote carries its start, which is all a quote box shows.
void TextTooLongTest::quotingALongText()
{
    QFETCH(QString, how);
    QFETCH(QString, quoted);
    QFETCH(bool, whole);
    const MessageModel source = quotedFromBob(QStringLiteral("text"), json::dumpString(text(quoted)));
    DesktopChatInput1 desktop(kBobConv, kBob, false, [] {});
    mobile::ChatInputBar room(kBobConv, kBob, false);
    const bool onDesktop = how == QLatin1String("desktop");
    LongTextEdit *field = onDesktop ? static_cast<LongTextEdit *>(desktop.textEdit()) : static_cast<LongTextEdit *>(room.field());
    {
        testsupport::TurnProbe probe;
        if (onDesktop)
            desktop.setReplyTo(source);
        else
            room.setReplyTo(source);
        field->setText(QStringLiteral("好的"));
        if (onDesktop)
            desktop.sendText();
        else
            room.sendButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(field->textLength(), 0, 20000);
        QTest::qWait(1); // the probe's turn after the last one of the send
        JIXUN_VERIFY_TURNS(probe, 50);
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_server.framesOfType(QStringLiteral("PRIVATE")).size(), 1, 10000);
    const Json reply = json::parse(lastFrameRaw(m_server, QStringLiteral("PRIVATE")))->at("data").at("replyTo");
    QCOMPARE(json::str(reply, "msg_id"), source.msgId);
    QCOMPARE(json::str(reply, "msg_type"), QStringLiteral("text"));
    QCOMPARE(reply.at("from_uid").get<qint64>(), kBob);
    const QString content = json::str(reply, "content");
    if (whole) {
        QVERIFY(content == quoted);
    } else {
        QVERIFY(content.size() <= 4097);
        QVERIFY(content.endsWith(QChar(0x2026)));
        QVERIFY(quoted.startsWith(content.chopped(1)));
    }
    // Stored as it went.
    const auto mine = store.getMessages(kBobConv).constLast();
    QCOMPARE(mine.contentText(), QStringLiteral("好的"));
    QVERIFY(mine.replyTo && json::parse(*mine.replyTo) == std::optional<Json>(reply));
}

// What the field holds (a draft, or a text refused as too long) selected whole and a shorter
// text pasted over it with the keys: the field holds the pasted text alone, and that goes
// out. A send pressed at once, while the paste is still read and prepared, neither sends the
// text without the paste nor loses the paste: the desktop's Return waits for it.
void TextTooLongTest::aPasteOverItGoesOut_data()
{
    QTest::addColumn<bool>("desktop");
    QTest::addColumn<int>("held"); // units in the field before the paste
    QTest::addColumn<bool>("sendAtOnce");
    for (const bool desktop : {true, false}) {
        const char *name = desktop ? "desktop" : "mobile";
        QTest::addRow("%s, over a refused text", name) << desktop << 3000000 << false;
        QTest::addRow("%s, over a refused text, send at once", name) << desktop << 3000000 << true;
        QTest::addRow("%s, over a draft, send at once", name) << desktop << 4 << true;
    }
}

void TextTooLongTest::aPasteOverItGoesOut()
{
    QFETCH(bool, desktop);
    QFETCH(int, held);
    QFETCH(bool, sendAtOnce);
    DesktopChatInput1 desk(kBobConv, kBob, false, [] {});
    mobile::ChatInputBar room(kBobConv, kBob, false);
    QWidget *input = desktop ? static_cast<QWidget *>(&desk) : static_cast<QWidget *>(&room);
    input->resize(600, 200);
    input->show();
    LongTextEdit *field = desktop ? static_cast<LongTextEdit *>(desk.textEdit()) : static_cast<LongTextEdit *>(room.field());
    const auto send = [&] {
        if (desktop)
            QTest::keyClick(field, Qt::Key_Return);
        else
            room.sendButton()->click();
    };
    const auto paste = [field](const QString &text) {
        auto *mime = new QMimeData;
        mime->setText(text);
        QApplication::clipboard()->setMimeData(mime);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    };
    const auto pasted = [field](const QString &text) {
        return !field->isBusy() && field->textLength() == text.size();
    };
    field->setFocus();
    const QString before = QStringLiteral("汉").repeated(held);
    paste(before);
    QTRY_VERIFY_WITH_TIMEOUT(pasted(before), 20000);
    const bool refused = held > 1000000;
    if (refused) {
        send();
        QTRY_COMPARE_WITH_TIMEOUT(m_ui.toasts, QStringList{QStringLiteral("消息过长，无法发送")}, 20000);
        QVERIFY(field->text() == before);
    }
    const QString shorter = QStringLiteral("字").repeated(2700000);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    paste(shorter);
    if (sendAtOnce && desktop) {
        // Return pressed while the paste is on its way in waits for it, and sends it whole.
        send();
        QTRY_COMPARE_WITH_TIMEOUT(m_server.framesOfType(QStringLiteral("PRIVATE")).size(), 1, 20000);
        QVERIFY(store.getMessages(kBobConv).constLast().contentText() == shorter);
        QCOMPARE(m_ui.toasts.size(), refused ? 1 : 0);
        QTRY_COMPARE(field->textLength(), 0);
        return;
    }
    if (sendAtOnce) {
        send(); // the button sends nothing while the paste is on its way in
        QTRY_VERIFY_WITH_TIMEOUT(pasted(shorter), 20000);
        QTest::qWait(300);
        settleLink();
        QCOMPARE(m_server.framesOfType(QStringLiteral("PRIVATE")).size(), 0);
        QCOMPARE(storedRows(kBobConv), 0);
        QCOMPARE(m_ui.toasts.size(), refused ? 1 : 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(pasted(shorter), 20000);
    QVERIFY(field->text() == shorter);
    send();
    QTRY_COMPARE_WITH_TIMEOUT(m_server.framesOfType(QStringLiteral("PRIVATE")).size(), 1, 20000);
    QCOMPARE(m_ui.toasts.size(), refused ? 1 : 0);
    QVERIFY(store.getMessages(kBobConv).constLast().contentText() == shorter);
    QTRY_COMPARE(field->textLength(), 0);
}

// A long text is framed on a worker (held here, so the send is surely still under way) while
// the field stays open: what is typed meanwhile stays once the text went, its mention with
// it, and a quote picked meanwhile stays for the next message. Nothing typed: the field
// empties and the quote goes. A refused text (its quote past the link) leaves the field
// whole, the late keys included.
void TextTooLongTest::whatIsTypedDuringASendStays_data()
{
    QTest::addColumn<bool>("desktop");
    QTest::addColumn<bool>("typing");
    QTest::addColumn<bool>("refused");
    for (const bool desktop : {true, false}) {
        const char *name = desktop ? "desktop" : "mobile";
        QTest::addRow("%s, typed during the send", name) << desktop << true << false;
        QTest::addRow("%s, nothing typed", name) << desktop << false << false;
        QTest::addRow("%s, refused, typed during the send", name) << desktop << true << true;
    }
}

void TextTooLongTest::whatIsTypedDuringASendStays()
{
    QFETCH(bool, desktop);
    QFETCH(bool, typing);
    QFETCH(bool, refused);
    wait(store.ensureConvExists(kGroup, 0));
    std::unique_ptr<DesktopChatInput1> desk;
    desk = std::make_unique<DesktopChatInput1>(kGroup, kGroup, true, [&desk] { desk->setReplyTo(std::nullopt); });
    mobile::ChatInputBar room(kGroup, kGroup, true);
    QWidget *input = desktop ? static_cast<QWidget *>(desk.get()) : static_cast<QWidget *>(&room);
    input->resize(600, 200);
    input->show();
    LongTextEdit *field = desktop ? static_cast<LongTextEdit *>(desk->textEdit()) : static_cast<LongTextEdit *>(room.field());
    field->setFocus();
    const auto replyTo = [&] { return desktop ? desk->replyTo() : room.replyTo(); };
    const auto setReplyTo = [&](const MessageModel &m) { desktop ? desk->setReplyTo(m) : room.setReplyTo(m); };
    const auto mentions = [&] { return desktop ? desk->mentions() : room.mentions(); };
    const auto mention = [&](qint64 uid, const QString &name) {
        if (!desktop) {
            room.insertAtSingle(uid, name);
            return;
        }
        desk->insertText(QStringLiteral("@"));
        desk->insertMention(MentionCandidate{uid, name, QString()});
    };
    const auto send = [&] {
        if (desktop)
            QTest::keyClick(field, Qt::Key_Return);
        else
            room.sendButton()->click();
    };
    // Refused: the text itself is past what the link carries (a quote carries only its start).
    setReplyTo(quotedFromBob(QStringLiteral("text"), json::dumpString(text(QStringLiteral("嗯")))));
    mention(kBob, QStringLiteral("小霁"));
    field->insertText(QStringLiteral("a").repeated(refused ? int(WSClient::kMaxOwnFrameBytes) + 16 : 100000));
    const QString sent = field->text();
    QString rest;
    {
        testsupport::HeldWorkers held;
        QVERIFY(held.holding());
        send();
        if (typing) {
            QTest::keyClicks(field, QStringLiteral("more"));
            mention(kCarol, QStringLiteral("张三"));
            MessageModel other = quotedFromBob(QStringLiteral("text"), json::dumpString(text(QStringLiteral("另一条"))));
            other.msgId = QStringLiteral("q2");
            setReplyTo(other);
            // Keys typed while a long text is read for the send wait for the read, then come in.
            QTRY_VERIFY(!field->isBusy() && field->text().contains(QStringLiteral("more")));
        }
        rest = field->text().mid(sent.size());
        QCOMPARE(storedRows(kGroup), 0); // still under way
    }
    if (refused) {
        QTRY_COMPARE_WITH_TIMEOUT(m_ui.toasts, QStringList{QStringLiteral("消息过长，无法发送")}, 20000);
        QTest::qWait(50);
        QVERIFY(field->text() == sent + rest);
        QCOMPARE(mentions().atList(), (QList<qint64>{kBob, kCarol}));
        QVERIFY(replyTo().has_value());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(storedRows(kGroup), 1, 20000);
    QTRY_COMPARE(field->textLength(), rest.size());
    QCOMPARE(field->text(), rest);
    const MessageModel first = store.getMessages(kGroup).constLast();
    QVERIFY(first.contentText() == sent);
    QVERIFY(json::parse(first.payload)->at("atList") == Json::array({kBob}));
    if (!typing) {
        QVERIFY(!replyTo().has_value());
        QVERIFY(mentions().mentions().isEmpty());
        return;
    }
    QVERIFY(replyTo().has_value());
    QCOMPARE(replyTo()->msgId, QStringLiteral("q2"));
    // The rest goes as the next message, its mention in place.
    QCOMPARE(mentions().mentions().size(), 1);
    QCOMPARE(mentions().mentions().first().start, 4);
    send();
    QTRY_COMPARE_WITH_TIMEOUT(storedRows(kGroup), 2, 20000);
    const MessageModel second = store.getMessages(kGroup).constLast();
    QVERIFY(second.contentText().startsWith(QStringLiteral("more@张三")));
    QVERIFY(json::parse(second.payload)->at("atList") == Json::array({kCarol}));
}

// The phone's send button tapped twice while a long text is still on its way out sends it once.
void TextTooLongTest::aSecondTapWhileSendingSendsNothing()
{
    mobile::ChatInputBar room(kBobConv, kBob, false);
    room.resize(390, 200);
    room.show();
    room.field()->insertText(QStringLiteral("a").repeated(100000));
    {
        testsupport::HeldWorkers held;
        QVERIFY(held.holding());
        room.sendButton()->click();
        QTest::qWait(20);
        room.sendButton()->click();
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_server.framesOfType(QStringLiteral("PRIVATE")).size(), 1, 10000);
    QTRY_VERIFY(room.field()->text().isEmpty());
    // Once it went, the button sends again. Messages go out in the order they were sent: once
    // this one is in, a send started by the second tap would have gone before it.
    room.field()->insertText(QStringLiteral("再来"));
    room.sendButton()->click();
    const auto last = [this] {
        const QList<LoggedFrame> frames = m_server.framesOfType(QStringLiteral("PRIVATE"));
        return frames.isEmpty() ? QString() : json::str(frames.last().frame.at("data").at("payload"), "content");
    };
    QTRY_COMPARE_WITH_TIMEOUT(last(), QStringLiteral("再来"), 10000);
    QCOMPARE(m_server.framesOfType(QStringLiteral("PRIVATE")).size(), 2);
    QCOMPARE(storedRows(kBobConv), 2);
}

QTEST_MAIN(TextTooLongTest)
#include "text_too_long_test.moc"
