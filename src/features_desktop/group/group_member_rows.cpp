/*
 * Paints a flat list of people for a base class that asks this object for the row count, heights
 * and pixels. setRows() replaces the whole content and then brings hover, tints and layout in line
 * with it. A row's id is its place plus one, so the hover belongs to a position, not to a person.
 */
#include "features_desktop/group/group_member_rows.h"

#include "widgets/avatar_picture_cache.h"
#include "utils/shown_text.h"

#include <QPainter>

namespace {
constexpr int kTintMs = 120;
}

GroupMemberRows::GroupMemberRows(const Style &style, QWidget *parent) : PaintedRowList(kTintMs, parent), m_style(style)
{
    setObjectName(QStringLiteral("GroupMemberRows"));
    setDelegate(this);
}

GroupMemberRows::~GroupMemberRows() = default;

void GroupMemberRows::setRows(QVector<Row> rows)
{
    // Stored first: rowCount() and paintRow() read m_rows, and the calls below may ask for them at
    // once.
    m_rows = std::move(rows);
    dropHoverIfGone();
    retint();
    reload();
}

QColor GroupMemberRows::targetBackground(int row) const
{
    // Ids start at 1, so a hoveredId() of 0 matches no row and leaves them all white.
    return hoveredId() == rowId(row) ? QColor(0xF5, 0xF5, 0xF5) : QColor(Qt::white);
}

void GroupMemberRows::paintRow(QPainter &p, int row, const QRect &rect)
{
    const Row &r = m_rows[row];
    p.fillRect(rect, shownBackground(row));
    p.setRenderHint(QPainter::Antialiasing);
    const int cy = rect.top() + rect.height() / 2;
    int x = rect.left() + 16;
    AvatarPictureCache::instance().paint(p, QRect(x, cy - m_style.avatar / 2, m_style.avatar, m_style.avatar),
                                         r.avatarName.isEmpty() ? r.name : r.avatarName, r.avatar);
    // With the default avatar of 40 in a row starting at x = 0, the name begins at 16 + 40 + 12 =
    // 68.
    x += m_style.avatar + 12;
    QFont f = font();
    f.setPixelSize(14);
    int right = rect.right() - 16;
    // Drawn before the name because its width decides what the name gets: a text 30 wide moves the
    // right limit in by 42, gap included.
    if (!r.trailing.isEmpty()) {
        p.setFont(f);
        p.setPen(QColor(0x2F, 0x80, 0xED));
        const int w = p.fontMetrics().horizontalAdvance(r.trailing);
        p.drawText(QRect(right - w, rect.top(), w, rect.height()), Qt::AlignVCenter | Qt::AlignRight, r.trailing);
        right -= w + 12;
    }
    f.setBold(m_style.boldName);
    p.setFont(f);
    p.setPen(QColor(0x1F, 0x1F, 0x1F));
    // A long trailing text can push the limit left of x; the clamp turns that into an empty name
    // instead of a negative width.
    const int nameWidth = std::max(0, right - x);
    p.drawText(QRect(x, rect.top(), nameWidth, rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
               showntext::elided(p.fontMetrics(), r.name, Qt::ElideRight, nameWidth));
    if (row + 1 < m_rows.size())
        p.fillRect(QRect(rect.left() + m_style.dividerIndent, rect.bottom(), rect.width() - m_style.dividerIndent, 1),
                   QColor(0xEE, 0xEE, 0xEE));
}
