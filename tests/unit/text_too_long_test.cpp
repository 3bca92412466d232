// A text whose frame is longer than the link carries is neither stored nor sent: the user is
// told, and the input keeps it to be shortened. One just short of that goes out unchanged.
#include "chat_store_fixture.h"
#include "turn_probe.h"

#include "core/models/msg_id_generator.h"
#include "core/models/reply_ref.h"
#include "core/sender/text_sender.h"
#include "features/chat/chat_input_bar.h"
#include "features_desktop/chat/desktop_chat_input.h"
#include "features_desktop/chat/desktop_chat_input_parts.h"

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
            QVERIFY2(probe.longestMs() < 50, qPrintable(QString::number(probe.longestMs())));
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
        QVERIFY2(probe.longestMs() < 50, qPrintable(QString::number(probe.longestMs())));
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

QTEST_MAIN(TextTooLongTest)
#include "text_too_long_test.moc"
