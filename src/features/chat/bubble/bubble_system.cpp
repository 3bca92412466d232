/*
 * Measures and lays out a centred notice in the constructor, then draws the stored layout at any
 * offset the caller gives. The text width decides the box, and the box decides the size, so paint
 * has nothing left to compute.
 */
#include "features/chat/bubble/bubble_system.h"

#include "features/chat/bubble/bubble_text.h"
#include "utils/bidi.h"
#include "widgets/pixel_font.h"

#include <QFontMetrics>
#include <QPainter>
#include <cmath>

namespace mobile {

BubbleSystem::BubbleSystem(const QString &text, int listWidth)
{
    const QFont f = pixelFont(TextPx);
    QString shown = bidi::isolate(text);
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    m_layout = std::make_unique<QTextLayout>(shown, f);
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    opt.setAlignment(Qt::AlignHCenter);
    m_layout->setTextOption(opt);
    // A 360 px list leaves 270 - 24 = 246 px for the text. The floor of 1 keeps a very narrow list
    // from giving a negative width.
    const int textMax = std::max(1, int(listWidth * 0.75) - 2 * PadH);
    const int textW = int(std::ceil(layoutLines(*m_layout, textMax).width()));
    // Lines are centred in the measure they are laid out in: again, as wide as the text.
    const qreal y = layoutLines(*m_layout, textW).height();
    const int boxW = textW + 2 * PadH;
    const int boxH = int(std::ceil(y)) + 2 * PadV;
    // The list's width normally wins, which centres the box; a box wider than the list sets the
    // width itself.
    m_size = QSize(std::max(boxW, listWidth), boxH + 2 * Margin);
    m_box = QRect((m_size.width() - boxW) / 2, Margin, boxW, boxH);
}

BubbleSystem::~BubbleSystem() = default;

void BubbleSystem::paint(QPainter &p, const QPoint &o) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE6, 0xE6, 0xE6));
    p.drawRoundedRect(QRectF(m_box.translated(o)), 6, 6);
    p.restore();
    p.setPen(QColor(0, 0, 0, 138));
    m_layout->draw(&p, o + m_box.topLeft() + QPoint(PadH, PadV));
}

} // namespace mobile
