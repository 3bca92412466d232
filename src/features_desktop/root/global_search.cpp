/*
 * Finds friends and groups by text and shows the hits in a floating card. SearchIndex turns each
 * Json record into lower-cased keys and a ready-made SearchHit, so a search only tests for
 * substrings and copies hits. SearchPanel holds the results, the query and the hovered row, and
 * its nested Rows view reads all three straight from the panel when it paints. Mouse moves go back
 * through setHoverIndex, and a left release leads to the activated signal once the event is over.
 * An empty result gets a single line of text in place of the rows.
 */
#include "features_desktop/root/global_search.h"

#include "core/models/im_constants.h"
#include "core/store/avatar_names.h"
#include "utils/pinyin.h"
#include "widgets/avatar_picture_cache.h"
#include "widgets/pc/thin_scroll_bar.h"
#include "widgets/virtual_list_view.h"
#include "utils/shown_text.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Caps the hits listed for friends and for groups separately; the match counts go on past it.
constexpr int kMaxPerKind = 20;
constexpr int kResultRowHeight = 52;

// A record value as text: strings as a row shows them (a name from outside may be megabytes,
// and the index is built again at each change, on the window's thread when a search comes
// first), numbers in decimal, null/absent empty.
QString textOf(const Json &record, const char *key)
{
    if (!record.is_object() || !record.contains(key))
        return {};
    const Json &v = record[key];
    if (v.is_string())
        return showntext::boundedUtf8(v.get_ref<const std::string &>());
    if (v.is_null())
        return {};
    // Numbers and other values take their JSON text, so the id 10086 is searchable as "10086".
    return json::toQString(v.dump());
}

bool present(const Json &record, const char *key) { return record.is_object() && record.contains(key) && !record[key].is_null(); }

// The first key with a non-null value decides: if its text is not a whole number the result is
// empty, and later keys are not tried. Going through text accepts both 123 and "123".
std::optional<qint64> firstId(const Json &record, std::initializer_list<const char *> keys)
{
    for (const char *k : keys) {
        if (!present(record, k))
            continue;
        bool ok = false;
        const qint64 id = textOf(record, k).toLongLong(&ok);
        return ok ? std::optional<qint64>(id) : std::nullopt;
    }
    return std::nullopt;
}

// Here too the first non-null value wins, and an empty string counts as one.
QString firstText(const Json &record, std::initializer_list<const char *> keys)
{
    for (const char *k : keys)
        if (present(record, k))
            return textOf(record, k);
    return {};
}

} // namespace

// Builds the keys first and the hit after them, then files the item under its kind. A record
// without a usable id is still added, so that it counts as a match.
void SearchIndex::add(const Json &record, bool isGroup, qint64 myUid)
{
    Item item;
    // What a query is matched against, lower-cased once here: the plain texts of the keys,
    // and for Chinese names their pinyin and initials, so "zs" and "zhangsan" find 张三.
    static const QList<const char *> friendPlain{"remark",       "nickname", "name",      "phoneNumber", "phone_number",
                                                 "wechat",       "friend_id", "user_id", "id"};
    static const QList<const char *> groupPlain{"name", "group_name", "group_id", "id"};
    static const QList<const char *> friendNames{"remark", "nickname", "name"};
    static const QList<const char *> groupNames{"name", "group_name"};
    for (const char *k : isGroup ? groupPlain : friendPlain) {
        // search() lower-cases the query the same way; both sides must keep doing so for matches
        // to ignore case.
        const QString t = textOf(record, k).toLower();
        if (!t.isEmpty())
            item.keys.append(t);
    }
    for (const char *k : isGroup ? groupNames : friendNames) {
        const QString name = textOf(record, k);
        if (name.isEmpty() || name.toLower() == pinyin::toneless(name))
            continue; // no Chinese in it: the plain text above already decides
        const pinyin::NameKeys nk = pinyin::keys(name);
        item.keys.append(nk.full);
        item.keys.append(nk.initials);
    }
    SearchHit &h = item.hit;
    h.isGroup = isGroup;
    const auto id = isGroup ? firstId(record, {"groupId", "group_id", "id"}) : firstId(record, {"friendId", "friend_id", "user_id", "id"});
    // Without an id there is no conversation to open; search() counts such an item but does not
    // list it.
    item.openable = id.has_value();
    if (isGroup) {
        h.title = present(record, "name")         ? textOf(record, "name")
                  : present(record, "group_name") ? textOf(record, "group_name")
                                                  : QStringLiteral("群聊");
        // A group's id serves as its conversation id, while a friend's is computed from both uids
        // below.
        h.targetId = h.convId = id.value_or(0);
        h.avatar = firstText(record, {"avatar", "groupAvatar", "group_avatar", "headImg", "head_image"});
        m_groups.append(std::move(item));
        return;
    }
    // An empty remark counts as none, so the title falls through to the nickname, then the name,
    // then a fixed word.
    const QString remark = textOf(record, "remark");
    h.title = !remark.isEmpty()                ? remark
              : present(record, "nickname") ? textOf(record, "nickname")
              : present(record, "name")     ? textOf(record, "name")
                                            : QStringLiteral("联系人");
    h.subtitle = firstText(record, {"nickname", "name"});
    h.targetId = id.value_or(0);
    // The conversation id is fixed here from `myUid`, so the index has to be rebuilt when the user
    // changes.
    h.convId = id ? PrivateConvId(myUid, *id) : 0;
    h.avatar = firstText(record, {"avatar", "headImg", "head_image", "portrait", "photo"});
    m_friends.append(std::move(item));
}

// Replaces the whole index. The items keep the order of the records, which is also the order of
// the hits.
void SearchIndex::rebuild(const std::vector<Json> &friends, const std::vector<Json> &groups, qint64 myUid)
{
    m_friends.clear();
    m_groups.clear();
    m_friends.reserve(qsizetype(friends.size()));
    m_groups.reserve(qsizetype(groups.size()));
    for (const Json &f : friends)
        add(f, false, myUid);
    for (const Json &g : groups)
        add(g, true, myUid);
}

// The query is lower-cased but not trimmed. An empty one is contained in any text, so it matches
// each record that has at least one key.
SearchResults SearchIndex::search(const QString &query) const
{
    SearchResults out;
    const QString q = query.toLower();
    auto scan = [&q](const QVector<Item> &items, int &matches, QList<SearchHit> &hits) {
        for (const Item &item : items) {
            if (!std::any_of(item.keys.cbegin(), item.keys.cend(), [&q](const QString &k) { return k.contains(q); }))
                continue;
            // The increment stands first so that it runs for each match, listed or not. With 25
            // matching friends, all openable, the count ends at 25 and 20 are listed. An item
            // without an id uses up one of the 20 places: if one of the first 20 lacks an id, 19
            // are listed.
            if (matches++ >= kMaxPerKind || !item.openable)
                continue;
            hits.append(item.hit);
        }
    };
    // Groups are collected apart so that they follow all the friends in the joined list.
    QList<SearchHit> groupHits;
    scan(m_friends, out.friendMatches, out.hits);
    scan(m_groups, out.groupMatches, groupHits);
    out.hits += groupHits;
    return out;
}

// Builds an index for one query and drops it; for repeated queries over the same records, keeping
// a SearchIndex saves the pinyin work.
SearchResults searchRecords(const std::vector<Json> &friends, const std::vector<Json> &groups, const QString &query,
                            qint64 myUid)
{
    SearchIndex index;
    index.rebuild(friends, groups, myUid);
    return index.search(query);
}

// The position is found in lower-cased text but the pieces are cut from the original, which keeps
// its capitals: "Anna" with "nn" gives "A", the marked "nn" and "a". Each piece is escaped after
// cutting, since the offsets count unescaped characters. A record found by pinyin or number may
// have no such position, and its title is then returned unmarked.
QString SearchPanel::highlightHtml(const QString &title, const QString &query)
{
    const int at = query.isEmpty() ? -1 : title.toLower().indexOf(query.toLower());
    if (at < 0)
        return title.toHtmlEscaped();
    return title.left(at).toHtmlEscaped() + QStringLiteral("<span style=\"color:#07C160;font-weight:600;\">")
           + title.mid(at, query.size()).toHtmlEscaped() + QStringLiteral("</span>")
           + title.mid(at + query.size()).toHtmlEscaped();
}

// The painted result rows of the panel: 52 px each, only the visible ones drawn.
class SearchPanel::Rows : public VirtualListView, private VirtualListDelegate
{
public:
    explicit Rows(SearchPanel *panel) : VirtualListView(panel), m_panel(panel)
    {
        setObjectName(QStringLiteral("searchRows"));
        setStyleSheet(QStringLiteral("#searchRows{background:transparent;}"));
        viewport()->setAutoFillBackground(false);
        styleThinScrollBar(this);
        setDelegate(this);
        connect(&AvatarPictureCache::instance(), &AvatarPictureCache::loaded, viewport(), qOverload<>(&QWidget::update));
    }
    // The base view is destroyed after this class's delegate part, so it must let go of the
    // pointer first.
    ~Rows() override { setDelegate(nullptr); }

private:
    int rowCount() const override { return int(m_panel->m_results.hits.size()); }
    // One key for all rows, as they share one height.
    QString rowKey(int) const override { return QStringLiteral("r"); }
    QString rowPlaceKey(int row) const override
    {
        const SearchHit &hit = m_panel->m_results.hits[row];
        // The prefix keeps a friend and a group with the same id apart: "u7" and "g7".
        return (hit.isGroup ? QStringLiteral("g") : QStringLiteral("u")) + QString::number(hit.targetId);
    }
    int measureRow(int, int) override { return kResultRowHeight; }
    void paintRow(QPainter &p, int row, const QRect &rect) override
    {
        const SearchHit &hit = m_panel->m_results.hits[row];
        const bool hovered = row == m_panel->m_hover;
        if (hovered)
            p.fillRect(rect, QColor(0xEF, 0xF6, 0xFF));
        p.setRenderHint(QPainter::Antialiasing);
        const int cy = rect.center().y();
        AvatarPictureCache::instance().paint(p, QRect(rect.left() + 12, cy - 16, 32, 32),
                                             hit.isGroup ? avatarname::group(hit.targetId, hit.title)
                                                         : avatarname::person(hit.targetId, hit.title),
                                             hit.avatar);
        const int x = rect.left() + 12 + 32 + 10;
        const int w = rect.right() - 12 - x;
        const bool sub = !hit.subtitle.trimmed().isEmpty();
        QFont title = font();
        title.setPixelSize(13);
        title.setWeight(hovered ? QFont::DemiBold : QFont::Normal);
        QFont subFont = font();
        subFont.setPixelSize(12);
        const int titleH = QFontMetrics(title).height();
        // Includes the 2 px gap, so title and subtitle are centred as one block. With a title 18
        // high and a subtitle of 16 + 2, the title starts 18 above the centre; alone it would
        // start 9 above.
        const int subH = sub ? QFontMetrics(subFont).height() + 2 : 0;
        int y = cy - (titleH + subH) / 2;
        paintTitle(p, QRect(x, y, w, titleH), hit.title, title);
        if (sub) {
            p.setFont(subFont);
            p.setPen(QColor(0x9E, 0x9E, 0x9E));
            const QString shown = showntext::elided(p.fontMetrics(), hit.subtitle, Qt::ElideRight, w);
            p.drawText(QRect(x, y + titleH + 2, w, subH), Qt::AlignLeft | Qt::AlignTop, shown);
        }
    }
    // The title with the first occurrence of the query in green semi-bold.
    void paintTitle(QPainter &p, const QRect &r, const QString &text, const QFont &base)
    {
        const QString &q = m_panel->m_query;
        // Searches the title again because a hit does not record which key matched. After a match
        // by pinyin, phone number or id this is usually -1, and the title is drawn in one plain
        // run.
        const int at = q.isEmpty() ? -1 : text.toLower().indexOf(q.toLower());
        QFont mark = base;
        mark.setWeight(QFont::DemiBold);
        int x = r.left();
        // Draws one piece and moves `x` on by the width really drawn, so the next piece follows
        // directly. Once the right edge is reached the remaining pieces are skipped.
        auto run = [&](const QString &part, const QFont &f, const QColor &c) {
            if (part.isEmpty() || x >= r.right())
                return;
            p.setFont(f);
            p.setPen(c);
            const QString shown = showntext::elided(p.fontMetrics(), part, Qt::ElideRight, r.right() - x);
            p.drawText(QRect(x, r.top(), r.right() - x, r.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
            x += p.fontMetrics().horizontalAdvance(shown);
        };
        const QColor ink(0x1F, 0x1F, 0x1F);
        if (at < 0) {
            run(text, base, ink);
            return;
        }
        run(text.left(at), base, ink);
        run(text.mid(at, q.size()), mark, QColor(0x07, 0xC1, 0x60));
        run(text.mid(at + q.size()), base, ink);
    }
    bool rowMouseEvent(int row, QMouseEvent *event, const QPoint &) override
    {
        // The hover lives in the panel, which repaints the old and the new row; returning false
        // leaves the move unconsumed.
        if (event->type() == QEvent::MouseMove) {
            m_panel->setHoverIndex(row);
            return false;
        }
        if (event->type() == QEvent::MouseButtonRelease && event->button() == Qt::LeftButton) {
            // The panel may close on it: not inside this event.
            QPointer<SearchPanel> panel(m_panel);
            // Queued on the panel, the signal goes out only after this mouse event has been
            // handled, and the guarded pointer covers a panel deleted in between.
            QMetaObject::invokeMethod(
                m_panel,
                [panel, row] {
                    if (panel)
                        emit panel->activated(row);
                },
                Qt::QueuedConnection);
            return true;
        }
        return false;
    }
    Qt::CursorShape rowCursor(int, const QPoint &) override { return Qt::PointingHandCursor; }

    SearchPanel *m_panel;
};

namespace {

// "未找到「query」相关结果" within the card, clear of its edges: a long query gives way in its
// middle, so its start, its end and the words around it stay in sight.
class NoResultLine : public QLabel
{
public:
    NoResultLine(const QString &query, QWidget *parent) : QLabel(parent), m_query(query)
    {
        setObjectName(QStringLiteral("SearchNoResult"));
        // Shows markup typed into the query as it stands.
        setTextFormat(Qt::PlainText);
        // With an ignored width hint the text cannot widen the card. The card sets the width, and
        // fit() adapts the text to it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        fit();
    }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QLabel::resizeEvent(e);
        fit();
    }
    // The style sheet's font comes when the line is polished, after it was first measured.
    void changeEvent(QEvent *e) override
    {
        // fit() only sets text, which changes neither font nor style, so it does not lead back
        // here.
        QLabel::changeEvent(e);
        if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
            fit();
    }

private:
    void fit()
    {
        const QString before = QStringLiteral("未找到「"), after = QStringLiteral("」相关结果");
        const QFontMetrics fm(font());
        const int room = contentsRect().width();
        // Starts from the full query and shortens it only when the line is too wide. With a room
        // of 200 and fixed words of 120, the query is first elided to 80, then to one average
        // character less on each pass until the whole line fits.
        QString line = before + m_query + after;
        // Measured whole, as it is drawn: the parts measured apart can add up to less.
        for (int query = room - fm.horizontalAdvance(before + after); width() > 0 && fm.horizontalAdvance(line) > room;
             query -= fm.averageCharWidth()) {
            line = before + fm.elidedText(m_query, Qt::ElideMiddle, std::max(0, query)) + after;
            // Ends the loop when nothing is left for the query; in a room narrower than the fixed
            // words it would otherwise never end.
            if (query <= 0)
                break;
        }
        setText(line);
    }

    QString m_query;
};

} // namespace

SearchPanel::SearchPanel(const SearchResults &results, const QString &query, QWidget *parent)
    : QWidget(parent), m_results(results), m_query(query)
{
    setObjectName(QStringLiteral("SearchPanel"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(kShadow);
    // This branch creates no rows, which is why setHoverIndex tests m_rows.
    if (m_results.empty()) {
        auto *none = new NoResultLine(query, this);
        none->setAlignment(Qt::AlignCenter);
        // The padding keeps the line off the card's sides; the style sheet owns the margins.
        none->setStyleSheet(QStringLiteral("color:#9E9E9E;font-size:13px;padding:18px 12px;"));
        lay->addWidget(none);
        return;
    }
    // Adds 6 px above and below the rows, inside the card and on top of the room for the shadow.
    lay->setContentsMargins(kShadow + QMargins(0, 6, 0, 6));
    m_rows = new Rows(this);
    lay->addWidget(m_rows);
}

SearchPanel::~SearchPanel() = default;

// An unchanged index returns at once, so mouse moves within one row neither repaint nor emit.
// Without rows the index is stored, but no signal follows.
void SearchPanel::setHoverIndex(int index)
{
    if (index == m_hover)
        return;
    const int old = m_hover;
    // Set before the updates, since the rows read m_hover while painting.
    m_hover = index;
    if (!m_rows)
        return;
    m_rows->updateRow(old);
    m_rows->updateRow(index);
    emit hoverChanged(index);
}

// Callers give the visible card's rectangle. The widget is larger by the shadow margins, which
// paintEvent takes off again, so both must use kShadow.
void SearchPanel::setCardGeometry(const QRect &card) { setGeometry(card.marginsAdded(kShadow)); }

void SearchPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Soft shadow in the room left around the card, then the white card.
    const QRectF card = QRectF(rect()).marginsRemoved(kShadow);
    p.setPen(Qt::NoPen);
    // Eight faint layers overlap, so the shadow is darkest next to the card and fades outwards.
    // The last one reaches 8 * 0.75 = 6 px past the sides and 6 + 3 = 9 px below, while its top
    // lies 1 px under the card's top edge. kShadow must leave at least that room, or the shadow is
    // cut off.
    for (int i = 1; i <= 8; ++i) {
        p.setBrush(QColor(0, 0, 0, 5));
        p.drawRoundedRect(card.adjusted(-i * 0.75, -i * 0.25 + 3, i * 0.75, i * 0.75 + 3), 8 + i * 0.75, 8 + i * 0.75);
    }
    // Drawn last, so the card covers the layers beneath it and only their rims show.
    p.setBrush(Qt::white);
    p.drawRoundedRect(card, 8, 8);
}
