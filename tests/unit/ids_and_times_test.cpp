// Message ids and the short time texts of the lists.
#include "test_support.h"

#include "utils/time_utils.h"
#include "core/models/msg_id_generator.h"

#include <QSet>
#include <ctime>

// Pins down the bit layout and uniqueness of generated message ids and the short texts TimeUtils
// makes from times. The id tests replace the generator's clock, which is shared state, and
// cleanup() takes the replacement out after every test. The time tests pass in their own "now" and
// rely on the zone set once in initTestCase(), so no result depends on the day or place of the
// run.
class IdsAndTimesTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup() { MsgIdGenerator::setClockForTests({}); }
    void idLayout();
    void idsWithinOneMillisecond();
    void clockGoingBack();
    void conversationTime_data();
    void conversationTime();
    void messageTimestamp_data();
    void messageTimestamp();
};

void IdsAndTimesTest::initTestCase()
{
    // A fixed zone east of UTC, so that a UTC text shows another clock time.
    qputenv("TZ", "Asia/Shanghai");
    // Changing the variable alone need not reach the C library's zone data; tzset() makes it read
    // TZ again. This comes before any data slot builds a local QDateTime.
    tzset();
}

void IdsAndTimesTest::idLayout()
{
    MsgIdGenerator::setClockForTests([] { return qint64(1700000000000); });
    // The id is milliseconds << 22 | (uid & 1023) << 12 | sequence: 1700000000000 << 22 is
    // 7130316800000000000, and uid 1 adds 4096.
    QCOMPARE(MsgIdGenerator::generate(1), QStringLiteral("7130316800000004096"));
    QCOMPARE(MsgIdGenerator::generate(1), QStringLiteral("7130316800000004097")); // same ms: sequence 1
    // The 4096th id of the millisecond for uid 1025 (low ten bits 1).
    MsgIdGenerator::setClockForTests([] { return qint64(1700000000000); });
    QString last;
    for (int i = 0; i < 4096; ++i)
        last = MsgIdGenerator::generate(1025);
    // Uid bits 1 give 4096 and the last sequence number 4095, together 8191. This holds only if
    // setting the clock also restarts the sequence; otherwise the loop would begin at 2 and run
    // over into the next millisecond.
    QCOMPARE(last, QStringLiteral("7130316800000008191"));
}

void IdsAndTimesTest::idsWithinOneMillisecond()
{
    // The clock stays on one millisecond for 4097 reads, then moves on.
    int reads = 0;
    // The lambda refers to a local variable, so it must not be called once the test has returned;
    // cleanup() removes it.
    MsgIdGenerator::setClockForTests([&reads] { return qint64(1700000000000) + (++reads > 4097 ? 1 : 0); });
    QSet<QString> ids;
    QString id;
    for (int i = 0; i < 4097; ++i)
        ids.insert(id = MsgIdGenerator::generate(7));
    QCOMPARE(ids.size(), 4097);
    const quint64 n = id.toULongLong();
    // The sequence has 4096 values, so the 4097th id must move to the next millisecond and start
    // again at 0. The shifts take the id apart into time, uid and sequence.
    QCOMPARE(qint64(n >> 22), qint64(1700000000001));
    QCOMPARE(n & 4095, quint64(0));
    QCOMPARE((n >> 12) & 1023, quint64(7));
}

void IdsAndTimesTest::clockGoingBack()
{
    // Ids made after the clock went back never repeat earlier ones (a repeated id would
    // replace the stored message that has it).
    qint64 now = 1700000000010;
    MsgIdGenerator::setClockForTests([&now] { return now; });
    QSet<QString> ids;
    for (int i = 0; i < 3; ++i)
        ids.insert(MsgIdGenerator::generate(7));
    now = 1700000000000;
    // The clock stands still during the loop, so a generator that waited for it to catch up would
    // hang here. 5003 ids exceed the 4096 of one millisecond, so it has to move its own time
    // forward.
    for (int i = 0; i < 5000; ++i) // wraps the sequence while the clock is still behind
        ids.insert(MsgIdGenerator::generate(7));
    QCOMPARE(ids.size(), 5003);
    now = 1700000000100;
    const QString later = MsgIdGenerator::generate(7);
    // Once the clock is ahead of every id made so far, ids follow it again and the sequence
    // returns to 0.
    QCOMPARE(later.toULongLong() >> 22, quint64(1700000000100));
    QCOMPARE(later.toULongLong() & 4095, quint64(0));
}

void IdsAndTimesTest::conversationTime_data()
{
    QTest::addColumn<QString>("iso");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("expected");
    const QDateTime noon(QDate(2024, 5, 1), QTime(12, 0));
    const QDateTime justAfterMidnight(QDate(2024, 3, 1), QTime(0, 1));
    QTest::newRow("empty") << "" << noon << "";
    QTest::newRow("garbage") << "yesterday" << noon << "";
    QTest::newRow("bad month") << "2024-13-01T08:00:00" << noon << "";
    QTest::newRow("today") << "2024-05-01T08:05:00.000" << noon << "08:05";
    QTest::newRow("space separator") << "2024-05-01 08:05:00" << noon << "08:05";
    QTest::newRow("utc shown on local clock") << "2024-05-01T00:30:00Z" << noon << "08:30";
    QTest::newRow("offset shown on local clock") << "2024-04-30T20:30:00-04:00" << noon << "08:30";
    // 17:00 UTC is 01:00 on 1 May in the test's zone, so it counts as today although its written
    // date is 30 April.
    QTest::newRow("utc across midnight") << "2024-04-30T17:00:00Z" << noon << "01:00";
    QTest::newRow("yesterday") << "2024-04-30T23:59:00" << noon << "昨天";
    // Only two minutes lie between the times: the calendar day decides, not the hours passed. 2024
    // is a leap year, so 29 February is the day before.
    QTest::newRow("yesterday across month") << "2024-02-29T23:59:00" << justAfterMidnight << "昨天";
    // The check for yesterday has to come before the one for another year, or this would show the
    // full date.
    QTest::newRow("yesterday across year") << "2023-12-31T23:59:00" << QDateTime(QDate(2024, 1, 1), QTime(0, 1))
                                           << "昨天";
    QTest::newRow("this year") << "2024-01-09T10:00:00" << noon << "01/09";
    QTest::newRow("last year") << "2023-05-01T10:00:00" << noon << "2023/05/01";
    QTest::newRow("date only") << "2024-04-02" << noon << "04/02";
}

void IdsAndTimesTest::conversationTime()
{
    QFETCH(QString, iso);
    QFETCH(QDateTime, now);
    QFETCH(QString, expected);
    QCOMPARE(TimeUtils::formatConversationTime(iso, now), expected);
}

void IdsAndTimesTest::messageTimestamp_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("expected");
    const qint64 todayAt0830 = QDateTime(QDate(2024, 5, 1), QTime(8, 30)).toMSecsSinceEpoch();
    const qint64 yesterday2350 = QDateTime(QDate(2024, 4, 30), QTime(23, 50)).toMSecsSinceEpoch();
    QTest::newRow("zero") << qint64(0) << "";
    QTest::newRow("negative") << qint64(-5) << "";
    QTest::newRow("today") << todayAt0830 << "08:30";
    // Ten digits are taken as seconds: 1714523400 gives the same text as its value in
    // milliseconds.
    QTest::newRow("seconds") << todayAt0830 / 1000 << "08:30";
    QTest::newRow("yesterday") << yesterday2350 << "昨天 23:50";
    QTest::newRow("this year") << QDateTime(QDate(2024, 2, 3), QTime(4, 5)).toMSecsSinceEpoch() << "02-03 04:05";
    QTest::newRow("last year") << QDateTime(QDate(2023, 12, 31), QTime(9, 0)).toMSecsSinceEpoch()
                               << "2023-12-31 09:00";
    // Lengths other than 10 or 13 digits fit neither unit for present-day times and give an empty
    // text instead of a far-off date.
    QTest::newRow("11 digits") << qint64(17000000000) << "";
    QTest::newRow("12 digits") << qint64(170000000000) << "";
    QTest::newRow("14 digits") << qint64(17000000000000) << "";
}

void IdsAndTimesTest::messageTimestamp()
{
    QFETCH(qint64, ms);
    QFETCH(QString, expected);
    // "Now" is 00:05, so 23:50 is yesterday after only 15 minutes, and 08:30 is still ahead yet
    // shown as today.
    QCOMPARE(TimeUtils::formatMessageTimestamp(ms, QDateTime(QDate(2024, 5, 1), QTime(0, 5))), expected);
}

JIXUN_TEST_MAIN(IdsAndTimesTest)
#include "ids_and_times_test.moc"
