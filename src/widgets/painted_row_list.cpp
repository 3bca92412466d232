/*
 * Turns pointer events on rows into a hovered id, clicks and right presses, and sends each row's
 * background towards its target colour. The hover is held as a row id, not an index, so it stays
 * with its item when rows move. A hover change runs retint, which hands RowTints a fresh map from
 * id to colour, and then repaints the viewport.
 */
#include "widgets/painted_row_list.h"

#include "widgets/avatar_picture_cache.h"
#include "widgets/pc/thin_scroll_bar.h"
#include "widgets/row_tints.h"

#include <QMouseEvent>

PaintedRowList::PaintedRowList(int tintMs, QWidget *parent)
    : VirtualListView(parent), m_tints(new RowTints(viewport(), tintMs))
{
    viewport()->setAutoFillBackground(true);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, Qt::white);
    viewport()->setPalette(pal);
    styleThinScrollBar(this);
    // Avatars can finish loading after their rows were painted, so the viewport repaints then. As
    // the context object it also ends the connection when it is destroyed.
    connect(&AvatarPictureCache::instance(), &AvatarPictureCache::loaded, viewport(), qOverload<>(&QWidget::update));
}

PaintedRowList::~PaintedRowList() = default;

void PaintedRowList::retint()
{
    const int n = rowTotal();
    QHash<qint64, QColor> targets;
    targets.reserve(n);
    // Rows with id 0 are left out, as they would all share one key.
    for (int i = 0; i < n; ++i)
        if (const qint64 id = rowId(i))
            targets.insert(id, targetBackground(i));
    m_tints->setTargets(targets);
}

QColor PaintedRowList::shownBackground(int row) const { return m_tints->shown(rowId(row), targetBackground(row)); }

void PaintedRowList::setHovered(std::optional<qint64> id)
{
    if (m_hovered == id)
        return;
    // Set before retint, because targetBackground may read it through hoveredId while the colours
    // are collected.
    m_hovered = id;
    retint();
    viewport()->update();
}

void PaintedRowList::dropHoverIfGone()
{
    if (!m_hovered)
        return;
    const int n = rowTotal();
    for (int i = 0; i < n; ++i)
        if (rowId(i) == *m_hovered)
            return;
    m_hovered.reset();
}

bool PaintedRowList::rowMouseEvent(int row, QMouseEvent *event, const QPoint &)
{
    if (row < 0 || row >= rowTotal())
        return false;
    const qint64 id = rowId(row);
    switch (event->type()) {
    case QEvent::MouseMove:
        // Moving onto a row with id 0 clears the hover.
        if (!hoverFrozen())
            setHovered(id ? std::optional<qint64>(id) : std::nullopt);
        return false;
    case QEvent::MouseButtonPress:
        // Each press rewrites the flag: left down, right down, left up gives no click, because the
        // right press set it to false.
        m_leftPress = event->button() == Qt::LeftButton;
        if (event->button() == Qt::RightButton && id)
            onRowRightPressed(row, event->globalPosition().toPoint());
        return true;
    case QEvent::MouseButtonRelease: {
        // Only the pressed item's release gets here, and only over it.
        const bool click = event->button() == Qt::LeftButton && m_leftPress;
        m_leftPress = false;
        if (click && id)
            onRowClicked(row);
        return true;
    }
    default:
        return false;
    }
}

QString PaintedRowList::rowPlaceKey(int row) const
{
    const qint64 id = rowId(row);
    return id ? QStringLiteral("#") + QString::number(id) : rowKey(row);
}

Qt::CursorShape PaintedRowList::rowCursor(int row, const QPoint &)
{
    return row >= 0 && row < rowTotal() && rowId(row) ? Qt::PointingHandCursor : Qt::ArrowCursor;
}

void PaintedRowList::rowLeft(int row)
{
    if (hoverFrozen() || row < 0 || row >= rowTotal())
        return;
    // Clears the hover only if this row still holds it; an id already set by a move onto another
    // row stays.
    if (m_hovered && *m_hovered == rowId(row))
        setHovered(std::nullopt);
}
