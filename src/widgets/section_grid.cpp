/*
 * Works out where sections and cells lie and which cell is under a point; nothing is drawn here.
 * layout() has to run first, and again when the width or the counts change, since the lookups read
 * the spans, counts and cell width it stored.
 */
#include "widgets/section_grid.h"

#include <algorithm>

int SectionGrid::layout(const QList<int> &counts, int width)
{
    m_counts = counts;
    m_spans.clear();
    const int cols = std::max(1, m_m.columns);
    m_cellW = std::max(1.0, (width - 2 * m_m.pad - (cols - 1) * m_m.columnGap) / qreal(cols));
    int y = m_m.pad;
    for (int n : counts) {
        const int top = y;
        if (n > 0 || m_m.emptyKeepsHeader) {
            y += m_m.headerHeight;
            if (n > 0) {
                // Rounds up: 10 cells in 4 columns make (10 + 3) / 4 = 3 rows, with 2 gaps between
                // them.
                const int rows = (n + cols - 1) / cols;
                y += rows * m_m.cellHeight + (rows - 1) * m_m.rowGap;
            }
            y += m_m.sectionGap;
        }
        // Appended even for a section that takes no room, so that section indexes stay those of
        // `counts`.
        m_spans.append({top, y});
    }
    return std::max(y + m_m.bottomPad, m_m.minHeight);
}

QPair<int, int> SectionGrid::span(int section) const
{
    return section >= 0 && section < m_spans.size() ? m_spans.at(section) : QPair<int, int>{0, 0};
}

QRectF SectionGrid::cellRect(int section, int item) const
{
    const int cols = std::max(1, m_m.columns);
    const int r = item / cols;
    const int c = item % cols;
    const int gridTop = span(section).first + m_m.headerHeight;
    return QRectF(m_m.pad + c * (m_cellW + m_m.columnGap), gridTop + r * (m_m.cellHeight + m_m.rowGap), m_cellW,
                  m_m.cellHeight);
}

QPair<int, int> SectionGrid::cellAt(QPointF pos) const
{
    for (int s = 0; s < m_spans.size(); ++s) {
        // The bottom is exclusive: a point on the border belongs to the section below.
        if (pos.y() < m_spans.at(s).first || pos.y() >= m_spans.at(s).second)
            continue;
        for (int i = 0; i < m_counts.at(s); ++i)
            if (cellRect(s, i).contains(pos))
                return {s, i};
    }
    return {-1, -1};
}
