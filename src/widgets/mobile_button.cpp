/*
 * Paints a rounded button by hand and builds flat text buttons through a style sheet. MobileButton
 * takes its sizes and colours from the Style, and setBusy switches what paintEvent shows: the ring
 * replaces the label and the disabled look applies. The button's face is m_style.height tall,
 * which is less than height() when there is a shadow, so painting and spinner placement go by the
 * former.
 */
#include "widgets/mobile_button.h"

#include "widgets/spinner.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

MobileButton::MobileButton(const QString &label, const Style &style, QWidget *parent)
    : QAbstractButton(parent), m_style(style)
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // The 4 extra pixels hold the shadow, whose lowest layer is shifted down by 4.
    setFixedHeight(style.height + (style.shadow ? 4 : 0));
    QFont f = font();
    f.setPixelSize(style.fontPx);
    setFont(f);
    m_spinner = new Spinner(style.spinnerSize, style.text, this);
    m_spinner->hide();
}

void MobileButton::setBusy(bool busy)
{
    m_busy = busy;
    // Leaving the busy state enables the button, whatever its state was before.
    setEnabled(!busy);
    m_spinner->setVisible(busy);
    update();
}

QSize MobileButton::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(text()) + 32, height()};
}

void MobileButton::resizeEvent(QResizeEvent *)
{
    const int s = m_style.spinnerSize;
    m_spinner->move((width() - s) / 2, (m_style.height - s) / 2);
}

void MobileButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the middle of the 1 px edge line on pixel centres, so it stays
    // sharp and inside the widget.
    const QRectF box(0.5, 0.5, width() - 1.0, m_style.height - 1.0);
    if (m_style.shadow && isEnabled()) {
        QColor shade = m_style.fill;
        // Each layer lies one pixel lower and half a pixel narrower per side than the one before.
        // Where all four overlap the shade adds up to about 34 % (1 - 0.9^4), and it fades towards
        // the bottom.
        for (int i = 1; i <= 4; ++i) {
            shade.setAlphaF(0.10);
            QPainterPath s;
            s.addRoundedRect(box.adjusted(i * 0.5, i, -i * 0.5, i), m_style.radius, m_style.radius);
            p.fillPath(s, shade);
        }
    }
    QPainterPath path;
    path.addRoundedRect(box, m_style.radius, m_style.radius);
    QColor fill = m_style.fill;
    // Scaling the alpha, rather than setting it, leaves the transparent fill of an outlined button
    // transparent.
    if (!isEnabled())
        fill.setAlphaF(fill.alphaF() * 0.6);
    else if (isDown())
        fill = fill.darker(108);
    p.fillPath(path, fill);
    if (m_style.edge.alpha() > 0) {
        p.setPen(QPen(m_style.edge, 1));
        p.drawPath(path);
    }
    if (m_busy)
        return;
    QColor text = m_style.text;
    if (!isEnabled())
        text.setAlphaF(0.7);
    p.setPen(text);
    if (icon().isNull()) {
        p.drawText(QRectF(0, 0, width(), m_style.height), Qt::AlignCenter, this->text());
        return;
    }
    // An icon goes before the label, the two centred together.
    constexpr int gap = 6;
    const QSize is = iconSize();
    const qreal textWidth = fontMetrics().horizontalAdvance(this->text());
    // In a button 300 wide, a 20 px icon and a 64 px label give left = (300 - 20 - 6 - 64) / 2 =
    // 105. The label starts at 131 and ends at 195, which leaves 105 on the right too.
    const qreal left = (width() - is.width() - gap - textWidth) / 2;
    p.drawPixmap(QPointF(left, (m_style.height - is.height()) / 2.0), icon().pixmap(is));
    p.drawText(QRectF(left + is.width() + gap, 0, textWidth + 1, m_style.height), Qt::AlignVCenter | Qt::AlignLeft,
               this->text());
}

QPushButton *mobileTextButton(const QString &label, QColor colour, int px, QWidget *parent)
{
    auto *b = new QPushButton(label, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    b->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;color:%1;font-size:%2px;padding:6px 8px;}"
                                    "QPushButton:pressed{background:rgba(0,0,0,0.05);border-radius:6px;}")
                         .arg(colour.name())
                         .arg(px));
    return b;
}
