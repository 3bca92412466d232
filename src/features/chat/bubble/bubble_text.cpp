/*
 * Lays out a message's text once, in the constructor, and answers painting and hit tests from the
 * stored layout and rectangles. The text is cut to its shown start and split into plain and link
 * runs; isolating the runs for direction yields a second string with position maps both ways. That
 * second string is what gets laid out, so a tap goes from a point to a layout position, through
 * m_toSource back to m_text, and from there to a run. The line layout and the box painting are
 * free functions that other bubbles can share.
 */
#include "features/chat/bubble/bubble_text.h"

#include "core/store/chat_store.h"
#include "features_desktop/chat/text_tokenizer.h"
#include "utils/bidi.h"
#include "utils/time_utils.h"
#include "widgets/pixel_font.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace mobile {

const QColor BubbleText::OwnBox(0xD2, 0xF5, 0xC6);
const QColor BubbleText::PeerBox(Qt::white);
const QColor BubbleText::TextColor(0x1F, 0x1F, 0x1F);
const QColor BubbleText::LinkColor(0x1E, 0x88, 0xE5);

namespace {

QColor timeColor(bool isMe)
{
    // A dark green at 70 % on own boxes, black at 45 % on others.
    return isMe ? QColor(0x1B, 0x5E, 0x20, 178) : QColor(0, 0, 0, 115);
}

} // namespace

// May be called again on the same layout: beginLayout drops the earlier lines, so a caller can
// measure in one pass and place in the next.
QSizeF layoutLines(QTextLayout &layout, int width, qreal lineHeight, int maxLines)
{
    qreal natural = 0, y = 0;
    layout.beginLayout();
    for (;;) {
        // Tested before createLine, so lineCount() ends at exactly maxLines when the text is
        // longer, which the BubbleText constructor relies on.
        if (maxLines > 0 && layout.lineCount() >= maxLines)
            break;
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max(1, width));
        const qreal h = lineHeight > 0 ? lineHeight : line.height();
        // Half of the spare height goes above the glyphs: a 16 px line in an 18.9 px pitch starts
        // 1.45 px down.
        line.setPosition(QPointF(0, y + (h - line.height()) / 2));
        y += h;
        natural = std::max(natural, line.naturalTextWidth());
    }
    layout.endLayout();
    return {natural, y};
}

void paintBubbleBox(QPainter &p, const QRectF &r, const QColor &fill, bool isMe)
{
    const qreal big = 8, small = 2;
    // The small corner is at the lower right for own messages and at the lower left for others.
    // The path runs clockwise from the top left, each curve using the box's true corner as its
    // control point.
    const qreal bl = isMe ? big : small, br = isMe ? small : big;
    QPainterPath path;
    path.moveTo(r.left() + big, r.top());
    path.lineTo(r.right() - big, r.top());
    path.quadTo(r.right(), r.top(), r.right(), r.top() + big);
    path.lineTo(r.right(), r.bottom() - br);
    path.quadTo(r.right(), r.bottom(), r.right() - br, r.bottom());
    path.lineTo(r.left() + bl, r.bottom());
    path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - bl);
    path.lineTo(r.left(), r.top() + big);
    path.quadTo(r.left(), r.top(), r.left() + big, r.top());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(path);
    p.restore();
}

namespace {

// Fills the gaps between links with plain runs, so that the runs cover the text without holes. A
// link at [3, 10) in 12 characters gives [0, 3), [3, 10) and [10, 12). The links must come sorted
// and without overlap; an empty text gives no runs.
QList<BubbleText::Run> runsOf(const QString &text, const QList<TextTokenizer::Token> &links)
{
    using Run = BubbleText::Run;
    QList<Run> runs;
    int at = 0;
    for (const auto &t : links) {
        if (t.start > at)
            runs.append({at, t.start, false, {}});
        runs.append({t.start, t.end, true, TextTokenizer::linkFor(t.text)});
        at = t.end;
    }
    if (at < text.size())
        runs.append({at, int(text.size()), false, {}});
    return runs;
}

} // namespace

QList<BubbleText::Run> BubbleText::buildTextSpan(const QString &text)
{
    return runsOf(text, TextTokenizer::tokenize(text, TextTokenizer::Mode::LinksOnly));
}

QString BubbleText::formatTime(qint64 ms)
{
    const QTime t = QDateTime::fromMSecsSinceEpoch(ms).time();
    return TimeUtils::two(t.hour()) + QLatin1Char(':') + TimeUtils::two(t.minute());
}

BubbleText::BubbleText(const MessageModel &message, const QString &text, bool isMe, int maxWidth, bool more)
    : m_message(message), m_isMe(isMe), m_time(formatTime(message.timestamp))
{
    // A long text shows its start (TextTokenizer::shownPart).
    TextTokenizer::Shown part = TextTokenizer::shownPart(text, TextTokenizer::Mode::LinksOnly, more);
    m_text = std::move(part.text);
    m_cut = part.cut;
    m_runs = runsOf(m_text, part.tokens);
    // Runs are isolated from each other (a direction override stays inside its run), and
    // links are drawn without the direction controls they hold; line breaks become line
    // separators, the only breaks QTextLayout makes by itself.
    QList<int> cuts;
    QList<QPair<int, int>> links;
    for (const Run &r : std::as_const(m_runs)) {
        cuts << r.start << r.end;
        if (r.link)
            links.append({r.start, r.end});
    }
    bidi::Isolated shown = bidi::isolateRuns(m_text, cuts, links);
    shown.shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    m_toSource = std::move(shown.toSource);
    m_layout = std::make_unique<QTextLayout>(shown.shown, pixelFont(FontPx));
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_layout->setTextOption(opt);
    QList<QTextLayout::FormatRange> formats;
    for (const Run &r : std::as_const(m_runs)) {
        QTextLayout::FormatRange f;
        // Runs count positions in m_text, but the layout holds the isolated string, where the same
        // characters may sit elsewhere; formats must use the mapped positions.
        f.start = shown.toShown.value(r.start);
        f.length = shown.toShown.value(r.end) - f.start;
        f.format.setForeground(r.link ? LinkColor : TextColor);
        formats.append(f);
    }
    m_layout->setFormats(formats);

    // With a maxWidth of 300 the text gets 300 - 28 - 38 = 234 px.
    const int textMax = std::max(1, maxWidth - 2 * PadH - TimeReserve);
    const qreal lineH = FontPx * LineHeight;
    const QSizeF laid = layoutLines(*m_layout, textMax, lineH, TextTokenizer::ShownLines);
    // Reaching the limit does not yet mean a cut, as the text may fill exactly that many lines;
    // the source position of the last line's end decides.
    if (m_layout->lineCount() == TextTokenizer::ShownLines) {
        // Lines past the bubble's last are not laid out: the text ends with the last one.
        const QTextLine last = m_layout->lineAt(m_layout->lineCount() - 1);
        // A position past the end of the map falls back to the text's size, which counts as
        // nothing cut.
        const int end = m_toSource.value(last.textStart() + last.textLength(), int(m_text.size()));
        if (end < m_text.size()) {
            m_text.truncate(end);
            // Runs wholly past the end go first; after that only the last one left can still reach
            // over it.
            m_runs.removeIf([end](const Run &r) { return r.start >= end; });
            if (!m_runs.isEmpty() && m_runs.last().end > end) {
                if (m_runs.last().link)
                    m_runs.removeLast(); // a link cut short is no link
                else
                    m_runs.last().end = end;
            }
            m_cut = true;
        }
    }
    const int textW = int(std::ceil(laid.width()));
    // Even an empty text takes one line: 14 * 1.35 = 18.9, rounded up to 19 px.
    const int textH = int(std::ceil(std::max(lineH, laid.height())));
    const QFontMetrics fm(pixelFont(TimePx));
    const QSize timeSize(fm.horizontalAdvance(m_time), fm.height());
    const QFontMetrics fmText(pixelFont(FontPx));
    const QString dots = QStringLiteral("\u2026 ");
    const int moreW = m_cut ? fmText.horizontalAdvance(dots) + fmText.horizontalAdvance(TextTokenizer::MoreText) : 0;
    const int moreH = m_cut ? int(std::ceil(lineH)) : 0;
    // The line with the show-all link can be wider than the text above it, so the wider of the two
    // sets the box.
    const int contentW = std::max(textW, moreW) + TimeReserve;
    const int contentH = textH + moreH + TextBottom;
    m_size = QSize(contentW + 2 * PadH, contentH + 2 * PadV);
    m_textRect = QRect(PadH, PadV, textW, textH);
    if (m_cut) {
        m_moreRect = QRect(PadH, PadV + textH, moreW, moreH);
        m_moreLinkRect = QRect(PadH + fmText.horizontalAdvance(dots), PadV + textH,
                               fmText.horizontalAdvance(TextTokenizer::MoreText), moreH);
    }
    m_timeRect = QRect(QPoint(PadH + contentW - timeSize.width(), PadV + contentH - timeSize.height()), timeSize);
}

BubbleText::~BubbleText() = default;

// The pen and font set here stay on the painter afterwards; only the box drawing restores its
// state.
void BubbleText::paint(QPainter &p, const QPoint &o) const
{
    paintBubbleBox(p, QRectF(o, m_size), m_isMe ? OwnBox : PeerBox, m_isMe);
    p.setPen(TextColor);
    m_layout->draw(&p, o + m_textRect.topLeft());
    if (m_cut) {
        p.setFont(pixelFont(FontPx));
        p.drawText(m_moreRect.translated(o), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("\u2026"));
        p.setPen(LinkColor);
        p.drawText(m_moreLinkRect.translated(o), Qt::AlignLeft | Qt::AlignVCenter, TextTokenizer::MoreText);
    }
    p.setFont(pixelFont(TimePx));
    p.setPen(timeColor(m_isMe));
    p.drawText(m_timeRect.translated(o), Qt::AlignRight | Qt::AlignBottom, m_time);
}

// Gives the position in m_text under a point in bubble coordinates, or -1 outside the lines,
// beside a line's text or where the map has no entry.
int BubbleText::sourceAt(const QPoint &local) const
{
    const QPointF pt = local - m_textRect.topLeft();
    for (int i = 0; i < m_layout->lineCount(); ++i) {
        const QTextLine line = m_layout->lineAt(i);
        // Uses the glyph line's own height, so a gap left by a larger line pitch belongs to no
        // line.
        if (pt.y() < line.y() || pt.y() >= line.y() + line.height())
            continue;
        if (pt.x() < 0 || pt.x() > line.naturalTextWidth())
            return -1;
        const int shown = line.xToCursor(pt.x(), QTextLine::CursorOnCharacter);
        return m_toSource.value(shown, -1);
    }
    return -1;
}

BubbleHit BubbleText::hitTest(const QPoint &local) const
{
    // Without a cut this rectangle is the default empty one, which contains no point.
    if (m_moreLinkRect.contains(local))
        return {BubbleHit::Kind::ShowAll, {}};
    const int at = sourceAt(local);
    for (const Run &r : m_runs) {
        // A position of -1 matches no run, since runs start at 0 or later.
        if (r.link && at >= r.start && at < r.end)
            return {BubbleHit::Kind::Link, r.target};
    }
    return {};
}

void BubbleText::shown()
{
    // The store ignores a message whose countdown already runs.
    if (m_message.burnSeconds() > 0 && !m_message.burnStarted)
        ChatStore::instance().burnAfterRead(m_message);
}

} // namespace mobile
