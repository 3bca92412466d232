#include "widgets/long_text_edit.h"

#include "utils/turns.h"

#include "utils/background_pool.h"
#include "utils/logged_task.h"
#include "utils/text_pieces.h"
#include "utils/ui_slice.h"

#include "widgets/field_paste.h"
#include "widgets/outside_drop.h"
#include "widgets/top_toast.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoro/QCoroFuture>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <chrono>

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

LongTextEdit::~LongTextEdit() { cancelPaste(); }

LongTextEdit::Hold::Hold(LongTextEdit *field) : m_field(field) { ++field->m_holds; }

void LongTextEdit::Hold::release()
{
    if (LongTextEdit *field = std::exchange(m_field, nullptr); field && --field->m_holds == 0 && !field->m_busy)
        QTimer::singleShot(0, field, &LongTextEdit::replayKept);
}

void LongTextEdit::setBusy(bool busy)
{
    m_busy = busy;
    if (!busy && m_holds == 0)
        QTimer::singleShot(0, this, &LongTextEdit::replayKept);
}

bool LongTextEdit::keep(const QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<const QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape)
            return cancelPaste(); // with nothing to cancel, Esc goes back as ever
        // One paste at a time: another asked for meanwhile is dropped.
        if (key->matches(QKeySequence::Paste) || (key->key() == Qt::Key_V && (key->modifiers() & Qt::ControlModifier)))
            return true;
    }
    m_kept.push_back(std::unique_ptr<QEvent>(event->clone()));
    return true;
}

void LongTextEdit::replayKept()
{
    // One at a time: a kept key may start what holds the field again (Return sending).
    QPointer<LongTextEdit> self(this);
    while (self && !isBusy() && !m_kept.empty()) {
        std::unique_ptr<QEvent> event = std::move(m_kept.front());
        m_kept.erase(m_kept.begin());
        QCoreApplication::sendEvent(this, event.get());
    }
}

bool LongTextEdit::cancelPaste()
{
    if (!m_reading)
        return false;
    m_reading->cancel();
    m_reading.reset();
    return true;
}

void LongTextEdit::requestPaste(clipboardreader::Source source, bool asIs)
{
    if (isReadOnly() || isBusy())
        return;
    if (m_pasteRoute)
        m_pasteRoute(source, asIs);
    else
        detachedLogged(pasteFromClipboard(source), "paste");
}

QCoro::Task<clipboardreader::Content> LongTextEdit::readClipboard(int parts, clipboardreader::Source source)
{
    QPointer<LongTextEdit> self(this);
    cancelPaste();
    auto cancel = std::make_shared<clipboardreader::Cancel>();
    m_reading = cancel;
    auto read = clipboardreader::read(parts, source, cancel);
    clipboardreader::Content clip = co_await std::move(read);
    if (!self)
        co_return clip;
    if (self->m_reading == cancel)
        self->m_reading.reset();
    if (!clip.answered && !clip.cancelled)
        TopToast::show(self, clipboardreader::noAnswerText());
    co_return clip;
}

QString LongTextEdit::toDocumentText(QStringView text)
{
    // Written through a raw pointer: appending a character at a time took a pasted 8 MiB
    // a quarter of a second.
    QString out(text.size(), Qt::Uninitialized);
    QChar *to = out.data();
    const QChar *const begin = to;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if ((u > u'\r' && u < 0x2028) || (u > 0x2029 && u < 0xFDD0)) {
            *to++ = c;
            continue;
        }
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            continue; // "\r\n" is one break
        if (isBreak(c))
            *to++ = QChar::LineSeparator;
        else if (isReserved(c))
            *to++ = QChar::ReplacementCharacter;
        else
            *to++ = c;
    }
    out.truncate(to - begin);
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

QString LongTextEdit::prepared(const QString &text)
{
    // One insertion, the cuts as paragraph separators: the document appends each inserted
    // text to its buffer, and one piece at a time regrew that buffer thousands of times.
    const QString doc = toDocumentText(text);
    const QList<qsizetype> cuts = textpieces::cuts(doc);
    if (cuts.isEmpty())
        return doc;
    QString joined(doc.size() + cuts.size(), Qt::Uninitialized);
    QChar *to = joined.data();
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        std::copy(doc.constData() + from, doc.constData() + cut, to);
        to += cut - from;
        *to++ = QChar::ParagraphSeparator;
        from = cut;
    }
    std::copy(doc.constData() + from, doc.constData() + doc.size(), to);
    return joined;
}

void LongTextEdit::setText(const QString &text)
{
    ++m_replaced;
    cancelPaste(); // a paste under way was for the text replaced
    document()->clear();
    QTextCursor c(document());
    document()->setUndoRedoEnabled(false);
    c.beginEditBlock();
    c.insertText(prepared(text));
    c.endEditBlock();
    document()->setUndoRedoEnabled(true);
    setTextCursor(c);
}

void LongTextEdit::insertText(const QString &text) { insertPrepared(prepared(text)); }

void LongTextEdit::insertPrepared(const QString &prepared)
{
    QTextCursor c = textCursor();
    c.beginEditBlock();
    c.removeSelectedText();
    c.insertText(prepared);
    c.endEditBlock();
    setTextCursor(c);
    ensureCursorVisible();
}

QCoro::Task<void> LongTextEdit::pasteText(QString text)
{
    if (m_busy)
        co_return; // another paste is being written, or the text is read to be sent
    if (text.size() < kWorkerPasteUnits) {
        insertText(text);
        co_return;
    }
    QPointer<LongTextEdit> self(this);
    const quint64 replaced = m_replaced;
    // Busy while it is prepared too: a send meanwhile took the text without the paste.
    setBusy(true);
    auto preparing = QtConcurrent::run(backgroundPool(), [text] { return prepared(text); });
    const QString ready = co_await std::move(preparing);
    if (!self)
        co_return;
    if (self->isReadOnly() || self->m_replaced != replaced) {
        self->setBusy(false);
        co_return;
    }
    // Written a slice of the event loop at a time, as one undo step: the document copies
    // what it is given into its one buffer, and megabytes at once held the window for a
    // large part of a second.
    constexpr qsizetype kSliceUnits = 16 * 1024;
    QTextCursor c = self->textCursor();
    for (qsizetype from = 0; from < ready.size();) {
        qsizetype n = std::min(kSliceUnits, ready.size() - from);
        if (from + n < ready.size() && ready.at(from + n - 1).isHighSurrogate())
            --n;
        if (from == 0) {
            c.beginEditBlock();
            c.removeSelectedText();
        } else {
            c.joinPreviousEditBlock();
        }
        c.insertText(ready.mid(from, n));
        c.endEditBlock();
        from += n;
        if (from < ready.size() && uislice::spent(kSliceBudgetMs)) {
            auto pass = turns::next();
            if (!co_await std::move(pass))
                co_return;
            if (!self || self->m_replaced != replaced)
                break;
        }
    }
    if (!self)
        co_return;
    self->setBusy(false);
    if (self->m_replaced != replaced)
        co_return;
    self->setTextCursor(c);
    self->ensureCursorVisible();
}

QCoro::Task<void> LongTextEdit::pasteFromClipboard(clipboardreader::Source source)
{
    if (isBusy() || isReadOnly())
        co_return;
    QPointer<LongTextEdit> self(this);
    Hold held = hold(); // keys typed meanwhile come after the text
    auto read = readClipboard(clipboardreader::Text, source);
    const clipboardreader::Content clip = co_await std::move(read);
    if (!self || clip.text.isEmpty() || self->isReadOnly())
        co_return;
    auto pasting = self->pasteText(clip.text);
    co_await std::move(pasting);
}

void LongTextEdit::removeRange(int from, int to)
{
    QTextCursor c(document());
    c.setPosition(std::clamp(from, 0, document()->characterCount() - 1));
    c.setPosition(std::clamp(to, 0, document()->characterCount() - 1), QTextCursor::KeepAnchor);
    c.removeSelectedText();
}

QCoro::Task<QString> LongTextEdit::readText()
{
    if (textLength() < kWorkerPasteUnits)
        co_return text();
    QPointer<LongTextEdit> self(this);
    QStringList blocks;
    blocks.reserve(document()->blockCount());
    setBusy(true);
    for (int n = 0; self && n < self->document()->blockCount(); ++n) {
        blocks.append(self->document()->findBlockByNumber(n).text());
        if (uislice::spent(kSliceBudgetMs)) {
            auto pass = turns::next();
            if (!co_await std::move(pass)) // the program ended: the rest is read at once
                co_return self ? self->text() : QString();
        }
    }
    if (self)
        self->setBusy(false);
    auto joining = QtConcurrent::run(backgroundPool(), [blocks] {
        QString out = blocks.join(QString());
        out.replace(QChar::LineSeparator, u'\n');
        return out;
    });
    co_return co_await std::move(joining);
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
    if (isBusy()) {
        if (!keep(event)) // a paste is on its way in: the key comes after it
            event->ignore();
        return;
    }
    if (isReadOnly()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        requestPaste(clipboardreader::Source::Clipboard, event->key() == Qt::Key_Insert);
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

void LongTextEdit::mouseReleaseEvent(QMouseEvent *event)
{
    // The middle button pastes X11's selection, which its owner is asked for.
    if (event->button() == Qt::MiddleButton && !isReadOnly() && QGuiApplication::clipboard()->supportsSelection()) {
        event->accept();
        if (isBusy())
            return;
        setTextCursor(cursorForPosition(event->position().toPoint()));
        requestPaste(clipboardreader::Source::Selection, true);
        return;
    }
    QPlainTextEdit::mouseReleaseEvent(event);
}

void LongTextEdit::contextMenuEvent(QContextMenuEvent *event)
{
    // Qt's own menu asks the clipboard's owner whether there is text to paste before it shows.
    fieldpaste::showEditMenu(this, event->globalPos());
}

void LongTextEdit::inputMethodEvent(QInputMethodEvent *event)
{
    if (isBusy()) {
        keep(event);
        return;
    }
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
    // A drop from another program brings the text read ahead (its source is not asked here).
    detachedLogged(pasteText(outsidedrop::text(source)), "paste");
}
