// A multi-line field kept within a number of characters as the user sees them: the count it
// reports follows every kind of edit (typing, pastes in the middle, deletions, a mark that
// joins the character before it, undo, text the program sets), a paste is cut to what fits
// without touching the text around it, and an outside text is cut to the field before it
// goes in.
#include "test_support.h"

#include "utils/graphemes.h"
#include "widgets/grapheme_limit.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <functional>

class GraphemeLimitTest : public QObject
{
    Q_OBJECT
private slots:
    void countFollowsEdits_data();
    void countFollowsEdits();
    void fittedLooksOnlyAtItsStart();
};

using Edit = std::function<void(QPlainTextEdit &)>;
Q_DECLARE_METATYPE(Edit)

namespace {

Edit insertAt(int pos, QString text)
{
    return [pos, text](QPlainTextEdit &f) {
        QTextCursor c(f.document());
        c.setPosition(pos);
        c.insertText(text);
    };
}

Edit removeRange(int from, int to)
{
    return [from, to](QPlainTextEdit &f) {
        QTextCursor c(f.document());
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        c.removeSelectedText();
    };
}

} // namespace

void GraphemeLimitTest::countFollowsEdits_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("text");
    const QString e = QStringLiteral("\u00E9");     // é, one unit
    const QString mark = QStringLiteral("\u0301");  // a combining acute
    const QString family = QStringLiteral("👨‍👩‍👧"); // one character of eight units
    QTest::newRow("typing at the end") << "ab" << insertAt(2, "c") << "abc";
    QTest::newRow("paste in the middle") << "abcd" << insertAt(2, "12\n34") << "ab12\n34cd";
    QTest::newRow("a mark joins the letter before it") << "ae" << insertAt(2, mark) << "ae" + mark;
    QTest::newRow("an emoji sequence") << "a" << insertAt(1, family + family) << "a" + family + family;
    QTest::newRow("deleting a selection") << "abcdef" << removeRange(1, 4) << "aef";
    QTest::newRow("deleting a mark") << "a" + e + mark + "b" << removeRange(2, 3) << "a" + e + "b";
    QTest::newRow("the program sets the text") << "abc"
                                               << Edit([](QPlainTextEdit &f) { f.setPlainText(QStringLiteral("xy\nz")); })
                                               << "xy\nz";
    QTest::newRow("cleared") << "abc" << Edit([](QPlainTextEdit &f) { f.clear(); }) << "";
    QTest::newRow("undone") << "ab" << Edit([](QPlainTextEdit &f) {
        insertAt(1, QStringLiteral("123"))(f);
        f.undo();
    }) << "ab";
    // Ten at most: a paste is cut to what fits and the text after it stays.
    QTest::newRow("a paste past the limit") << "abcdef" << insertAt(3, "123456789") << "abc1234def";
    QTest::newRow("a long paste of emoji") << "a" << insertAt(1, family.repeated(5000)) << "a" + family.repeated(9);
}

void GraphemeLimitTest::countFollowsEdits()
{
    QFETCH(QString, start);
    QFETCH(Edit, edit);
    QFETCH(QString, text);
    QPlainTextEdit field;
    field.setPlainText(start);
    qsizetype counted = -1;
    graphemelimit::attach(&field, 10, [&counted](qsizetype n) { counted = n; });
    QCOMPARE(counted, graphemes::count(start));
    edit(field);
    QCOMPARE(field.toPlainText(), text);
    QCOMPARE(counted, graphemes::count(text));
}

void GraphemeLimitTest::fittedLooksOnlyAtItsStart()
{
    const QString mega = QStringLiteral("公告") + QString(1 << 20, u'字');
    QCOMPARE(graphemelimit::fitted(mega, 300), mega.left(300));
    QCOMPARE(graphemelimit::fitted(QStringLiteral("短"), 300), QStringLiteral("短"));
    const QString family = QStringLiteral("👨‍👩‍👧");
    QCOMPARE(graphemelimit::fitted(family.repeated(400), 300), family.repeated(300));
}

JIXUN_TEST_MAIN(GraphemeLimitTest)
#include "grapheme_limit_test.moc"
