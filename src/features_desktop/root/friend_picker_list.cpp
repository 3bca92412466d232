/*
 * Turns a list of people into painted rows under letter headers. setEntries flattens the entries
 * into m_rows, where a row either points at an entry or carries a header's letter, and fills the
 * two hashes that lead from a uid or a letter to its row number. Painting, measuring and mouse
 * handling all look things up by that row number, so the containers must change together and be
 * followed by reload(). A press does not alter the selection here: it emits a signal, and the tick
 * appears once the owner calls setSelected.
 */
#include "features_desktop/root/friend_picker_list.h"

#include "core/store/avatar_names.h"
#include "widgets/avatar_picture_cache.h"
#include "widgets/pc/thin_scroll_bar.h"
#include "utils/shown_text.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <numeric>

namespace {

// `c` over white at `alpha` (0..1), as an opaque colour.
QColor onWhite(const QColor &c, qreal alpha)
{
    // Each channel moves from white towards the colour: alpha 0 gives white, 1 the colour itself.
    // Red 0x07 at 0.08 gives 1 - 0.973 * 0.08 = 0.922, or 235.
    return QColor::fromRgbF(1 - (1 - c.redF()) * alpha, 1 - (1 - c.greenF()) * alpha, 1 - (1 - c.blueF()) * alpha);
}

// The circular selection mark of a row.
void paintCheckDot(QPainter &p, const QRectF &box, bool selected, const QColor &accent)
{
    // The half-pixel inset runs the 1 px outline through pixel centres and keeps it inside the
    // box.
    const QRectF r = box.adjusted(0.5, 0.5, -0.5, -0.5);
    if (!selected) {
        p.setPen(QColor(0xD0, 0xD0, 0xD0));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r);
        return;
    }
    p.setPen(accent);
    p.setBrush(accent);
    p.drawEllipse(r);
    QPen pen(Qt::white, 1.8);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // The tick uses fixed offsets from the box's corner, so it has the same size in the 18 px box
    // of cards and the 20 px box of bands.
    const QPointF o = box.topLeft();
    p.drawPolyline(QPolygonF({o + QPointF(5, 9.2), o + QPointF(8, 12), o + QPointF(13, 6.5)}));
}

} // namespace

FriendPickerList::FriendPickerList(QWidget *parent) : VirtualListView(parent)
{
    // The object name ties the style rule to this widget, so its children, such as the scroll bar,
    // do not inherit the transparent background.
    setObjectName(QStringLiteral("friendPickerList"));
    setStyleSheet(QStringLiteral("#friendPickerList{background:transparent;}"));
    viewport()->setAutoFillBackground(false);
    styleThinScrollBar(this);
    setDelegate(this);
    connect(&AvatarPictureCache::instance(), &AvatarPictureCache::loaded, viewport(), qOverload<>(&QWidget::update));
}

// The delegate is this very object, and its delegate part is destroyed before the VirtualListView
// base. Detaching first leaves the base no pointer to overrides that are gone.
FriendPickerList::~FriendPickerList() { setDelegate(nullptr); }

// Sorts positions instead of the entries themselves, because `sortKeys` is indexed by the original
// position. It must hold at least as many keys as there are entries.
void FriendPickerList::sortByLetter(QVector<Entry> &entries, HashLetter hash, const QVector<QString> *sortKeys)
{
    static const QString kHash = QStringLiteral("#");
    QVector<int> order(entries.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int ia, int ib) {
        const QString &a = entries[ia].letter, &b = entries[ib].letter;
        // Reached when exactly one side is "#". With Last, "#" against "A" gives true == false, so
        // "#" does not come first; with First the same pair gives true.
        if ((a == kHash) != (b == kHash))
            return (a == kHash) == (hash == HashLetter::First);
        if (a != b)
            return a < b;
        // Without keys two entries of one letter compare as equal, and the stable sort keeps them
        // in the order they came.
        return sortKeys && (*sortKeys)[ia] < (*sortKeys)[ib];
    });
    QVector<Entry> sorted;
    sorted.reserve(entries.size());
    // Moving out of `entries` is possible because `order` names each position once and the
    // comparator no longer runs.
    for (int i : order)
        sorted.append(std::move(entries[i]));
    entries = std::move(sorted);
}

void FriendPickerList::setAccent(const QColor &accent)
{
    m_accent = accent;
    viewport()->update();
}

// Row heights and keys depend on the style, so a repaint alone would leave the old layout in
// place.
void FriendPickerList::setRowStyle(RowStyle style)
{
    m_style = style;
    reload();
}

void FriendPickerList::setLocked(const QSet<qint64> &locked)
{
    m_locked = locked;
    viewport()->update();
}

// Letters A, A, B become the rows header A, 0, 1, header B, 2, so the third person's uid maps to
// row 4. Entries should come sorted by letter: a letter that returns later gets a second header,
// and m_headerRow keeps the first. The hover is dropped because it is a row number of the old
// list.
void FriendPickerList::setEntries(QVector<Entry> entries)
{
    m_entries = std::move(entries);
    m_hover = -1;
    m_rows.clear();
    m_rowOfUid.clear();
    m_headerRow.clear();
    // Room for one header per letter A–Z plus "#"; more headers only cost a reallocation.
    m_rows.reserve(m_entries.size() + 27);
    for (int i = 0; i < m_entries.size(); ++i) {
        const QString &letter = m_entries[i].letter;
        if (i == 0 || letter != m_entries[i - 1].letter) {
            if (!m_headerRow.contains(letter))
                m_headerRow.insert(letter, int(m_rows.size()));
            m_rows.append({-1, letter});
        }
        m_rowOfUid.insert(m_entries[i].uid, int(m_rows.size()));
        m_rows.append({i, QString()});
    }
    reload();
}

void FriendPickerList::setSelected(const QSet<qint64> &selected)
{
    m_selected = selected;
    viewport()->update();
}

// The tick is recorded even for a uid that is not shown, and setEntries leaves the selection
// alone, so a filtered-out person is still ticked when shown again.
void FriendPickerList::setSelected(qint64 uid, bool on)
{
    if (on)
        m_selected.insert(uid);
    else
        m_selected.remove(uid);
    const auto it = m_rowOfUid.constFind(uid);
    if (it != m_rowOfUid.constEnd())
        updateRow(*it);
}

QStringList FriendPickerList::headers() const
{
    QStringList out;
    for (const Row &r : m_rows)
        if (r.entry < 0)
            out.append(r.letter);
    return out;
}

int FriendPickerList::letterOffset(const QString &letter) const
{
    const auto it = m_headerRow.constFind(letter);
    return it == m_headerRow.constEnd() ? -1 : rowTop(*it);
}

QString FriendPickerList::rowKey(int row) const
{
    // Few heights: headers (the first band has no gap above it) and people.
    static const QString header = QStringLiteral("h"), firstHeader = QStringLiteral("h0"), item = QStringLiteral("f");
    if (m_rows[row].entry >= 0)
        return item;
    return m_style == RowStyle::Bands && row == 0 ? firstHeader : header;
}

// Names a row by its content, so it can be recognised after its number changes. The "h" keeps
// headers apart from uids.
QString FriendPickerList::rowPlaceKey(int row) const
{
    const Row &r = m_rows[row];
    return r.entry >= 0 ? QString::number(m_entries[r.entry].uid) : QStringLiteral("h") + r.letter;
}

// Must give one height per rowKey. Bands: 56 for a person, 24 for the first band, 24 + 4 = 28 for
// later ones. Cards: 28 for a header, 52 + 4 = 56 for a person.
int FriendPickerList::measureRow(int row, int)
{
    if (m_style == RowStyle::Bands)
        return m_rows[row].entry >= 0 ? kBandRowHeight : kBandHeight + (row == 0 ? 0 : kBandGap);
    return m_rows[row].entry < 0 ? kHeaderHeight : kRowHeight + kRowSpacing;
}

// `on` is also true for locked rows, so each highlight tests `locked` as well: a locked row keeps
// a white ground, without bar or word.
void FriendPickerList::paintBand(QPainter &p, const Entry &e, bool on, int row, const QRect &rect)
{
    const bool locked = m_locked.contains(e.uid);
    QColor ground = Qt::white;
    if (on && !locked)
        ground = onWhite(m_accent, 0.08);
    else if (row == m_hover && isEnabled() && !locked)
        ground = QColor(0xF5, 0xF5, 0xF5);
    p.fillRect(rect, ground);
    if (on && !locked)
        p.fillRect(QRect(rect.left(), rect.top(), 3, rect.height()), m_accent);
    p.fillRect(QRect(rect.left() + 72, rect.bottom(), rect.width() - 72, 1), QColor(0xEE, 0xEE, 0xEE));
    p.setRenderHint(QPainter::Antialiasing);
    const int cy = rect.top() + rect.height() / 2;
    // From the row's left edge the mark starts at 14, the avatar at 44 and the name at 96.
    int x = rect.left() + 14;
    paintCheckDot(p, QRectF(x, cy - 10, 20, 20), on, locked ? onWhite(m_accent, 0.45) : m_accent);
    x += 20 + 10;
    AvatarPictureCache::instance().paint(p, QRect(x, cy - 20, 40, 40), avatarname::person(e.uid, e.name), e.avatar);
    x += 40 + 12;
    QFont f = font();
    f.setPixelSize(14);
    f.setBold(false);
    p.setFont(f);
    int right = rect.right() - 16;
    if (on && !locked) {
        const QString picked = QStringLiteral("已选");
        const int w = p.fontMetrics().horizontalAdvance(picked);
        p.setPen(m_accent);
        p.drawText(QRect(right - w, rect.top(), w, rect.height()), Qt::AlignVCenter | Qt::AlignRight, picked);
        // The name gives up the word's width and a 12 px gap, so a long name is elided before it
        // reaches the word.
        right -= w + 12;
    }
    p.setPen(isEnabled() ? QColor(0x1F, 0x1F, 0x1F) : QColor(0xAA, 0xAA, 0xAA));
    const QString shown = showntext::elided(p.fontMetrics(), e.name, Qt::ElideRight, std::max(0, right - x));
    p.drawText(QRect(x, rect.top(), std::max(0, right - x), rect.height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

void FriendPickerList::paintRow(QPainter &p, int row, const QRect &rect)
{
    const Row &r = m_rows[row];
    QFont f = font();
    if (r.entry < 0) {
        f.setPixelSize(12);
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor(0x88, 0x88, 0x88));
        // A band sits at the bottom of its row, under the gap that ends the section above.
        const QRect band = m_style == RowStyle::Bands ? rect.adjusted(4, rect.height() - kBandHeight, 0, 0) : rect;
        p.drawText(band.adjusted(12, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, r.letter);
        return;
    }
    const Entry &e = m_entries[r.entry];
    const bool locked = m_locked.contains(e.uid);
    const bool on = locked || m_selected.contains(e.uid);
    if (m_style == RowStyle::Bands) {
        paintBand(p, e, on, row, rect);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect.adjusted(8, 0, -28, -kRowSpacing)).adjusted(0.5, 0.5, -0.5, -0.5);
    if (on && !locked) {
        p.setPen(onWhite(m_accent, 0.25));
        p.setBrush(onWhite(m_accent, 0.09));
        p.drawRoundedRect(card, 10, 10);
    }
    // Centred on the card's height, not the rect's, which includes the 4 px spacing below: 26 px
    // down instead of 28.
    const int cy = rect.top() + kRowHeight / 2;
    int x = rect.left() + 8 + 10;
    // A locked tick is faded: it says "already", not "picked".
    paintCheckDot(p, QRectF(x, cy - 9, 18, 18), on, locked ? onWhite(m_accent, 0.45) : m_accent);
    x += 18 + 10;
    AvatarPictureCache::instance().paint(p, QRect(x, cy - 17, 34, 34), avatarname::person(e.uid, e.name), e.avatar);
    x += 34 + 10;
    f.setPixelSize(13);
    f.setBold(false);
    p.setFont(f);
    p.setPen(QColor(0x1F, 0x1F, 0x1F));
    const QString shown = showntext::elided(p.fontMetrics(), e.name, Qt::ElideRight, 280);
    p.drawText(QRect(x, rect.top(), rect.right() - 28 - 10 - x, kRowHeight), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

void FriendPickerList::rowLeft(int row)
{
    // If rowMouseEvent has already moved the hover to another row, that newer hover stays.
    if (m_hover == row) {
        m_hover = -1;
        updateRow(row);
    }
}

bool FriendPickerList::rowMouseEvent(int row, QMouseEvent *event, const QPoint &)
{
    const Row &r = m_rows[row];
    if (event->type() == QEvent::MouseMove && m_hover != row && m_style == RowStyle::Bands) {
        const int old = m_hover;
        // A header clears the hover, so only people's rows are shaded.
        m_hover = r.entry >= 0 ? row : -1;
        if (old >= 0 && old < int(m_rows.size()))
            updateRow(old);
        if (m_hover >= 0)
            updateRow(m_hover);
    }
    if (r.entry < 0 || event->type() != QEvent::MouseButtonPress || event->button() != Qt::LeftButton)
        return false;
    const qint64 uid = m_entries[r.entry].uid;
    // The press is consumed without a signal, before the limit is looked at.
    if (m_locked.contains(uid))
        return true;
    // A uid already selected skips this test, so unticking still works at the limit. With a limit
    // of 3 and three picks, a press on a fourth person emits limitReached, while one on a picked
    // person emits toggleRequested.
    if (m_limit > 0 && !m_selected.contains(uid) && m_selected.size() >= m_limit) {
        emit limitReached();
        return true;
    }
    emit toggleRequested(uid);
    return true;
}

Qt::CursorShape FriendPickerList::rowCursor(int row, const QPoint &)
{
    const Row &r = m_rows[row];
    return r.entry < 0 || m_locked.contains(m_entries[r.entry].uid) ? Qt::ArrowCursor : Qt::PointingHandCursor;
}
