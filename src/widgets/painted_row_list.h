#pragma once
#include "widgets/virtual_list_view.h"

#include <QColor>
#include <optional>

class RowTints;

// A VirtualListView of painted rows on white whose rows shade under the pointer or when
// selected (the colour eases over `tintMs`) and report left clicks and right-button presses.
// Rows are named by an id; rows with id 0 (headers) take no pointer. A click is a left press
// and release on one row's item (the list base follows the item when rows move).
class PaintedRowList : public VirtualListView, protected VirtualListDelegate
{
    Q_OBJECT
public:
    std::optional<qint64> hoveredId() const { return m_hovered; }
    // The shading the row heads to.
    virtual QColor targetBackground(int row) const = 0;

protected:
    // Subclasses call setDelegate(this) once they are built.
    PaintedRowList(int tintMs, QWidget *parent);
    ~PaintedRowList() override;

    virtual qint64 rowId(int row) const = 0;
    virtual void onRowClicked(int row) = 0;
    virtual void onRowRightPressed(int row, QPoint globalPos)
    {
        Q_UNUSED(row);
        Q_UNUSED(globalPos);
    }
    // While true the hover stays as it is (a context menu is up).
    virtual bool hoverFrozen() const { return false; }

    // After the rows, the selection or the hover changed: starts the colour changes.
    void retint();
    // What the row shows now, during a change too.
    QColor shownBackground(int row) const;
    void setHovered(std::optional<qint64> id);
    // Forgets the hovered row when no row has its id any more.
    void dropHoverIfGone();

    bool rowMouseEvent(int row, QMouseEvent *event, const QPoint &local) override;
    Qt::CursorShape rowCursor(int row, const QPoint &local) override;
    void rowLeft(int row) override;
    // A row is its id's item (a header, with id 0, its key's).
    QString rowPlaceKey(int row) const override;

private:
    int rowTotal() const { return static_cast<const VirtualListDelegate *>(this)->rowCount(); }

    RowTints *m_tints;
    std::optional<qint64> m_hovered;
    bool m_leftPress = false;
};
