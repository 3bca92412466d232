/*
 * Paints the friend list and the collapsible group list, and turns friend records into sorted
 * rows. Both lists are their own delegates: the base view asks them for row count, keys, heights
 * and painting, and reports taps back by row index. Friend rows carry their letter header inside
 * the first row of a letter, whereas group headers are items of their own. Whatever changes the
 * rows must rebuild the derived list, heights or items, before calling reload(), because the
 * callbacks index it directly.
 */
#include "features/contacts/contact_rows.h"

#include "utils/bidi.h"
#include "widgets/pixel_font.h"
#include "widgets/avatar_picture_cache.h"
#include "widgets/mobile_icons.h"
#include "utils/shown_text.h"

#include <QPainter>
#include <cmath>

namespace mobile {

namespace {

const QColor kHeaderBg(0xF5, 0xF5, 0xF5);
const QColor kHeaderText(0x88, 0x88, 0x88);
const QColor kName(0x1A, 0x1A, 0x1A);
const QColor kDivider(0xEE, 0xEE, 0xEE);
const QColor kPressShade(0, 0, 0, 0x0D);
constexpr int kInset = 12;


// A row's body: avatar, name and the half-pixel divider under it.
void paintPersonRow(QPainter &p, const QRect &row, const QString &name, const QString &avatar, bool pressed)
{
    p.fillRect(row, Qt::white);
    if (pressed)
        p.fillRect(row, kPressShade);
    // Avatar and name are centred in kRow, not in the real row height, so rows of 56 and 57 px
    // look alike: the avatar starts (56 - 44) / 2 = 6 px down.
    AvatarPictureCache::instance().paint(
        p, QRect(row.left() + kInset, row.top() + (contactrows::kRow - contactrows::kAvatar) / 2, contactrows::kAvatar,
                 contactrows::kAvatar),
        name, avatar);
    const QFont f = pixelFont(16);
    const QFontMetrics fm(f);
    const int left = row.left() + contactrows::kDividerLeft;
    // Leaves 40 px free at the right. A 360 px row gives 359 - 66 - 40 = 253 px for the name; a
    // very narrow row gives 0 instead of a negative width.
    const int w = std::max(0, row.right() - left - 40);
    p.setFont(f);
    p.setPen(kName);
    p.drawText(QRect(left, row.top(), w, contactrows::kRow), Qt::AlignLeft | Qt::AlignVCenter,
               bidi::isolate(showntext::elided(fm, name, Qt::ElideRight, w)));
    // The half-pixel divider, drawn as the row's last device-independent pixel in a light grey.
    p.fillRect(QRect(left, row.bottom(), row.right() + 1 - left, 1), kDivider);
}

} // namespace

namespace contactrows {

// The unused uid belongs to the signature that contactindex expects of its name function. A remark
// of nothing but spaces counts as none, while a name that is present but empty is returned empty.
QString displayName(qint64, const Json &record)
{
    const QString remark = json::str(record, "remark").trimmed();
    if (!remark.isEmpty())
        return remark;
    if (!record.is_object() || !record.contains("name"))
        return QStringLiteral("未知");
    return json::str(record, "name");
}

QList<contactindex::Entry> friendRows(const QMap<qint64, Json> &friends)
{
    return contactindex::processFriends(friends, &displayName);
}

contactindex::LetterOffsets letterOffsets(const QList<contactindex::Entry> &rows)
{
    // Header and stride must be the ones FriendRows::setRows() adds up, or a picked letter would
    // miss its header.
    return contactindex::calculateOffsets(rows, contactindex::Layout{0, kHeader, kStride});
}

} // namespace contactrows

FriendRows::FriendRows(QWidget *parent) : TouchListView(0, parent)
{
    setObjectName(QStringLiteral("MobileFriendRows"));
    setDelegate(this);
    // Painting takes avatars from the cache, so a picture that arrives later needs a repaint to be
    // seen.
    connect(&AvatarPictureCache::instance(), &AvatarPictureCache::loaded, viewport(), qOverload<>(&QWidget::update));
}

bool FriendRows::startsGroup(int row) const
{
    return row == 0 || (row > 0 && row < m_rows.size() && m_rows[row].letter != m_rows[row - 1].letter);
}

void FriendRows::setRows(QList<contactindex::Entry> rows)
{
    m_rows = std::move(rows);
    // Each row's height is the difference of its rounded edges, so that the drawn headers
    // sit where the letter offsets say.
    m_heights.clear();
    m_heights.reserve(m_rows.size());
    double y = 0;
    // Rounding the edges instead of the heights keeps the error from adding up. A first row with
    // header runs from 0 to 84.5 and gets 85 px, the next ends at 141 and gets 56, the third ends
    // at 197.5 and gets 57; together that is 198, the rounded total.
    for (int i = 0; i < m_rows.size(); ++i) {
        const double top = y;
        y += (startsGroup(i) ? contactrows::kHeader : 0) + contactrows::kStride;
        m_heights.append(int(std::lround(y)) - int(std::lround(top)));
    }
    reload();
}

QString FriendRows::rowKey(int row) const
{
    // The height is part of the key, so the key changes when a row gains or loses its header.
    // rowPlaceKey() uses the uid alone and stays the same then.
    return QString::number(m_rows[row].uid) + QLatin1Char(':') + QString::number(m_heights[row]);
}

int FriendRows::measureRow(int row, int) { return m_heights[row]; }

void FriendRows::paintRowContent(QPainter &p, int row, const QRect &rect)
{
    const contactindex::Entry &e = m_rows[row];
    int top = rect.top();
    p.fillRect(rect, Qt::white);
    if (startsGroup(row)) {
        const QRect header(rect.left(), top, rect.width(), contactrows::kHeader);
        p.fillRect(header, kHeaderBg);
        p.setFont(pixelFont(13, QFont::Bold));
        p.setPen(kHeaderText);
        p.drawText(header.adjusted(16, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, e.letter);
        top += contactrows::kHeader;
    }
    // The person row gets what the header leaves: an 85 px row keeps 57 below its 28 px header.
    // The press shade covers this part and not the header.
    paintPersonRow(p, QRect(rect.left(), top, rect.width(), rect.bottom() + 1 - top), e.displayName, e.avatar,
                   pressedRow() == row);
}

void FriendRows::rowTapped(int row, const QPoint &local)
{
    // The header belongs to the row, so a tap on it arrives here and has to be dropped.
    if (startsGroup(row) && local.y() < contactrows::kHeader)
        return;
    if (m_rows[row].uid != 0)
        emit friendTapped(m_rows[row].uid);
}

GroupRows::GroupRows(QWidget *parent) : TouchListView(0, parent)
{
    setObjectName(QStringLiteral("MobileGroupRows"));
    setDelegate(this);
    connect(&AvatarPictureCache::instance(), &AvatarPictureCache::loaded, viewport(), qOverload<>(&QWidget::update));
}

QString GroupRows::headerText(int section, int count)
{
    return (section == 0 ? QStringLiteral("我创建的群") : QStringLiteral("我加入的群")) + QStringLiteral("（%1）").arg(count);
}

void GroupRows::setGroups(QList<Group> created, QList<Group> joined)
{
    m_created = std::move(created);
    m_joined = std::move(joined);
    m_expanded[0] = m_expanded[1] = true;
    rebuildItems();
}

// The section must be 0 or 1, as it indexes the array unchecked.
void GroupRows::toggle(int section)
{
    m_expanded[section] = !m_expanded[section];
    rebuildItems();
}

// Flattens the sections into one list. With two created groups and one joined, the items are
// (0,-1), (0,0), (0,1), (1,-1), (1,0); collapsing the first section leaves (0,-1), (1,-1), (1,0).
// A header is added even for an empty section.
void GroupRows::rebuildItems()
{
    m_items.clear();
    for (int s = 0; s < 2; ++s) {
        m_items.append({s, -1});
        if (m_expanded[s])
            for (int g = 0; g < section(s).size(); ++g)
                m_items.append({s, g});
    }
    reload();
}

QString GroupRows::rowKey(int row) const
{
    const Item &it = m_items[row];
    // Group keys come from the id and not the position, so they hold when a section above opens or
    // closes.
    return it.group < 0 ? QStringLiteral("h%1").arg(it.section) : QStringLiteral("g%1").arg(section(it.section)[it.group].id);
}

int GroupRows::measureRow(int row, int)
{
    // The extra pixel holds the divider, which paintPersonRow() draws on the row's last line.
    return m_items[row].group < 0 ? contactrows::kSectionHeader : contactrows::kRow + 1;
}

void GroupRows::paintRowContent(QPainter &p, int row, const QRect &rect)
{
    const Item &it = m_items[row];
    if (it.group >= 0) {
        const Group &g = section(it.section)[it.group];
        paintPersonRow(p, rect, g.name, g.avatar, pressedRow() == row);
        return;
    }
    p.fillRect(rect, kHeaderBg);
    if (pressedRow() == row)
        p.fillRect(rect, kPressShade);
    // A chevron pointing down while expanded, right while collapsed.
    const int arrow = 16;
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The origin moves to the icon's centre, so that the rotation turns it in place; the restore
    // below keeps the title unrotated.
    p.translate(rect.left() + 12 + arrow / 2.0, rect.top() + rect.height() / 2.0);
    if (m_expanded[it.section])
        p.rotate(90);
    p.drawPixmap(QPointF(-arrow / 2.0, -arrow / 2.0), mobileIcon(MobileIcon::ChevronRight, arrow, kHeaderText));
    p.restore();
    p.setFont(pixelFont(14));
    p.setPen(QColor(0x55, 0x55, 0x55));
    p.drawText(QRect(rect.left() + 36, rect.top(), rect.width() - 48, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
               headerText(it.section, int(section(it.section).size())));
}

void GroupRows::rowTapped(int row, const QPoint &)
{
    const Item &it = m_items[row];
    if (it.group < 0) {
        // The section goes in by value. The toggle clears m_items, so the reference to the item
        // must not be used after it.
        toggle(it.section);
        return;
    }
    emit groupTapped(section(it.section)[it.group].id);
}

} // namespace mobile
