#include "features_desktop/root/friend_picker_list.h"

#include "widgets/avatar_picture_cache.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kGreen(0x07, 0xC1, 0x60);

// The circular selection mark of a row.
void paintCheckDot(QPainter &p, const QRectF &box, bool selected)
{
    const QRectF r = box.adjusted(0.5, 0.5, -0.5, -0.5);
    if (!selected) {
        p.setPen(QColor(0xD0, 0xD0, 0xD0));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r);
        return;
    }
    p.setPen(kGreen);
    p.setBrush(kGreen);
    p.drawEllipse(r);
    QPen pen(Qt::white, 1.8);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const QPointF o = box.topLeft();
    p.drawPolyline(QPolygonF({o + QPointF(5, 9.2), o + QPointF(8, 12), o + QPointF(13, 6.5)}));
}

} // namespace

FriendPickerList::FriendPickerList(QWidget *parent) : VirtualListView(parent)
{
    setObjectName(QStringLiteral("friendPickerList"));
    setStyleSheet(QStringLiteral("#friendPickerList{background:transparent;}"));
    viewport()->setAutoFillBackground(false);
    setDelegate(this);
    connect(&AvatarPictureCache::instance(), &AvatarPictureCache::loaded, viewport(), qOverload<>(&QWidget::update));
}

FriendPickerList::~FriendPickerList() { setDelegate(nullptr); }

void FriendPickerList::setEntries(QVector<Entry> entries)
{
    m_entries = std::move(entries);
    m_rows.clear();
    m_rowOfUid.clear();
    m_headerRow.clear();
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

int FriendPickerList::letterOffset(const QString &letter) const
{
    const auto it = m_headerRow.constFind(letter);
    return it == m_headerRow.constEnd() ? -1 : rowTop(*it);
}

QString FriendPickerList::rowKey(int row) const
{
    // Two heights only: headers and friends.
    static const QString header = QStringLiteral("h"), item = QStringLiteral("f");
    return m_rows[row].entry < 0 ? header : item;
}

int FriendPickerList::measureRow(int row, int)
{
    return m_rows[row].entry < 0 ? kHeaderHeight : kRowHeight + kRowSpacing;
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
        p.drawText(rect.adjusted(12, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, r.letter);
        return;
    }
    const Entry &e = m_entries[r.entry];
    const bool on = m_selected.contains(e.uid);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect.adjusted(8, 0, -28, -kRowSpacing)).adjusted(0.5, 0.5, -0.5, -0.5);
    if (on) {
        p.setPen(QColor(0xBE, 0xEA, 0xD2));
        p.setBrush(QColor(0xE9, 0xF8, 0xF0));
        p.drawRoundedRect(card, 10, 10);
    }
    const int cy = rect.top() + kRowHeight / 2;
    int x = rect.left() + 8 + 10;
    paintCheckDot(p, QRectF(x, cy - 9, 18, 18), on);
    x += 18 + 10;
    AvatarPictureCache::instance().paint(p, QRect(x, cy - 17, 34, 34), e.name, e.avatar);
    x += 34 + 10;
    f.setPixelSize(13);
    f.setBold(false);
    p.setFont(f);
    p.setPen(QColor(0x1F, 0x1F, 0x1F));
    const QString shown = p.fontMetrics().elidedText(e.name, Qt::ElideRight, 280);
    p.drawText(QRect(x, rect.top(), rect.right() - 28 - 10 - x, kRowHeight), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

bool FriendPickerList::rowMouseEvent(int row, QMouseEvent *event, const QPoint &)
{
    const Row &r = m_rows[row];
    if (r.entry < 0 || event->type() != QEvent::MouseButtonPress || event->button() != Qt::LeftButton)
        return false;
    emit toggleRequested(m_entries[r.entry].uid);
    return true;
}

Qt::CursorShape FriendPickerList::rowCursor(int row, const QPoint &)
{
    return m_rows[row].entry < 0 ? Qt::ArrowCursor : Qt::PointingHandCursor;
}
