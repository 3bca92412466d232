#include "widgets/long_text_edit.h"

#include "utils/text_pieces.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>

namespace {

bool isBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// The document's own structure characters (frames, objects) never come from a text.
bool isReserved(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0xFDD0 || u == 0xFDD1 || u == 0xFDEF || u == 0xFFFC;
}

QString fromDocumentText(QString s)
{
    s.remove(QChar::ParagraphSeparator);
    s.replace(QChar::LineSeparator, u'\n');
    return s;
}

} // namespace

LongTextEdit::LongTextEdit(QWidget *parent) : QPlainTextEdit(parent) {}

QString LongTextEdit::toDocumentText(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            continue; // "\r\n" is one break
        if (isBreak(c))
            out.append(QChar::LineSeparator);
        else if (isReserved(c))
            out.append(QChar::ReplacementCharacter);
        else
            out.append(c);
    }
    return out;
}

QString LongTextEdit::text() const
{
    QString out;
    out.reserve(textLength());
    for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next())
        out.append(b.text());
    out.replace(QChar::LineSeparator, u'\n');
    return out;
}

void LongTextEdit::writePieces(QTextCursor &cursor, const QString &text)
{
    const QString doc = toDocumentText(text);
    qsizetype from = 0;
    for (const qsizetype cut : textpieces::cuts(doc)) {
        cursor.insertText(doc.mid(from, cut - from));
        cursor.insertBlock();
        from = cut;
    }
    cursor.insertText(doc.mid(from));
}

void LongTextEdit::setText(const QString &text)
{
    document()->clear();
    QTextCursor c(document());
    document()->setUndoRedoEnabled(false);
    c.beginEditBlock();
    writePieces(c, text);
    c.endEditBlock();
    document()->setUndoRedoEnabled(true);
    setTextCursor(c);
}

void LongTextEdit::insertText(const QString &text)
{
    QTextCursor c = textCursor();
    c.beginEditBlock();
    c.removeSelectedText();
    writePieces(c, text);
    c.endEditBlock();
    setTextCursor(c);
    ensureCursorVisible();
}

void LongTextEdit::removeRange(int from, int to)
{
    QTextCursor c(document());
    c.setPosition(std::clamp(from, 0, document()->characterCount() - 1));
    c.setPosition(std::clamp(to, 0, document()->characterCount() - 1), QTextCursor::KeepAnchor);
    c.removeSelectedText();
}

qsizetype LongTextEdit::textLength() const
{
    // characterCount() holds one separator per block, the last one included.
    return qsizetype(document()->characterCount()) - document()->blockCount();
}

bool LongTextEdit::isBlank() const
{
    for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next()) {
        const QString t = b.text();
        for (const QChar c : t)
            if (!c.isSpace())
                return false;
    }
    return true;
}

QChar LongTextEdit::lastChar() const
{
    QTextBlock b = document()->lastBlock();
    while (b.isValid() && b.length() <= 1)
        b = b.previous();
    if (!b.isValid())
        return {};
    const QString t = b.text();
    return t.back() == QChar::LineSeparator ? QChar(u'\n') : t.back();
}

QString LongTextEdit::textBefore(int docPos, int units, bool *atStart) const
{
    QString out;
    QTextBlock b = document()->findBlock(docPos);
    QString t = b.text().left(docPos - b.position());
    bool reachedStart = false;
    for (;;) {
        const qsizetype take = std::min<qsizetype>(t.size(), units - out.size());
        out.prepend(QStringView(t).right(take));
        if (take < t.size())
            break;
        b = b.previous();
        if (!b.isValid()) {
            reachedStart = true;
            break;
        }
        if (out.size() >= units)
            break;
        t = b.text();
    }
    if (atStart)
        *atStart = reachedStart;
    return fromDocumentText(out);
}

int LongTextEdit::textPosition(int docPos) const
{
    return docPos - document()->findBlock(docPos).blockNumber();
}

int LongTextEdit::documentPosition(int textPos) const
{
    // Block k starts at text position position() - k; the last block starting at or before it.
    int lo = 0, hi = document()->blockCount() - 1;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (document()->findBlockByNumber(mid).position() - mid <= textPos)
            lo = mid;
        else
            hi = mid - 1;
    }
    const QTextBlock b = document()->findBlockByNumber(lo);
    return std::min(textPos + lo, b.position() + b.length() - 1);
}

void LongTextEdit::keyPressEvent(QKeyEvent *event)
{
    if (isReadOnly()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    QTextCursor c = textCursor();
    // A line break is a line separator inside the piece, never a new block.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(mods & (Qt::AltModifier | Qt::MetaModifier))) {
        insertText(QStringLiteral("\n"));
        return;
    }
    // A cut between two blocks is no character: Backspace right after one, or Delete right
    // before one, takes the cut away and then the character (or with Ctrl the word), as
    // the field would, in one step.
    const bool back = key == Qt::Key_Backspace && !c.hasSelection() && c.atBlockStart() && !c.atStart();
    const bool forward = key == Qt::Key_Delete && !c.hasSelection() && c.atBlockEnd() && !c.atEnd();
    if ((back || forward) && !(mods & ~(Qt::ShiftModifier | Qt::ControlModifier))) {
        const bool word = mods & Qt::ControlModifier;
        c.beginEditBlock();
        if (back) {
            c.deletePreviousChar();
            if (word) {
                c.movePosition(QTextCursor::PreviousWord, QTextCursor::KeepAnchor);
                c.removeSelectedText();
            } else {
                c.deletePreviousChar();
            }
        } else {
            c.deleteChar();
            if (word) {
                c.movePosition(QTextCursor::NextWord, QTextCursor::KeepAnchor);
                c.removeSelectedText();
            } else {
                c.deleteChar();
            }
        }
        c.endEditBlock();
        setTextCursor(c);
        ensureCursorVisible();
        return;
    }
    // The caret steps over a cut as over nothing.
    const bool plainMove = !(mods & ~Qt::ShiftModifier);
    const QTextCursor::MoveMode mode = (mods & Qt::ShiftModifier) ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
    if (plainMove && key == Qt::Key_Left && c.atBlockStart() && !c.atStart()) {
        c.movePosition(QTextCursor::PreviousCharacter, mode);
        setTextCursor(c);
    } else if (plainMove && key == Qt::Key_Right && c.atBlockEnd() && !c.atEnd()) {
        c.movePosition(QTextCursor::NextCharacter, mode);
        setTextCursor(c);
    }
    QPlainTextEdit::keyPressEvent(event);
}

void LongTextEdit::inputMethodEvent(QInputMethodEvent *event)
{
    const QString commit = event->commitString();
    if (!std::any_of(commit.begin(), commit.end(), [](QChar c) { return isBreak(c) || isReserved(c); })) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent fixed(event->preeditString(), event->attributes());
    fixed.setCommitString(toDocumentText(commit), event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&fixed);
}

QMimeData *LongTextEdit::createMimeDataFromSelection() const
{
    auto *mime = new QMimeData;
    mime->setText(fromDocumentText(textCursor().selectedText()));
    return mime;
}

void LongTextEdit::insertFromMimeData(const QMimeData *source)
{
    if (isReadOnly() || !source || !source->hasText())
        return;
    insertText(source->text());
}
