#pragma once
// The geometry of the emoji and sticker panels' lists: sections laid one under another in
// a list of a given width, each an optional header above a grid of equal cells that fills
// the row exactly (columns and their gaps), then a gap. Both panels' lists use it; they
// differ only in their figures.
#include <QList>
#include <QPair>
#include <QPointF>
#include <QRectF>

struct SectionGridMetrics
{
    int pad = 0;                   // above the first section and at both sides
    int bottomPad = 0;             // below the last section
    int headerHeight = 0;          // above a section's cells, with the header's own gaps
    bool emptyKeepsHeader = false; // else a section without cells takes no room at all
    int columns = 1;
    int cellHeight = 0;
    int columnGap = 0;
    int rowGap = 0;
    int sectionGap = 0; // below a section
    int minHeight = 0;
};

class SectionGrid
{
public:
    explicit SectionGrid(const SectionGridMetrics &m) : m_m(m) {}
    const SectionGridMetrics &metrics() const { return m_m; }

    // Lays sections of `counts` cells out for a list `width` px wide; returns its height.
    int layout(const QList<int> &counts, int width);
    int sectionCount() const { return int(m_spans.size()); }
    // Top and bottom of a section in the list (equal for one that takes no room).
    QPair<int, int> span(int section) const;
    const QList<QPair<int, int>> &spans() const { return m_spans; }
    QRectF cellRect(int section, int item) const;
    // {section, item} of the cell under `pos`; {-1, -1} for none.
    QPair<int, int> cellAt(QPointF pos) const;
    qreal cellWidth() const { return m_cellW; }

private:
    SectionGridMetrics m_m;
    QList<int> m_counts;
    QList<QPair<int, int>> m_spans;
    qreal m_cellW = 1;
};
