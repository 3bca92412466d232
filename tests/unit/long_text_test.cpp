// The field that holds a long text in pieces and the whole-text view: whatever the user does
// at a cut between two pieces, the text is the one typed; copying gives it back exactly; the
// view marks and opens the links of the whole text.
#include "test_support.h"

#include "utils/text_pieces.h"
#include "widgets/full_text_view.h"
#include "widgets/long_text_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>
#include <QTextBlock>

class LongTextTest : public QObject
{
    Q_OBJECT
private slots:
    void piecesCoverTheText_data();
    void piecesCoverTheText();
    void editsAtACut_data();
    void editsAtACut();
    void copyAndUndoKeepTheText();
    void viewShowsTheWholeTextAndItsLinks();
};

namespace {

QString letters(int n) { return QStringLiteral("abcdefghijklmnopqrstuvwxyz").repeated(n / 26 + 1).left(n); }

// A field holding `text`, caret at document position `at`.
std::unique_ptr<LongTextEdit> field(const QString &text, int at = -1)
{
    auto f = std::make_unique<LongTextEdit>();
    f->resize(400, 140);
    f->show();
    f->setText(text);
    if (at >= 0) {
        QTextCursor c = f->textCursor();
        c.setPosition(at);
        f->setTextCursor(c);
    }
    return f;
}

} // namespace

// Pieces stay within their length and weight, end after a line break or a blank when one is
// near and never inside a character; joined again they are the text.
void LongTextTest::piecesCoverTheText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("endsAfter"); // what each piece but the last ends with ("" any)
    QTest::newRow("letters") << letters(5000) << QString();
    QTest::newRow("words") << QStringLiteral("word ").repeated(1000) << QStringLiteral(" ");
    QTest::newRow("lines") << QStringLiteral("a line of text\n").repeated(300) << QStringLiteral("\n");
    QTest::newRow("emoji") << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467").repeated(300) << QString();
    QTest::newRow("piled marks") << QStringLiteral("a") + QString(20000, QChar(0x0301)) << QString();
}

void LongTextTest::piecesCoverTheText()
{
    QFETCH(QString, text);
    QFETCH(QString, endsAfter);
    const QList<qsizetype> cuts = textpieces::cuts(text);
    QVERIFY(!cuts.isEmpty());
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        QVERIFY(cut > from && cut - from <= textpieces::kPieceUnits);
        int weight = 0;
        for (qsizetype i = from; i < cut; ++i)
            weight += textpieces::weight(text.at(i));
        QVERIFY(weight <= textpieces::kPieceUnits);
        QVERIFY(!text.at(cut - 1).isHighSurrogate());
        if (!endsAfter.isEmpty())
            QVERIFY(QStringView(text).mid(from, cut - from).endsWith(endsAfter));
        from = cut;
    }
    auto f = field(text);
    QVERIFY(f->document()->blockCount() == cuts.size() + 1);
    QCOMPARE(f->text(), text);
    QCOMPARE(f->textLength(), text.size());
}

// Keys at the cut between two pieces act as they would on one line.
void LongTextTest::editsAtACut_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("fromCut"); // the caret, relative to the start of the second piece
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("removedAt"); // text position of the character gone, -1: none
    QTest::addColumn<QString>("insertedAt"); // "" none, else what stands at the cut after
    QTest::newRow("backspace at a piece's start") << int(Qt::Key_Backspace) << 0 << 0 << QString() << -1 << QString();
    QTest::newRow("delete at a piece's end") << int(Qt::Key_Delete) << 0 << -1 << QString() << 0 << QString();
    QTest::newRow("typing at a piece's start") << 0 << 0 << 0 << QStringLiteral("X") << -2 << QStringLiteral("X");
    QTest::newRow("line break at a piece's start") << int(Qt::Key_Return) << 0 << 0 << QString() << -2 << QStringLiteral("\n");
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 0 << QString() << -2 << QStringLiteral("\n");
}

void LongTextTest::editsAtACut()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, fromCut);
    QFETCH(QString, typed);
    QFETCH(int, removedAt);
    QFETCH(QString, insertedAt);
    const QString text = letters(3000);
    auto f = field(text);
    const QTextBlock second = f->document()->firstBlock().next();
    QVERIFY(second.isValid());
    const int cut = second.position() - 1; // text position of the cut
    QTextCursor c = f->textCursor();
    c.setPosition(second.position() + (fromCut < 0 ? -1 : fromCut));
    f->setTextCursor(c);
    if (typed.isEmpty())
        QTest::keyClick(f.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    else
        QTest::keyClicks(f.get(), typed);
    QString expected = text;
    if (removedAt == -1)
        expected.remove(cut - 1, 1);
    else if (removedAt >= 0)
        expected.remove(cut + removedAt, 1);
    if (!insertedAt.isEmpty())
        expected.insert(cut, insertedAt);
    QCOMPARE(f->text(), expected);
}

// Copying a selection across cuts and line breaks gives the text as typed; undo and redo of
// a paste give back the texts before and after it.
void LongTextTest::copyAndUndoKeepTheText()
{
    const QString pasted = QStringLiteral("first line\n") + letters(4000) + QStringLiteral("\nlast");
    auto f = field(QStringLiteral("ab"), 1);
    auto *mime = new QMimeData;
    mime->setText(pasted);
    QApplication::clipboard()->setMimeData(mime);
    f->paste();
    const QString after = QStringLiteral("a") + pasted + QStringLiteral("b");
    QCOMPARE(f->text(), after);
    QVERIFY(f->document()->blockCount() > 3);
    f->selectAll();
    f->copy();
    QCOMPARE(QApplication::clipboard()->text(), after);
    f->undo();
    QCOMPARE(f->text(), QStringLiteral("ab"));
    f->redo();
    QCOMPARE(f->text(), after);
    // A selection across a cut, typed over.
    const int secondStart = f->document()->firstBlock().next().position();
    QTextCursor c = f->textCursor();
    c.setPosition(secondStart - 3);
    c.setPosition(secondStart + 3, QTextCursor::KeepAnchor);
    f->setTextCursor(c);
    QTest::keyClicks(f.get(), QStringLiteral("Z"));
    QString expected = after;
    expected.replace(secondStart - 3, 5, QStringLiteral("Z")); // five characters and no cut
    QCOMPARE(f->text(), expected);
}

// The view of 1 MB: it holds the whole text, its last link is marked and clicking it asks to
// open it; a long number is offered as a number; a drag's release selects and opens nothing.
void LongTextTest::viewShowsTheWholeTextAndItsLinks()
{
    const QString text = QStringLiteral("电话 13800138000 ") + letters(1 << 20) + QStringLiteral(" 看 example.com/end");
    FullTextView view(TextTokenizer::Mode::Message);
    view.resize(500, 400);
    view.show();
    QSignalSpy links(&view, &FullTextView::linkActivated);
    QSignalSpy numbers(&view, &FullTextView::numberActivated);
    view.showText(text);
    QTRY_VERIFY_WITH_TIMEOUT(view.isComplete(), 10000);
    QCOMPARE(view.text(), text);
    QCOMPARE(view.tokens().size(), 2);
    const QRect last = view.tokenRect(1);
    QVERIFY(view.viewport()->rect().contains(last.center()));
    QCOMPARE(view.tokenAt(last.center()), 1);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, last.center());
    QCOMPARE(links.size(), 1);
    QCOMPARE(links.first().first().toString(), QStringLiteral("example.com/end"));
    // The link is drawn in the link colour.
    const QTextBlock block = view.document()->findBlock(view.documentPosition(view.tokens().at(1).start));
    QVERIFY(!block.layout()->formats().isEmpty());
    const QRect number = view.tokenRect(0);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, number.center());
    QCOMPARE(numbers.size(), 1);
    QCOMPARE(numbers.first().first().toString(), QStringLiteral("13800138000"));
    // A drag that ends on a link selects; nothing opens.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, number.center() + QPoint(60, 0));
    QTest::mouseMove(view.viewport(), number.center());
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, number.center());
    QCOMPARE(numbers.size(), 1);
    QVERIFY(view.textCursor().hasSelection());
}

JIXUN_TEST_MAIN(LongTextTest)
#include "long_text_test.moc"
