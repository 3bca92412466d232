/*
 * Lays out and draws the quoted message above a bubble from its JSON reply reference. The
 * constructor measures everything once: it reduces the reference to a label, then fixes either a
 * rectangle for a media word or a text layout of at most two lines, and derives the total size
 * from that. Painting uses these stored results, so another width or reference needs a new object.
 * The label and the quoted id are read through the same lenient parse, so a malformed reference
 * gives an empty quote and no id.
 */
#include "features/chat/bubble/bubble_reply.h"

#include "core/models/im_constants.h"
#include "utils/bidi.h"
#include "widgets/pc/line_icons.h"
#include "features/chat/chat_icons.h"
#include "widgets/pixel_font.h"
#include "utils/shown_text.h"

#include <QFontMetrics>
#include <QPainter>
#include <cmath>

namespace mobile {

namespace {

const QColor kBlue(0x1E, 0x88, 0xE5);

// The last return serves stickers, the one media type of labelOf that is not tested here; paint
// calls this for media labels only.
QPixmap labelIcon(const QString &type, int size)
{
    if (type == MessageType::Image)
        return lineIcon(LineIcon::Image, size, kBlue);
    if (type == MessageType::Video)
        return lineIcon(LineIcon::Video, size, kBlue);
    if (type == MessageType::Voice)
        return chatIcon(ChatIcon::Play, size, kBlue);
    if (type == MessageType::File)
        return lineIcon(LineIcon::File, size, kBlue);
    return lineIcon(LineIcon::Emoji, size, kBlue);
}

} // namespace

Json BubbleReply::parse(const QString &replyTo)
{
    const std::optional<Json> j = json::parse(replyTo);
    return j && j->is_object() ? *j : Json::object();
}

// A media type wins over the content, so a quoted picture shows its word and not its address. The
// type is handed back as well because paint picks the icon by it. An unlisted type falls through
// to the text branch.
BubbleReply::Label BubbleReply::labelOf(const QString &replyTo)
{
    const Json map = parse(replyTo);
    const QString type = json::str(map, "msg_type");
    static const QList<QPair<QString, QString>> media{{MessageType::Image, QStringLiteral("图片")},
                                                      {MessageType::Video, QStringLiteral("视频")},
                                                      {MessageType::Voice, QStringLiteral("语音")},
                                                      {MessageType::File, QStringLiteral("文件")},
                                                      {MessageType::Sticker, QStringLiteral("贴纸")}};
    for (const auto &[t, text] : media)
        if (type == t)
            return {text, true, type};
    // The content as text, whatever JSON it holds.
    const auto it = map.find("content");
    // A string is taken without its JSON quotes and another value is dumped, so a number 5 shows
    // as 5. Absent or null content leaves the quote empty.
    QString content;
    if (it != map.end() && !it->is_null())
        content = it->is_string() ? json::toQString(it->get_ref<const std::string &>()) : json::dumpString(*it);
    return {content, false, type};
}

// The id may be a string or a number; "42" and 42 both give the text 42.
QString BubbleReply::quotedMsgId(const QString &replyTo)
{
    const Json map = parse(replyTo);
    const auto it = map.find("msg_id");
    if (it == map.end() || it->is_null())
        return {};
    if (it->is_string())
        return json::toQString(it->get_ref<const std::string &>());
    return json::dumpString(*it);
}

BubbleReply::BubbleReply(const QString &replyTo, bool isMe, int width) : m_isMe(isMe), m_label(labelOf(replyTo))
{
    const QFontMetrics fm(pixelFont(TextPx));
    // Text starts after the bar, the inset, the reply arrow and a gap: 3 + 8 + 14 + 4 = 29. A
    // width of 200 leaves 200 - 29 - 8 = 163 for it, and the lower bound of 1 keeps the line width
    // positive.
    const int textX = BarWidth + PadH + IconSize + 4;
    const int textMax = std::max(1, width - textX - PadH);
    int textH = fm.height();
    if (m_label.media) {
        m_shown = m_label.text;
        // The word moves right by 14 + 4, from 29 to 47, to make room for the type icon; paint
        // steps back by the same 18 to place it.
        m_textRect = QRect(textX + IconSize + 4, PadV, textMax - IconSize - 4, fm.height());
    } else {
        // Two lines at most; the second is cut with an ellipsis when more text follows.
        QString text = m_label.text;
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        m_layout = std::make_unique<QTextLayout>(bidi::isolate(text), pixelFont(TextPx));
        QTextOption opt;
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_layout->setTextOption(opt);
        m_layout->beginLayout();
        int lines = 0;
        int secondStart = -1;
        for (;;) {
            QTextLine line = m_layout->createLine();
            if (!line.isValid())
                break;
            // A valid third line proves that text is left over. It is neither counted nor
            // positioned, because the layout is rebuilt below.
            if (lines == 2) {
                m_elided = true;
                break;
            }
            line.setLineWidth(textMax);
            line.setPosition(QPointF(0, lines * fm.height()));
            if (lines == 1)
                secondStart = line.textStart();
            ++lines;
        }
        m_layout->endLayout();
        if (m_elided) {
            // Rebuilt as the first line plus the elided rest on the second.
            const QString shownText = m_layout->text();
            const QString first = shownText.left(secondStart);
            const QString rest = showntext::elided(fm, shownText.mid(secondStart), Qt::ElideRight, textMax);
            // The separator forces the break where the first pass found it, so the second line
            // holds exactly the text that was elided to its width.
            m_layout = std::make_unique<QTextLayout>(first + QChar::LineSeparator + rest, pixelFont(TextPx));
            m_layout->setTextOption(opt);
            m_layout->beginLayout();
            for (int i = 0; i < 2; ++i) {
                QTextLine line = m_layout->createLine();
                if (!line.isValid())
                    break;
                line.setLineWidth(textMax);
                line.setPosition(QPointF(0, i * fm.height()));
            }
            m_layout->endLayout();
            lines = 2;
        }
        textH = std::max(1, lines) * fm.height();
        m_textRect = QRect(textX, PadV, textMax, textH);
    }
    // With a font 16 high, two lines give 32 + 12 = 44. A font lower than the icon still leaves
    // room for the icon.
    m_size = QSize(width, std::max(textH, IconSize) + 2 * PadV);
}

BubbleReply::~BubbleReply() = default;

void BubbleReply::paint(QPainter &p, const QPoint &o) const
{
    const QRectF box(o, m_size);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_isMe ? QColor(0xE6, 0xF4, 0xDF) : QColor(0xEE, 0xEE, 0xEE));
    p.drawRoundedRect(box, 6, 6);
    // The bar follows the left corners.
    p.setClipRect(QRectF(box.left(), box.top(), BarWidth, box.height()));
    // The whole rounded box is filled again, but the clip lets only its leftmost 3 px through. The
    // restore below lifts that clip before the icons and text are drawn.
    p.setBrush(m_isMe ? QColor(0x07, 0xC1, 0x60) : QColor(0xBD, 0xBD, 0xBD));
    p.drawRoundedRect(box, 6, 6);
    p.restore();
    p.drawPixmap(o + QPoint(BarWidth + PadH, PadV + 1), lineIcon(LineIcon::Reply, IconSize, kBlue));
    if (m_label.media) {
        p.drawPixmap(o + QPoint(m_textRect.left() - IconSize - 4, PadV + 1), labelIcon(m_label.msgType, IconSize));
        p.setFont(pixelFont(TextPx));
        p.setPen(QColor(0x66, 0x66, 0x66));
        p.drawText(m_textRect.translated(o), Qt::AlignLeft | Qt::AlignVCenter, m_shown);
        return;
    }
    p.setPen(QColor(0x66, 0x66, 0x66));
    if (m_layout)
        m_layout->draw(&p, o + m_textRect.topLeft());
}

} // namespace mobile
