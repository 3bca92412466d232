/*
 * Tracks how far one list row is swiped open and paints the actions it uncovers. beginDrag fixes
 * the key, the open width and the starting shift; dragTo moves from there, and endDrag or close
 * lets animateTo finish the movement. A change of the shift is followed by changed, so the view
 * can repaint; the row counts as closed once m_key is empty.
 */
#include "widgets/swipe_action_row.h"

#include <QFont>
#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>

SwipeActionRow::SwipeActionRow(double fraction, QObject *parent) : QObject(parent), m_fraction(fraction) {}

void SwipeActionRow::beginDrag(const QString &key, int rowWidth)
{
    if (m_anim)
        m_anim->stop();
    if (key != m_key) {
        m_key = key;
        m_shift = 0;
    }
    // A row 300 wide with a fraction of 0.4 opens by 120.
    m_open = rowWidth * m_fraction;
    m_dragStart = m_shift;
    emit changed();
}

void SwipeActionRow::dragTo(double dx)
{
    if (m_key.isEmpty())
        return;
    // Leftward dx is negative, so from 0 a dx of -50 gives a shift of 50; the clamp keeps the row
    // from passing either end.
    m_shift = std::clamp(m_dragStart - dx, 0.0, m_open);
    emit changed();
}

void SwipeActionRow::endDrag()
{
    if (m_key.isEmpty())
        return;
    animateTo(m_shift > m_open / 2 ? m_open : 0);
}

void SwipeActionRow::close(bool animated)
{
    if (m_key.isEmpty())
        return;
    if (animated && m_shift > 0) {
        animateTo(0);
        return;
    }
    if (m_anim)
        m_anim->stop();
    m_key.clear();
    m_shift = 0;
    emit changed();
}

void SwipeActionRow::animateTo(double target)
{
    if (m_anim)
        m_anim->stop();
    auto *anim = new QVariantAnimation(this);
    // Set before start, as both handlers below ignore an animation that m_anim no longer names.
    m_anim = anim;
    anim->setDuration(kSnapMs);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    anim->setStartValue(m_shift);
    anim->setEndValue(target);
    connect(anim, &QVariantAnimation::valueChanged, this, [this, anim](const QVariant &v) {
        if (m_anim != anim)
            return;
        m_shift = v.toDouble();
        emit changed();
    });
    connect(anim, &QVariantAnimation::finished, this, [this, anim, target] {
        if (m_anim != anim)
            return;
        m_shift = target;
        if (target <= 0)
            m_key.clear();
        emit changed();
    });
    // The animation deletes itself once stopped, which clears the QPointer; isSettledOpen stays
    // false until then.
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

int SwipeActionRow::actionAt(const QRect &rowRect, const QPoint &pos, int count) const
{
    if (count <= 0 || m_shift <= 0 || !rowRect.contains(pos))
        return -1;
    // QRect::right() is the last pixel inside, hence the + 1. With a row from 0 to 300 and a shift
    // of 120, left is 180; x = 250 with two actions gives 70 / 60, index 1.
    const double left = rowRect.right() + 1 - m_shift;
    if (pos.x() < left)
        return -1;
    const double each = m_shift / count;
    return std::clamp(int((pos.x() - left) / each), 0, count - 1);
}

void SwipeActionRow::paintActions(QPainter &p, const QString &key, const QRect &rowRect,
                                  const QList<SwipeAction> &actions) const
{
    const double shift = shiftOf(key);
    if (shift <= 0 || actions.isEmpty())
        return;
    // The actions sit at their full width behind the row's right end; the row uncovers them.
    const double full = std::max(shift, m_open);
    const double each = full / actions.size();
    const double left = rowRect.right() + 1 - shift;
    p.save();
    p.setClipRect(QRectF(left, rowRect.top(), shift, rowRect.height()));
    QFont f = p.font();
    f.setPixelSize(14);
    p.setFont(f);
    for (int i = 0; i < actions.size(); ++i) {
        // Cells narrow with the shift: two actions at 60 of 120 are 30 wide each, the same
        // division actionAt uses. The extra pixel covers seams between fractional edges, and the
        // clip cuts it off the last cell.
        const QRectF cell(left + i * each * shift / full, rowRect.top(), each * shift / full + 1, rowRect.height());
        p.fillRect(cell, actions[i].color);
        p.setPen(Qt::white);
        const SwipeAction &a = actions[i];
        if (a.icon.isNull()) {
            p.drawText(cell, Qt::AlignCenter | Qt::TextWordWrap, a.label);
            continue;
        }
        const QSizeF icon = a.icon.deviceIndependentSize();
        const int textH = p.fontMetrics().height();
        const double top = cell.center().y() - (icon.height() + 4 + textH) / 2;
        p.drawPixmap(QPointF(cell.center().x() - icon.width() / 2, top), a.icon);
        p.drawText(QRectF(cell.left(), top + icon.height() + 4, cell.width(), textH), Qt::AlignCenter, a.label);
    }
    p.restore();
}
