/*
 * Shows a long read-only text in small steps so that the UI thread stays responsive. The text is
 * prepared, on a worker when it is long, into pieces and a list of links and numbers; writeSlice
 * then appends the pieces, one text block each, in short turns driven by a zero timer until
 * complete is emitted. Tokens are coloured only in blocks that come into view, after a slice, a
 * scroll or a resize. Token positions count units of the text, while document positions also count
 * the separators between blocks, so code that crosses over must add or subtract the block number.
 */
#include "widgets/full_text_view.h"

#include "utils/background_pool.h"
#include "utils/text_pieces.h"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QtConcurrent>
#include <algorithm>

namespace {

// Texts up to this long are prepared at once: a worker would only cost them a frame.
constexpr int kPrepareAtOnce = 1 << 16;
// The clock is read after each piece, so a slice writes at least one piece and can run over by the
// time of the last.
constexpr int kSliceMs = 8;
// Measured as horizontal plus vertical distance: 5 and 3 is still a tap, 5 and 4 is a drag.
constexpr int kSlopPx = 8;
const QColor kLink(0x33, 0x90, 0xEC);

} // namespace

FullTextView::FullTextView(TextTokenizer::Mode mode, bool touch, QWidget *parent)
    : LongTextEdit(parent), m_mode(mode), m_touch(touch)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without this the document would keep undo records for the inserted pieces.
    document()->setUndoRedoEnabled(false);
    viewport()->setCursor(m_touch ? Qt::ArrowCursor : Qt::IBeamCursor);
    m_slice.setSingleShot(true);
    // A zero timer fires once waiting events have been handled, so input and painting get a turn
    // between slices.
    m_slice.setInterval(0);
    connect(&m_slice, &QTimer::timeout, this, &FullTextView::writeSlice);
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(kLongPressMs);
    // Started for touch only. Once selecting is set, further movement extends the selection
    // instead of scrolling, and the release is no tap.
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        if (!m_press.active || m_press.moved)
            return;
        QTextCursor c = cursorForPosition(m_press.pos);
        c.select(QTextCursor::WordUnderCursor);
        setTextCursor(c);
        m_press.selecting = true;
    });
}

FullTextView::~FullTextView()
{
    // The watcher is a child and is deleted only after this class's members are gone; its finished
    // handler must not run in between. The worker is not stopped, but it uses its own arguments
    // and not the view.
    if (m_watcher)
        m_watcher->disconnect(this);
}

FullTextView::Prepared FullTextView::prepare(const QString &text, TextTokenizer::Mode mode)
{
    Prepared p;
    p.doc = LongTextEdit::toDocumentText(text);
    p.cuts = textpieces::cuts(p.doc, kPieceUnits);
    p.tokens = TextTokenizer::tokenize(text, mode);
    return p;
}

void FullTextView::showText(const QString &text)
{
    m_slice.stop();
    if (m_watcher) {
        // A result for the previous text must not be written into the new one.
        m_watcher->disconnect(this);
        m_watcher->deleteLater();
        m_watcher = nullptr;
    }
    m_text = text;
    m_prepared = {};
    m_tokens.clear();
    m_marked.clear();
    m_written = 0;
    m_nextCut = 0;
    m_complete = false;
    document()->clear();
    // On this path the first slice is written before showText returns, so complete can be emitted
    // inside the call. A longer text leaves the view empty until the worker is done.
    if (text.size() <= kPrepareAtOnce) {
        m_prepared = prepare(text, m_mode);
        m_tokens = m_prepared.tokens;
        writeSlice();
        return;
    }
    // A worker cuts the text and finds its links; the text itself is shared, not copied.
    m_watcher = new QFutureWatcher<Prepared>(this);
    connect(m_watcher, &QFutureWatcherBase::finished, this, [this] {
        m_prepared = m_watcher->result();
        m_tokens = m_prepared.tokens;
        // Deleted later because this handler is running from the watcher's own signal.
        m_watcher->deleteLater();
        m_watcher = nullptr;
        writeSlice();
    });
    m_watcher->setFuture(QtConcurrent::run(backgroundPool(), &FullTextView::prepare, text, m_mode));
}

void FullTextView::writeSlice()
{
    // One edit block: the document tells its layout once, which then only forgets the
    // pieces; each is laid out when it comes into view.
    QElapsedTimer clock;
    clock.start();
    const QString &doc = m_prepared.doc;
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    c.beginEditBlock();
    const qsizetype sliceEnd = m_written + kSliceUnits;
    // The second condition lets an empty text through once; the break below then ends the loop,
    // and complete is still emitted.
    while (m_written < doc.size() || (m_written == 0 && doc.isEmpty())) {
        const qsizetype end = m_nextCut < m_prepared.cuts.size() ? m_prepared.cuts[m_nextCut] : doc.size();
        // Separators go between pieces only. Ten units cut at 4 and 8 give three blocks, at
        // document positions 0, 5 and 10.
        if (m_written > 0)
            c.insertBlock();
        c.insertText(doc.mid(m_written, end - m_written));
        m_written = end;
        ++m_nextCut;
        if (doc.isEmpty() || m_written >= sliceEnd || clock.elapsed() >= kSliceMs)
            break;
    }
    c.endEditBlock();
    m_complete = m_written >= doc.size();
    markVisible();
    if (!m_complete) {
        m_slice.start();
        return;
    }
    // The document holds the text now, so the prepared copy is released. The tokens stay for
    // colouring and taps.
    m_prepared.doc.clear();
    m_prepared.doc.squeeze();
    emit complete();
}

void FullTextView::markVisible()
{
    if (m_tokens.isEmpty())
        return;
    const int bottom = viewport()->height();
    const QPointF offset = contentOffset();
    for (QTextBlock b = firstVisibleBlock(); b.isValid(); b = b.next()) {
        if (blockBoundingGeometry(b).translated(offset).top() > bottom)
            break;
        markBlock(b);
    }
}

void FullTextView::markBlock(const QTextBlock &block)
{
    const int n = block.blockNumber();
    // Blocks are added slice by slice, so the flags grow with them; new entries are false.
    if (n >= m_marked.size())
        m_marked.resize(document()->blockCount());
    if (m_marked[n])
        return;
    m_marked[n] = true;
    // Text positions of the piece: each block before it holds one separator more.
    const int from = block.position() - n;
    // A block's length includes its separator. With cuts at 4 and 8, block 1 has position 5 and
    // length 5, so it covers text 4 to 8.
    const int to = from + block.length() - 1;
    // Relies on the tokens being in text order. It finds the first one ending after the block's
    // start, which may have begun in an earlier block.
    auto it = std::partition_point(m_tokens.cbegin(), m_tokens.cend(),
                                   [from](const TextTokenizer::Token &t) { return t.end <= from; });
    QList<QTextLayout::FormatRange> ranges;
    for (; it != m_tokens.cend() && it->start < to; ++it) {
        QTextLayout::FormatRange r;
        // A token across a cut is coloured in parts. For 6 to 9 with a cut at 8, the block from 4
        // gets start 2, length 2, and the next gets start 0, length 1.
        r.start = std::max(it->start, from) - from;
        r.length = std::min(it->end, to) - from - r.start;
        r.format.setForeground(kLink);
        ranges.append(r);
    }
    if (ranges.isEmpty())
        return;
    // Layout formats change the look without editing the document, which therefore has to be told
    // to lay out and draw the block again.
    block.layout()->setFormats(ranges);
    document()->markContentsDirty(block.position(), block.length());
}

// The end is exclusive: a token from 6 to 9 is hit at 8 but not at 9. Returns -1 where there is
// none.
int FullTextView::tokenAtText(int textPos) const
{
    auto it = std::partition_point(m_tokens.cbegin(), m_tokens.cend(),
                                   [textPos](const TextTokenizer::Token &t) { return t.end <= textPos; });
    return it != m_tokens.cend() && it->start <= textPos ? int(it - m_tokens.cbegin()) : -1;
}

int FullTextView::tokenAt(const QPoint &viewportPos) const
{
    if (m_tokens.isEmpty())
        return -1;
    // This gives the nearest position even for a point in blank space, so the lines are checked by
    // their geometry below.
    const QTextBlock b = cursorForPosition(viewportPos).block();
    const QTextLayout *layout = b.layout();
    if (!b.isValid() || !layout)
        return -1;
    const QPointF p = QPointF(viewportPos) - blockBoundingGeometry(b).translated(contentOffset()).topLeft();
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        if (p.y() < line.y() || p.y() >= line.y() + line.height())
            continue;
        // Only on the drawn characters, not in the blank beside a short line.
        const qreal a = line.cursorToX(line.textStart());
        const qreal z = line.cursorToX(line.textStart() + line.textLength());
        // In right-to-left text the line's start lies at the larger x, hence min and max.
        if (p.x() < std::min(a, z) || p.x() > std::max(a, z))
            return -1;
        const int at = line.xToCursor(p.x(), QTextLine::CursorOnCharacter);
        return tokenAtText(b.position() - b.blockNumber() + at);
    }
    return -1;
}

// Not a plain query: it moves the text cursor to the token and scrolls it into view. The rectangle
// covers the token's first character only, at least 2 px wide, or 4 px when the next position is
// on another line.
QRect FullTextView::tokenRect(int token)
{
    if (token < 0 || token >= m_tokens.size())
        return {};
    QTextCursor c(document());
    c.setPosition(documentPosition(m_tokens[token].start));
    setTextCursor(c);
    ensureCursorVisible();
    markVisible();
    QTextCursor next = c;
    next.movePosition(QTextCursor::NextCharacter);
    const QRect a = cursorRect(c);
    const QRect z = cursorRect(next);
    return QRect(a.left(), a.top(), std::max(2, z.top() == a.top() ? z.left() - a.left() : 4), a.height());
}

void FullTextView::activate(int token)
{
    const TextTokenizer::Token &t = m_tokens.at(token);
    if (t.type == TextTokenizer::TokenType::Url)
        emit linkActivated(t.text);
    else
        emit numberActivated(t.text);
}

void FullTextView::resizeEvent(QResizeEvent *event)
{
    LongTextEdit::resizeEvent(event);
    markVisible();
}

void FullTextView::scrollContentsBy(int dx, int dy)
{
    // The base class scrolls first, so that markVisible sees the blocks now on screen.
    LongTextEdit::scrollContentsBy(dx, dy);
    markVisible();
}

void FullTextView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        LongTextEdit::mousePressEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    // The token under the press is kept, and the release must land on the same one to activate it.
    m_press = {true, pos, tokenAt(pos), false, false, verticalScrollBar()->value()};
    if (!m_touch) {
        LongTextEdit::mousePressEvent(event);
        return;
    }
    // A finger: nothing is selected until it rests; a drag scrolls.
    setFocus(Qt::MouseFocusReason);
    QTextCursor c = textCursor();
    c.clearSelection();
    setTextCursor(c);
    m_longPress.start();
    event->accept();
}

void FullTextView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (!m_press.active) {
        if (!m_touch)
            viewport()->setCursor(tokenAt(pos) >= 0 ? Qt::PointingHandCursor : Qt::IBeamCursor);
        LongTextEdit::mouseMoveEvent(event);
        return;
    }
    if ((pos - m_press.pos).manhattanLength() > kSlopPx)
        m_press.moved = true;
    if (!m_touch) {
        LongTextEdit::mouseMoveEvent(event);
        return;
    }
    if (m_press.selecting) {
        QTextCursor c = textCursor();
        c.setPosition(cursorForPosition(pos).position(), QTextCursor::KeepAnchor);
        setTextCursor(c);
    } else if (m_press.moved) {
        // A finger that has begun to scroll must not start a selection when it rests later.
        m_longPress.stop();
        // The scroll bar counts lines.
        const int lines = (pos.y() - m_press.pos.y()) / std::max(1, fontMetrics().lineSpacing());
        // Counted from where the drag began, so rounding does not add up. With lines of 20 px and
        // a start at 100, 50 px upwards gives -2 and scrolls to 102.
        verticalScrollBar()->setValue(m_press.scrollStart - lines);
    }
    event->accept();
}

void FullTextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_press.active || event->button() != Qt::LeftButton) {
        LongTextEdit::mouseReleaseEvent(event);
        return;
    }
    const Press press = m_press;
    // Cleared before anything is emitted, so a slot that changes this view finds no press under
    // way.
    m_press = {};
    m_longPress.stop();
    if (!m_touch)
        LongTextEdit::mouseReleaseEvent(event);
    else
        event->accept();
    // For a mouse the base class has handled the release by now, so its selection is settled when
    // it is tested here.
    const bool tap = !press.moved && !press.selecting && !textCursor().hasSelection();
    if (tap && press.token >= 0 && tokenAt(event->position().toPoint()) == press.token)
        activate(press.token);
}

void FullTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The release that ends a double click then finds no active press and does not activate the
    // link again.
    m_press = {};
    m_longPress.stop();
    LongTextEdit::mouseDoubleClickEvent(event);
}
