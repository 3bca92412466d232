/*
 * Lays the contacts page out as one flat list of rows and turns clicks on them into signals.
 * setFriends builds that list: fixed entries first, then the friends in the order given, with a
 * header wherever the letter changes. A friend row stores an index into m_friends, so the two
 * lists have to be replaced together. The overrides that give ids, heights, colours and painting
 * look a row up in m_rows by its number. Fixed entries fill the first rows, so their row number
 * equals their entry index, which setNewRequest and paintFixed rely on.
 */
#include "features_desktop/contacts/contact_list_view.h"

#include "features_desktop/contacts/contact_context_menu.h"
#include "widgets/avatar_picture_cache.h"
#include "widgets/pc/line_icons.h"
#include "widgets/theme.h"
#include "utils/shown_text.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

using contactindex::Entry;

namespace {

constexpr int kSide = 14;
constexpr int kAvatar = 40;
constexpr int kGap = 12;
// Left edge of the text column: 14 px side, 40 px avatar and 12 px gap make 66, so it has to
// change with those three.
constexpr int kDividerIndent = 66;
constexpr int kDot = 10;

const QColor kSelected(0xE5, 0xE5, 0xE5);
const QColor kFriendHover(0xE2, 0xE2, 0xE2);
const QColor kEntryHover(0xF5, 0xF5, 0xF5);
const QColor kHeaderFill(0xF2, 0xF2, 0xF2);
const QColor kHeaderText(0x88, 0x88, 0x88);
const QColor kName(0x1F, 0x1F, 0x1F);
const QColor kDivider(0, 0, 0, 0x1F);
const QColor kDotRed(0xFA, 0x51, 0x51);

struct FixedLook
{
    QString title;
    QColor circle;
    LineIcon icon;
};

// The cases follow the order of the Fixed enum, because onRowClicked casts the same index to it.
FixedLook fixedLook(int index)
{
    switch (index) {
    case 0:
        return {QStringLiteral("新的朋友"), QColor(0x07, 0xC1, 0x60), LineIcon::PersonAdd};
    case 1:
        return {QStringLiteral("黑名单"), QColor(0xFA, 0x51, 0x51), LineIcon::Block};
    default:
        return {QStringLiteral("系统通知"), QColor(0x3A, 0x7B, 0xFF), LineIcon::Campaign};
    }
}

QFont pxFont(const QFont &base, int px, QFont::Weight weight = QFont::Normal)
{
    QFont f = base;
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

} // namespace

ContactListView::ContactListView(QWidget *parent) : PaintedRowList(Theme::kHoverAnimMs, parent)
{
    setObjectName(QStringLiteral("ContactListView"));
    setDelegate(this);
    setFriends({});
}

ContactListView::~ContactListView() = default;

// Taking the difference of rounded-up row starts keeps rounding errors from adding up. With a
// stride of 56.5 the starts are 0, 57, 113 and 170, so friends 0, 1 and 2 get 57, 56 and 57 px.
int ContactListView::friendRowHeight(int friendIndex)
{
    const auto at = [](int i) { return int(std::ceil(contactindex::kFriendStride * i)); };
    return at(friendIndex + 1) - at(friendIndex);
}

// Friends with the same letter have to be adjacent: A, A, B gives two headers, but A, B, A would
// give three, and headerRow would find only the first A. An empty list leaves just the fixed
// entries.
void ContactListView::setFriends(QList<Entry> friends)
{
    m_friends = std::move(friends);
    m_rows.clear();
    for (int i = 0; i < contactindex::kFixedEntries; ++i)
        m_rows.append(Row{Row::Kind::Fixed, i, {}});
    QString previous;
    for (int i = 0; i < m_friends.size(); ++i) {
        // The i == 0 test matters when the first letter is empty: it equals the initial value of
        // previous and would otherwise get no header.
        if (i == 0 || m_friends[i].letter != previous) {
            previous = m_friends[i].letter;
            m_rows.append(Row{Row::Kind::Header, 0, previous});
        }
        m_rows.append(Row{Row::Kind::Friend, i, {}});
    }
    // Comes after both lists are complete, because the overrides the base class can call index
    // into them.
    dropHoverIfGone();
    retint();
    reload();
}

void ContactListView::setNewRequest(bool on)
{
    if (m_newRequest == on)
        return;
    m_newRequest = on;
    updateRow(0);
}

void ContactListView::setSelectedUid(std::optional<qint64> uid)
{
    if (m_selected == uid)
        return;
    m_selected = uid;
    retint();
    viewport()->update();
}

int ContactListView::headerRow(const QString &letter) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].kind == Row::Kind::Header && m_rows[i].letter == letter)
            return i;
    return -1;
}

int ContactListView::friendRow(qint64 uid) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].kind == Row::Kind::Friend && m_friends[m_rows[i].index].uid == uid)
            return i;
    return -1;
}

// Fixed entries get -1 to -3 and headers share 0, so neither matches a friend as long as uids are
// positive.
qint64 ContactListView::rowId(int row) const
{
    const Row &r = m_rows[row];
    switch (r.kind) {
    case Row::Kind::Fixed:
        return -1 - r.index;
    case Row::Kind::Friend:
        return m_friends[r.index].uid;
    default:
        return 0;
    }
}

QColor ContactListView::targetBackground(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    const Row &r = m_rows[row];
    const qint64 id = rowId(row);
    switch (r.kind) {
    case Row::Kind::Fixed:
        return hoveredId() == id ? kEntryHover : QColor(Qt::white);
    case Row::Kind::Friend:
        // Selection wins over hover, so the selected friend keeps its shade under the pointer.
        // With no selection the optional is empty and equals no id.
        if (m_selected == id)
            return kSelected;
        return hoveredId() == id ? kFriendHover : QColor(Qt::white);
    default:
        return kHeaderFill;
    }
}

// A friend's height depends on its position, so it is part of the key: uid 7 is f7:57 at index 0
// and f7:56 at index 1.
QString ContactListView::rowKey(int row) const
{
    const Row &r = m_rows[row];
    switch (r.kind) {
    case Row::Kind::Fixed:
        return QStringLiteral("e") + QString::number(r.index);
    case Row::Kind::Header:
        return QStringLiteral("h") + r.letter;
    default:
        return QStringLiteral("f%1:%2").arg(m_friends[r.index].uid).arg(friendRowHeight(r.index));
    }
}

int ContactListView::measureRow(int row, int)
{
    const Row &r = m_rows[row];
    switch (r.kind) {
    case Row::Kind::Fixed:
        return contactindex::kEntryHeight;
    case Row::Kind::Header:
        return contactindex::kHeaderHeight;
    default:
        return friendRowHeight(r.index);
    }
}

void ContactListView::paintRow(QPainter &p, int row, const QRect &rect)
{
    const Row &r = m_rows[row];
    switch (r.kind) {
    case Row::Kind::Fixed:
        paintFixed(p, r.index, rect);
        break;
    case Row::Kind::Header:
        paintHeader(p, r.letter, rect);
        break;
    case Row::Kind::Friend:
        paintFriend(p, row, m_friends[r.index], rect);
        break;
    }
}

void ContactListView::paintFixed(QPainter &p, int index, const QRect &rect)
{
    const FixedLook look = fixedLook(index);
    p.fillRect(rect, shownBackground(index));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRect circle(rect.left() + kSide, rect.top() + (rect.height() - kAvatar) / 2, kAvatar, kAvatar);
    p.setPen(Qt::NoPen);
    p.setBrush(look.circle);
    p.drawEllipse(circle);
    p.drawPixmap(circle.left() + (kAvatar - 22) / 2, circle.top() + (kAvatar - 22) / 2, lineIcon(look.icon, 22, Qt::white));
    // QRect::right() is left + width - 1, hence the added 1. In a 300 px row starting at 0 the
    // title may reach 286, or 276 when the dot is drawn.
    int right = rect.right() + 1 - kSide;
    if (index == 0 && m_newRequest) {
        p.setBrush(kDotRed);
        p.drawEllipse(QRectF(right - kDot, rect.top() + (rect.height() - kDot) / 2.0, kDot, kDot));
        right -= kDot;
    }
    p.restore();
    const int left = circle.right() + 1 + kGap;
    p.setFont(pxFont(font(), 13));
    p.setPen(Qt::black);
    p.drawText(QRect(left, rect.top(), std::max(0, right - left), rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
               look.title);
}

void ContactListView::paintHeader(QPainter &p, const QString &letter, const QRect &rect)
{
    p.fillRect(rect, kHeaderFill);
    p.setFont(pxFont(font(), 12, QFont::DemiBold));
    p.setPen(kHeaderText);
    p.drawText(rect.adjusted(14, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, letter);
}

void ContactListView::paintFriend(QPainter &p, int row, const Entry &e, const QRect &rect)
{
    p.fillRect(rect, shownBackground(row));
    // Centred in kEntryHeight and not in the row, so avatar and name keep the same offset from the
    // top in 57 and 56 px rows.
    const QRect avatar(rect.left() + kSide, rect.top() + (contactindex::kEntryHeight - kAvatar) / 2, kAvatar, kAvatar);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font());
    AvatarPictureCache::instance().paint(p, avatar, e.displayName, e.avatar);
    // The divider: half a pixel, under the text column.
    p.setPen(QPen(kDivider, 0.5));
    // A 0.5 px pen centred a quarter pixel above the bottom edge covers the last half pixel: 56.5
    // to 57 in a 57 px row at 0.
    const qreal y = rect.top() + rect.height() - 0.25;
    p.drawLine(QPointF(rect.left() + kDividerIndent, y), QPointF(rect.right() + 1, y));
    p.restore();
    const int left = avatar.right() + 1 + kGap;
    const QFont f = pxFont(font(), 14);
    const QFontMetrics fm(f);
    const int width = std::max(0, rect.right() + 1 - kSide - left);
    p.setFont(f);
    p.setPen(kName);
    p.drawText(QRect(left, rect.top(), width, contactindex::kEntryHeight), Qt::AlignLeft | Qt::AlignVCenter,
               showntext::elided(fm, e.displayName, Qt::ElideRight, width));
}

void ContactListView::onRowClicked(int row)
{
    const Row &r = m_rows[row];
    if (r.kind == Row::Kind::Fixed)
        emit fixedClicked(Fixed(r.index));
    else if (r.kind == Row::Kind::Friend)
        emit friendClicked(m_friends[r.index].uid);
}

void ContactListView::onRowRightPressed(int row, QPoint globalPos)
{
    const Row &r = m_rows[row];
    if (r.kind == Row::Kind::Friend)
        emit friendContextRequested(m_friends[r.index].uid, globalPos);
}

// The hover stays as it was while the contact menu is up.
bool ContactListView::hoverFrozen() const { return ContactContextMenu::isShowing(); }
