/*
 * Paints the rows of a group list and answers the base list's questions about count, key, height
 * and colour from one member, m_rows. New rows or a new selection change what targetBackground
 * returns, so both setters call retint afterwards. paintRow fills with shownBackground, not with
 * the target colour itself, so a change of colour is left to the base and its duration kTintMs.
 */
#include "features_desktop/group/group_list_view.h"

#include "widgets/avatar_picture_cache.h"
#include "utils/shown_text.h"

#include <QPainter>

namespace {

constexpr int kRowHeight = 56;
constexpr int kSide = 12;
constexpr int kAvatar = 40;
constexpr int kGap = 12;
constexpr int kTintMs = 200;

} // namespace

GroupListView::GroupListView(QWidget *parent) : PaintedRowList(kTintMs, parent)
{
    setObjectName(QStringLiteral("GroupListView"));
    setDelegate(this);
}

GroupListView::~GroupListView() = default;

void GroupListView::setRows(QList<Row> rows)
{
    // The new rows go in first, since the overrides behind the next three calls answer from
    // m_rows.
    m_rows = std::move(rows);
    dropHoverIfGone();
    retint();
    reload();
}

void GroupListView::setSelectedId(std::optional<qint64> id)
{
    if (m_selected == id)
        return;
    m_selected = id;
    retint();
    viewport()->update();
}

QColor GroupListView::targetBackground(int row) const
{
    // An index outside the list gives an invalid colour. Selection is tested before hover, so the
    // selected row keeps its grey under the pointer.
    if (row < 0 || row >= m_rows.size())
        return {};
    const qint64 id = m_rows[row].groupId;
    if (m_selected == id)
        return QColor(0xED, 0xED, 0xED);
    return hoveredId() == id ? QColor(0xF5, 0xF5, 0xF5) : QColor(Qt::white);
}

QString GroupListView::rowKey(int row) const { return QString::number(m_rows[row].groupId); }

int GroupListView::measureRow(int, int) { return kRowHeight; }

void GroupListView::paintRow(QPainter &p, int row, const QRect &rect)
{
    const Row &r = m_rows[row];
    p.fillRect(rect, shownBackground(row));
    const QRect avatar(rect.left() + kSide, rect.top() + (kRowHeight - kAvatar) / 2, kAvatar, kAvatar);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font());
    AvatarPictureCache::instance().paint(p, avatar, r.name, r.avatar);
    p.restore();
    QFont f = font();
    f.setPixelSize(13);
    const QFontMetrics fm(f);
    // QRect::right() is left + width - 1, hence the + 1. In a row 300 px wide from x = 0 the
    // avatar covers 12 to 51, the text starts at 64 and gets 300 - 12 - 64 = 224 px.
    const int left = avatar.right() + 1 + kGap;
    const int width = std::max(0, rect.right() + 1 - kSide - left);
    p.setFont(f);
    p.setPen(QColor(0x1F, 0x1F, 0x1F));
    p.drawText(QRect(left, rect.top(), width, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter,
               showntext::elided(fm, r.name, Qt::ElideRight, width));
}
