/*
 * Turns one moment into a fixed set of rectangles and wrapped text for a given row width, then
 * paints it and answers taps from that same geometry. The constructor does the measuring: a
 * running y goes down the card section by section, and each tappable area is appended to m_links
 * on the way. Coordinates are the card's own, with the row's top at 0; paint() shifts the painter
 * by its origin, and hitAt() expects a point already made relative to it. paint() still reads the
 * like state, time, pictures and avatar address from the moment it is given, so that must be the
 * moment the layout was built from. Text goes through wrap(), which counts against one line budget
 * for the whole card.
 */
#include "features/moments/moment_card.h"

#include "core/store/avatar_names.h"
#include "features/moments/moment_media_views.h"
#include "features/moments/moments_controller.h"
#include "widgets/avatar_picture_cache.h"
#include "widgets/pc/line_icons.h"
#include "widgets/pixel_font.h"
#include "utils/bidi.h"
#include "utils/graphemes.h"
#include "utils/shown_text.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLine>

namespace {

const QColor kLink(0x57, 0x6B, 0x95);
const QColor kText(0x1F, 0x1F, 0x1F);
const QColor kGrey(0x9E, 0x9E, 0x9E);
const QColor kBox(0xF3, 0xF3, 0xF5);
const QColor kRed(0xF4, 0x43, 0x36);
constexpr int kLikeSide = 28;

enum class Glyph { Heart, HeartFilled, Comment, Globe, People, Lock, Group, PersonOff };

// Two mirrored curves: from the bottom tip up the left side to the notch, then down the right side
// back to the tip. The control points reach 10% of the width past the sides, but the curve itself
// stays inside r.
QPainterPath heartPath(const QRectF &r)
{
    QPainterPath path;
    const qreal w = r.width(), h = r.height();
    path.moveTo(r.left() + w / 2, r.top() + h * 0.9);
    path.cubicTo(r.left() - w * 0.1, r.top() + h * 0.45, r.left() + w * 0.2, r.top() - h * 0.05, r.left() + w / 2,
                 r.top() + h * 0.28);
    path.cubicTo(r.left() + w * 0.8, r.top() - h * 0.05, r.left() + w * 1.1, r.top() + h * 0.45, r.left() + w / 2,
                 r.top() + h * 0.9);
    return path;
}

void paintGlyph(QPainter &p, const QRectF &r, Glyph g, const QColor &c)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke grows with the glyph but not below 1.2: a 20 px button glyph gets about 1.67,
    // while the chip's 14 px one would get 1.17 and is raised to 1.2.
    QPen pen(c, std::max<qreal>(1.2, r.width() / 12));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const qreal w = r.width(), h = r.height();
    switch (g) {
    case Glyph::HeartFilled:
        // The filled heart has no outline, only the brush, and falls through so both hearts share
        // one path.
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        [[fallthrough]];
    case Glyph::Heart:
        p.drawPath(heartPath(r.adjusted(w * 0.08, h * 0.12, -w * 0.08, -h * 0.02)));
        break;
    case Glyph::Comment: {
        const QRectF b = r.adjusted(w * 0.1, h * 0.15, -w * 0.1, -h * 0.3);
        p.drawRoundedRect(b, w * 0.15, w * 0.15);
        QPainterPath tail;
        tail.moveTo(b.left() + b.width() * 0.3, b.bottom());
        tail.lineTo(b.left() + b.width() * 0.22, r.bottom() - h * 0.1);
        tail.lineTo(b.left() + b.width() * 0.5, b.bottom());
        p.drawPath(tail);
        break;
    }
    case Glyph::Globe: {
        const QRectF b = r.adjusted(w * 0.12, h * 0.12, -w * 0.12, -h * 0.12);
        p.drawEllipse(b);
        p.drawEllipse(b.adjusted(b.width() * 0.28, 0, -b.width() * 0.28, 0));
        p.drawLine(QPointF(b.left(), b.center().y()), QPointF(b.right(), b.center().y()));
        break;
    }
    case Glyph::People:
    case Glyph::Group: {
        p.drawEllipse(QRectF(r.left() + w * 0.2, r.top() + h * 0.15, w * 0.3, h * 0.3));
        // Arc angles are in sixteenths of a degree, so 180 * 16 from 0 draws the upper half of the
        // ellipse. The rectangle runs past the bottom of r, but the drawn half ends at 0.8 of the
        // height.
        p.drawArc(QRectF(r.left() + w * 0.08, r.top() + h * 0.5, w * 0.54, h * 0.6), 0, 180 * 16);
        p.drawEllipse(QRectF(r.left() + w * 0.58, r.top() + h * 0.22, w * 0.24, h * 0.24));
        p.drawArc(QRectF(r.left() + w * 0.52, r.top() + h * 0.52, w * 0.4, h * 0.5), 0, 180 * 16);
        if (g == Glyph::Group)
            p.drawLine(QPointF(r.left() + w * 0.1, r.bottom() - h * 0.08), QPointF(r.right() - w * 0.1, r.bottom() - h * 0.08));
        break;
    }
    case Glyph::Lock: {
        p.drawRoundedRect(QRectF(r.left() + w * 0.2, r.top() + h * 0.45, w * 0.6, h * 0.45), 1.5, 1.5);
        p.drawArc(QRectF(r.left() + w * 0.32, r.top() + h * 0.12, w * 0.36, h * 0.56), 0, 180 * 16);
        break;
    }
    case Glyph::PersonOff: {
        p.drawEllipse(QRectF(r.left() + w * 0.33, r.top() + h * 0.12, w * 0.34, h * 0.34));
        p.drawArc(QRectF(r.left() + w * 0.15, r.top() + h * 0.52, w * 0.7, h * 0.7), 0, 180 * 16);
        p.drawLine(QPointF(r.left() + w * 0.1, r.top() + h * 0.1), QPointF(r.right() - w * 0.1, r.bottom() - h * 0.1));
        break;
    }
    }
    p.restore();
}

// Has the same cases as MomentCardLayout::visibilityLabel(), and the chip shows both results side
// by side, so a new visibility name has to be added to both. An unknown or empty name falls to the
// friends form in each.
Glyph visibilityGlyph(const QString &v)
{
    if (v == QLatin1String("public"))
        return Glyph::Globe;
    if (v == QLatin1String("private"))
        return Glyph::Lock;
    if (v == QLatin1String("includeSome"))
        return Glyph::Group;
    if (v == QLatin1String("excludeSome"))
        return Glyph::PersonOff;
    return Glyph::People;
}

// At most `maxLines` lines of `text`; when it goes on, its last line ends with "…". The layout
// keeps its shaped glyphs: a paint draws them without shaping the text again.
std::unique_ptr<QTextLayout> wrap(const QString &text, const QFont &font, int width, QList<QTextLayout::FormatRange> formats = {},
                                  int firstIndent = 0, int maxLines = MomentCardLayout::kMaxLines)
{
    const auto lay = [&](const QString &t, const QList<QTextLayout::FormatRange> &f) {
        auto layout = std::make_unique<QTextLayout>(t, font);
        QTextOption opt;
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout->setTextOption(opt);
        layout->setFormats(f);
        layout->setCacheEnabled(true);
        layout->beginLayout();
        qreal y = 0;
        // Stopping at maxLines leaves the rest of the text without lines; the code after the
        // lambda detects a cut by exactly that.
        while (layout->lineCount() < maxLines) {
            QTextLine line = layout->createLine();
            if (!line.isValid())
                break;
            // The new line is already counted here, so a count of 1 means the first line. Only
            // that one is indented, which leaves space for something painted before the text.
            const int indent = layout->lineCount() == 1 ? firstIndent : 0;
            line.setLineWidth(std::max(1, width - indent));
            line.setPosition(QPointF(indent, y));
            y += line.height();
        }
        layout->endLayout();
        return layout;
    };
    auto layout = lay(text, formats);
    const int n = layout->lineCount();
    if (n == 0)
        return layout;
    const QTextLine last = layout->lineAt(n - 1);
    // When the last line ends at the text's end, everything fitted and the first layout is the
    // result. Otherwise the text is cut and laid out again with the mark.
    const int end = last.textStart() + last.textLength();
    if (end >= text.size())
        return layout;
    // Room for the mark: the last line gives up what it is wide (an "x" is narrower than
    // "…"), then a character more for as long as the mark would still wrap out of sight.
    const QChar mark(0x2026);
    const qreal room = last.x() + last.width() - QFontMetricsF(font).horizontalAdvance(mark);
    // The position under the mark's left edge is a first guess at the cut. The clamp holds that
    // guess inside the last line, so the full lines above are not given up for it.
    qsizetype keep = graphemes::cutBefore(text, std::clamp(last.xToCursor(room, QTextLine::CursorBetweenCharacters),
                                                           last.textStart(), end));
    // Lays out the first `at` characters plus the mark. Format ranges shrink to the kept text:
    // with a cut at 14, a range starting at 10 with length 8 keeps 4, and with a cut at 6 it keeps
    // 0. The mark itself therefore takes no link format.
    const auto cutAt = [&](qsizetype at) {
        QList<QTextLayout::FormatRange> kept = formats;
        for (QTextLayout::FormatRange &r : kept)
            r.length = std::clamp<int>(int(at) - r.start, 0, r.length);
        return lay(text.left(at) + mark, kept);
    };
    for (;;) {
        auto cut = cutAt(keep);
        const QTextLine l = cut->lineAt(cut->lineCount() - 1);
        // The mark sits at index keep, so a last line ending beyond keep has it in view. If it
        // wrapped out of the allowed lines, the next round tries a shorter text. The second
        // condition ends the search once the cut has reached the start of the last line.
        if (l.textStart() + l.textLength() > keep || keep <= last.textStart())
            return cut;
        keep = graphemes::cutBefore(text, keep - 1);
    }
}

// Rounded up, so that the next block, placed at a whole pixel, does not start inside the last
// line.
int layoutHeight(const QTextLayout &l)
{
    return l.lineCount() == 0 ? 0 : int(std::ceil(l.lineAt(l.lineCount() - 1).rect().bottom()));
}

// The bold weight changes glyph widths, so these ranges have to be given to wrap() before the
// lines are broken, not when painting.
QTextLayout::FormatRange linkRange(int start, int length, bool bold = false)
{
    QTextLayout::FormatRange r;
    r.start = start;
    r.length = length;
    r.format.setForeground(kLink);
    if (bold)
        r.format.setFontWeight(QFont::DemiBold);
    return r;
}

MomentCardHit hitOf(MomentCardHit::Kind kind, int index = -1, qint64 userId = 0, const QString &name = QString())
{
    MomentCardHit h;
    h.kind = kind;
    h.index = index;
    h.userId = userId;
    h.name = name;
    return h;
}

} // namespace

// Reads the texts back from the finished layouts, so length cuts, the "…" mark and the separators
// appear as they are on the card. Text after the last line that was laid out is dropped.
QStringList MomentCardLayout::shownTexts() const
{
    QStringList out;
    const auto shown = [&out](const QTextLayout *l) {
        if (!l || l->lineCount() == 0)
            return;
        const QTextLine last = l->lineAt(l->lineCount() - 1);
        out.append(l->text().left(last.textStart() + last.textLength()));
    };
    shown(m_content.get());
    shown(m_likers.get());
    for (const auto &comment : m_comments)
        shown(comment.second.get());
    return out;
}

// The text and the lists enter by their size only, so making a key does not walk them. The name
// stays the last argument: a "%1" inside it would otherwise be replaced by a later arg() call.
QString MomentCardLayout::contentKey(const MomentMock &m)
{
    // The address tells records apart; id and time guard against a new record at a freed address.
    // The author's name as shown (a remark set since) moves the layout too, as far as the card
    // prints it: a name of megabytes does not make every key megabytes.
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
        .arg(quintptr(&m))
        .arg(m.id)
        .arg(m.timeMs)
        .arg(m.likedByMe)
        .arg(m.likeUsers.size())
        .arg(m.comments.size())
        .arg(m.content.size())
        .arg(showntext::bounded(shownName(m.userId, m.name), showntext::kName));
}

// The author, the likers and the commenters get their printed names here, and so does the target
// of a reply that has a user id. Tap links carry the moment's original name instead.
QString MomentCardLayout::shownName(qint64 userId, const QString &name)
{
    return avatarname::person(userId, name);
}

// On the user page a moment of user 42 gives "my_moment_42_", then its time and a final
// underscore. The feed's form holds the name instead of the id, so that one is cut to a bounded
// length.
QString MomentCardLayout::tagPrefix(const MomentMock &m, bool userPage)
{
    if (userPage)
        return QStringLiteral("my_moment_") + QString::number(m.userId) + u'_' + m.time() + u'_';
    return QStringLiteral("moment_") + showntext::bounded(m.name, showntext::kName) + u'_' + m.time() + u'_';
}

// The constructor measures this label for the chip's width and paint() draws it again, so both
// must get the same visibility name.
QString MomentCardLayout::visibilityLabel(const QString &v)
{
    if (v == QLatin1String("public"))
        return QStringLiteral("公开");
    if (v == QLatin1String("private"))
        return QStringLiteral("仅自己");
    if (v == QLatin1String("includeSome"))
        return QStringLiteral("部分可见");
    if (v == QLatin1String("excludeSome"))
        return QStringLiteral("不给谁看");
    return QStringLiteral("好友可见");
}

// A moment with id 0 by user 7 is Own when myUid is 7, and becomes Peer as soon as it has an id.
// The test for a non-zero myUid keeps an unset id from matching a moment whose userId is 0 too.
SourceTrust MomentCardLayout::trustOf(const MomentMock &m, qint64 myUid)
{
    return m.id == 0 && m.userId == myUid && myUid != 0 ? SourceTrust::Own : SourceTrust::Peer;
}

// Sections are measured in the order they appear, each moving y past itself. The order of m_links
// matters as well, because hitAt() lets the later of two overlapping links win.
MomentCardLayout::MomentCardLayout(const MomentMock &m, int rowWidth, const MomentCardOptions &options) : m_options(options)
{
    // For a row of 360 the card is 336 wide, the text column starts at 78 and is 258 wide. The
    // lower limits of 120 and 60 keep the widths used for wrapping positive in a very narrow row.
    const int cardW = std::max(120, rowWidth - 2 * kMargin);
    m_card = QRect(kMargin, 0, cardW, 0);
    const int left = kMargin + kPad + kAvatar + 10;
    const int cw = std::max(60, kMargin + cardW - kPad - left);
    m_avatar = QRectF(kMargin + kPad, kPad, kAvatar, kAvatar);
    m_shownName = shownName(m.userId, m.name);
    if (options.opensUsers)
        m_links.append({m_avatar, hitOf(MomentCardHit::Kind::User, -1, m.userId, m.name)});

    int y = kPad;
    const QFont nameFont = pixelFont(15, QFont::DemiBold);
    const QFontMetrics nfm(nameFont);
    // The rectangle hugs the name, so the tap area ends with the text rather than at the column's
    // edge. A name wider than the column is elided when painted; the extra pixel, and one more
    // there, are slack against rounding.
    m_name = QRectF(left, y, std::min(cw, nfm.horizontalAdvance(showntext::bounded(m_shownName, showntext::kName)) + 1),
                    nfm.height());
    if (options.opensUsers)
        m_links.append({m_name, hitOf(MomentCardHit::Kind::User, -1, m.userId, m.name)});
    y += nfm.height() + 4;

    if (!m.content.isEmpty()) {
        m_content = wrap(showntext::bounded(m.content, showntext::kBlock), pixelFont(15), cw);
        // The text takes its lines from the card's budget first; likers and comments share what
        // remains of kMaxLines.
        m_lines += m_content->lineCount();
        m_contentAt = QPointF(left, y);
        y += layoutHeight(*m_content) + 8;
    }
    // gridCell() works from this count and width later, so it can find a cell again without the
    // moment.
    m_imageCount = std::min(int(m.images.size()), MomentImagesGrid::kMaxCells);
    if (m_imageCount > 0) {
        m_gridAt = QPoint(left, y);
        m_gridWidth = cw;
        const QVector<QRect> cells = MomentImagesGrid::cells(int(m.images.size()), cw);
        for (int i = 0; i < cells.size(); ++i)
            m_links.append({QRectF(cells[i].translated(m_gridAt)), hitOf(MomentCardHit::Kind::Image, i)});
        y += MomentImagesGrid::height(int(m.images.size()), cw) + 8;
    }
    // An address of nothing but whitespace counts as no video and takes up no height.
    if (m.video && !m.video->trimmed().isEmpty()) {
        m_videoUrl = m.video->trimmed();
        m_video = QRect(QPoint(left, y), MomentVideoTile::size(cw));
        m_links.append({QRectF(m_video), hitOf(MomentCardHit::Kind::Video)});
        y += m_video.height() + 8;
    }

    // The time row.
    m_timeRowY = y;
    const int rowH = kLikeSide;
    // The buttons are placed from the column's right edge: with the column at 78 and 258 wide, the
    // comment button starts at 308 and the like button at 272, with 8 px between them.
    m_comment = QRectF(left + cw - kLikeSide, y, kLikeSide, kLikeSide);
    m_like = m_comment.translated(-kLikeSide - 8, 0);
    // An unset myUid of 0 makes no moment the user's own, even one whose userId is 0.
    m_own = m.userId == options.myUid && options.myUid != 0;
    m_visibility = m.visibility;
    if (m_own) {
        // The time text is not fixed ("刚刚" grows old): the chip sits after its widest form.
        const QFont small = pixelFont(12);
        const QFontMetrics sfm(small);
        const int timeW = std::max(sfm.horizontalAdvance(m.time()), sfm.horizontalAdvance(QStringLiteral("2026-12-31")));
        // Has to agree with paint(): 6 px of padding, the 14 px glyph and a 4 px gap put the label
        // at 24, and the rest is space to its right.
        const int chipW = 14 + 4 + sfm.horizontalAdvance(visibilityLabel(m.visibility)) + 12;
        m_chip = QRectF(left + timeW + 8, y + (rowH - 20) / 2.0, chipW, 20);
        const int delW = QFontMetrics(pixelFont(13)).horizontalAdvance(QStringLiteral("删除")) + 8;
        m_delete = QRectF(m_chip.right() + 6, y, delW, rowH);
        // The 4 px match the enlarged tap area of the like button, so "删除" on the same line does
        // not reach into it. When the row breaks, y moves on by rowH here and again below, which
        // places the box under both rows.
        if (m_delete.right() > m_like.left() - 4) {
            // Too narrow for one line: the chip and "删除" take a row of their own.
            y += rowH;
            m_chip.moveTo(left, y + (rowH - 20) / 2.0);
            m_delete.moveTo(m_chip.right() + 6, y);
        }
        m_links.append({m_delete, hitOf(MomentCardHit::Kind::Delete)});
    }
    // Each button is tappable 4 px beyond its edges. With the 8 px gap the two areas meet in the
    // middle without overlapping.
    m_links.append({m_like.adjusted(-4, -4, 4, 4), hitOf(MomentCardHit::Kind::Like)});
    m_links.append({m_comment.adjusted(-4, -4, 4, 4), hitOf(MomentCardHit::Kind::Comment)});
    y += rowH + 6;

    // Likers and comments.
    if (!m.likeUsers.isEmpty() || !m.comments.isEmpty()) {
        const int boxTop = y;
        // The text has 8 px of padding on each side, hence the 16 here and the left + 8 used for
        // each text's position.
        const int inner = cw - 16;
        int by = boxTop + 6;
        const QFont small = pixelFont(14);
        if (!m.likeUsers.isEmpty()) {
            QString text;
            QList<QTextLayout::FormatRange> formats;
            QVector<QPair<int, int>> ranges;
            // Only the first kMaxLikers names are joined. ranges[i] belongs to likeUsers[i], which
            // the link loop below relies on.
            const int likers = int(std::min<qsizetype>(m.likeUsers.size(), kMaxLikers));
            for (int i = 0; i < likers; ++i) {
                // Each name cut to a name's length and isolated: an override in one cannot
                // turn the others.
                const int start = int(text.size());
                // Offsets are read from text.size() before and after, so whatever cutting and
                // isolating do to a name's length is already counted in its range.
                text += bidi::isolate(showntext::bounded(shownName(m.likeUsers[i].userId, m.likeUsers[i].name), showntext::kName));
                ranges.append({start, int(text.size())});
                formats.append(linkRange(start, int(text.size()) - start));
                if (i + 1 < likers)
                    text += QStringLiteral("、");
            }
            // The 20 px indent holds the small heart that paint() draws at the start of the first
            // line. Likers get at least one line even when the text has used up the budget: 160
            // lines of text plus one here makes 161, so the comment loop tests with >=.
            m_likers = wrap(text, small, inner, formats, 20, std::max(1, kMaxLines - m_lines));
            m_lines += m_likers->lineCount();
            m_likersAt = QPointF(left + 8, by);
            if (options.opensUsers)
                for (int i = 0; i < ranges.size(); ++i)
                    addRangeLinks(*m_likers, m_likersAt, ranges[i].first, ranges[i].second,
                                  hitOf(MomentCardHit::Kind::User, -1, m.likeUsers[i].userId, m.likeUsers[i].name));
            by += layoutHeight(*m_likers);
        }
        if (!m.likeUsers.isEmpty() && !m.comments.isEmpty()) {
            by += 4;
            // Set only when there are both likers and comments; otherwise it stays -1 and paint()
            // draws no divider.
            m_dividerY = by;
            by += 5;
        }
        const int comments = int(std::min<qsizetype>(m.comments.size(), kMaxComments));
        for (int i = 0; i < comments; ++i) {
            // Out of lines: this comment and the ones after it are counted as left out, including
            // those beyond kMaxComments. With 250 comments and a stop at i = 30, that is 220.
            if (m_lines >= kMaxLines) {
                m_commentsLeftOut = int(m.comments.size()) - i;
                break;
            }
            const CommentMock &c = m.comments[i];
            // Name, "回复 name" and the comment, each cut to what a card shows and isolated:
            // an override in one cannot turn the rest of the line.
            QString text = bidi::isolate(showntext::bounded(shownName(c.userId, c.name), showntext::kName));
            const int nameEnd = int(text.size());
            QList<QTextLayout::FormatRange> formats{linkRange(0, nameEnd, true)};
            int replyStart = -1, replyEnd = -1;
            if (c.replyToName) {
                text += QStringLiteral(" 回复 ");
                replyStart = int(text.size());
                // Without a user id there is no remark to look up, so the name the comment carries
                // is printed, and its link gets user id 0.
                text += bidi::isolate(showntext::bounded(
                    c.replyToUserId ? shownName(*c.replyToUserId, *c.replyToName) : *c.replyToName, showntext::kName));
                replyEnd = int(text.size());
                formats.append(linkRange(replyStart, replyEnd - replyStart, true));
            }
            text += QStringLiteral("：") + bidi::isolate(showntext::bounded(c.text, showntext::kBlock));
            // A comment gets 12 lines or what is left of the budget, whichever is less: after 155
            // lines it gets 5. The check at the top of the loop guarantees at least one.
            auto layout = wrap(text, small, inner, formats, 0, std::min(kCommentLines, kMaxLines - m_lines));
            m_lines += layout->lineCount();
            const QPointF at(left + 8, by);
            const int h = layoutHeight(*layout);
            // Reaches 2 px above and below the text. As comments are 4 px apart, neighbouring
            // rectangles touch and a tap between two lines still hits a comment.
            m_commentLines.append(QRectF(left, by - 2, cw, h + 4));
            // Lines first: the name links added after them win (the last match is taken).
            m_links.append({m_commentLines.last(), hitOf(MomentCardHit::Kind::CommentLine, i)});
            if (options.opensUsers) {
                addRangeLinks(*layout, at, 0, nameEnd, hitOf(MomentCardHit::Kind::User, i, c.userId, c.name));
                if (replyStart >= 0)
                    addRangeLinks(*layout, at, replyStart, replyEnd,
                                  hitOf(MomentCardHit::Kind::User, i, c.replyToUserId.value_or(0), *c.replyToName));
            }
            // The layout is moved away here, so its height and link rectangles have to be taken
            // before this line.
            m_comments.emplace_back(at, std::move(layout));
            by += h + 4;
        }
        // The budget lasted, but the cap was reached: 250 comments with 200 laid out leaves 50. A
        // count already set in the loop includes these and is kept.
        if (m_commentsLeftOut == 0 && m.comments.size() > comments)
            m_commentsLeftOut = int(m.comments.size()) - comments;
        if (m_commentsLeftOut > 0) {
            const int h = QFontMetrics(small).height();
            m_leftOutRect = QRectF(left + 8, by, inner, h);
            by += h + 4;
        }
        by += 4;
        // Stays null for a moment without likers and comments, and paint() skips the whole block
        // on that.
        m_box = QRectF(left, boxTop, cw, by - boxTop);
        y = by + 4;
    }
    // The card does not end above the avatar's bottom edge, however short the column beside it is.
    // m_height then adds the gap to the next card, which lies outside the painted background.
    y = std::max(y, kPad + kAvatar) + kPad - 4;
    m_card.setHeight(y);
    m_height = y + kGap;
}

void MomentCardLayout::addRangeLinks(const QTextLayout &layout, const QPointF &at, int from, int to, const MomentCardHit &hit)
{
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const int ls = line.textStart(), le = ls + line.textLength();
        const int s = std::max(from, ls), e = std::min(to, le);
        if (s >= e)
            continue;
        // cursorToX() already counts the line's own x, so the rectangle takes it out again: its
        // left edge comes to at.x() + x1.
        const qreal x1 = line.cursorToX(s), x2 = line.cursorToX(e);
        m_links.append({QRectF(at.x() + line.x() + x1 - line.x(), at.y() + line.y(), x2 - x1, line.height()), hit});
    }
}

// An index outside the grid gives a null rectangle.
QRect MomentCardLayout::gridCell(int i) const
{
    const QVector<QRect> cells = MomentImagesGrid::cells(m_imageCount, m_gridWidth);
    return i >= 0 && i < cells.size() ? cells[i].translated(m_gridAt) : QRect();
}

// Searches backwards, so the link added last wins: a tap on a commenter's name lies in the
// comment's line too, but gives the user. A tap on no link gives Kind::None.
MomentCardHit MomentCardLayout::hitAt(const QPoint &local) const
{
    for (int i = int(m_links.size()) - 1; i >= 0; --i)
        if (m_links[i].rect.contains(local))
            return m_links[i].hit;
    return {};
}

void MomentCardLayout::paint(QPainter &p, const QPoint &origin, const MomentMock &m, bool likeBusy) const
{
    p.save();
    // Has to come before the clip is read: clipBoundingRect() answers in the painter's current
    // coordinates, so after this shift it can be compared with the card's own positions.
    p.translate(origin);
    // Only what the clip exposes is drawn: a long card's other lines are skipped.
    const QRectF exposed = p.hasClipping() ? p.clipBoundingRect() : QRectF(m_card);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(m_card), 12, 12);

    AvatarPictureCache::instance().paint(p, m_avatar.toRect(), m_shownName, momentAvatarUrl(m.avatarUrl));
    const QFont nameFont = pixelFont(15, QFont::DemiBold);
    p.setFont(nameFont);
    p.setPen(kLink);
    p.drawText(m_name, Qt::AlignLeft | Qt::AlignVCenter,
               showntext::elided(QFontMetrics(nameFont), m_shownName, Qt::ElideRight, int(m_name.width()) + 1));

    if (m_content) {
        p.setPen(kText);
        m_content->draw(&p, m_contentAt, {}, exposed);
    }
    // The trust level is worked out anew at each paint, so a moment that has received its id since
    // is read as Peer.
    if (m_imageCount > 0)
        MomentImagesGrid::paint(p, m_gridAt, m.images, m_gridWidth, trustOf(m, m_options.myUid));
    if (!m_video.isNull())
        MomentVideoTile::paint(p, m_video);

    // The time row.
    const QFont small = pixelFont(12);
    p.setFont(small);
    p.setPen(kGrey);
    const int timeRight = m_own ? int(m_chip.left()) - 8 : int(m_like.left()) - 8;
    const QRect timeRect(int(m_avatar.right()) + 10, m_timeRowY, std::max(0, timeRight - int(m_avatar.right()) - 10), int(m_like.height()));
    p.drawText(timeRect, Qt::AlignLeft | Qt::AlignVCenter, showntext::elided(QFontMetrics(small), m.time(), Qt::ElideRight, timeRect.width()));
    if (m_own) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xEE, 0xEE, 0xEE));
        p.drawRoundedRect(m_chip, 10, 10);
        paintGlyph(p, QRectF(m_chip.left() + 6, m_chip.top() + 3, 14, 14), visibilityGlyph(m_visibility), QColor(0x75, 0x75, 0x75));
        p.setPen(QColor(0x75, 0x75, 0x75));
        p.drawText(m_chip.adjusted(24, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter, visibilityLabel(m_visibility));
        p.setFont(pixelFont(13));
        p.setPen(kLink);
        p.drawText(m_delete, Qt::AlignCenter, QStringLiteral("删除"));
    }
    const QColor idle(0x75, 0x75, 0x75);
    // A liked heart is red whether or not a request is running; likeBusy only turns the empty
    // heart to the lighter grey.
    paintGlyph(p, m_like.adjusted(4, 4, -4, -4), m.likedByMe ? Glyph::HeartFilled : Glyph::Heart,
               m.likedByMe ? kRed : (likeBusy ? kGrey : idle));
    paintGlyph(p, m_comment.adjusted(4, 4, -4, -4), Glyph::Comment, idle);

    if (!m_box.isNull()) {
        p.setPen(Qt::NoPen);
        p.setBrush(kBox);
        p.drawRoundedRect(m_box, 4, 4);
        if (m_likers) {
            // 15 px wide, inside the 20 px indent of the first line, which leaves 5 px before the
            // first name.
            paintGlyph(p, QRectF(m_likersAt.x(), m_likersAt.y() + 2, 15, 15), Glyph::HeartFilled, kRed);
            p.setPen(kText);
            m_likers->draw(&p, m_likersAt, {}, exposed);
        }
        if (m_dividerY >= 0)
            p.fillRect(QRectF(m_box.left(), m_dividerY, m_box.width(), 1), QColor(0xE4, 0xE4, 0xE8));
        p.setPen(kText);
        for (const auto &[at, layout] : m_comments) {
            // Comments are stored from top to bottom. Those above the clip are passed over, and
            // the first one below it ends the loop, since the later ones lie lower still.
            const QRectF box(at, layout->boundingRect().size());
            if (box.bottom() < exposed.top())
                continue;
            if (box.top() > exposed.bottom())
                break;
            layout->draw(&p, at, {}, exposed);
        }
        // Drawn in the same 14 px font the constructor used for the height of this rectangle.
        if (m_commentsLeftOut > 0) {
            p.setFont(pixelFont(14));
            p.setPen(kGrey);
            p.drawText(m_leftOutRect, Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("还有 %1 条评论未显示").arg(m_commentsLeftOut));
        }
    }
    p.restore();
}
