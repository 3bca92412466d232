/*
 * Lays out a notice card once, in the constructor, and then answers painting and pointer queries
 * from the stored rectangles. The blocks go from top to bottom: title, content, image grid, time.
 * The rectangles are relative to the card's own origin, which paint adds and the query methods
 * expect to be taken off already. Link, selection and cursor positions index the shown content,
 * which may be shorter than the notice's. paintDecoded is paint with its tiles taken from the
 * image decoder.
 */
#include "features_desktop/chat/system_notice_card.h"

#include "core/media/image_decoder.h"
#include <cmath>

#include "features_desktop/chat/text_tokenizer.h"
#include "utils/text_words.h"
#include "widgets/pc/line_icons.h"
#include "widgets/ring_spin.h"
#include "widgets/viewer/viewer_parts.h"
#include "utils/shown_text.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTextLayout>
#include <cmath>

namespace {

const QColor kBorder(0xF0, 0xF0, 0xF0);
const QColor kTile(0xF2, 0xF3, 0xF5);
const QColor kBroken(0x9A, 0xA0, 0xA6);
const QColor kSelection(0x16, 0x77, 0xFF, 0x40);
// A notice's content is laid out as far as a text bubble's: the rest opens in full.
constexpr showntext::Limit kContentLimit{TextTokenizer::ShownUnits, TextTokenizer::ShownLines};
const QString kDots = QStringLiteral("\u2026 ");

// Fractional pixel sizes (13.5 px) through the point size the screen maps to them.
QFont fontPx(qreal px, QFont::Weight weight = QFont::Normal)
{
    QFont f;
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    // Points are used because QFont takes only whole pixel sizes; at 96 dpi, 13.5 px becomes
    // 10.125 pt.
    f.setPointSizeF(px * 72.0 / dpi);
    f.setWeight(weight);
    return f;
}

} // namespace

SystemNoticeCard::Look SystemNoticeCard::Look::mobile()
{
    Look l;
    l.badge = false;
    // This also drops the shadow, which paint draws only together with the border.
    l.border = false;
    l.side = 12;
    l.top = 0;
    l.gap = 12;
    l.radius = 12;
    l.titlePx = 15;
    l.titleWeight = QFont::DemiBold;
    l.title = QColor(0x21, 0x21, 0x21);
    // A phone's narrow card shows more of the title than the desktop's two lines.
    l.titleLines = 3;
    l.textPx = 14;
    l.textLine = 1.4;
    l.text = QColor(0x42, 0x42, 0x42);
    l.link = QColor(0x21, 0x96, 0xF3);
    l.linkWeight = QFont::Medium;
    l.gridGap = 6;
    l.tileRadius = 6;
    l.shortTime = true;
    l.timePx = 12;
    l.time = QColor(0x9E, 0x9E, 0x9E);
    return l;
}

SystemNoticeCard::SystemNoticeCard(const MessageModel &message, int width, bool first, bool shortTime)
    : SystemNoticeCard(message, width, first, [shortTime] {
          Look l;
          l.shortTime = shortTime;
          return l;
      }())
{
}

// Moves y down the card, placing one block after another. A block that is missing adds neither its
// height nor the gap above it, so the order here is the order on screen.
SystemNoticeCard::SystemNoticeCard(const MessageModel &message, int width, bool first, const Look &look)
    : m_look(look), m_msg(message), m_notice(SystemNotice::shownFromPayload(message.payload, kContentLimit.weight + 1))
{
    const int top = first ? m_look.top : 0;
    // The card never gets narrower than 120 px, even if it then overruns the given width: with a
    // side of 12, a width of 100 leaves 76 and still gives 120.
    const int cardW = std::max(120, width - 2 * m_look.side);
    const int inner = cardW - 2 * PadH;
    const int x = m_look.side + PadH;
    int y = top + PadV;

    if (m_look.badge) {
        m_badgeRect = QRect(x, y, Badge, Badge);
        // The title is measured first because its line count decides the row height; badge and
        // title are then each centred in the taller of the two.
        layoutTitle(inner - Badge - 10);
        const int titleH = m_titleRect.height();
        const int headH = std::max(Badge, titleH);
        m_badgeRect.moveTop(y + (headH - Badge) / 2);
        m_titleRect.moveTo(x + Badge + 10, y + (headH - titleH) / 2);
        y += headH;
    } else {
        layoutTitle(inner);
        m_titleRect.moveTo(x, y);
        y += m_titleRect.height();
    }

    // With empty content layoutContent is not run and m_content stays null, which is why cursorAt,
    // hitTest and paint test it.
    if (!m_notice.content.isEmpty()) {
        y += 8;
        const int h = layoutContent(inner);
        m_contentRect = QRect(x, y, inner, h);
        y += h;
        // m_cut is settled by layoutContent, so this must come after it. The row lies below
        // m_contentRect, which keeps its clicks apart from those on the text.
        if (m_cut) {
            const QFontMetrics fm(fontPx(m_look.textPx));
            const int lineH = int(std::ceil(contentLineHeight()));
            m_moreRect = QRect(x, y, fm.horizontalAdvance(kDots), lineH);
            // QRect::right() is x + width - 1, so the + 1 makes the two rectangles touch without
            // overlapping.
            m_showAllRect = QRect(m_moreRect.right() + 1, y, fm.horizontalAdvance(TextTokenizer::MoreText), lineH);
            y += lineH;
        }
    }
    if (!m_notice.images.isEmpty()) {
        y += 10;
        // Three columns share what two gaps leave: an inner width of 300 with gaps of 6 gives
        // cells of 96. Rows round up, so four images make (4 + 2) / 3 = 2 rows, 2 * 96 + 6 = 198
        // px high.
        m_cell = std::max(1, (inner - 2 * m_look.gridGap) / 3);
        const int rows = int((m_notice.images.size() + 2) / 3);
        const int h = rows * m_cell + (rows - 1) * m_look.gridGap;
        m_gridRect = QRect(x, y, inner, h);
        y += h;
    }
    y += 10;
    m_time = m_look.shortTime ? QDateTime::fromMSecsSinceEpoch(message.timestamp).toString(QStringLiteral("HH:mm"))
                       : SystemNotice::timeText(message.timestamp);
    const int timeH = int(std::ceil(QFontMetricsF(fontPx(m_look.timePx)).height()));
    m_timeRect = QRect(x, y, inner, timeH);
    y += timeH + PadV;
    m_card = QRect(m_look.side, top, cardW, y - top);
    // The height includes the gap under the card, while m_card ends at its painted edge.
    m_height = y + m_look.gap;
}

SystemNoticeCard::~SystemNoticeCard() = default;

// Wraps the title and leaves its rectangle at 0,0; the constructor moves it into place.
void SystemNoticeCard::layoutTitle(int width)
{
    // At most the look's lines; the last one is cut with an ellipsis.
    const QFont f = fontPx(m_look.titlePx, m_look.titleWeight);
    const QFontMetricsF fm(f);
    const qreal lineH = m_look.titlePx * 1.2;
    const int maxLines = std::max(1, m_look.titleLines);
    // Cut before the layout: a layout reads all of its text, however few lines it makes.
    const QString title = showntext::bounded(m_notice.title, showntext::kLine);
    QTextLayout layout(title, f);
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    QStringList lines;
    for (int i = 0; i < maxLines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The last permitted line is given the whole remaining text, not just the part that fits,
        // so the elision can tell that something is left over.
        if (i == maxLines - 1)
            lines.append(showntext::elided(fm, title.mid(line.textStart()), Qt::ElideRight, width));
        else
            lines.append(title.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    m_shownTitle = lines.join(u'\n');
    // An empty title still takes one line, so at 15 px the height is 18 for no text and 54 for
    // three lines.
    m_titleRect = QRect(0, 0, width, int(std::ceil(lineH * std::max<qsizetype>(1, lines.size()))));
}

// Lays out the content, a second time if it wraps into too many lines, and returns its height.
// Sets m_cut, m_shownContent and m_links along the way.
int SystemNoticeCard::layoutContent(int width)
{
    // A long content shows its start, as a text bubble does; the whole opens from "显示全部".
    const QString head = showntext::bounded(m_notice.content, kContentLimit);
    // contentCut counts as well, since a notice may arrive already shortened and then equal its
    // head.
    m_cut = head != m_notice.content || m_notice.contentCut;
    // The shortened head loses its last character here; paint draws the dots in the row underneath
    // instead.
    m_shownContent = head != m_notice.content ? head.chopped(1) : m_notice.content;
    const qreal lineH = contentLineHeight();
    qreal y = 0;
    const auto layOut = [&] {
        // Searched anew in each pass, because the second one works on a shorter text. In a cut
        // text a link reaching the very end goes even if it was complete, as the two cases look
        // the same here.
        m_links = SystemNotice::links(m_shownContent);
        // A link cut short is no link.
        if (m_cut && !m_links.isEmpty() && m_links.last().end >= m_shownContent.size())
            m_links.removeLast();
        // Line breaks stay line breaks; the text keeps its length, so link and selection
        // positions index the content.
        QString shown = m_shownContent;
        // QTextLayout does not break a line at a newline character, but it does at the line
        // separator.
        shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
        m_content = std::make_unique<QTextLayout>(shown, fontPx(m_look.textPx));
        QTextOption opt;
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_content->setTextOption(opt);
        // Keeps the shaped text after endLayout, so painting and cursor queries need not shape it
        // again.
        m_content->setCacheEnabled(true);
        QList<QTextLayout::FormatRange> formats;
        for (const SystemNotice::Link &l : std::as_const(m_links)) {
            QTextLayout::FormatRange r;
            r.start = l.start;
            r.length = l.end - l.start;
            r.format.setForeground(m_look.link);
            r.format.setFontWeight(m_look.linkWeight);
            formats.append(r);
        }
        // Must come before the lines are made: a heavier link weight widens the text and changes
        // where it wraps.
        m_content->setFormats(formats);
        m_content->beginLayout();
        y = 0;
        while (m_content->lineCount() < TextTokenizer::ShownLines) {
            QTextLine line = m_content->createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            // Centre the glyphs in the taller line.
            line.setPosition(QPointF(0, y + (lineH - line.height()) / 2));
            y += lineH;
        }
        m_content->endLayout();
    };
    layOut();
    if (const int n = m_content->lineCount(); n > 0) {
        // A narrow card wraps the start into more lines than a bubble shows: it ends there.
        const QTextLine last = m_content->lineAt(n - 1);
        const int end = last.textStart() + last.textLength();
        if (end < m_shownContent.size()) {
            m_shownContent.truncate(end);
            // Set before the second pass, which reads it to drop a link touching the new end.
            m_cut = true;
            layOut();
        }
    }
    return int(std::ceil(y));
}

// Cells fill row by row. With cells of 96 and gaps of 6, index 4 is column 1, row 1, offset 102
// both ways from the grid's corner. An index out of range gives an empty rectangle.
QRect SystemNoticeCard::cellRect(int i) const
{
    if (i < 0 || i >= m_notice.images.size())
        return {};
    const int step = m_cell + m_look.gridGap;
    return QRect(m_gridRect.x() + (i % 3) * step, m_gridRect.y() + (i / 3) * step, m_cell, m_cell);
}

bool SystemNoticeCard::isCellClickable(int i) const
{
    return i >= 0 && i < m_notice.images.size() && SystemNotice::isShowableImage(m_notice.images[i]);
}

void SystemNoticeCard::setTextSelection(int start, int end)
{
    // Sorted, so a selection dragged backwards works too; equal ends select nothing in paint.
    m_selStart = std::min(start, end);
    m_selEnd = std::max(start, end);
}

// Gives the gap between characters nearest the point, or -1 without text. Points above the text
// give 0, points below it the text's length, so a drag may leave the text and still select.
int SystemNoticeCard::cursorAt(const QPoint &local) const
{
    if (!m_content || m_content->lineCount() == 0)
        return -1;
    const QPointF pt = local - m_contentRect.topLeft();
    // Tested before the division, which could otherwise yield a negative line index.
    if (pt.y() < 0)
        return 0;
    const int i = int(pt.y() / contentLineHeight());
    if (i >= m_content->lineCount())
        return int(m_shownContent.size());
    return m_content->lineAt(i).xToCursor(std::max<qreal>(0, pt.x()), QTextLine::CursorBetweenCharacters);
}

QPair<int, int> SystemNoticeCard::wordAt(int pos) const
{
    const QString &text = m_shownContent;
    if (text.isEmpty())
        return {0, 0};
    // cursorAt can return the text's length, one past the last character: in a text of 10,
    // position 10 becomes 9.
    pos = std::clamp(pos, 0, int(text.size()) - 1);
    // A link counts as one word, so it is taken whole.
    for (const SystemNotice::Link &l : m_links)
        if (pos >= l.start && pos < l.end)
            return {l.start, l.end};
    return textwords::wordAround(text, pos);
}

SystemNoticeCard::Hit SystemNoticeCard::hitTest(const QPoint &local) const
{
    // A cell that cannot be opened ends the search with an empty hit.
    for (int i = 0; i < m_notice.images.size(); ++i)
        if (cellRect(i).contains(local))
            return isCellClickable(i) ? Hit{HitKind::Image, {}, i} : Hit{};
    if (m_cut && m_showAllRect.contains(local))
        return {HitKind::ShowAll, {}, -1};
    if (!m_content || !m_contentRect.contains(local))
        return {};
    const QPointF pt = local - m_contentRect.topLeft();
    const int li = int(pt.y() / contentLineHeight());
    if (li < 0 || li >= m_content->lineCount())
        return {};
    const QTextLine line = m_content->lineAt(li);
    // xToCursor returns a position even for a point beyond the text, so the blank space after a
    // short line could otherwise pass for a link.
    if (pt.x() > line.naturalTextWidth())
        return {};
    // Asks for the character under the point, not the nearest gap as cursorAt does; the right half
    // of a link's last character would otherwise fall outside the link.
    const int pos = line.xToCursor(pt.x(), QTextLine::CursorOnCharacter);
    for (const SystemNotice::Link &l : m_links)
        if (pos >= l.start && pos < l.end)
            return {HitKind::Link, l.url, -1};
    return {};
}

void SystemNoticeCard::paint(QPainter &p, const QPoint &o, int spinAngle,
                             const std::function<Tile(int cell, QImage *picture)> &tileOf) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(m_card.translated(o));
    // A faint shadow 4 px below, then the white card with its hairline border.
    const qreal r = m_look.radius;
    QPainterPath frame;
    if (m_look.border) {
        QPainterPath shade;
        shade.addRoundedRect(card.translated(0, 4).adjusted(2, 0, -2, 0), r, r);
        p.fillPath(shade, QColor(0, 0, 0, 8));
        // Half a pixel inward, so the 1 px pen covers whole pixels inside the card.
        frame.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), r, r);
        p.fillPath(frame, Qt::white);
        p.setPen(QPen(kBorder, 1));
        p.drawPath(frame);
    } else {
        frame.addRoundedRect(card, r, r);
        p.fillPath(frame, Qt::white);
    }

    if (m_look.badge) {
        const QRectF badge = QRectF(m_badgeRect.translated(o));
        QLinearGradient grad(badge.topLeft(), badge.bottomRight());
        grad.setColorAt(0, QColor(0x2F, 0x88, 0xFF));
        grad.setColorAt(1, QColor(0x64, 0xB5, 0xFF));
        QPainterPath badgePath;
        badgePath.addRoundedRect(badge, 8, 8);
        p.fillPath(badgePath, grad);
        const QPixmap icon = lineIcon(LineIcon::Campaign, 16, Qt::white);
        p.drawPixmap(QRectF(badge.center() - QPointF(8, 8), QSizeF(16, 16)), icon, QRectF(icon.rect()));
    }

    p.setPen(m_look.title);
    p.setFont(fontPx(m_look.titlePx, m_look.titleWeight));
    const QRect title = m_titleRect.translated(o);
    const QStringList lines = m_shownTitle.split(u'\n');
    // Must stay equal to the line height in layoutTitle, or the lines drift out of the title's
    // rectangle.
    const qreal lineH = m_look.titlePx * 1.2;
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(QRectF(title.x(), title.y() + i * lineH, title.width(), lineH), Qt::AlignLeft | Qt::AlignVCenter,
                   lines[i]);

    if (m_content) {
        p.setPen(m_look.text);
        QList<QTextLayout::FormatRange> selection;
        // The selection is only a background passed to draw, so changing it needs no new layout.
        if (m_selEnd > m_selStart) {
            QTextLayout::FormatRange r;
            r.start = m_selStart;
            r.length = m_selEnd - m_selStart;
            r.format.setBackground(kSelection);
            selection.append(r);
        }
        m_content->draw(&p, m_contentRect.translated(o).topLeft(), selection);
        if (m_cut) {
            p.setFont(fontPx(m_look.textPx));
            p.drawText(m_moreRect.translated(o), Qt::AlignLeft | Qt::AlignVCenter, kDots);
            p.setPen(m_look.link);
            p.drawText(m_showAllRect.translated(o), Qt::AlignLeft | Qt::AlignVCenter, TextTokenizer::MoreText);
        }
    }

    for (int i = 0; i < m_notice.images.size(); ++i) {
        const QRectF cell = QRectF(cellRect(i).translated(o));
        QPainterPath clip;
        clip.addRoundedRect(cell, m_look.tileRadius, m_look.tileRadius);
        QImage picture;
        // Without a callback the cells show the broken image; so does a Picture tile whose image
        // is null.
        const Tile tile = tileOf ? tileOf(i, &picture) : Tile::Error;
        if (tile == Tile::Picture && !picture.isNull()) {
            p.save();
            p.setClipPath(clip);
            p.drawImage(cell, picture, QRectF(picture.rect()));
            p.restore();
            continue;
        }
        p.fillPath(clip, kTile);
        if (tile == Tile::Loading) {
            const QRectF ring(cell.center() - QPointF(9, 9), QSizeF(18, 18));
            p.setPen(QPen(kBroken, 2, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            // Qt counts arcs in sixteenths of a degree, counter-clockwise, so the negative start
            // turns the ring clockwise: an angle of 90 starts at -1440. The arc spans 270 degrees
            // and leaves a quarter open.
            p.drawArc(ring.adjusted(1, 1, -1, -1), -spinAngle * 16, 270 * 16);
        } else {
            paintViewerIcon(p, QRectF(cell.center() - QPointF(13, 13), QSizeF(26, 26)), ViewerIcon::BrokenImage,
                            kBroken);
        }
    }

    p.setPen(m_look.time);
    p.setFont(fontPx(m_look.timePx));
    p.drawText(m_timeRect.translated(o), Qt::AlignRight | Qt::AlignVCenter, m_time);
    p.restore();
}

void SystemNoticeCard::paintDecoded(QPainter &p, const QPoint &origin, qreal dpr, RingSpin &spin) const
{
    paint(p, origin, spin.angle(), [&](int cell, QImage *picture) {
        // Runs during painting, once per cell; keep() is called only for cells still loading, so a
        // card whose pictures are settled does not ask for more turns.
        const Tile tile = decodedTile(cell, dpr, picture);
        if (tile == Tile::Loading)
            spin.keep();
        return tile;
    });
}

SystemNoticeCard::Tile SystemNoticeCard::decodedTile(int i, qreal dpr, QImage *picture) const
{
    // An image that may not be shown is never requested.
    if (!isCellClickable(i))
        return Tile::Error;
    const QString &url = m_notice.images[i];
    // The size is in device pixels, rounded up: a cell of 96 at a ratio of 1.5 asks for 144.
    const int px = int(std::ceil(cellRect(i).width() * dpr));
    *picture = ImageDecoder::instance().request(url, QSize(px, px), ImageFit::Crop, SourceTrust::Peer);
    if (!picture->isNull())
        return Tile::Picture;
    // A null picture means either failed or not there yet, and only hasFailed tells them apart.
    return ImageDecoder::instance().hasFailed(url) ? Tile::Error : Tile::Loading;
}
