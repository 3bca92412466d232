#include "features_desktop/group/group_member_rows.h"

#include "widgets/avatar_picture_cache.h"

#include <QMouseEvent>
#include <QPainter>

GroupMemberRows::GroupMemberRows(const Style &style, QWidget *parent) : VirtualListView(parent), m_style(style)
{
    setObjectName(QStringLiteral("GroupMemberRows"));
    viewport()->setAutoFillBackground(true);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, Qt::white);
    viewport()->setPalette(pal);
    setDelegate(this);
    connect(&AvatarPictureCache::instance(), &AvatarPictureCache::loaded, viewport(), qOverload<>(&QWidget::update));
}

GroupMemberRows::~GroupMemberRows() { setDelegate(nullptr); }

void GroupMemberRows::setRows(QVector<Row> rows)
{
    m_rows = std::move(rows);
    m_hover = m_pressed = -1;
    reload();
}

void GroupMemberRows::paintRow(QPainter &p, int row, const QRect &rect)
{
    const Row &r = m_rows[row];
    p.setRenderHint(QPainter::Antialiasing);
    if (row == m_hover)
        p.fillRect(rect, QColor(0xF5, 0xF5, 0xF5));
    const int cy = rect.top() + rect.height() / 2;
    int x = rect.left() + 16;
    AvatarPictureCache::instance().paint(p, QRect(x, cy - m_style.avatar / 2, m_style.avatar, m_style.avatar), r.name,
                                         r.avatar);
    x += m_style.avatar + 12;
    QFont f = font();
    f.setPixelSize(14);
    int right = rect.right() - 16;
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
    const int nameWidth = std::max(0, right - x);
    p.drawText(QRect(x, rect.top(), nameWidth, rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(r.name, Qt::ElideRight, nameWidth));
    if (row + 1 < m_rows.size())
        p.fillRect(QRect(rect.left() + m_style.dividerIndent, rect.bottom(), rect.width() - m_style.dividerIndent, 1),
                   QColor(0xEE, 0xEE, 0xEE));
}

bool GroupMemberRows::rowMouseEvent(int row, QMouseEvent *event, const QPoint &)
{
    switch (event->type()) {
    case QEvent::MouseMove:
        if (m_hover != row) {
            const int old = std::exchange(m_hover, row);
            if (old >= 0)
                updateRow(old);
            updateRow(row);
        }
        return false;
    case QEvent::MouseButtonPress:
        m_pressed = event->button() == Qt::LeftButton ? row : -1;
        return true;
    case QEvent::MouseButtonRelease:
        if (event->button() == Qt::LeftButton && std::exchange(m_pressed, -1) == row
            && rowRect(row).contains(event->position().toPoint()))
            emit rowClicked(row);
        return true;
    default:
        return false;
    }
}

void GroupMemberRows::rowLeft(int row)
{
    if (m_hover == row) {
        m_hover = -1;
        updateRow(row);
    }
}
