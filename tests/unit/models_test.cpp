// Message and conversation models: lenient reading of rows and frames, JSON texts.
#include "test_support.h"

#include "core/auth/session_uid.h"
#include "core/models/conversation.h"
#include "core/models/im_constants.h"
#include "core/models/message_model.h"
#include "core/models/reply_ref.h"
#include "utils/json_text_field.h"

#include <QRandomGenerator>
#include <algorithm>
#include <limits>
#include <cmath>
#include <functional>

#include <QDateTime>

// Checks how message, reply and conversation objects are read from JSON and written back, and
// holds the special-purpose JSON readers and writer against the general library. Most slots are
// table-driven: Qt Test calls the slot ending in _data first, then runs its partner once per row,
// which fetches the columns by name. The randomised slots use fixed seeds, so a failing document
// comes up again on the next run. Shared state is small: the session uid pinned before the first
// test, and the TZ variable that the last slot changes for its own run.
class ModelsTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this once before the other slots. The uid 7 is what the conversation rows below
    // expect as owner when their JSON names none, so changing it breaks those rows.
    void initTestCase() { sessionuid::pinForTests(7); }
    void messageFromMap_data();
    void messageFromMap();
    void messageFromMapTypeErrors_data();
    void messageFromMapTypeErrors();
    void payloadReaders_data();
    void payloadReaders();
    void longPayloadReader_data();
    void longPayloadReader();
    void longPayloadReaderAgreesOnMutations();
    void skimmedPayloadsAgreeWithTheLibrary();
    void jsonWriterMatchesTheLibrary();
    void messageCopiesShareBurnNotifier();
    void jsonTexts();
    void replyPreview_data();
    void replyPreview();
    void conversationFromJson_data();
    void conversationFromJson();
    void conversationCopyAndJson();
    void isoTimesMatchLocalTime_data();
    void isoTimesMatchLocalTime();
};

// A row gives a map, the name of one field and that field's text after reading. Names must match
// the keys of the table in messageFromMap().
void ModelsTest::messageFromMap_data()
{
    QTest::addColumn<QString>("map");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    QTest::newRow("conv id text") << R"({"conv_id":"123"})" << "convId" << "123";
    // Ids are read leniently: text that is no number gives 0 instead of an exception.
    QTest::newRow("conv id garbage") << R"({"conv_id":"abc"})" << "convId" << "0";
    QTest::newRow("to uid missing") << R"({})" << "toUid" << "0";
    // A real is not accepted as an id even when it is whole, so 5.0 reads as 0, not 5.
    QTest::newRow("from uid real") << R"({"from_uid":5.0})" << "fromUid" << "0";
    QTest::newRow("msgType fallback") << R"({"msgType":"image"})" << "msgType" << "image";
    // Both spellings are accepted, and msg_type wins when a map has the two.
    QTest::newRow("msg_type first") << R"({"msg_type":"file","msgType":"image"})" << "msgType" << "file";
    QTest::newRow("type default") << R"({})" << "msgType" << "text";
    QTest::newRow("status default") << R"({})" << "status" << "received";
    // An object payload becomes compact JSON text. The keys stay in the order given (content
    // before b, not sorted) and Chinese text is not escaped.
    QTest::newRow("payload object") << R"({"payload":{"content":"你好","b":[1]}})" << "payload"
                                    << R"({"content":"你好","b":[1]})";
    // A missing payload yields the four letters null as text, not an empty string. A missing
    // msg_id below does the same, while replyTo is a real optional and stays empty.
    QTest::newRow("payload missing") << R"({})" << "payload" << "null";
    QTest::newRow("reply object") << R"({"reply_to":{"msg_id":"1","from_uid":2}})" << "replyTo"
                                  << R"({"msg_id":"1","from_uid":2})";
    QTest::newRow("reply missing") << R"({})" << "replyTo" << "<null>";
    QTest::newRow("reply null") << R"({"reply_to":null})" << "replyTo" << "<null>";
    QTest::newRow("msg id missing") << R"({})" << "msgId" << "null";
    QTest::newRow("msg id number") << R"({"msg_id":42})" << "msgId" << "42";
    QTest::newRow("local seq null") << R"({"local_seq":null})" << "localSeq" << "<null>";
    QTest::newRow("local seq") << R"({"local_seq":9})" << "localSeq" << "9";
    QTest::newRow("timestamp text") << R"({"timestamp":"1700000000000"})" << "timestamp" << "1700000000000";
}

void ModelsTest::messageFromMap()
{
    QFETCH(QString, map);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    const MessageModel m = MessageModel::fromMap(*json::parse(map));
    // Stands for an empty optional, so that it can be told from a field whose text is the word
    // null.
    const QString nul = QStringLiteral("<null>");
    const QHash<QString, QString> fields{
        {"convId", QString::number(m.convId)},
        {"fromUid", QString::number(m.fromUid)},
        {"toUid", QString::number(m.toUid)},
        {"msgType", m.msgType},
        {"status", m.status},
        {"payload", m.payload},
        {"replyTo", m.replyTo.value_or(nul)},
        {"msgId", m.msgId},
        {"localSeq", m.localSeq ? QString::number(*m.localSeq) : nul},
        {"timestamp", QString::number(m.timestamp)},
    };
    // An unknown field name gives an empty string here. No row expects an empty string, so a
    // misspelt name fails instead of passing unnoticed.
    QCOMPARE(fields.value(field), expected);
    QVERIFY(!m.burnStarted);
    QCOMPARE(m.burnLeftNotifier->value(), 0);
}

// Not all fields are lenient. A wrong type in local_seq, msg_type or status throws, where a bad id
// would read as 0; a null local_seq is still allowed, as the table above shows.
void ModelsTest::messageFromMapTypeErrors_data()
{
    QTest::addColumn<QString>("map");
    QTest::newRow("local seq text") << R"({"local_seq":"5"})";
    QTest::newRow("type number") << R"({"msg_type":3})";
    QTest::newRow("status object") << R"({"status":{}})";
}

void ModelsTest::messageFromMapTypeErrors()
{
    QFETCH(QString, map);
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, MessageModel::fromMap(*json::parse(map)));
}

// The countdown counts only as a JSON integer: "5" and 5.5 both read as 0. The content is looser,
// so the number 12 becomes the text 12, while null or a payload that cannot be parsed gives an
// empty text.
void ModelsTest::payloadReaders_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<qint64>("burn");
    QTest::addColumn<QString>("content");
    QTest::newRow("empty") << "" << qint64(0) << "";
    QTest::newRow("empty object") << "{}" << qint64(0) << "";
    QTest::newRow("not json") << "hello" << qint64(0) << "";
    QTest::newRow("array") << "[1]" << qint64(0) << "";
    QTest::newRow("burn text") << R"({"burnSeconds":"5"})" << qint64(0) << "";
    QTest::newRow("burn real") << R"({"burnSeconds":5.5})" << qint64(0) << "";
    QTest::newRow("burn") << R"({"content":"hi","burnSeconds":10})" << qint64(10) << "hi";
    QTest::newRow("content null") << R"({"content":null})" << qint64(0) << "";
    QTest::newRow("content number") << R"({"content":12})" << qint64(0) << "12";
    // Long payloads (their text is read by another reader): the same answers.
    const QString longText = QString(100000, u'x') + QStringLiteral("\"\\\n é😀\u0001");
    const QString pad = QString(100000, u'p');
    // The characters that need care (quote, backslash, newline, a surrogate pair, a control
    // character) come after 100000 plain ones, so a reader that copies plain runs quickly must
    // still decode the tail.
    QTest::newRow("long text") << json::dumpString(Json{{"content", json::toStd(longText)}, {"burnSeconds", 3}})
                               << qint64(3) << longText;
    // topLevelText() answers Other for a numeric content, yet contentText() must still give 12 at
    // this length, just as it does for the short payload above.
    QTest::newRow("long, content number") << json::dumpString(Json{{"content", 12}, {"pad", json::toStd(pad)}})
                                          << qint64(0) << "12";
    QTest::newRow("long, no content") << json::dumpString(Json{{"pad", json::toStd(pad)}}) << qint64(0) << "";
    QTest::newRow("long, not json") << "{\"content\":\"" + pad << qint64(0) << "";
    // The 300 nested arrays are past the depth limit, which makes the whole document invalid. The
    // content is lost too, although it stands complete before them.
    QTest::newRow("long, nested too deep")
        << "{\"content\":\"" + pad + "\",\"a\":" + QString(300, u'[') + QString(300, u']') + "}" << qint64(0) << "";
}

void ModelsTest::payloadReaders()
{
    QFETCH(QString, payload);
    QFETCH(qint64, burn);
    QFETCH(QString, content);
    const MessageModel m("1", 1, 2, 3, "text", payload, 1, "sent");
    QCOMPARE(m.burnSeconds(), burn);
    QCOMPARE(m.contentText(), content);
}

namespace {

// What the general reader makes of a payload: its "content" text, nothing, or something else.
std::pair<json::FieldRead, QString> generalRead(const QString &doc)
{
    // Sorts the library's result into the same three answers as topLevelText(), so the two can be
    // compared: unparsable is Invalid, a string under content is Text, and valid JSON of another
    // shape is Other.
    const auto j = json::parse(doc);
    if (!j)
        return {json::FieldRead::Invalid, {}};
    // For a value that is not an object, end() is just a placeholder; the is_object() test below
    // answers Other before the iterator matters.
    const auto it = j->is_object() ? j->find("content") : j->end();
    if (!j->is_object() || it == j->end() || !it->is_string())
        return {json::FieldRead::Other, {}};
    return {json::FieldRead::Text, json::toQString(it->get_ref<const std::string &>())};
}

} // namespace

// Text and Invalid are final answers of the reader, while Other means it does not decide and the
// general reader has to. The text column matters only for Text rows.
void ModelsTest::longPayloadReader_data()
{
    using R = json::FieldRead;
    QTest::addColumn<QString>("doc");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("text");
    // The outer object is itself one level, so 255 arrays inside it make 256 levels, which is
    // still accepted. One array more makes 257, which is Invalid.
    const QString nested255 = "{\"content\":\"x\",\"a\":" + QString(255, u'[') + QString(255, u']') + "}";
    const QString nested256 = "{\"content\":\"x\",\"a\":" + QString(256, u'[') + QString(256, u']') + "}";
    const QString raw = QStringLiteral(R"({"content":"a)") + QChar(0xD800) + QStringLiteral(R"("})");
    QTest::newRow("plain") << R"({"content":"abc"})" << int(R::Text) << "abc";
    // The decoded text has a NUL before the z, so the result must keep its full length and not end
    // at the NUL.
    QTest::newRow("escapes") << R"({"content":"a\"\\\/\b\f\n\r\t\u00e9\u0000z"})" << int(R::Text)
                             << QStringLiteral("a\"\\/\b\f\n\r\té") + QChar(0) + "z";
    QTest::newRow("escaped pair") << R"({"content":"\ud83d\uDE00"})" << int(R::Text) << "😀";
    QTest::newRow("raw pair, spaces") << " \r\n\t{ \"content\" :\t\"😀中\" }\n " << int(R::Text) << "😀中";
    QTest::newRow("byte-order mark") << "\uFEFF{\"content\":\"x\"}" << int(R::Text) << "x";
    // A number too small for a double, 1E-999, is accepted, as is an integer of 23 digits that
    // fits no 64-bit type. Only overflow makes a number Invalid, as in the 1e999 row below.
    QTest::newRow("numbers and literals") << R"({"a":[-0.5e+3,0,1E-999,12345678901234567890123,true,false,null,{}],"content":"x"})"
                                          << int(R::Text) << "x";
    // Only the key at the top level counts; the inner content comes first and must be passed over.
    QTest::newRow("content in a nested object") << R"({"a":{"content":"in"},"content":"out"})" << int(R::Text) << "out";
    QTest::newRow("escaped key") << R"({"\u0063ontent":"x"})" << int(R::Text) << "x";
    QTest::newRow("nested 256") << nested255 << int(R::Text) << "x";
    QTest::newRow("content a number") << R"({"content":12})" << int(R::Other) << "";
    QTest::newRow("content an array") << R"({"content":["x"]})" << int(R::Other) << "";
    QTest::newRow("no content") << R"({"contents":"x"})" << int(R::Other) << "";
    QTest::newRow("content twice") << R"({"content":"a","content":"b"})" << int(R::Other) << "";
    QTest::newRow("not an object") << R"(["content"])" << int(R::Other) << "";
    // Empty text is Other, not Invalid, so longPayloadReader() does not compare it with the
    // general reader.
    QTest::newRow("empty") << "" << int(R::Other) << "";
    QTest::newRow("lone surrogate as it is") << raw << int(R::Other) << "";
    QTest::newRow("nested 257") << nested256 << int(R::Invalid) << "";
    QTest::newRow("lone high escape") << R"({"content":"\ud83d"})" << int(R::Invalid) << "";
    QTest::newRow("lone low escape") << R"({"content":"\ude00"})" << int(R::Invalid) << "";
    // The second escape is valid by itself, but U+0041 is no low surrogate, so the pair is broken
    // and the document is Invalid.
    QTest::newRow("high escape, then no low") << R"({"content":"\ud83d\u0041"})" << int(R::Invalid) << "";
    QTest::newRow("short escape") << R"({"content":"\u12"})" << int(R::Invalid) << "";
    QTest::newRow("unknown escape") << R"({"content":"\x"})" << int(R::Invalid) << "";
    QTest::newRow("control character") << "{\"content\":\"a\u0001\"}" << int(R::Invalid) << "";
    QTest::newRow("unterminated") << R"({"content":"abc)" << int(R::Invalid) << "";
    QTest::newRow("leading zero") << R"({"a":01,"content":"x"})" << int(R::Invalid) << "";
    QTest::newRow("bare dot") << R"({"a":1.,"content":"x"})" << int(R::Invalid) << "";
    QTest::newRow("no integer part") << R"({"a":.5,"content":"x"})" << int(R::Invalid) << "";
    QTest::newRow("minus alone") << R"({"a":-,"content":"x"})" << int(R::Invalid) << "";
    QTest::newRow("too big a number") << R"({"a":1e999,"content":"x"})" << int(R::Invalid) << "";
    // There is no exponent here, but 400 nines are far above the largest double, about 1.8e308, so
    // this overflows like 1e999.
    QTest::newRow("400 digits") << "{\"a\":" + QString(400, u'9') + ",\"content\":\"x\"}" << int(R::Invalid) << "";
    QTest::newRow("bad literal") << R"({"a":tru,"content":"x"})" << int(R::Invalid) << "";
    QTest::newRow("trailing comma") << R"({"content":"x",})" << int(R::Invalid) << "";
    QTest::newRow("trailing comma inside") << R"({"a":[1,],"content":"x"})" << int(R::Invalid) << "";
    QTest::newRow("unquoted key") << R"({content:"x"})" << int(R::Invalid) << "";
    QTest::newRow("no colon") << R"({"content" "x"})" << int(R::Invalid) << "";
    // A complete content is not enough for Text: the reader must go on to the end of the document
    // and reject what follows the object.
    QTest::newRow("text after the object") << R"({"content":"x"} x)" << int(R::Invalid) << "";
    QTest::newRow("two objects") << R"({"content":"x"}{})" << int(R::Invalid) << "";
}

void ModelsTest::longPayloadReader()
{
    QFETCH(QString, doc);
    QFETCH(int, expected);
    QFETCH(QString, text);
    // A marker value that no row expects as its text. It shows below that the reader leaves the
    // output alone unless it answers Text.
    QString out = QStringLiteral("unchanged");
    const json::FieldRead got = json::topLevelText(doc, u"content", out);
    QCOMPARE(int(got), expected);
    QCOMPARE(out, got == json::FieldRead::Text ? text : QStringLiteral("unchanged"));
    // The general reader agrees wherever this one decides (a key given twice and raw lone
    // surrogates are left to it).
    const auto [general, generalText] = generalRead(doc);
    // At this point got equals expected, so comparing the general answer with expected compares
    // the two readers.
    if (got != json::FieldRead::Other)
        QCOMPARE(int(general), expected);
    if (got == json::FieldRead::Text)
        QCOMPARE(generalText, text);
}

void ModelsTest::longPayloadReaderAgreesOnMutations()
{
    // Valid payloads with a character deleted, inserted or replaced, many times over: where
    // this reader decides, the general one must decide the same.
    const QStringList seeds{
        R"({"content":"a\"b\\c\/\n\u00e9\ud83d\ude00","atList":[42,-1],"burnSeconds":10})",
        R"({"x":{"content":[1,2.5e-3,true,false,null]},"content":"\u0041","y":""})",
        R"( { "content" : "链接 https://a.cn" , "pad" : [ { } , [ ] , -0 ] } )",
    };
    // Mostly characters with a meaning in JSON, so that edits hit the syntax. The two surrogate
    // halves are separate entries and can therefore land alone in a document.
    const QString alphabet = QStringLiteral("{}[]\":,\\u0123456789abcdefABCDEF.eE+-tfnrl \t\n\u0001x")
                             + QChar(0xD83D) + QChar(0xDE00);
    QRandomGenerator random(45);
    int decided = 0;
    for (int round = 0; round < 6000; ++round) {
        QString doc = seeds[round % seeds.size()];
        // Makes one to three edits, each on the result of the one before.
        for (int edits = 1 + int(random.bounded(3)); edits > 0; --edits) {
            // The position may equal the size, which is valid for an insertion at the end.
            // Deleting and replacing need an existing character, hence their size checks.
            const int at = int(random.bounded(doc.size() + 1));
            const QChar c = alphabet[int(random.bounded(alphabet.size()))];
            switch (random.bounded(3)) {
            case 0:
                if (at < doc.size())
                    doc.remove(at, 1);
                break;
            case 1:
                doc.insert(at, c);
                break;
            default:
                if (at < doc.size())
                    doc[at] = c;
            }
        }
        QString out;
        const json::FieldRead got = json::topLevelText(doc, u"content", out);
        // Other claims nothing about the document, so there is nothing to compare.
        if (got == json::FieldRead::Other)
            continue;
        ++decided;
        const auto [general, generalText] = generalRead(doc);
        // The texts are compared only for Text, since the output carries no result otherwise.
        if (int(general) != int(got) || (got == json::FieldRead::Text && generalText != out))
            QFAIL(qPrintable(QStringLiteral("differs from the general reader on: ") + doc));
    }
    // Guards against an empty success: a reader that answered Other to nearly everything would
    // never disagree. More than half of the 6000 documents must really be decided.
    QVERIFY(decided > 3000);
}

// What the views read of a long payload without parsing it (the start of its text, its
// countdown) agrees with the library on documents our writer wrote: keys in any order, texts
// with quotes, backslashes, escapes and pairs, values of every kind around them.
void ModelsTest::skimmedPayloadsAgreeWithTheLibrary()
{
    QRandomGenerator random(11);
    // Some pieces look like JSON structure, even a whole "burnSeconds":1. Inside a text they must
    // not be taken for a key or for the end of an object, which would catch a reader that merely
    // searches for the name.
    static const std::vector<std::string> pieces{"abc", "\"", "\\", "\\\"", "/", "\n", "\t", std::string(1, '\x01'),
                                                 "中文", "😀", "\xe2\x80\xa8", "}", "]", ",", ":", "\"burnSeconds\":1"};
    const auto text = [&](int n) {
        std::string t;
        while (n-- > 0)
            t += pieces[random.bounded(int(pieces.size()))];
        return t;
    };
    // Four of the seven kinds are integers. The largest quint64 is one of them but does not fit a
    // qint64; what it should read as is left to json::intOpt() below.
    const auto burn = [&]() -> Json {
        switch (random.bounded(7)) {
        case 0: return qint64(random.bounded(100));
        case 1: return -qint64(random.bounded(100));
        case 2: return 2.5;
        case 3: return "10";
        case 4: return std::numeric_limits<quint64>::max();
        case 5: return std::numeric_limits<qint64>::min();
        default: return Json::array({1, 2});
        }
    };
    int withBurn = 0;
    for (int round = 0; round < 3000; ++round) {
        Json doc = Json::object();
        // Key x holds a nested burnSeconds of 5, which must not be mistaken for the top-level one,
        // also when the top level has none.
        const auto add = [&](int which) {
            if (which == 0)
                doc["content"] = text(int(random.bounded(40)));
            else if (which == 1)
                doc["atList"] = Json::array({42, -1});
            else if (which == 2)
                doc["burnSeconds"] = burn();
            else
                doc["x"] = Json{{"burnSeconds", 5}, {"t", text(5)}, {"a", Json::array({text(3), nullptr, true, 1e-3})}};
        };
        int order[4] = {0, 1, 2, 3};
        std::shuffle(order, order + 4, random);
        // Each key is left out one time in four, so documents lacking content or burnSeconds occur
        // as well.
        for (int k : order)
            if (random.bounded(4) != 0)
                add(k);
        const QString written = QString::fromUtf8(json::dump(doc));
        const MessageModel m(QStringLiteral("1"), 1, 1, 2, QStringLiteral("text"), written, 1, QStringLiteral("received"));
        // The library's answers (MessageModel reads short payloads through it).
        const auto it = doc.find("burnSeconds");
        const bool integer = it != doc.end() && (it->is_number_integer() || it->is_number_unsigned());
        withBurn += integer ? 1 : 0;
        // A missing countdown and one of 0 count as equal here, because burnSeconds() also reports
        // 0 for both.
        QCOMPARE(json::topLevelIntegerOfWritten(written, u"burnSeconds").value_or(0),
                 integer ? json::intOpt(*it).value_or(0) : 0);
        QCOMPARE(json::topLevelIntegerOfWritten(written, u"burnSeconds").value_or(0), m.burnSeconds());
        // Zero units, a cut within most texts, and more than any text can have: at most 39 pieces
        // of at most 15 units make 585, so with 1000 the head has to be the whole text.
        for (const qsizetype units : {qsizetype(0), qsizetype(3), qsizetype(1000)}) {
            QString head;
            bool more = false;
            // This reader may decline a document. The one tested further down may not: it must
            // succeed exactly when content exists.
            if (!json::leadingTextHead(written, u"content", units, head, more))
                continue;
            const QString whole = m.contentText();
            QVERIFY(whole.startsWith(head));
            QCOMPARE(more, head.size() < whole.size());
            // The one unit of slack is for a cut that would split a surrogate pair. With a limit
            // of 3, two Chinese characters followed by an emoji may give a head of 2 units.
            QVERIFY(head.size() >= std::min(units, whole.size()) - 1);
        }
        // The trimmed head of a field anywhere in the object, as a notice card reads it.
        for (const qsizetype units : {qsizetype(0), qsizetype(3), qsizetype(1000)}) {
            QString head;
            bool more = false;
            const bool read = json::topLevelTextHeadOfWritten(written, u"content", units, head, more);
            QCOMPARE(read, doc.contains("content"));
            if (!read)
                continue;
            // Newline and tab are among the pieces, so texts often begin or end with white space.
            // The head and the more flag must refer to the text without it.
            const QString whole = m.contentText().trimmed();
            QVERIFY2(whole.startsWith(head), qPrintable(written));
            QCOMPARE(more, head.size() < whole.size());
            QVERIFY(head.size() >= std::min(units, whole.size()) - 1);
        }
    }
    // Makes sure enough documents had an integer countdown. About 3000 x 3/4 x 4/7, or 1286, are
    // to be expected, so 500 leaves ample room.
    QVERIFY(withBurn > 500);
}

void ModelsTest::jsonWriterMatchesTheLibrary()
{
    // Random documents whose texts mix plain runs, escapes, every control character, multi-
    // byte characters and broken UTF-8 (overlong, surrogate, past U+10FFFF, cut short): the
    // writer's text is the library's, byte for byte.
    static const std::vector<std::string> pieces{
        "abc", " ", "\"", "\\", "/", "\b", "\f", "\n", "\r", "\t", std::string(1, '\0'), "\x01", "\x1f", "\x7f",
        "中文", "é", "😀", "\xe2\x80\xa8", "\xef\xbb\xbf", "\x80", "\xc0\xaf", "\xc3", "\xed\xa0\x80", "\xed\x9f\xbf",
        "\xf4\x90\x80\x80", "\xf4\x8f\xbf\xbf", "\xf0\x8f\xbf\xbf", "\xe0\x9f\xbf", "\xe2\x82", "\xff", std::string(300, 'x')};
    QRandomGenerator random(7);
    const auto text = [&] {
        std::string s;
        for (int n = int(random.bounded(6)); n > 0; --n)
            s += pieces[random.bounded(int(pieces.size()))];
        return s;
    };
    // A std::function, because the lambda calls itself for the elements of arrays and objects.
    std::function<Json(int)> make = [&](int depth) -> Json {
        // Below depth 3 only the seven scalar cases can be drawn, which ends the recursion:
        // containers occur at depths 0 to 3 and their innermost values at depth 4.
        switch (random.bounded(depth > 3 ? 7 : 9)) {
        case 0:
            return nullptr;
        case 1:
            return random.bounded(2) == 1;
        case 2:
            // The shift by 0 to 63 bits spreads the numbers over all lengths and both signs;
            // unshifted values would nearly all have 18 or 19 digits.
            return qint64(random.generate64()) >> random.bounded(64);
        case 3:
            return random.generate64();
        case 4: {
            static const double reals[] = {0.0, -0.0, 1.5, 1e300, -2.5e-308, 0.1, 123456789.125, std::nan("")};
            return reals[random.bounded(8)];
        }
        case 5:
        case 6:
            return text();
        case 7: {
            Json a = Json::array();
            for (int n = int(random.bounded(4)); n > 0; --n)
                a.push_back(make(depth + 1));
            return a;
        }
        default: {
            Json o = Json::object();
            // The keys come from the same pieces, so they too need escaping or hold broken UTF-8.
            // A repeated key overwrites its value, which can leave fewer members than n.
            for (int n = int(random.bounded(4)); n > 0; --n)
                o[text()] = make(depth + 1);
            return o;
        }
        }
    };
    for (int round = 0; round < 3000; ++round) {
        const Json doc = make(0);
        // Compact and without escaping non-ASCII characters. The replace handler puts U+FFFD in
        // place of broken UTF-8, where the library's default would throw.
        const std::string expected = doc.dump(-1, ' ', false, Json::error_handler_t::replace);
        const QByteArray got = json::dump(doc);
        if (got != QByteArray::fromStdString(expected))
            QFAIL(qPrintable(QStringLiteral("differs from the library on: %1").arg(QString::fromLatin1(expected.c_str()))));
    }
}

void ModelsTest::messageCopiesShareBurnNotifier()
{
    MessageModel m("1", 1, 2, 3, "text", "{}", 1, "sending");
    const MessageModel same = m.copyWith();
    // Compares the pointers, not the values: a copy must hold the very same notifier, so that a
    // countdown reaches all copies of a message.
    QCOMPARE(same.burnLeftNotifier, m.burnLeftNotifier);
    QVERIFY(same.toDbMap() == m.toDbMap());
    const MessageModel sent = m.copyWith({.status = QStringLiteral("sent")});
    QCOMPARE(sent.status, QStringLiteral("sent"));
    // The original's row with only the status changed, which proves that copyWith() touched no
    // other stored column.
    Json expected = m.toDbMap();
    expected["status"] = "sent";
    QVERIFY(sent.toDbMap() == expected);
    // A fresh model gets its own notifier.
    QVERIFY(MessageModel::fromMap(m.toDbMap()).burnLeftNotifier != m.burnLeftNotifier);
    // The two absent values are written differently: an empty reply as an explicit null, an empty
    // local_seq by leaving the key out. fromMap() reads both forms back as empty.
    const Json row = m.toDbMap();
    QVERIFY(row["reply_to"].is_null());
    QVERIFY(!row.contains("local_seq"));
}

void ModelsTest::jsonTexts()
{
    // The second 42 is dropped and the order of first appearance kept, with AtAllUserId written as
    // -1, so {42, AtAllUserId, 42} becomes [42,-1].
    QCOMPARE(MessageModel::textPayload(QStringLiteral("你好 @all"), {42, AtAllUserId, 42}, 10),
             QStringLiteral(R"({"content":"你好 @all","atList":[42,-1],"burnSeconds":10})"));
    // Without mentions and countdown their keys are left out, not written as an empty list or 0.
    QCOMPARE(MessageModel::textPayload(QStringLiteral("x")), QStringLiteral(R"({"content":"x"})"));
    ReplyRef r{"m1", 42, "text", QStringLiteral("原文"), std::nullopt};
    // Unlike those payload keys, an empty local_seq is written as null here. The comparison is on
    // the text, so the order of the keys is fixed as well.
    QCOMPARE(r.toText(), QStringLiteral(R"({"msg_id":"m1","from_uid":42,"msg_type":"text","content":"原文","local_seq":null})"));
    QCOMPARE(ReplyRef::fromText(r.toText())->content, QStringLiteral("原文"));
    // Both sides must arrive at the same conversation, so the order of the two uids must not
    // matter.
    QCOMPARE(PrivateConvId(42, 7), PrivateConvId(7, 42));
    // The smaller uid times 100000000 plus the larger: 7 x 100000000 + 42 = 700000042.
    QCOMPARE(PrivateConvId(42, 7), 700000042);
}

void ModelsTest::replyPreview_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("expected");
    QTest::newRow("text") << "text" << R"({"content":"嗨"})" << "嗨";
    QTest::newRow("image") << "image" << "{}" << "[图片]";
    QTest::newRow("voice") << "voice" << "{}" << "[语音]";
    QTest::newRow("video") << "video" << "{}" << "[视频]";
    QTest::newRow("sticker") << "sticker" << "{}" << "[贴纸]";
    QTest::newRow("file") << "file" << R"({"name":"a.pdf"})" << "a.pdf";
    // The payload is not JSON at all; the preview falls back to the placeholder instead of
    // failing.
    QTest::newRow("file unnamed") << "file" << "oops" << "[文件]";
    QTest::newRow("other") << "system" << "{}" << "[消息]";
}

void ModelsTest::replyPreview()
{
    QFETCH(QString, type);
    QFETCH(QString, payload);
    QFETCH(QString, expected);
    QCOMPARE(ReplyRef::previewOf(type, payload), expected);
}

void ModelsTest::conversationFromJson_data()
{
    QTest::addColumn<QString>("map");
    QTest::addColumn<QString>("expected"); // convId/targetId/type/name/avatar/mute/unread/owner
    // Formatted in the zone of the machine running the test, because the model gives local time. A
    // fixed text would hold in some zones only.
    const QString at = QDateTime::fromMSecsSinceEpoch(1714523400000).toString("yyyy-MM-ddTHH:mm:ss.zzz");
    QTest::newRow("row") << R"({"conv_id":700000042,"type":1,"target_id":42,"mute":1,"last_msg_at":1714523400000,"burn_seconds":30,"owner_uid":7})"
                         << "700000042/42/1//assets/avatar_default.png/1/0/7|" + at + "|30";
    // With no conversation id a group takes its target id, 5, for it. The missing name is built
    // from the id too, and the type is accepted as text.
    QTest::newRow("group by target") << R"({"type":"2","targetId":5})" << "5/5/2/群聊 5/assets/group_default.png/0/0/7||0";
    // groupId overrides both other ids, so convId and targetId become 9, while the made-up name
    // still shows the targetId that was given, 5.
    QTest::newRow("group id wins") << R"({"type":2,"convId":7,"targetId":5,"groupId":9})" << "9/9/2/群聊 5/assets/group_default.png/0/0/7||0";
    QTest::newRow("stored group no name") << R"({"type":2,"conv_id":8,"target_id":8,"name":null})" << "8/8/2/群聊 8/assets/group_default.png/0/0/7||0";
    // Mute is on for 1, for "1" and for the word true in capitals; the rows below show that 2 and
    // "yes" leave it off.
    QTest::newRow("mute TRUE") << R"({"mute":"TRUE"})" << "0/0/1//assets/avatar_default.png/1/0/7||0";
    QTest::newRow("mute text 1") << R"({"mute":"1"})" << "0/0/1//assets/avatar_default.png/1/0/7||0";
    QTest::newRow("mute 2") << R"({"mute":2})" << "0/0/1//assets/avatar_default.png/0/0/7||0";
    QTest::newRow("mute yes") << R"({"mute":"yes"})" << "0/0/1//assets/avatar_default.png/0/0/7||0";
    QTest::newRow("unread text") << R"({"unread":"3"})" << "0/0/1//assets/avatar_default.png/0/3/7||0";
    // A real is cut down to its whole part here, 2.9 to 2, unlike message ids, where a real reads
    // as 0.
    QTest::newRow("unread real") << R"({"unread":2.9})" << "0/0/1//assets/avatar_default.png/0/2/7||0";
    QTest::newRow("unread garbage") << R"({"unread":"x"})" << "0/0/1//assets/avatar_default.png/0/0/7||0";
    QTest::newRow("camel owner") << R"({"ownerUid":"42","name":5})" << "0/0/1/5/assets/avatar_default.png/0/0/42||0";
}

void ModelsTest::conversationFromJson()
{
    QFETCH(QString, map);
    QFETCH(QString, expected);
    const Conversation c = Conversation::fromJson(*json::parse(map));
    // QString::arg() reads place numbers of up to two digits, so %10 is the tenth place and not %1
    // followed by a zero.
    const QString got = QStringLiteral("%1/%2/%3/%4/%5/%6/%7/%8|%9|%10")
                            .arg(c.convId)
                            .arg(c.targetId)
                            .arg(c.type)
                            .arg(c.name, c.avatar)
                            .arg(int(c.mute))
                            .arg(c.unread)
                            .arg(c.ownerUid)
                            .arg(c.lastMsgAt)
                            .arg(c.burnSeconds);
    QCOMPARE(got, expected);
}

void ModelsTest::conversationCopyAndJson()
{
    const Conversation group = Conversation::fromJson(Json{{"type", 2}, {"convId", 5}, {"targetId", 5}, {"lastFromUid", 42}});
    Conversation drifted = group;
    drifted.convId = 6;
    // The group's convId was moved to 6 while its target stayed 5. Any copy brings the two
    // together again, here by returning to 5.
    const Conversation copy = drifted.copyWith({.unread = 0});
    QCOMPARE(copy.convId, 5);
    QCOMPARE(group.copyWith({.name = QStringLiteral("n")}).lastFromUid, std::optional<qint64>(42));
    const Json j = group.toJson();
    QVERIFY(j["group_id"] == j["target_id"]);
    // The key must be present with a null value: operator[] on a const Json does not add a missing
    // key and may not be used for one.
    QVERIFY(j["last_read_msg_id"].is_null());
    // This conversation has no type and so gets the default 1; group_id is written only for
    // groups.
    QVERIFY(!Conversation::fromJson(Json{{"convId", 1}}).toJson().contains("group_id"));
    const Conversation e = Conversation::empty();
    QCOMPARE(e.lastMsgType, QStringLiteral("text"));
    QVERIFY(!e.updatedAt);
}

JIXUN_TEST_MAIN(ModelsTest)
void ModelsTest::isoTimesMatchLocalTime_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("local"); // a local time, read in that zone
    // At 02:00 on this day the clocks jump to 03:00, so this time and the next row are one
    // millisecond apart, one on each side of the jump.
    QTest::newRow("berlin before spring") << QByteArray("Europe/Berlin") << QStringLiteral("2021-03-28T01:59:59.999");
    QTest::newRow("berlin after spring") << QByteArray("Europe/Berlin") << QStringLiteral("2021-03-28T03:00:00.000");
    // The hour from 02:00 to 03:00 occurs twice in this night, so equal local texts belong to
    // different instants.
    QTest::newRow("berlin autumn") << QByteArray("Europe/Berlin") << QStringLiteral("2021-10-31T02:30:00.500");
    QTest::newRow("shanghai leap day") << QByteArray("Asia/Shanghai") << QStringLiteral("2024-02-29T23:59:59.001");
    // An offset that is no whole number of hours (+05:45), and a span that crosses into the new
    // year.
    QTest::newRow("kathmandu") << QByteArray("Asia/Kathmandu") << QStringLiteral("2023-12-31T23:45:10.010");
    // This is -1 ms since the epoch. It must split into second -1 and 999 ms; division rounding
    // towards zero would give second 0 and a negative rest.
    QTest::newRow("before the epoch") << QByteArray("America/New_York") << QStringLiteral("1969-12-31T18:59:59.999");
    // The hour before this lies on 29 February, as 1600 is divisible by 400 and therefore a leap
    // year.
    QTest::newRow("old year") << QByteArray("UTC") << QStringLiteral("1600-03-01T00:00:00.000");
}

void ModelsTest::isoTimesMatchLocalTime()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, local);
    const QByteArray oldZone = qgetenv("TZ");
    qputenv("TZ", zone);
    // Makes the C library take up the new TZ. It has to happen before the local text is converted
    // below, since that text is meant in this zone.
    tzset();
    // Every second of a span around the time, as localtime_r gives it.
    const qint64 at = QDateTime::fromString(local, Qt::ISODateWithMs).toMSecsSinceEpoch();
    // One hour to each side. A step just under a second skips no second and also moves the
    // millisecond part, from .000 to .997 to .994 and so on, which a step of 1000 would leave
    // fixed.
    for (qint64 ms = at - 3600 * 1000; ms <= at + 3600 * 1000; ms += 997) {
        const QString expected = QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        QCOMPARE(Conversation::isoFromMillis(ms), expected);
    }
    // The variable belongs to the whole process, so it is set again for whatever runs next, with
    // another tzset() to make it count.
    qputenv("TZ", oldZone);
    tzset();
}

#include "models_test.moc"
