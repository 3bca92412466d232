/*
 * Paints a rounded button whose fill is one colour, m_current, moved by an animation. Enter and
 * leave events go through setHover to animateTo, and the animation's ticks write m_current and ask
 * for a repaint. setColors skips that path and sets m_current at once. A disabled button is
 * painted in its own colour, whatever m_current holds.
 */
#include "widgets/hover_button.h"

#include "widgets/theme.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

HoverButton::HoverButton(const QString &label, QColor background, QColor foreground, QWidget *parent)
    : QAbstractButton(parent), m_bg(background), m_fg(foreground), m_current(background),
      m_anim(new QVariantAnimation(this))
{
    setText(label);
    setFocusPolicy(Qt::NoFocus); // the dialog's key handler keeps the focus
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setPixelSize(Theme::kFontBody);
    f.setBold(true);
    setFont(f);
    m_anim->setDuration(Theme::kHoverAnimMs);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_current = v.value<QColor>();
        update();
    });
}

QColor HoverButton::darken(QColor c)
{
    // A lightness of 0.50 becomes 0.44, and 0.04 stops at 0 because fromHslF takes no negative
    // lightness.
    float h, s, l, a;
    c.getHslF(&h, &s, &l, &a);
    return QColor::fromHslF(h, s, qMax(0.0f, l - 0.06f), a);
}

void HoverButton::setColors(QColor background, QColor foreground)
{
    m_bg = background;
    m_fg = foreground;
    // A running animation still aims at the old colours, and its next tick would overwrite
    // m_current.
    m_anim->stop();
    m_current = m_hover && isEnabled() ? darken(m_bg) : m_bg;
    update();
}

QSize HoverButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // A 30-pixel label gives 66 and is widened to 76; a 60-pixel one gives 96.
    return {qMax(76, fm.horizontalAdvance(text()) + 36), 36};
}

void HoverButton::animateTo(QColor target)
{
    m_anim->stop();
    // Starts from the colour now shown, so a mouse that leaves halfway through the darkening fades
    // back without a jump.
    m_anim->setStartValue(m_current);
    m_anim->setEndValue(target);
    m_anim->start();
}

void HoverButton::setHover(bool on)
{
    if (m_hover == on)
        return;
    m_hover = on;
    animateTo(on ? darken(m_bg) : m_bg);
}

void HoverButton::enterEvent(QEnterEvent *e)
{
    QAbstractButton::enterEvent(e);
    setHover(true);
}

void HoverButton::leaveEvent(QEvent *e)
{
    QAbstractButton::leaveEvent(e);
    setHover(false);
}

void HoverButton::changeEvent(QEvent *e)
{
    QAbstractButton::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) {
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

void HoverButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(path, isEnabled() ? m_current : m_disabledBg);
    p.setPen(isEnabled() ? m_fg : QColor(Qt::white));
    p.drawText(rect(), Qt::AlignCenter, text());
}
