// The moments records read from server JSON: lenient numbers, texts and booleans, the
// moment's unreadable cases, comments and notices, and the two time texts.
#include "features/moments/models/lenient_json.h"
#include "features/moments/models/moment_notify_item.h"
#include "features/moments/models/moments_models.h"
#include "test_support.h"
#include "utils/shown_text.h"

#include <QDateTime>
#include <QTest>

namespace {
// The parse result is dereferenced unchecked, so the text must be well-formed JSON.
Json parsed(const char *text) { return *json::parse(QByteArray(text)); }
// Milliseconds, to match the epoch values from toMSecsSinceEpoch(); qint64 keeps the products 64
// bits wide.
constexpr qint64 kSec = 1000, kMin = 60 * kSec, kHour = 60 * kMin, kDay = 24 * kHour;
} // namespace

// Qt Test runs the private slots in declaration order. A slot named with the _data suffix fills
// the table for the test of the same name, which then runs once per row, so the two names and the
// column names fetched must stay in step.
class MomentsModelsTest : public QObject
{
    Q_OBJECT
private slots:
    void lenientInteger_data();
    void lenientInteger();
    void likedByMe_data();
    void likedByMe();
    void emptyMomentGetsDefaults();
    void momentFields_data();
    void momentFields();
    void commentsAndNotices();
    void outsideTextsKeptAsShown_data();
    void outsideTextsKeptAsShown();
    void momentTime_data();
    void momentTime();
    void noticeTime_data();
    void noticeTime();
};

void MomentsModelsTest::lenientInteger_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("integer") << QByteArray("12") << qint64(12);
    QTest::newRow("negative integer") << QByteArray("-3") << qint64(-3);
    QTest::newRow("text") << QByteArray(R"("12")") << qint64(12);
    QTest::newRow("text -3") << QByteArray(R"("-3")") << qint64(-3);
    // Blanks around the number are ignored, and the hex digits give 1 * 16 + 15 = 31.
    QTest::newRow("hex with blanks") << QByteArray(R"(" 0x1F ")") << qint64(31);
    QTest::newRow("negative hex") << QByteArray(R"("-0x10")") << qint64(-16);
    // Read in base 10; a parser that guesses the base from the leading zero would give 10.
    QTest::newRow("leading zero is not octal") << QByteArray(R"("012")") << qint64(12);
    QTest::newRow("plus sign") << QByteArray(R"("+7")") << qint64(7);
    QTest::newRow("fraction text") << QByteArray(R"("12.5")") << qint64(0);
    // A decimal point makes this a floating-point JSON value, which reads as 0 even though it has
    // no fractional part.
    QTest::newRow("real") << QByteArray("12.0") << qint64(0);
    QTest::newRow("word") << QByteArray(R"("abc")") << qint64(0);
    QTest::newRow("prefix only") << QByteArray(R"("0x")") << qint64(0);
    QTest::newRow("null") << QByteArray("null") << qint64(0);
    QTest::newRow("boolean") << QByteArray("true") << qint64(0);
    // The magnitude is one more than the largest qint64, so a reader that parses the digits as a
    // positive qint64 and then negates would fail here.
    QTest::newRow("smallest") << QByteArray(R"("-9223372036854775808")") << std::numeric_limits<qint64>::min();
    // One above the largest qint64: the result is 0, not the nearest limit.
    QTest::newRow("out of range text") << QByteArray(R"("9223372036854775808")") << qint64(0);
    // This is 2^64, too wide even for an unsigned 64-bit value.
    QTest::newRow("out of range hex") << QByteArray(R"("0x10000000000000000")") << qint64(0);
    // This is 2^64 - 1, which JSON can hold as an unsigned number; a plain cast to qint64 would
    // give -1 instead of 0.
    QTest::newRow("out of range number") << QByteArray("18446744073709551615") << qint64(0);
}

void MomentsModelsTest::lenientInteger()
{
    QFETCH(QByteArray, value);
    QFETCH(qint64, expected);
    QCOMPARE(lenient::toInt(*json::parse(value)), expected);
    // The same rule reads every integer field of a moment.
    const auto m = MomentMock::fromMap(*json::parse("{\"id\":" + value + ",\"likeCount\":" + value + '}'));
    QVERIFY(m);
    QCOMPARE(m->id, expected);
    QCOMPARE(m->likeCount, expected);
}

void MomentsModelsTest::likedByMe_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("liked");
    QTest::newRow("true") << QByteArray("true") << true;
    // Case does not matter for the words, as the "False" row below also shows.
    QTest::newRow("text TRUE") << QByteArray(R"("TRUE")") << true;
    QTest::newRow("text 1") << QByteArray(R"("1")") << true;
    QTest::newRow("number 1") << QByteArray("1") << true;
    QTest::newRow("false") << QByteArray("false") << false;
    QTest::newRow("text 0") << QByteArray(R"("0")") << false;
    QTest::newRow("text false") << QByteArray(R"("False")") << false;
    QTest::newRow("text yes") << QByteArray(R"("yes")") << false;
    // Only 1 counts as true among numbers; a test for non-zero would wrongly accept this row.
    QTest::newRow("number 2") << QByteArray("2") << false;
    QTest::newRow("null") << QByteArray("null") << false;
}

void MomentsModelsTest::likedByMe()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, liked);
    // The value is spliced in raw, so the quotes of the text rows become part of the JSON. A map
    // with this single key is still readable, because the other fields fall back to defaults.
    QCOMPARE(MomentMock::fromMap(*json::parse("{\"likedByMe\":" + value + '}'))->likedByMe, liked);
}

void MomentsModelsTest::emptyMomentGetsDefaults()
{
    // No key is required: an empty object is a readable moment, while the array at the end of this
    // test gives none.
    const auto m = MomentMock::fromMap(Json::object());
    QVERIFY(m);
    QCOMPARE(m->id, 0);
    QCOMPARE(m->userId, 0);
    QVERIFY(m->name.isEmpty() && m->avatarUrl.isEmpty() && m->content.isEmpty());
    QCOMPARE(m->timeMs, 0);
    // Time 0 means no time, so the text is empty rather than a date in 1970.
    QCOMPARE(m->time(), QString());
    QVERIFY(m->images.isEmpty());
    QVERIFY(!m->video);
    QVERIFY(!m->likedByMe);
    QCOMPARE(m->likeCount, 0);
    QVERIFY(m->likeUsers.isEmpty() && m->comments.isEmpty());
    QCOMPARE(m->visibility, QStringLiteral("friends"));
    QVERIFY(!MomentMock::fromMap(parsed("[1]")));
}

void MomentsModelsTest::momentFields_data()
{
    QTest::addColumn<QByteArray>("map");
    QTest::addColumn<QString>("read"); // images | video | name | visibility, or "unreadable"
    // A video of nothing but blanks counts as no video, but the next row shows that any other text
    // is stored untrimmed.
    QTest::newRow("video of blanks") << QByteArray(R"({"video":"   "})") << "[] | none | | friends";
    QTest::newRow("video keeps its blanks") << QByteArray(R"({"video":" http://v/1.mp4 "})")
                                            << "[] |  http://v/1.mp4  | | friends";
    QTest::newRow("images as a text") << QByteArray(R"({"images":"http://i/1.png"})") << "[] | none | | friends";
    QTest::newRow("images of numbers") << QByteArray(R"({"images":[1,2.5]})") << "[1,2.5] | none | | friends";
    // A number in a text field becomes its digits, while null counts as missing and takes the
    // default.
    QTest::newRow("name as a number, visibility null") << QByteArray(R"({"name":123,"visibility":null})")
                                                       << "[] | none | 123 | friends";
    QTest::newRow("visibility given") << QByteArray(R"({"visibility":"private"})") << "[] | none | | private";
    // One bad element rejects the whole moment, although the first liker is fine.
    QTest::newRow("a liker that is no object") << QByteArray(R"({"likeUsers":[{"userId":1},"x"]})") << "unreadable";
    QTest::newRow("a comment that is no object") << QByteArray(R"({"comments":[null]})") << "unreadable";
    // A value that is no list at all counts as an empty list, unlike a bad element inside a real
    // one.
    QTest::newRow("likers not a list") << QByteArray(R"({"likeUsers":"x","comments":{}})") << "[] | none | | friends";
}

void MomentsModelsTest::momentFields()
{
    QFETCH(QByteArray, map);
    QFETCH(QString, read);
    const auto m = MomentMock::fromMap(*json::parse(map));
    if (read == QLatin1String("unreadable")) {
        QVERIFY(!m);
        return;
    }
    QVERIFY(m);
    const QString shown = u'[' + m->images.join(u',') + QStringLiteral("] | ") + m->video.value_or(QStringLiteral("none"))
                          + QStringLiteral(" | ") + m->name + QStringLiteral(" | ") + m->visibility;
    // simplified() collapses runs of blanks on both sides, so an empty name, which leaves two
    // blanks between its bars, still matches the table.
    QCOMPARE(shown.simplified(), read.simplified());
    // The comparison above hides the blanks around the video, so they are checked exactly here.
    // Just one row yields a video; another row with one would need its own expected text.
    if (m->video)
        QCOMPARE(*m->video, QStringLiteral(" http://v/1.mp4 "));
}

void MomentsModelsTest::commentsAndNotices()
{
    // Three shapes of comment: only commentId and content, both pairs of keys at once, and id and
    // text present but null. The first and third fall back to commentId and content; in the
    // second, id and text win.
    const auto m = MomentMock::fromMap(parsed(R"({"likeUsers":[{"userId":"5","name":"甲"}],"comments":[
        {"commentId":"8","content":"旧格式","userId":3},
        {"id":9,"commentId":8,"text":"新格式","content":"x","replyToUserId":"x","replyToName":null},
        {"id":null,"commentId":7,"text":null,"content":"回退","replyToUserId":4,"replyToName":"乙"}]})"));
    QVERIFY(m);
    QCOMPARE(m->likeUsers.first().userId, 5);
    const CommentMock &a = m->comments[0], &b = m->comments[1], &c = m->comments[2];
    QCOMPARE(a.id, 8);
    QCOMPARE(a.text, QStringLiteral("旧格式"));
    // Keys that are absent leave both reply fields without a value.
    QVERIFY(!a.replyToUserId && !a.replyToName);
    QCOMPARE(b.id, 9);
    QCOMPARE(b.text, QStringLiteral("新格式"));
    QCOMPARE(b.replyToUserId, std::optional<qint64>(0)); // present but unreadable: 0, not none
    QVERIFY(!b.replyToName);
    QCOMPARE(c.id, 7);
    QCOMPARE(c.text, QStringLiteral("回退"));
    QCOMPARE(c.replyToName, std::optional<QString>(QStringLiteral("乙")));

    // Empty texts for these two fields become no value at all, and the time is read leniently from
    // a text.
    const MomentNotifyItem empty = MomentNotifyItem::fromMap(parsed(R"({"fromAvatar":"","commentText":"","time":"5"})"));
    QVERIFY(!empty.fromAvatar && !empty.commentText);
    QCOMPARE(empty.time, 5);
    const MomentNotifyItem full = MomentNotifyItem::fromMap(
        parsed(R"({"id":1,"momentId":"2","fromUid":3,"fromName":"丙","fromAvatar":"http://a","action":"赞了你的动态",)"
               R"("commentText":"好","momentPreview":"预览","type":"like"})"));
    QCOMPARE(full.momentId, 2);
    QCOMPARE(full.fromAvatar, std::optional<QString>(QStringLiteral("http://a")));
    QCOMPARE(full.commentText, std::optional<QString>(QStringLiteral("好")));
    QCOMPARE(full.type, QStringLiteral("like"));
}

void MomentsModelsTest::outsideTextsKeptAsShown_data()
{
    // Each outside text of a moment is kept as far as a page shows it: a feed of megabyte
    // texts costs what its cards show.
    QTest::addColumn<QByteArray>("field"); // a moment's key, or a list's and its element's
    // Picks the expected limit: kBlock for the bodies of moments and comments, kLine for names.
    QTest::addColumn<bool>("block");
    QTest::newRow("author") << QByteArray("name") << false;
    QTest::newRow("text") << QByteArray("content") << true;
    QTest::newRow("liker") << QByteArray("likeUsers.name") << false;
    QTest::newRow("comment") << QByteArray("comments.text") << true;
    QTest::newRow("comment, older key") << QByteArray("comments.content") << true;
    QTest::newRow("commenter") << QByteArray("comments.name") << false;
    QTest::newRow("replied to") << QByteArray("comments.replyToName") << false;
}

void MomentsModelsTest::outsideTextsKeptAsShown()
{
    QFETCH(QByteArray, field);
    QFETCH(bool, block);
    const QList<QByteArray> path = field.split('.');
    // One short text with a blank inside, and one of 2^20 = 1,048,576 characters to exercise the
    // limit.
    for (const QString &text : {QStringLiteral("短的 名字"), QString(1 << 20, u'长')}) {
        Json map = Json::object();
        const Json value = json::toStd(text);
        // A path of one part sets a key of the moment itself; "comments.name" builds a list
        // holding one object with that key.
        if (path.size() == 1)
            map[path[0].toStdString()] = value;
        else
            map[path[0].toStdString()] = Json::array({Json{{path[1].toStdString(), value}}});
        const std::optional<MomentMock> m = MomentMock::fromMap(map);
        QVERIFY(m);
        QString kept;
        // value(0) yields a default element when the list is empty, so a lost entry shows up as a
        // failed comparison rather than an out-of-range access. The last branch serves both
        // comments.text and comments.content, since they fill the same field.
        if (field == "name")
            kept = m->name;
        else if (field == "content")
            kept = m->content;
        else if (field == "likeUsers.name")
            kept = m->likeUsers.value(0).name;
        else if (field == "comments.name")
            kept = m->comments.value(0).name;
        else if (field == "comments.replyToName")
            kept = m->comments.value(0).replyToName.value_or(QString());
        else
            kept = m->comments.value(0).text;
        QCOMPARE(kept, showntext::bounded(text, block ? showntext::kBlock : showntext::kLine));
    }
}

void MomentsModelsTest::momentTime_data()
{
    QTest::addColumn<qint64>("ago");
    QTest::addColumn<QString>("text");
    QTest::newRow("59 s") << 59 * kSec << "刚刚";
    // A time ahead of now, as with clocks that disagree, reads like a fresh one instead of giving
    // a negative count.
    QTest::newRow("in the future") << -5 * kMin << "刚刚";
    // Units are cut off, not rounded: one second short of an hour is still 59 minutes.
    QTest::newRow("59 min 59 s") << 59 * kMin + 59 * kSec << "59分钟前";
    QTest::newRow("1 h") << kHour << "1小时前";
    // 6 * 24 + 23 = 167 hours, which cut to whole days is 6.
    QTest::newRow("6 d 23 h") << 6 * kDay + 23 * kHour << "6天前";
    // "date" is a marker that momentTime() swaps for the real date; from 7 days on the text is no
    // longer relative.
    QTest::newRow("7 d") << 7 * kDay << "date";
}

void MomentsModelsTest::momentTime()
{
    QFETCH(qint64, ago);
    QFETCH(QString, text);
    // A fixed local time keeps the result independent of the day the test runs. Seven days before
    // noon on 20 March is 13 March, and noon leaves room for a clock change in between.
    const qint64 now = QDateTime(QDate(2024, 3, 20), QTime(12, 0)).toMSecsSinceEpoch();
    const QString expected = text == QLatin1String("date") ? QStringLiteral("2024-03-13") : text;
    QCOMPARE(MomentMock::formatTime(now - ago, now), expected);
    QCOMPARE(MomentMock::formatTime(0, now), QString());
}

void MomentsModelsTest::noticeTime_data()
{
    QTest::addColumn<qint64>("ago");
    QTest::addColumn<QString>("text");
    QTest::newRow("59 s") << 59 * kSec << "刚刚";
    QTest::newRow("in the future") << -kHour << "刚刚";
    // 61 minutes cut to whole hours is 1.
    QTest::newRow("61 min") << 61 * kMin << "1小时前";
    // 25 hours before 5 March 10:07 is 4 March 09:07. Past a day a notice shows a date and time,
    // where a moment would count days; month and day are unpadded, hour and minute have two
    // digits.
    QTest::newRow("25 h") << 25 * kHour << "3-4 09:07";
}

void MomentsModelsTest::noticeTime()
{
    QFETCH(qint64, ago);
    QFETCH(QString, text);
    const qint64 now = QDateTime(QDate(2024, 3, 5), QTime(10, 7)).toMSecsSinceEpoch();
    QCOMPARE(MomentNotifyItem::formatNoticeTime(now - ago, now), text);
    // No empty step for a notice: time 0 is the local 1970-01-01 00:00 UTC.
    QCOMPARE(MomentNotifyItem::formatNoticeTime(0, now), QDateTime::fromMSecsSinceEpoch(0).toString(QStringLiteral("M-d HH:mm")));
}

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included here,
// after the definition.
JIXUN_TEST_MAIN(MomentsModelsTest)
#include "moments_models_test.moc"
