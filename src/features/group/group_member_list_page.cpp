/*
 * Sorts member records into letter sections and paints them in a single tall widget, with no
 * widget per row. Typing in the search field filters the full list, regroups it and hands the
 * result to both the row view and the letter column. Taps travel the other way, from those two
 * views back to the page, which opens a profile or animates the scroll bar. Painting, hit testing
 * and jump targets each add up the same header and row heights, so a change to one walk must be
 * made in the others.
 */
#include "features/group/group_member_list_page.h"

#include "core/models/group_members.h"
#include "core/store/avatar_names.h"
#include "core/store/friend_store.h"
#include "features/friend/friend_detail_page.h"
#include "widgets/app_navigator.h"
#include "widgets/avatar_picture_cache.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_page.h"
#include "widgets/mobile_text_field.h"
#include "widgets/pc/line_icons.h"
#include "widgets/pc/thin_scroll_bar.h"
#include "widgets/theme.h"
#include "utils/shown_text.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace {

constexpr qreal kHeader = 28;
constexpr qreal kRow = 56;
constexpr qreal kStride = 56.5; // the row and its 0.5 px divider
constexpr int kAvatar = 40;
constexpr int kLetterCell = 16;
const QColor kOwnerTag(0x2F, 0x80, 0xED);
const QColor kAdminTag(0xFF, 0x98, 0x00);

// Three members give 28 + 3 * 56.5 = 197.5 px. The half pixels are kept here and rounded only
// where a whole number is needed.
qreal sectionHeight(const GroupMemberListPage::Section &s) { return kHeader + kStride * s.members.size(); }

} // namespace

// The painted list: headers and rows, only those on screen drawn.
class MemberRowsView : public QWidget
{
public:
    MemberRowsView(GroupMemberListPage *page, QWidget *parent) : QWidget(parent), m_page(page)
    {
        // Any finished picture repaints the view, since the signal is not matched to a row.
        // qOverload<>() picks the update() without arguments.
        connect(&AvatarPictureCache::instance(), &AvatarPictureCache::loaded, this, qOverload<>(&QWidget::update));
    }

    // Keeps the pointer, not a copy: the list must outlive the view, and a changed list needs a
    // new call because the height is worked out here.
    void setSections(const QList<GroupMemberListPage::Section> *sections)
    {
        m_sections = sections;
        qreal h = 0;
        for (const auto &s : *sections)
            h += sectionHeight(s);
        // Rounded up so the last half pixel stays inside: 197.5 becomes 198. The fixed height is
        // what gives the scroll area its range.
        setFixedHeight(int(std::ceil(h)));
        update();
    }

protected:
    void paintEvent(QPaintEvent *e) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(e->rect(), Qt::white);
        const QRectF visible = e->rect();
        QFont nameFont = font();
        nameFont.setPixelSize(15);
        QFont small = font();
        small.setPixelSize(13);
        qreal y = 0;
        for (const auto &s : *m_sections) {
            const qreal end = y + sectionHeight(s);
            // A section wholly outside the repainted area is stepped over by its height, without
            // visiting its members. `y` must still advance, or the sections after it would be
            // drawn too high.
            if (end < visible.top() || y > visible.bottom()) {
                y = end;
                continue;
            }
            const QRectF head(0, y, width(), kHeader);
            p.fillRect(head, Theme::color(Theme::kPageBackground));
            p.setFont(small);
            p.setPen(QColor(0x75, 0x75, 0x75));
            p.drawText(head.adjusted(16, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, s.letter);
            y += kHeader;
            for (const Json &m : s.members) {
                const QRectF row(0, y, width(), kRow);
                if (row.bottom() >= visible.top() && row.top() <= visible.bottom())
                    paintRow(p, row, m, nameFont, small);
                // Starts at 72, which is 16 px past the avatar's edge at 16 + 40 = 56.
                p.fillRect(QRectF(72, y + kRow, width() - 72, 0.5), QColor(0xEE, 0xEE, 0xEE));
                y += kStride;
            }
        }
    }
    // Repeats the walk of paintEvent to find the row. Headers and dividers hit nothing: the first
    // row covers 28 to 84 and the next starts at 84.5, so a release at 84.2 is ignored.
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() != Qt::LeftButton)
            return;
        qreal y = 0;
        const qreal at = e->position().y();
        for (const auto &s : *m_sections) {
            y += kHeader;
            for (const Json &m : s.members) {
                if (at >= y && at < y + kRow) {
                    m_page->openDetail(m);
                    // Leaves the walk at once, so the section list is not read again after the
                    // page has acted on the tap.
                    return;
                }
                y += kStride;
            }
        }
    }

private:
    // Works from the right edge inwards: the tag takes its width first and the name is elided to
    // what remains. In a row 360 px wide, `right` starts at 324; a tag of 39 px moves it to 324 -
    // 39 - 10 = 275, which leaves the name 208 px from x = 67.
    void paintRow(QPainter &p, const QRectF &row, const Json &m, const QFont &nameFont, const QFont &tagFont)
    {
        QString name = GroupMemberListPage::nameOf(m).trimmed();
        // group() drops blank names, but the name is looked up afresh at every paint, so it may
        // differ from the one the row was filed under.
        if (name.isEmpty())
            name = QStringLiteral("未知");
        // The picture is loaded when it is not in memory yet (a new one of the user's own).
        const QString avatar = groupmembers::firstPresent(m, {"avatar"});
        // Row tops can fall on half pixels. The second row of the first section starts at 84.5, so
        // its avatar goes to 92.5, rounded to 93.
        const QRect circle(16, qRound(row.top() + (kRow - kAvatar) / 2), kAvatar, kAvatar);
        AvatarPictureCache::instance().paint(p, circle, avatarname::member(m, name), avatar);
        const int role = groupmembers::role(m);
        QString tag;
        QColor tagColour;
        if (role == groupmembers::kOwner) {
            tag = QStringLiteral("群主");
            tagColour = kOwnerTag;
        } else if (role == groupmembers::kAdmin) {
            tag = QStringLiteral("管理员");
            tagColour = kAdminTag;
        }
        qreal right = row.right() - 36; // clear of the letter column
        if (!tag.isEmpty()) {
            p.setFont(tagFont);
            const qreal w = QFontMetricsF(tagFont).horizontalAdvance(tag);
            p.setPen(tagColour);
            p.drawText(QRectF(right - w, row.top(), w, kRow), Qt::AlignVCenter | Qt::AlignRight, tag);
            right -= w + 10;
        }
        p.setFont(nameFont);
        p.setPen(QColor(0x22, 0x22, 0x22));
        // QRect::right() is the last pixel inside, 55 here and not 56, so the text starts at 67.
        const QRectF text(circle.right() + 12, row.top(), right - circle.right() - 12, kRow);
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                   showntext::elided(QFontMetricsF(nameFont), name, Qt::ElideRight, text.width()));
    }

    GroupMemberListPage *m_page;
    const QList<GroupMemberListPage::Section> *m_sections = nullptr;
};

// The letters at the right edge: a tap jumps to its section; drags do nothing.
class MemberLetterColumn : public QWidget
{
public:
    MemberLetterColumn(GroupMemberListPage *page, QWidget *parent) : QWidget(parent), m_page(page)
    {
        setFixedWidth(24);
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
    }
    void setLetters(const QStringList &letters)
    {
        m_letters = letters;
        // The column is exactly as tall as its letters, 80 px for five of them, and vanishes when
        // there are none.
        setFixedHeight(int(letters.size()) * kLetterCell);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QFont f = font();
        f.setPixelSize(11);
        p.setFont(f);
        p.setPen(QColor(0x55, 0x55, 0x55));
        for (int i = 0; i < m_letters.size(); ++i)
            p.drawText(QRect(0, i * kLetterCell, width(), kLetterCell), Qt::AlignCenter, m_letters[i]);
    }
    // Only remembers the cell; the jump waits for the release.
    void mousePressEvent(QMouseEvent *e) override { m_pressed = letterAt(e->position().y()); }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        const int at = letterAt(e->position().y());
        // Both ends must lie in the same cell, so a drag to another letter does nothing. The first
        // test matters because press and release may both have missed, giving -1 twice.
        if (at >= 0 && at == m_pressed)
            m_page->jumpToLetter(m_letters[at]);
        m_pressed = -1;
    }

private:
    int letterAt(qreal y) const
    {
        // y = 35 gives 35 / 16 = 2, the third letter; past the last letter the result is -1.
        const int i = int(y / kLetterCell);
        return i >= 0 && i < m_letters.size() ? i : -1;
    }
    GroupMemberListPage *m_page;
    QStringList m_letters;
    int m_pressed = -1;
};

// Grouping, searching and painting all use this name, so a member is filed, found and drawn under
// the same one.
QString GroupMemberListPage::nameOf(const Json &member)
{
    // "name" stands in only when "nickname" is absent: an empty nickname stays empty. A
    // friend shows the remark, as in the friend list.
    return avatarname::member(member, groupmembers::shownName(member, {"nickname", "name"}));
}

// QMap keeps its keys sorted, which gives the A–Z order, and appending keeps the input order
// inside a section. "#" sorts before "A", so it is held back and added last: keys "B", "#", "A"
// come out as A, B, #.
QList<GroupMemberListPage::Section> GroupMemberListPage::group(const QList<Json> &members)
{
    QMap<QString, QList<Json>> grouped;
    for (const Json &m : members) {
        const QString name = nameOf(m).trimmed();
        if (name.isEmpty())
            continue;
        grouped[groupmembers::pickerLetter(name)].append(m);
    }
    QList<Section> out;
    for (auto it = grouped.cbegin(); it != grouped.cend(); ++it)
        if (it.key() != QStringLiteral("#"))
            out.append({it.key(), it.value()});
    if (grouped.contains(QStringLiteral("#")))
        out.append({QStringLiteral("#"), grouped.value(QStringLiteral("#"))});
    return out;
}

GroupMemberListPage::GroupMemberListPage(QList<Json> members, QWidget *parent)
    : QWidget(parent), m_members(std::move(members))
{
    setObjectName(QStringLiteral("GroupMemberListPage"));
    // Counts m_members because `members` has already been moved from. The title is set once and
    // does not follow the search.
    auto *bar = new MobileAppBar(QStringLiteral("群成员（%1）").arg(m_members.size()));
    const QColor ground = Theme::color(Theme::kPageBackground);
    QVBoxLayout *col = mobilepage::column(this, ground, bar);

    auto *searchHost = new QWidget(this);
    mobilepage::fill(searchHost, Qt::white);
    auto *searchLay = new QVBoxLayout(searchHost);
    searchLay->setContentsMargins(12, 8, 12, 8);
    MobileTextField::Style fieldStyle;
    fieldStyle.fill = ground;
    fieldStyle.verticalPadding = 8;
    m_search = new MobileTextField(lineIcon(LineIcon::Search, 18, QColor(0x9E, 0x9E, 0x9E)), QStringLiteral("搜索"),
                                   fieldStyle, searchHost);
    m_search->setObjectName(QStringLiteral("memberSearch"));
    searchLay->addWidget(m_search);
    col->addWidget(searchHost);

    auto *listHost = new QWidget(this);
    auto *listLay = new QVBoxLayout(listHost);
    listLay->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(listHost);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Lets the view follow the width of the scroll area, while its own fixed height makes it
    // scroll.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    styleThinScrollBar(m_scroll);
    m_rows = new MemberRowsView(this, m_scroll);
    m_scroll->setWidget(m_rows);
    listLay->addWidget(m_scroll);
    col->addWidget(listHost, 1);
    // Belongs to listHost but to no layout, so it floats over the scroll area and has to be
    // positioned by hand.
    m_letters = new MemberLetterColumn(this, listHost);
    m_letters->raise();
    // Installed after m_letters exists, since the filter reads it for every event of the host.
    listHost->installEventFilter(this);

    m_jump = new QVariantAnimation(this);
    m_jump->setDuration(180);
    m_jump->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_jump, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { m_scroll->verticalScrollBar()->setValue(v.toInt()); });
    connect(m_search->edit(), &QLineEdit::textChanged, this, &GroupMemberListPage::search);
    // A friend's remark names, letters and finds the member: a new one sorts the rows again.
    connect(&FriendStore::instance(), &FriendStore::changed, this, [this] { search(m_search->edit()->text()); });
    rebuild(m_members);
}

// Follows the order of m_sections, so the column offers only letters that have a section to jump
// to.
QStringList GroupMemberListPage::letters() const
{
    QStringList out;
    for (const Section &s : m_sections)
        out << s.letter;
    return out;
}

// The order matters: m_rows reads m_sections through a pointer, so the list is replaced before the
// view measures it, and the column is placed only after setLetters() has given it its new height.
void GroupMemberListPage::rebuild(const QList<Json> &shown)
{
    m_sections = group(shown);
    m_rows->setSections(&m_sections);
    m_letters->setLetters(letters());
    placeLetters();
}

void GroupMemberListPage::placeLetters()
{
    // Centred vertically at the list's right edge.
    QWidget *host = m_letters->parentWidget();
    // In a host of 360 x 600 a column of 24 x 80 goes to (334, 260). With 27 letters, 432 px, in a
    // host 400 px high, the centred position would be -16; qMax keeps the first letter visible.
    m_letters->move(host->width() - m_letters->width() - 2, qMax(0, (host->height() - m_letters->height()) / 2));
}

// The event is passed on, so the host still handles its own resize.
bool GroupMemberListPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_letters->parentWidget() && event->type() == QEvent::Resize)
        placeLetters();
    return QWidget::eventFilter(watched, event);
}

// Filters m_members each time, not the rows on show, so deleting a character brings members back.
// The match is a substring without regard to case: " An " finds "Dan".
void GroupMemberListPage::search(const QString &text)
{
    const QString needle = text.trimmed().toLower();
    if (needle.isEmpty()) {
        rebuild(m_members);
        return;
    }
    QList<Json> shown;
    for (const Json &m : m_members)
        if (nameOf(m).toLower().contains(needle))
            shown.append(m);
    rebuild(shown);
}

// Adds up fractions and rounds once at the end, so half pixels do not pile up into an error. After
// a first section of three members the next starts at 197.5, returned as 198.
int GroupMemberListPage::sectionOffset(const QString &letter) const
{
    qreal y = 0;
    for (const Section &s : m_sections) {
        if (s.letter == letter)
            return int(std::round(y));
        y += sectionHeight(s);
    }
    return -1;
}

void GroupMemberListPage::jumpToLetter(const QString &letter)
{
    const int target = sectionOffset(letter);
    if (target < 0)
        return;
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // Stopped first, so a tap during a running jump starts from where the list is now.
    m_jump->stop();
    m_jump->setStartValue(bar->value());
    // A section near the end cannot reach the top. With a target of 900 and a maximum of 700 the
    // run ends at 700; without the limit the bar would hit its end early and cut the easing short.
    m_jump->setEndValue(qMin(target, bar->maximum()));
    m_jump->start();
}

void GroupMemberListPage::openDetail(const Json &member)
{
    const std::optional<qint64> uid = groupmembers::userId(member);
    // A record without a user id has no profile to open, so the tap does nothing.
    if (!uid)
        return;
    // The detail page is created only once a navigator is found to take it.
    if (AppNavigator *nav = AppNavigator::of(this))
        nav->push(new FriendDetailPage(*uid));
}
