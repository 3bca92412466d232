#include "widgets/full_text_view.h"

#include "utils/background_pool.h"
#include "utils/text_pieces.h"

#include <QMimeData>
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
constexpr int kSliceMs = 8;
constexpr int kSlopPx = 8;
const QColor kLink(0x33, 0x90, 0xEC);

} // namespace

FullTextView::FullTextView(TextTokenizer::Mode mode, bool touch, QWidget *parent)
    : QPlainTextEdit(parent), m_mode(mode), m_touch(touch)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setUndoRedoEnabled(false);
    viewport()->setCursor(m_touch ? Qt::ArrowCursor : Qt::IBeamCursor);
    // Whatever moved the text (a scroll, a jump of the caret, blocks laid out above the top
    // line), what is on screen then gets its cuts and marks.
    m_markLater.setSingleShot(true);
    m_markLater.setInterval(0);
    connect(&m_markLater, &QTimer::timeout, this, &FullTextView::markVisible);
    connect(this, &QPlainTextEdit::updateRequest, this, [this] {
        if (!m_flowing)
            m_markLater.start();
    });
    m_slice.setSingleShot(true);
    m_slice.setInterval(0);
    connect(&m_slice, &QTimer::timeout, this, &FullTextView::writeSlice);
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(kLongPressMs);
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
    if (m_watcher)
        m_watcher->disconnect(this);
}

FullTextView::Prepared FullTextView::prepare(const QString &text, TextTokenizer::Mode mode)
{
    Prepared p;
    QString &doc = p.doc;
    doc.reserve(text.size());
    qsizetype lineStart = 0;
    const auto endLine = [&p, &doc, &lineStart] {
        const qsizetype end = doc.size();
        qsizetype from = lineStart;
        if (end - lineStart > kPieceUnits / textpieces::kHeavyWeight)
            for (const qsizetype cut : textpieces::cuts(doc.mid(lineStart, end - lineStart), kPieceUnits)) {
                p.pieces.append({from, lineStart + cut, true});
                from = lineStart + cut;
            }
        p.pieces.append({from, end, false});
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            continue; // "\r\n" is one break
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            endLine();
            doc.append(u'\n');
            lineStart = doc.size();
            continue;
        }
        // The document's own structure characters (frames, objects) never come from a text.
        const char16_t u = c.unicode();
        doc.append(u == 0xFDD0 || u == 0xFDD1 || u == 0xFDEF || u == 0xFFFC ? QChar::ReplacementCharacter : c);
    }
    endLine();
    p.tokens = TextTokenizer::tokenize(doc, mode);
    return p;
}

void FullTextView::showText(const QString &text)
{
    m_slice.stop();
    if (m_watcher) {
        m_watcher->disconnect(this);
        m_watcher->deleteLater();
        m_watcher = nullptr;
    }
    m_text = text;
    m_prepared = {};
    m_tokens.clear();
    m_marked.clear();
    m_blockStart.clear();
    m_cutAfter.clear();
    m_flowedAt.clear();
    m_nextPiece = 0;
    m_complete = false;
    document()->clear();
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
        m_watcher->deleteLater();
        m_watcher = nullptr;
        writeSlice();
    });
    m_watcher->setFuture(QtConcurrent::run(backgroundPool(), &FullTextView::prepare, text, m_mode));
}

void FullTextView::writeSlice()
{
    // One edit block: the document tells its layout once, which then only forgets the
    // blocks; each is laid out when it comes into view.
    QElapsedTimer clock;
    clock.start();
    const QString &doc = m_prepared.doc;
    const QList<Piece> &pieces = m_prepared.pieces;
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    c.beginEditBlock();
    const qsizetype sliceStart = m_nextPiece < pieces.size() ? pieces[m_nextPiece].start : 0;
    while (m_nextPiece < pieces.size()) {
        const Piece &piece = pieces[m_nextPiece];
        if (m_nextPiece > 0)
            c.insertBlock();
        c.insertText(doc.mid(piece.start, piece.end - piece.start));
        m_blockStart.append(piece.start);
        m_cutAfter.append(piece.cut);
        m_flowedAt.append(-1);
        ++m_nextPiece;
        if (piece.end - sliceStart >= kSliceUnits || clock.elapsed() >= kSliceMs)
            break;
    }
    c.endEditBlock();
    m_complete = m_nextPiece >= pieces.size();
    markVisible();
    if (!m_complete) {
        m_slice.start();
        return;
    }
    m_prepared = {};
    emit complete();
}

QString FullTextView::text() const
{
    QString out;
    out.reserve(textLength());
    for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next()) {
        if (b.blockNumber() > 0 && !m_cutAfter.value(b.blockNumber() - 1))
            out.append(u'\n');
        out.append(b.text());
    }
    return out;
}

qsizetype FullTextView::textLength() const
{
    return m_blockStart.isEmpty() ? 0 : m_blockStart.last() + document()->lastBlock().length() - 1;
}

int FullTextView::textPosition(int docPos) const
{
    const QTextBlock b = document()->findBlock(docPos);
    return int(m_blockStart.value(b.blockNumber())) + docPos - b.position();
}

int FullTextView::documentPosition(int textPos) const
{
    const auto after = std::upper_bound(m_blockStart.cbegin(), m_blockStart.cend(), qsizetype(textPos));
    const int n = std::max(0, int(after - m_blockStart.cbegin()) - 1);
    const QTextBlock b = document()->findBlockByNumber(n);
    if (!b.isValid())
        return 0;
    return b.position() + int(std::clamp<qsizetype>(textPos - m_blockStart.value(n), 0, b.length() - 1));
}

bool FullTextView::markVisible()
{
    if (m_flowing)
        return false;
    bool flowed = false;
    const int bottom = viewport()->height();
    for (QTextBlock b = firstVisibleBlock(); b.isValid(); b = b.next()) {
        if (blockBoundingGeometry(b).translated(contentOffset()).top() > bottom)
            break;
        const int n = b.blockNumber();
        if (flowCut(n)) {
            flowed = true;
            b = document()->findBlockByNumber(n);
        }
        markBlock(b);
    }
    return flowed;
}

// A cut block whose last line is short: the cut moves to that line's start, so the line
// goes on in the next block and the break is one the unbroken line has too.
bool FullTextView::flowCut(int n)
{
    if (n + 1 >= m_cutAfter.size() || !m_cutAfter[n])
        return false;
    const int width = viewport()->width();
    if (m_flowedAt[n] == width)
        return false;
    m_flowedAt[n] = width;
    const QTextBlock b = document()->findBlockByNumber(n);
    blockBoundingRect(b); // lays it out
    const QTextLayout *layout = b.layout();
    if (!layout || layout->lineCount() < 2)
        return false;
    const int at = layout->lineAt(layout->lineCount() - 1).textStart();
    const int length = b.length() - 1;
    if (at <= 0 || at >= length)
        return false;
    const int position = b.position();
    m_flowing = true;
    QTextCursor c(document());
    c.beginEditBlock();
    c.setPosition(position + length);
    c.deleteChar(); // the cut: the next block joins this one
    c.setPosition(position + at);
    c.insertBlock();
    c.endEditBlock();
    m_flowing = false;
    m_blockStart[n + 1] -= length - at;
    m_flowedAt[n + 1] = -1;
    if (n + 1 < m_marked.size())
        m_marked[n] = m_marked[n + 1] = false;
    return true;
}

void FullTextView::markBlock(const QTextBlock &block)
{
    if (m_tokens.isEmpty())
        return;
    const int n = block.blockNumber();
    if (n >= m_marked.size())
        m_marked.resize(document()->blockCount());
    if (m_marked[n])
        return;
    m_marked[n] = true;
    const qsizetype from = m_blockStart.value(n);
    const qsizetype to = from + block.length() - 1;
    auto it = std::partition_point(m_tokens.cbegin(), m_tokens.cend(),
                                   [from](const TextTokenizer::Token &t) { return t.end <= from; });
    QList<QTextLayout::FormatRange> ranges;
    for (; it != m_tokens.cend() && it->start < to; ++it) {
        QTextLayout::FormatRange r;
        r.start = int(std::max<qsizetype>(it->start, from) - from);
        r.length = int(std::min<qsizetype>(it->end, to) - from - r.start);
        r.format.setForeground(kLink);
        ranges.append(r);
    }
    // A block whose cut moved may hold the marks of the text it had before.
    if (ranges.isEmpty() && block.layout()->formats().isEmpty())
        return;
    block.layout()->setFormats(ranges);
    document()->markContentsDirty(block.position(), block.length());
}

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
        if (p.x() < std::min(a, z) || p.x() > std::max(a, z))
            return -1;
        const int at = line.xToCursor(p.x(), QTextLine::CursorOnCharacter);
        return tokenAtText(int(m_blockStart.value(b.blockNumber())) + at);
    }
    return -1;
}

QRect FullTextView::tokenRect(int token)
{
    if (token < 0 || token >= m_tokens.size())
        return {};
    QTextCursor c(document());
    c.setPosition(documentPosition(m_tokens[token].start));
    setTextCursor(c);
    // A cut that flows moves the lines after it: settle before the rectangle is read.
    for (int i = 0; i < 8; ++i) {
        ensureCursorVisible();
        if (!markVisible())
            break;
    }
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
    QPlainTextEdit::resizeEvent(event);
    markVisible();
}

void FullTextView::scrollContentsBy(int dx, int dy)
{
    QPlainTextEdit::scrollContentsBy(dx, dy);
    markVisible();
}

void FullTextView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QPlainTextEdit::mousePressEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    m_press = {true, pos, tokenAt(pos), false, false, verticalScrollBar()->value()};
    if (!m_touch) {
        QPlainTextEdit::mousePressEvent(event);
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
        QPlainTextEdit::mouseMoveEvent(event);
        return;
    }
    if ((pos - m_press.pos).manhattanLength() > kSlopPx)
        m_press.moved = true;
    if (!m_touch) {
        QPlainTextEdit::mouseMoveEvent(event);
        return;
    }
    if (m_press.selecting) {
        QTextCursor c = textCursor();
        c.setPosition(cursorForPosition(pos).position(), QTextCursor::KeepAnchor);
        setTextCursor(c);
    } else if (m_press.moved) {
        m_longPress.stop();
        // The scroll bar counts lines.
        const int lines = (pos.y() - m_press.pos.y()) / std::max(1, fontMetrics().lineSpacing());
        verticalScrollBar()->setValue(m_press.scrollStart - lines);
    }
    event->accept();
}

void FullTextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_press.active || event->button() != Qt::LeftButton) {
        QPlainTextEdit::mouseReleaseEvent(event);
        return;
    }
    const Press press = m_press;
    m_press = {};
    m_longPress.stop();
    if (!m_touch)
        QPlainTextEdit::mouseReleaseEvent(event);
    else
        event->accept();
    const bool tap = !press.moved && !press.selecting && !textCursor().hasSelection();
    if (tap && press.token >= 0 && tokenAt(event->position().toPoint()) == press.token)
        activate(press.token);
}

void FullTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_press = {};
    m_longPress.stop();
    QPlainTextEdit::mouseDoubleClickEvent(event);
}

QMimeData *FullTextView::createMimeDataFromSelection() const
{
    // A cut is no character; every other block boundary is a line break of the text.
    const QTextCursor c = textCursor();
    const int from = c.selectionStart(), to = c.selectionEnd();
    QString out;
    for (QTextBlock b = document()->findBlock(from); b.isValid() && b.position() <= to && from < to; b = b.next()) {
        if (b.position() > from && !m_cutAfter.value(b.blockNumber() - 1))
            out.append(u'\n');
        const int a = std::max(from, b.position()) - b.position();
        const int z = std::min(to, b.position() + b.length() - 1) - b.position();
        out.append(QStringView(b.text()).mid(a, std::max(0, z - a)));
    }
    auto *mime = new QMimeData;
    mime->setText(out);
    return mime;
}
