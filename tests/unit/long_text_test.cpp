// The field that holds a long text in pieces and the whole-text view: whatever the user does
// at a cut between two pieces, the text is the one typed; copying gives it back exactly; the
// view marks and opens the links of the whole text.
#include "test_support.h"
#include "turn_probe.h"

#include "utils/text_pieces.h"
#include "widgets/full_text_view.h"
#include "widgets/long_text_edit.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
#include <QScrollBar>
#include <QWheelEvent>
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
    void longPasteInSlices();
    void editsReplaceTheSelection_data();
    void editsReplaceTheSelection();
    void viewShowsTheWholeTextAndItsLinks();
    void viewReadsAsOneText_data();
    void viewReadsAsOneText();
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
// A paste of 8 MiB (line breaks, characters of two units) is prepared on a worker and
// written a slice at a time: no turn of the UI thread takes long, the text arrives whole in
// place of the selection, one undo takes it back, and a key pressed meanwhile does not land
// inside it.
void LongTextTest::longPasteInSlices()
{
    const QString unit = letters(5000) + QStringLiteral("\n\U0001F600") + letters(3) + QStringLiteral("\r\n");
    const QString pasted = unit.repeated(8 * 1024 * 1024 / unit.size());
    auto f = field(QStringLiteral("a-b"));
    QTextCursor c = f->textCursor();
    c.setPosition(1);
    c.setPosition(2, QTextCursor::KeepAnchor);
    f->setTextCursor(c);
    f->setFocus();
    auto *mime = new QMimeData;
    mime->setText(pasted);
    QApplication::clipboard()->setMimeData(mime);
    QString expected = pasted;
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    expected = QStringLiteral("a") + expected + QStringLiteral("b");
    {
        testsupport::TurnProbe probe;
        f->paste();
        // One pass of the event loop at a time: the paste is caught while it is written.
        QElapsedTimer clock;
        clock.start();
        while (!f->isBusy() && clock.elapsed() < 20000)
            QCoreApplication::processEvents();
        QVERIFY(f->isBusy());
        QTest::keyClick(f.get(), Qt::Key_X);
        while (f->isBusy() && clock.elapsed() < 40000)
            QCoreApplication::processEvents();
        QVERIFY(!f->isBusy());
        // Written whole in one turn it took this thread several hundred milliseconds.
        JIXUN_VERIFY_TURNS(probe, 200);
    }
    QCOMPARE(f->textLength(), expected.size());
    QVERIFY(f->text() == expected);
    QCOMPARE(f->textCursor().position(), f->document()->characterCount() - 2);
    f->undo();
    QCOMPARE(f->text(), QStringLiteral("a-b"));
}

// Over a selection (all of it, a stretch in the middle, none) a paste, a key and a cut leave
// the text with the selection replaced and the caret after what came in, small texts and
// long ones (prepared on a worker, written in slices) alike; one undo gives the text back.
void LongTextTest::editsReplaceTheSelection_data()
{
    QTest::addColumn<int>("held");     // units of the text in the field
    QTest::addColumn<QString>("selected"); // "all", "middle" or "none"
    QTest::addColumn<QString>("action");   // "paste", "key" or "cut"
    QTest::addColumn<int>("pasted");   // units pasted
    const int big = int(LongTextEdit::kWorkerPasteUnits) + 40000;
    for (const char *sel : {"all", "middle", "none"}) {
        for (const int held : {200, big})
            for (const int pasted : {7, big / 2, big + 3})
                QTest::addRow("%s of %d, paste %d", sel, held, pasted) << held << QString::fromLatin1(sel)
                                                                        << QStringLiteral("paste") << pasted;
        for (const char *action : {"key", "cut"})
            if (qstrcmp(sel, "none") != 0 || qstrcmp(action, "cut") != 0) // a cut of nothing does nothing
                QTest::addRow("%s of %d, %s", sel, big, action) << big << QString::fromLatin1(sel)
                                                           << QString::fromLatin1(action) << 0;
    }
    // As reported: 3,000,000 characters in the field, 2,700,000 pasted over all of them.
    QTest::newRow("all of 3M, paste 2.7M") << 3000000 << QStringLiteral("all") << QStringLiteral("paste") << 2700000;
}

void LongTextTest::editsReplaceTheSelection()
{
    QFETCH(int, held);
    QFETCH(QString, selected);
    QFETCH(QString, action);
    QFETCH(int, pasted);
    const QString before = QStringLiteral("汉").repeated(held - 1) + u'\n';
    const QString in = action == QLatin1String("paste") ? letters(pasted)
                       : action == QLatin1String("key") ? QStringLiteral("x")
                                                        : QString();
    auto f = field(before);
    f->setFocus();
    int from = 0, to = 0; // the selection, in text positions
    if (selected == QLatin1String("all")) {
        to = held;
        QTest::keyClick(f.get(), Qt::Key_A, Qt::ControlModifier);
    } else {
        from = selected == QLatin1String("middle") ? held / 3 : held / 2;
        to = selected == QLatin1String("middle") ? held - held / 3 : from;
        QTextCursor c = f->textCursor();
        c.setPosition(f->documentPosition(from));
        c.setPosition(f->documentPosition(to), QTextCursor::KeepAnchor);
        f->setTextCursor(c);
    }
    QCOMPARE(f->textPosition(f->textCursor().selectionStart()), from);
    QCOMPARE(f->textPosition(f->textCursor().selectionEnd()), to);
    if (action == QLatin1String("paste")) {
        auto *mime = new QMimeData;
        mime->setText(in);
        QApplication::clipboard()->setMimeData(mime);
        QTest::keyClick(f.get(), Qt::Key_V, Qt::ControlModifier);
    } else if (action == QLatin1String("key")) {
        QTest::keyClick(f.get(), Qt::Key_X);
    } else {
        QTest::keyClick(f.get(), Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), before.mid(from, to - from));
    }
    QString expected = before;
    expected.replace(from, to - from, in);
    QTRY_VERIFY_WITH_TIMEOUT(!f->isBusy() && f->textLength() == expected.size(), 30000);
    QVERIFY(f->text() == expected);
    QCOMPARE(f->textPosition(f->textCursor().position()), from + in.size());
    QVERIFY(!f->textCursor().hasSelection());
    f->undo();
    QVERIFY(f->text() == before);
}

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

// The view's pieces show no break of their own: a line longer than a piece reads on across
// the cut with no short line before it, a line break is one line down and no more, and
// copying gives the text back exactly, across a cut as well.
void LongTextTest::viewReadsAsOneText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("sameLine"); // a position on the line of the one before it (-1: none)
    QTest::addColumn<int>("lineBreak"); // a position right after a line break (-1: none)
    QTest::newRow("one line of letters") << letters(10000) << 4096 << -1;
    QTest::newRow("one line of words") << QStringLiteral("word ").repeated(2000) << -1 << -1;
    QTest::newRow("two lines") << QString(letters(3000) + u'\n' + letters(3000)) << -1 << 3001;
    QTest::newRow("a line cut on a worker") << letters(300000) << 37 * 4096 << -1;
    QTest::newRow("many lines") << QString(letters(70) + u'\n').repeated(200) << -1 << 4047;
}

void LongTextTest::viewReadsAsOneText()
{
    QFETCH(QString, text);
    QFETCH(int, sameLine);
    QFETCH(int, lineBreak);
    FullTextView view(TextTokenizer::Mode::Message);
    view.resize(500, 400);
    view.show();
    view.showText(text);
    QTRY_VERIFY(view.isComplete());
    const QTextDocument *doc = view.document();
    // The first cut on screen (or in the whole text) with a short line before it, -1 for none.
    const auto shortCut = [&view, doc](bool onScreen) {
        for (QTextBlock b = doc->firstBlock(); b.isValid() && b.next().isValid(); b = b.next()) {
            const int end = b.position() + b.length() - 1;
            if (view.textPosition(end) != view.textPosition(b.next().position()))
                continue; // a line break of the text
            if (onScreen && !view.viewport()->rect().contains(view.cursorRect(QTextCursor(b.next())).center()))
                continue;
            doc->documentLayout()->blockBoundingRect(b);
            const QTextLayout *layout = b.layout();
            if (layout->lineCount() < 2
                || layout->lineAt(layout->lineCount() - 1).naturalTextWidth() < 0.8 * layout->lineAt(0).naturalTextWidth())
                return b.blockNumber();
        }
        return -1;
    };
    // A few turns of the wheel, straight to the end, then through the whole text from its
    // start, as a reader scrolls.
    view.setFocus();
    for (int i = 0; i < 30; ++i) {
        QWheelEvent wheel(QPointF(100, 100), view.viewport()->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view.viewport(), &wheel);
    }
    QTRY_COMPARE(shortCut(true), -1);
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    QTRY_COMPARE(shortCut(true), -1);
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    QScrollBar *bar = view.verticalScrollBar();
    for (int guard = 0; bar->value() < bar->maximum() && guard < 10000; ++guard) {
        bar->setValue(bar->value() + std::max(1, bar->pageStep() / 2));
        QCoreApplication::processEvents();
    }
    QCOMPARE(shortCut(false), -1);
    QCOMPARE(view.text(), text);
    const auto rectAt = [&view](int textPos) {
        QTextCursor c(view.document());
        c.setPosition(view.documentPosition(textPos));
        view.setTextCursor(c);
        view.ensureCursorVisible();
        return view.cursorRect();
    };
    if (sameLine >= 0) {
        const QRect before = rectAt(sameLine - 1), at = rectAt(sameLine);
        QCOMPARE(at.top(), before.top());
        QVERIFY(at.left() > before.left());
    }
    if (lineBreak >= 0) {
        const QRect before = rectAt(lineBreak - 1), at = rectAt(lineBreak);
        QCOMPARE(at.top() - before.top(), before.height());
    }
    // Copied: everything, and a stretch across the first piece's end.
    view.selectAll();
    view.copy();
    QCOMPARE(QApplication::clipboard()->text(), text);
    QTextCursor c(view.document());
    c.setPosition(view.documentPosition(4000));
    c.setPosition(view.documentPosition(4200), QTextCursor::KeepAnchor);
    view.setTextCursor(c);
    view.copy();
    QCOMPARE(QApplication::clipboard()->text(), text.mid(4000, 200));
}

JIXUN_TEST_MAIN(LongTextTest)
#include "long_text_test.moc"
