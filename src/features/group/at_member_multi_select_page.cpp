/*
 * Shows a full page for ticking group members to mention, with an optional row for the whole
 * group, a name search, a letter index and a strip of picked pictures. AtMemberSelection holds the
 * ticks and the members in the caller's order, while the page keeps a sorted copy with letters
 * (m_sorted) and its filtered part (m_shown). A tap on a row or a strip picture goes to toggle()
 * on the page, which changes the selection and calls rebuild(); a search refills m_shown and ends
 * there too. rebuild() derives letters, jump offsets, painted rows, button text and strip from
 * those lists, so it has to follow a change to them. done() pops the page with the picks as a
 * QVariant list, which picksOf() turns back into MentionPick values.
 */
#include "features/group/at_member_multi_select_page.h"

#include "core/store/avatar_names.h"
#include "core/store/friend_store.h"
#include "utils/bidi.h"
#include "utils/pinyin.h"
#include "widgets/app_navigator.h"
#include "widgets/avatar_picture_cache.h"
#include "widgets/index_bar.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_page.h"
#include "widgets/pc/line_icons.h"
#include "widgets/pc/thin_scroll_bar.h"
#include "widgets/pixel_font.h"
#include "widgets/theme.h"
#include "utils/shown_text.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace mobile {

namespace {

const QColor kGreen = QColor::fromRgba(Theme::kGreen);
const QString kEveryoneName = QStringLiteral("全体成员");

// The tick's points are fractions of `r`, so it scales with the box: in a 20 px square at the
// origin the line runs (5, 10), (8.6, 14), (15.4, 6.4). The painter is saved and restored because
// the caller goes on drawing with its own pen and brush.
void paintCheck(QPainter &p, const QRectF &r, bool ticked)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (ticked) {
        p.setPen(Qt::NoPen);
        p.setBrush(kGreen);
        p.drawRoundedRect(r, 4, 4);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(r.left() + r.width() * 0.25, r.center().y()),
                                  QPointF(r.left() + r.width() * 0.43, r.top() + r.height() * 0.7),
                                  QPointF(r.left() + r.width() * 0.77, r.top() + r.height() * 0.32)}));
    } else {
        p.setPen(QPen(QColor(0xBB, 0xBB, 0xBB), 1.5));
        p.setBrush(Qt::NoBrush);
        // Inset by half the 1.5 px pen, so that the stroke's outer edge lies on `r` and the empty
        // box is as large as the filled one.
        p.drawRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    }
    p.restore();
}

} // namespace

// ---- selection and sorting ----

AtMemberSelection::AtMemberSelection(QList<Json> members, bool everyoneOffered, const QList<qint64> &preselected)
    : m_members(std::move(members)), m_everyoneOffered(everyoneOffered)
{
    // Repeated ids are dropped here because toggle() compares the number of entries with the
    // number of members; a double would count as two members.
    for (qint64 id : preselected)
        if (!m_selected.contains(id))
            m_selected.append(id);
}

// Everyone stands for all members without their ids being stored, so any id asked for counts as
// ticked while it is in the list.
bool AtMemberSelection::isTicked(qint64 id) const
{
    return m_selected.contains(Everyone) || m_selected.contains(id);
}

// Keeps Everyone and single ids apart: the list holds either Everyone alone or member ids after a
// toggle that involves Everyone. With members 1, 2, 3 and Everyone ticked, toggling 2 leaves 1 and
// 3; toggling 2 again makes three of three, which folds back into Everyone when that row is
// offered.
void AtMemberSelection::toggle(qint64 id)
{
    if (id == Everyone) {
        if (m_selected.contains(Everyone))
            m_selected.removeAll(Everyone);
        else
            m_selected = {Everyone};
        return;
    }
    if (m_selected.contains(Everyone)) {
        // Everyone was ticked: all the others stay ticked, this one goes.
        m_selected.clear();
        for (const Json &m : std::as_const(m_members)) {
            const qint64 uid = json::int64(m, "user_id");
            // The contains() check keeps a member listed twice from being stored twice.
            if (uid != id && !m_selected.contains(uid))
                m_selected.append(uid);
        }
        return;
    }
    if (m_selected.contains(id))
        m_selected.removeAll(id);
    else
        m_selected.append(id);
    // Runs after a removal as well as an addition. Without the everyone row the ids stay as they
    // are, since Everyone could then be neither shown nor returned.
    if (m_everyoneOffered && m_selected.size() == m_members.size())
        m_selected = {Everyone};
}

// Walks the members and not the ticks, so the records come in the order of the list given to the
// constructor, whatever order they were ticked in. With Everyone ticked the single ids are absent
// from m_selected, and the made-up record for the whole group is the one that matches.
QList<Json> AtMemberSelection::result() const
{
    QList<Json> all;
    if (m_everyoneOffered)
        all.append(Json{{"user_id", Everyone}, {"nickname", json::toStd(kEveryoneName)}});
    all.append(m_members);
    QList<Json> out;
    for (const Json &m : std::as_const(all))
        if (m_selected.contains(json::int64(m, "user_id")))
            out.append(m);
    return out;
}

// Takes the first character of the upper-cased toneless pinyin. An empty reading, or a first
// character outside A to Z such as a digit, goes under "#".
QString atMemberLetter(const QString &nickname)
{
    const QString py = pinyin::toneless(nickname).toUpper();
    const QString first = py.isEmpty() ? QStringLiteral("#") : py.left(1);
    return first.size() == 1 && first.at(0) >= u'A' && first.at(0) <= u'Z' ? first : QStringLiteral("#");
}

// Returns copies with two added fields, "indexLetter" and "shownName", which search(),
// calculateLetterPositions() and rebuild() read later. The caller's records stay unchanged. The
// sort keys are worked out once per member beforehand, so the comparisons need no pinyin
// conversion, and the stable sort leaves members with equal keys in their incoming order.
QList<Json> sortAtMembers(const QList<Json> &members)
{
    struct Keyed
    {
        Json record;
        int order;
        QString pinyin;
    };
    QList<Keyed> keyed;
    keyed.reserve(members.size());
    for (const Json &m : members) {
        Json copy = m;
        // A friend is listed, lettered and sorted by the remark; the mention keeps "nickname",
        // the name the other members know.
        const QString shown = avatarname::member(m, showntext::boundedField(m, "nickname"));
        const QString letter = atMemberLetter(shown);
        copy["indexLetter"] = json::toStd(letter);
        copy["shownName"] = json::toStd(shown);
        keyed.append({std::move(copy), pinyin::letterOrder(letter), pinyin::toneless(shown)});
    }
    // A strict weak order: "#" after every letter and equal to another "#", then pinyin.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.order != b.order)
            return a.order < b.order;
        return a.pinyin < b.pinyin;
    });
    QList<Json> out;
    out.reserve(keyed.size());
    for (Keyed &k : keyed)
        out.append(std::move(k.record));
    return out;
}

// ---- the painted list ----

class AtMemberList : public QWidget
{
public:
    explicit AtMemberList(AtMemberMultiSelectPage *page) : QWidget(nullptr), m_page(page)
    {
        setObjectName(QStringLiteral("AtMemberList"));
        setCursor(Qt::PointingHandCursor);
        // The signal does not lead to a particular row here, so the whole list is repainted when a
        // picture arrives.
        connect(&AvatarPictureCache::instance(), &AvatarPictureCache::loaded, this, qOverload<>(&QWidget::update));
    }

    struct Row
    {
        qreal top = 0;
        bool header = false;
        QString letter;
        qint64 id = 0;
        // The member's name as the row shows it, and picture: a name may be megabytes.
        QString name;
        QString avatar;
        bool everyone = false;
    };

    void setRows(QList<Row> rows, qreal height)
    {
        m_rows = std::move(rows);
        // Rounded up so that a fractional total does not cut off the bottom of the last row. The
        // fixed height is also what gives the surrounding scroll area its range.
        setFixedHeight(int(std::ceil(height)));
        update();
    }
    const QList<Row> &rows() const { return m_rows; }
    // The member id of the row at `y`, none for a header or outside.
    std::optional<qint64> idAt(qreal y) const
    {
        // Each row covers its top edge but not its bottom one, so a `y` exactly on a border
        // belongs to the lower row and never to two.
        for (const Row &r : m_rows) {
            const qreal h = r.header ? AtMemberMultiSelectPage::HeaderHeight : AtMemberMultiSelectPage::RowHeight;
            if (y >= r.top && y < r.top + h)
                return r.header ? std::nullopt : std::optional<qint64>(r.id);
        }
        return std::nullopt;
    }

protected:
    void paintEvent(QPaintEvent *e) override
    {
        QPainter p(this);
        p.fillRect(e->rect(), Qt::white);
        p.setRenderHint(QPainter::Antialiasing);
        const AtMemberSelection &sel = m_page->selection();
        for (const Row &r : m_rows) {
            const qreal h = r.header ? AtMemberMultiSelectPage::HeaderHeight : AtMemberMultiSelectPage::RowHeight;
            // Rows wholly outside the exposed area are skipped, which keeps scrolling through a
            // large group cheap: a strip of new pixels draws just the rows it touches.
            if (r.top + h < e->rect().top() || r.top > e->rect().bottom())
                continue;
            if (r.header) {
                p.fillRect(QRectF(0, r.top, width(), h), QColor(0xF5, 0xF5, 0xF5));
                p.setPen(QColor(0x88, 0x88, 0x88));
                p.setFont(pixelFont(13, QFont::DemiBold));
                p.drawText(QRectF(16, r.top, 60, h), Qt::AlignLeft | Qt::AlignVCenter, r.letter);
                continue;
            }
            // The everyone row asks for Everyone itself, while a member row uses isTicked() and so
            // shows a tick under Everyone too.
            const bool ticked = r.everyone ? sel.selected().contains(AtMemberSelection::Everyone) : sel.isTicked(r.id);
            paintCheck(p, QRectF(16, r.top + (h - 20) / 2, 20, 20), ticked);
            const QRect avatar(48, int(r.top) + 10, 36, 36);
            QString name;
            if (r.everyone) {
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0xFF, 0x98, 0x00));
                p.drawRoundedRect(QRectF(avatar), 6, 6);
                p.drawPixmap(avatar.adjusted(7, 7, -7, -7), lineIcon(LineIcon::Campaign, 22, Qt::white));
                name = kEveryoneName;
            } else {
                name = r.name;
                AvatarPictureCache::instance().paint(p, avatar, name, r.avatar);
            }
            p.setPen(QColor::fromRgba(Theme::kTextPrimary));
            const QFont f = pixelFont(16);
            p.setFont(f);
            const int textX = 48 + 36 + 12;
            // The 40 px left free at the right keep the text clear of the index bar, which takes
            // 24 px plus a 2 px margin. On a list 360 px wide the name gets 360 - 96 - 40 = 224
            // px; a very narrow list gives 0, not a negative width.
            const int textW = std::max(0, width() - textX - 40);
            // The name is shortened first and isolated afterwards, so the cut cannot remove the
            // closing mark of the isolation and let a right-to-left name disturb the text
            // direction.
            p.drawText(QRect(textX, int(r.top), textW, int(h)), Qt::AlignLeft | Qt::AlignVCenter,
                       bidi::isolate(showntext::elided(QFontMetrics(f), name, Qt::ElideRight, textW)));
            p.fillRect(QRectF(textX, r.top + h - AtMemberMultiSelectPage::Divider, width() - textX,
                              AtMemberMultiSelectPage::Divider),
                       QColor(0xE5, 0xE5, 0xE5));
        }
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() != Qt::LeftButton)
            return;
        // The id is copied out of the row before the call, because toggle() ends in setRows(),
        // which replaces m_rows.
        if (const std::optional<qint64> id = idAt(e->position().y()))
            m_page->toggle(*id);
    }

private:
    AtMemberMultiSelectPage *m_page;
    QList<Row> m_rows;
};

// ---- the page ----

AtMemberMultiSelectPage::AtMemberMultiSelectPage(QList<Json> members, bool everyoneOffered, QList<qint64> preselected,
                                                 QWidget *parent)
    : QWidget(parent), m_selection(members, everyoneOffered, preselected)
{
    setObjectName(QStringLiteral("AtMemberMultiSelectPage"));
    // Sorting works on its own copies; m_selection keeps the members unsorted, which fixes the
    // order of the result.
    m_sorted = sortAtMembers(members);
    m_shown = m_sorted;

    QVBoxLayout *col = mobilepage::column(this, Qt::white, nullptr);
    MobileAppBar::Style style;
    style.leading = MobileAppBar::Leading::Back;
    m_bar = new MobileAppBar(QStringLiteral("选择要 @ 的成员"), style);
    m_bar->setOnLeading([this] {
        if (AppNavigator *nav = AppNavigator::of(this))
            nav->popPage(this); // no result
    });
    m_done = new QPushButton(m_bar);
    m_done->setObjectName(QStringLiteral("atDone"));
    m_done->setCursor(Qt::PointingHandCursor);
    m_done->setFocusPolicy(Qt::NoFocus);
    m_done->setFixedHeight(30);
    m_done->setFont(pixelFont(14));
    // Wide enough for any count: the bar lays its actions out once.
    m_done->setFixedWidth(QFontMetrics(m_done->font()).horizontalAdvance(QStringLiteral("完成(999)")) + 16);
    connect(m_done, &QPushButton::clicked, this, &AtMemberMultiSelectPage::done);
    // The button sits in a host widget just to get the 12 px margin at the right edge of the bar.
    auto *doneHost = new QWidget(m_bar);
    auto *doneRow = new QHBoxLayout(doneHost);
    doneRow->setContentsMargins(0, 0, 12, 0);
    doneRow->addWidget(m_done);
    m_bar->addAction(doneHost);
    col->addWidget(m_bar);

    auto *searchRow = new QWidget(this);
    searchRow->setFixedHeight(52);
    auto *sr = new QHBoxLayout(searchRow);
    sr->setContentsMargins(12, 8, 12, 8);
    sr->setSpacing(8);
    m_strip = new QWidget;
    m_stripArea = new QScrollArea(searchRow);
    m_stripArea->setFrameShape(QFrame::NoFrame);
    m_stripArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_stripArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes ownership of m_strip. It is not set to resize its widget, so
    // refreshStrip() has to size the strip itself.
    m_stripArea->setWidget(m_strip);
    m_stripArea->setFixedWidth(0);
    sr->addWidget(m_stripArea);
    m_search = new QLineEdit(searchRow);
    m_search->setObjectName(QStringLiteral("atSearch"));
    m_search->setPlaceholderText(QStringLiteral("搜索"));
    m_search->setFont(pixelFont(15));
    m_search->setFixedHeight(36);
    m_search->setStyleSheet(QStringLiteral("QLineEdit{background:#F2F3F5;border:none;border-radius:8px;padding:0 10px;}"));
    sr->addWidget(m_search, 1);
    col->addWidget(searchRow);

    auto *listHost = new QWidget(this);
    m_area = new QScrollArea(listHost);
    m_area->setFrameShape(QFrame::NoFrame);
    // Lets the list follow the width of the viewport, while its height stays the one fixed by
    // setRows().
    m_area->setWidgetResizable(true);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    styleThinScrollBar(m_area);
    m_list = new AtMemberList(this);
    m_area->setWidget(m_list);
    // The letters at the right edge: 16 px cells; a press or a drag picks.
    m_index = new IndexBar(listHost);
    m_index->setObjectName(QStringLiteral("AtIndexColumn"));
    IndexBar::Mapping mapping;
    mapping.maxCell = IndexStep;
    mapping.barWidth = 24;
    m_index->setMapping(mapping);
    m_index->setFixedWidth(24);
    connect(m_index, &IndexBar::letterPicked, this, [this](int, const QString &letter) { jumpToLetter(letter); });
    m_overlayBox = new QWidget(listHost);
    m_overlayBox->setObjectName(QStringLiteral("atLetterOverlay"));
    // Taps pass through the letter box to the rows beneath it while it is shown.
    m_overlayBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_overlayBox->setFixedSize(80, 80);
    m_overlayBox->hide();
    // Both filters end in eventFilter(): the box is painted there, and a resize of the host places
    // the list, the index bar and the box, which are in no layout.
    m_overlayBox->installEventFilter(this);
    listHost->installEventFilter(this);
    col->addWidget(listHost, 1);

    m_stripAnim = new QVariantAnimation(this);
    m_stripAnim->setDuration(200);
    connect(m_stripAnim, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { m_stripArea->setFixedWidth(v.toInt()); });
    m_scrollAnim = new QVariantAnimation(this);
    m_scrollAnim->setDuration(200);
    m_scrollAnim->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_scrollAnim, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { m_area->verticalScrollBar()->setValue(v.toInt()); });
    connect(m_search, &QLineEdit::textChanged, this, &AtMemberMultiSelectPage::search);
    // A friend's remark names, letters and sorts the member: the list is made again.
    connect(&FriendStore::instance(), &FriendStore::changed, this, [this] {
        // Starts again from the unsorted members, as the letters and shown names stored in
        // m_sorted come from the old remarks. Passing the present search text keeps the filter in
        // force.
        m_sorted = sortAtMembers(m_selection.members());
        search(m_search->text());
    });
    // Has to come after the widgets and m_stripAnim are made, since rebuild() and the
    // refreshStrip() it calls use them without a check.
    rebuild();
    m_stripArea->setFixedWidth(stripWidthTarget());
}

// Counts the ticked ids that belong to a member, the same ones refreshStrip() makes pictures for;
// Everyone and unknown ids take no room. At 40 px each, 3 picks give 120 px, and 7 or more stay at
// 280 px, beyond which the strip scrolls inside its area.
int AtMemberMultiSelectPage::stripWidthTarget() const
{
    int n = 0;
    for (qint64 id : m_selection.selected())
        for (const Json &m : m_selection.members())
            if (id != AtMemberSelection::Everyone && json::int64(m, "user_id") == id) {
                ++n;
                break;
            }
    return std::min(n, 7) * 40;
}

void AtMemberMultiSelectPage::toggle(qint64 id)
{
    m_selection.toggle(id);
    rebuild();
}

// Matches the remark or the nickname, ignoring case and outer blanks; an empty text shows all
// members. Filtering keeps the order of m_sorted, so members with the same letter stay next to
// each other, as the headers in rebuild() require. The ticks are left alone, so a member hidden by
// the search stays picked.
void AtMemberMultiSelectPage::search(const QString &text)
{
    const QString needle = text.trimmed().toLower();
    m_shown.clear();
    for (const Json &m : std::as_const(m_sorted))
        if (needle.isEmpty() || json::str(m, "shownName").toLower().contains(needle)
            || json::str(m, "nickname").toLower().contains(needle))
            m_shown.append(m);
    rebuild();
}

// Stores where each letter's header begins, for jumpToLetter(). It must add up the same heights as
// the loop in rebuild(), or jumps miss their headers. With the everyone row, two members under A
// and one under B, A lies at RowHeight and B at 3 * RowHeight + HeaderHeight.
void AtMemberMultiSelectPage::calculateLetterPositions()
{
    m_offsets.clear();
    qreal y = m_selection.everyoneOffered() ? RowHeight : 0; // the everyone row, its divider included
    QString previous;
    for (const Json &m : std::as_const(m_shown)) {
        const QString letter = json::str(m, "indexLetter");
        if (letter != previous) {
            m_offsets.insert(letter, y);
            y += HeaderHeight;
            previous = letter;
        }
        y += RowHeight;
    }
}

void AtMemberMultiSelectPage::rebuild()
{
    // Letters: distinct, sorted, "#" last.
    QStringList letters;
    bool hash = false;
    for (const Json &m : std::as_const(m_shown)) {
        const QString l = json::str(m, "indexLetter");
        if (l == QLatin1String("#"))
            hash = true;
        else if (!letters.contains(l))
            letters.append(l);
    }
    // "#" is kept out of the sort because its character code is lower than that of "A" and would
    // put it first.
    letters.sort();
    if (hash)
        letters.append(QStringLiteral("#"));
    m_letters = letters;
    m_index->setLetters(letters);
    // One cell per letter, so the height follows the letters left by the search; without any, 1 px
    // remains.
    m_index->setFixedHeight(std::max(1, int(letters.size()) * IndexStep));
    calculateLetterPositions();

    QList<AtMemberList::Row> rows;
    qreal y = 0;
    if (m_selection.everyoneOffered()) {
        AtMemberList::Row r;
        r.top = y;
        r.everyone = true;
        r.id = AtMemberSelection::Everyone;
        rows.append(r);
        y += RowHeight;
    }
    QString previous;
    for (const Json &m : std::as_const(m_shown)) {
        const QString letter = json::str(m, "indexLetter");
        // A header is added where the letter differs from the row before, which gives one header
        // per letter as long as m_shown is sorted. Header rows keep the id 0, and idAt() never
        // returns it.
        if (letter != previous) {
            AtMemberList::Row h;
            h.top = y;
            h.header = true;
            h.letter = letter;
            rows.append(h);
            y += HeaderHeight;
            previous = letter;
        }
        AtMemberList::Row r;
        r.top = y;
        r.id = json::int64(m, "user_id");
        r.name = showntext::boundedField(m, "shownName");
        r.avatar = json::str(m, "avatar");
        rows.append(r);
        y += RowHeight;
    }
    m_list->setRows(std::move(rows), y);

    // Everyone is a single entry, so the button then shows 1 and not the size of the group.
    const int n = int(m_selection.selected().size());
    m_done->setText(n == 0 ? QStringLiteral("完成") : QStringLiteral("完成(%1)").arg(n));
    m_done->setStyleSheet(n == 0 ? QStringLiteral("QPushButton{background:#EEEEEE;color:#333333;border:none;border-radius:6px;}")
                                 : QStringLiteral("QPushButton{background:#07C160;color:white;border:none;border-radius:6px;}"));
    refreshStrip();
}

// Makes the strip anew with one button per picked member, in the order of ticking, and then slides
// the area to its new width.
void AtMemberMultiSelectPage::refreshStrip()
{
    for (QWidget *w : m_strip->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        w->deleteLater();
    int x = 0;
    for (qint64 id : m_selection.selected()) {
        if (id == AtMemberSelection::Everyone)
            continue;
        for (const Json &m : m_selection.members()) {
            if (json::int64(m, "user_id") != id)
                continue;
            auto *b = new QPushButton(m_strip);
            b->setObjectName(QStringLiteral("atStripAvatar"));
            b->setFlat(true);
            b->setCursor(Qt::PointingHandCursor);
            b->setFocusPolicy(Qt::NoFocus);
            b->setGeometry(x, 0, 36, 36);
            const QString name = avatarname::member(m, json::str(m, "nickname"));
            const QString url = json::str(m, "avatar");
            b->setAccessibleName(name);
            b->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;}"));
            auto *face = new QWidget(b);
            face->setGeometry(0, 0, 36, 36);
            face->setAttribute(Qt::WA_TransparentForMouseEvents);
            // eventFilter() recognises a face by its empty object name together with the "name"
            // property, so a face must not be given an object name.
            face->installEventFilter(this);
            face->setProperty("name", name);
            face->setProperty("url", url);
            connect(b, &QPushButton::clicked, this, [this, id] { toggle(id); });
            // A child added to a parent that is already visible stays hidden until it is shown
            // explicitly.
            b->show();
            x += 40;
            break;
        }
    }
    // Nothing picked, no width: the closed strip has nothing to scroll sideways.
    m_strip->resize(x, 36);
    const int target = stripWidthTarget();
    if (m_stripArea->width() != target) {
        m_stripAnim->stop();
        // Starts from the present width, so a slide interrupted by the next tap goes on from where
        // it stands.
        m_stripAnim->setStartValue(m_stripArea->width());
        m_stripAnim->setEndValue(target);
        m_stripAnim->start();
    }
}

// Takes `y` in the coordinates of the index bar; a negative index means that no letter was hit.
void AtMemberMultiSelectPage::handleIndexTap(qreal y)
{
    if (m_letters.isEmpty())
        return;
    const int i = m_index->indexAt(y, double(m_letters.size() * IndexStep));
    if (i >= 0)
        jumpToLetter(m_letters.at(i));
}

void AtMemberMultiSelectPage::jumpToLetter(const QString &letter)
{
    m_scrollAnim->stop();
    m_scrollAnim->setStartValue(m_area->verticalScrollBar()->value());
    // A letter without a header scrolls to the top. Near the end of the list the offset may exceed
    // the range, and the scroll bar then stops at its maximum.
    m_scrollAnim->setEndValue(int(m_offsets.value(letter, 0)));
    m_scrollAnim->start();
    m_overlay = letter;
    m_overlayBox->show();
    m_overlayBox->raise();
    m_overlayBox->update();
    QPointer<AtMemberMultiSelectPage> self(this);
    QTimer::singleShot(OverlayMs, this, [self] {
        if (!self || !AppNavigator::isOpen(self))
            return;
        self->m_overlay.clear();
        self->m_overlayBox->hide();
    });
}

// Hands over "nickname" and not the shown name, so a private remark does not reach the mention.
// With nothing ticked the page still closes, with an empty list.
void AtMemberMultiSelectPage::done()
{
    QVariantList list;
    for (const Json &m : m_selection.result()) {
        QVariantMap r;
        r.insert(QStringLiteral("user_id"), json::int64(m, "user_id"));
        r.insert(QStringLiteral("nickname"), json::str(m, "nickname"));
        r.insert(QStringLiteral("avatar"), json::str(m, "avatar"));
        list.append(r);
    }
    if (AppNavigator *nav = AppNavigator::of(this))
        nav->popPage(this, list);
}

// The counterpart of done(): reads the same keys and leaves the avatar out. A QVariant that holds
// no list gives no picks, just as an empty list does.
QList<MentionPick> AtMemberMultiSelectPage::picksOf(const QVariant &result)
{
    QList<MentionPick> picks;
    for (const QVariant &v : result.toList()) {
        const QVariantMap m = v.toMap();
        picks.append({m.value(QStringLiteral("user_id")).toLongLong(), m.value(QStringLiteral("nickname")).toString()});
    }
    return picks;
}

bool AtMemberMultiSelectPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && watched == m_area->parentWidget()) {
        placeListParts();
    } else if (event->type() == QEvent::Paint && watched == m_overlayBox) {
        QPainter p(m_overlayBox);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 0xB3));
        p.drawRoundedRect(QRectF(m_overlayBox->rect()), 12, 12);
        p.setPen(Qt::white);
        p.setFont(pixelFont(40, QFont::Bold));
        p.drawText(m_overlayBox->rect(), Qt::AlignCenter, m_overlay);
        // Returning true ends the paint event here, so the plain widget does not handle it again.
        return true;
    } else if (event->type() == QEvent::Paint && watched->objectName().isEmpty() && watched->property("name").isValid()) {
        auto *face = static_cast<QWidget *>(watched);
        QPainter p(face);
        p.setRenderHint(QPainter::Antialiasing);
        AvatarPictureCache::instance().paint(p, face->rect(), face->property("name").toString(),
                                             face->property("url").toString());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void AtMemberMultiSelectPage::placeListParts()
{
    QWidget *host = m_area->parentWidget();
    m_area->setGeometry(host->rect());
    // Centred vertically; a bar taller than the host starts at 0, so that its first letters stay
    // reachable.
    m_index->move(host->width() - m_index->width() - 2, std::max(0, (host->height() - m_index->height()) / 2));
    m_index->raise();
    m_overlayBox->move((host->width() - 80) / 2, (host->height() - 80) / 2);
}

} // namespace mobile
