/*
 * Paints a scrolling list of mention candidates as one widget whose rows exist only as arithmetic
 * on an index, so members get no child widgets. The panel holds the candidates, and the row widget
 * reads them back through its panel pointer whenever it measures, paints or takes a click. setRows
 * therefore stores the list before it resizes and repaints the rows. A left release hands the
 * candidate under the pointer to onSelect, and leaving the panel calls onPointerLeft; a callback
 * that is not set is skipped.
 */
#include "features_desktop/chat/mention_panel.h"

#include "widgets/avatar_picture_cache.h"
#include "widgets/pc/line_icons.h"
#include "widgets/plain_scroll_area.h"
#include "utils/shown_text.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

struct Tag
{
    QString text;
    QColor color;
};

// Any other role gives nullopt, and the row then leaves the tag's space to the name.
std::optional<Tag> tagOf(int role)
{
    switch (role) {
    case MentionCandidate::EveryoneRole: return Tag{QStringLiteral("全体"), QColor(0xF4, 0x43, 0x36)};
    case 2: return Tag{QStringLiteral("群主"), QColor(0xFF, 0x98, 0x00)};
    case 1: return Tag{QStringLiteral("管理员"), QColor(0x21, 0x96, 0xF3)};
    default: return std::nullopt;
    }
}

// The painted rows; a click picks the row under the pointer.
class MentionRows : public QWidget
{
public:
    explicit MentionRows(MentionPanel *panel) : QWidget(nullptr), m_panel(panel)
    {
        setCursor(Qt::PointingHandCursor);
        // A row painted before its picture arrived shows the icon disc. qOverload<> picks the
        // update() without arguments, so the whole list repaints whichever picture came in.
        connect(&AvatarPictureCache::instance(), &AvatarPictureCache::loaded, this, qOverload<>(&QWidget::update));
    }
    QSize sizeHint() const override { return {MentionPanel::Side - 12, int(m_panel->rows().size()) * MentionPanel::RowHeight}; }

protected:
    void paintEvent(QPaintEvent *e) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto &rows = m_panel->rows();
        // Only rows touched by the exposed area are painted: y 60 to 149 gives rows 1 to 2. With
        // no rows, last is -1 and the loop does not run.
        const int first = std::max(0, e->rect().top() / MentionPanel::RowHeight);
        const int last = std::min(int(rows.size()) - 1, e->rect().bottom() / MentionPanel::RowHeight);
        QFont nameFont = font();
        nameFont.setPixelSize(14);
        QFont tagFont = font();
        tagFont.setPixelSize(11);
        tagFont.setBold(true);
        for (int i = first; i <= last; ++i) {
            const MentionCandidate &r = rows[i];
            const QRect row(0, i * MentionPanel::RowHeight, width(), MentionPanel::RowHeight);
            if (i == 0)
                p.fillRect(row, QColor(0xE8, 0xF5, 0xE9));
            const QRect avatar(row.left() + 10, row.top() + 9, 32, 32);
            const bool everyone = r.role == MentionCandidate::EveryoneRole;
            // The member's picture (corners 4) once it is in; the icon disc until then.
            if (r.avatar.isEmpty() || !AvatarPictureCache::instance().paintRounded(p, avatar, 4, r.avatar)) {
                const QColor ink = everyone ? QColor(0xFF, 0x98, 0x00) : QColor(0x61, 0x61, 0x61);
                const QColor ground = everyone ? QColor(0xFF, 0x98, 0x00, 51) : QColor(0xE0, 0xE0, 0xE0);
                p.setPen(Qt::NoPen);
                p.setBrush(ground);
                p.drawEllipse(avatar);
                p.drawPixmap(avatar.center() - QPoint(8, 8),
                             lineIcon(everyone ? LineIcon::Campaign : LineIcon::Person, 18, ink));
            }
            paintNameAndTag(p, r, row, avatar, nameFont, tagFont);
        }
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        const int i = int(e->position().y()) / MentionPanel::RowHeight;
        // A y of 120 means row 2, and a release below the last row selects nothing. onSelect gets
        // a reference into the panel's list, so a handler that calls setRows has to copy the
        // candidate first.
        if (e->button() == Qt::LeftButton && i >= 0 && i < m_panel->rows().size() && m_panel->onSelect)
            m_panel->onSelect(m_panel->rows()[i]);
    }

private:
    void paintNameAndTag(QPainter &p, const MentionCandidate &r, const QRect &row, const QRect &avatar, const QFont &nameFont,
                         const QFont &tagFont)
    {
        p.setPen(Qt::NoPen);
        // The tag is placed first, from the right, and the name gets what is left. In a 248 px row
        // with 22 px of tag text, the box starts at 203 and the name runs from 50 for 147 px.
        int right = row.right() - 10;
        if (const std::optional<Tag> tag = tagOf(r.role)) {
            const int w = QFontMetrics(tagFont).horizontalAdvance(tag->text) + 12;
            const QRect box(right - w, row.center().y() - 9, w, 18);
            QColor bg = tag->color;
            bg.setAlphaF(0.15);
            p.setBrush(bg);
            p.drawRoundedRect(box, 4, 4);
            p.setFont(tagFont);
            p.setPen(tag->color);
            p.drawText(box, Qt::AlignCenter, tag->text);
            right = box.left() - 6;
        }
        p.setFont(nameFont);
        p.setPen(QColor(0, 0, 0, 222));
        const QRect name(avatar.right() + 9, row.top(), right - avatar.right() - 9, row.height());
        const QString shown = r.nickname.isEmpty() ? QStringLiteral("成员") : r.nickname;
        p.drawText(name, Qt::AlignVCenter | Qt::AlignLeft,
                   showntext::elided(QFontMetrics(nameFont), shown, Qt::ElideRight, name.width()));
    }

    // Not owned: the rows live inside this panel's scroll area and go with it.
    MentionPanel *m_panel;
};

} // namespace

MentionPanel::MentionPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MentionPanel"));
    setFixedSize(Side + 8, Side + 12); // room for the shadow
    auto *col = new QVBoxLayout(this);
    // The first numbers are the shadow room around the card, which paintEvent places at (4, 2);
    // the added 6 px inset leaves the list 248 px wide, the width in MentionRows::sizeHint.
    col->setContentsMargins(4 + 6, 2 + 6, 4 + 6, 10 + 6);
    m_scroll = plainScrollArea(this);
    // A pick with the mouse leaves the keys in the input: the panel never takes them, so
    // its closing hands them to nobody else.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_list = new MentionRows(this);
    // setWidget takes ownership and switches autoFillBackground on, so the reset below has to come
    // after it.
    m_scroll->setWidget(m_list);
    // The scroll area fills its widget with the window grey; the rows lie on the white card.
    m_list->setAutoFillBackground(false);
    col->addWidget(m_scroll);
}

void MentionPanel::setRows(QList<MentionCandidate> rows)
{
    m_rows = std::move(rows);
    m_list->setFixedHeight(int(m_rows.size()) * RowHeight);
    // A new list of the same length changes no height and so causes no resize; the repaint has to
    // be asked for.
    m_list->update();
}

void MentionPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card(4, 2, Side, Side);
    // Soft shadow, 2 px down, fading out over 8 px.
    for (int i = 8; i >= 1; --i) {
        // The layers overlap, so the shade is darkest next to the card. The widest grows 4 px and
        // is shifted 2 down, reaching 2 px above and 6 below, within the widget's margins.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 4));
        p.drawRoundedRect(card.adjusted(-i / 2.0, -i / 2.0 + 2, i / 2.0, i / 2.0 + 2), 6 + i / 2.0, 6 + i / 2.0);
    }
    p.setBrush(Qt::white);
    p.drawRoundedRect(card, 6, 6);
}

void MentionPanel::leaveEvent(QEvent *)
{
    if (onPointerLeft)
        onPointerLeft();
}
