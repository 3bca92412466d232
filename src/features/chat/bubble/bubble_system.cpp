#include "features/chat/bubble/bubble_system.h"

#include "utils/bidi.h"

#include <QFontMetrics>
#include <QPainter>
#include <cmath>

namespace mobile {

BubbleSystem::BubbleSystem(const QString &text, int listWidth)
{
    QFont f;
    f.setPixelSize(TextPx);
    QString shown = bidi::isolate(text);
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    m_layout = std::make_unique<QTextLayout>(shown, f);
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    opt.setAlignment(Qt::AlignHCenter);
    m_layout->setTextOption(opt);
    const int textMax = std::max(1, int(listWidth * 0.75) - 2 * PadH);
    qreal natural = 0, y = 0;
    m_layout->beginLayout();
    for (;;) {
        QTextLine line = m_layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(textMax);
        line.setPosition(QPointF(0, y));
        y += line.height();
        natural = std::max(natural, line.naturalTextWidth());
    }
    m_layout->endLayout();
    const int textW = int(std::ceil(natural));
    // Lines are centred in the full measure: draw them in a box as wide as the text.
    m_layout->beginLayout();
    y = 0;
    for (;;) {
        QTextLine line = m_layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max(1, textW));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    m_layout->endLayout();
    const int boxW = textW + 2 * PadH;
    const int boxH = int(std::ceil(y)) + 2 * PadV;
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
