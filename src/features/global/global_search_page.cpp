/*
 * Searches the locally stored friends and groups for a keyword and lists the hits below two action
 * chips. Typing restarts a debounce timer while submitting searches at once; both end in search(),
 * which loads and matches on a worker thread, then adds each group's time, preview and unread
 * count from the chat store. A generation counter drops the result of a search that a newer one
 * has overtaken. The list turns the hits into typed items that measuring, painting and tapping
 * share, and it reports taps by signals that the page answers by opening other pages.
 */
#include "features/global/global_search_page.h"

#include "core/auth/auth_store.h"
#include "core/db/db_helper.h"
#include "core/db/friend_dao.h"
#include "core/db/group_dao.h"
#include "core/db/worker_connection.h"
#include "core/models/im_constants.h"
#include "core/store/avatar_names.h"
#include "core/store/chat_store.h"
#include "features/chat/chat_list_preview.h"
#include "features/chat/chat_room_page.h"
#include "features/contacts/add_friend_page.h"
#include "features/friend/friend_detail_page.h"
#include "features/group/create_group_page.h"
#include "utils/bidi.h"
#include "widgets/pixel_font.h"
#include "utils/time_utils.h"
#include "widgets/app_navigator.h"
#include "widgets/avatar_picture_cache.h"
#include "widgets/chat_row_text.h"
#include "widgets/mobile_page.h"
#include "widgets/mobile_search_bar.h"
#include "widgets/pc/line_icons.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"
#include "utils/background_pool.h"
#include "utils/shown_text.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <QLineEdit>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <exception>

namespace mobile {

namespace {

constexpr int kRow = 64;
constexpr int kAvatar = 44;
constexpr int kChipsH = 64;
const QColor kGreyText(0x88, 0x88, 0x88);
const QColor kInk(0x1A, 0x1A, 0x1A);
// Black at 13/255 opacity, laid over the white ground of a pressed row, which darkens it to about
// 242 per channel.
const QColor kPressShade(0, 0, 0, 0x0D);

// A value as text: texts as they are, integers in decimal; "" for anything else.
QString textOf(const Json &v)
{
    if (v.is_string())
        return json::toQString(v.get_ref<const std::string &>());
    if (v.is_number_integer() || v.is_number_unsigned())
        return json::toQString(v.dump());
    return {};
}

// The first of `keys` present (and, with `nonEmpty`, not empty) in `row`, as text.
QString firstOf(const Json &row, std::initializer_list<const char *> keys, bool nonEmpty)
{
    if (!row.is_object())
        return {};
    for (const char *k : keys) {
        auto it = row.find(k);
        if (it == row.end() || it->is_null())
            continue;
        const QString t = textOf(*it);
        // Without `nonEmpty` the first key that is not null decides, even if its text is empty,
        // and later keys are not tried. With it, an empty text falls through to the next key.
        if (!nonEmpty || !t.isEmpty())
            return t;
    }
    return {};
}


// A result row's ground and avatar; returns where its texts begin.
int paintRowStart(QPainter &p, const QRect &rect, bool pressed, const QString &name, const QString &avatar)
{
    p.fillRect(rect, Qt::white);
    if (pressed)
        p.fillRect(rect, kPressShade);
    AvatarPictureCache::instance().paint(p, QRect(rect.left() + 16, rect.top() + (kRow - kAvatar) / 2, kAvatar, kAvatar),
                                         name, avatar);
    // For a row starting at x = 0 the avatar spans 16 to 60 and the texts begin at 72.
    return rect.left() + 16 + kAvatar + 12;
}

} // namespace

namespace globalsearch {

// An empty keyword matches every row; otherwise the name or the decimal id must contain it,
// case-sensitively. The nickname is preferred, and the remark is matched and shown only where the
// nickname is missing or empty.
QList<FriendHit> matchFriends(const QList<Json> &rows, const QString &keyword)
{
    QList<FriendHit> out;
    for (const Json &r : rows) {
        const QString name = firstOf(r, {"nickname", "remark", "name"}, true);
        const QString id = firstOf(r, {"friend_id", "user_id", "id"}, false);
        if (!keyword.isEmpty() && !name.contains(keyword) && !id.contains(keyword))
            continue;
        // The id is kept only when the keyword occurs in it, which later makes the row paint a
        // second line. Keyword "12" with id 7123 keeps "7123"; a hit by name alone leaves it
        // empty. An id that is not a number becomes uid 0, which rowTapped ignores.
        const bool byId = !keyword.isEmpty() && id.contains(keyword);
        out.append({id.toLongLong(), name, json::str(r, "avatar"), byId ? id : QString()});
    }
    return out;
}

QList<GroupHit> matchGroups(const QList<Json> &rows, const QString &keyword)
{
    QList<GroupHit> out;
    for (const Json &r : rows) {
        const bool hasName = r.is_object() && (r.contains("name") || r.contains("group_name"));
        const QString name = firstOf(r, {"name", "group_name"}, false);
        const QString id = firstOf(r, {"group_id", "id"}, false);
        if (!keyword.isEmpty() && !name.contains(keyword) && !id.contains(keyword))
            continue;
        GroupHit hit;
        hit.groupId = id.toLongLong();
        // A row with neither name key is titled by its id, such as "群聊 42". This title is made
        // after the matching, so a keyword cannot hit it, and a name that is present but empty
        // stays empty.
        hit.name = hasName ? name : QStringLiteral("群聊 ") + QString::number(hit.groupId);
        hit.avatar = json::str(r, "avatar");
        out.append(hit);
    }
    return out;
}

QString previewText(const QString &lastMsg)
{
    // 64 units give more than the 20 kept, whatever line breaks they hold.
    QString t = QStringView(lastMsg).trimmed().left(64).toString();
    // The pair goes first so that a Windows line break becomes one space: "hi\r\nyou" gives "hi
    // you". Replacing the single characters first would leave two spaces.
    t.replace(QLatin1String("\r\n"), QLatin1String(" "));
    t.replace(QLatin1Char('\n'), QLatin1Char(' '));
    t.replace(QLatin1Char('\r'), QLatin1Char(' '));
    t = chatpreview::cutUnits(t);
    // The result is never empty: a blank message gives one space. search() relies on this to tell
    // groups that got a preview from those without a conversation.
    return t.isEmpty() ? QStringLiteral(" ") : t;
}

// Splits the name around the first occurrence only, and leaves out empty side runs. "banana" with
// "an" gives "b" plain, "an" marked and "ana" plain; an empty or absent keyword gives the whole
// name as one plain run.
QList<QPair<QString, bool>> highlightRuns(const QString &name, const QString &keyword)
{
    const qsizetype at = keyword.isEmpty() ? -1 : name.indexOf(keyword);
    if (at < 0)
        return {{name, false}};
    QList<QPair<QString, bool>> out;
    if (at > 0)
        out.append({name.left(at), false});
    out.append({keyword, true});
    if (at + keyword.size() < name.size())
        out.append({name.mid(at + keyword.size()), false});
    return out;
}

} // namespace globalsearch

namespace {

struct Found
{
    QList<FriendHit> friends;
    QList<GroupHit> groups;
};

// On a worker thread: one query per table on a connection of its own, then the matching.
Found loadAndMatch(QString file, qint64 owner, QString keyword)
{
    Found out;
    try {
        // Qt allows a database connection to be used only in the thread that created it, so the
        // worker opens its own by file name and does not borrow the main one.
        WorkerConnection c(file);
        if (!c.isOpen())
            throw DbError(c.error().toStdString());
        out.friends = globalsearch::matchFriends(FriendDAO::loadAllOn(c.database(), owner), keyword);
        out.groups = globalsearch::matchGroups(GroupDAO::loadAllOn(c.database()), keyword);
    } catch (const std::exception &e) {
        // A failure is logged and not passed on, so the awaiting page still gets a result. Friends
        // matched before the group query throws are kept.
        qWarning().noquote() << "❌ [GlobalSearch] " << e.what();
    }
    return out;
}

} // namespace

GlobalSearchRows::GlobalSearchRows(QWidget *parent) : TouchListView(0, parent)
{
    setObjectName(QStringLiteral("GlobalSearchRows"));
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, Theme::color(Theme::kPageBackground));
    pal.setColor(QPalette::Base, Theme::color(Theme::kPageBackground));
    viewport()->setPalette(pal);
    setDelegate(this);
    // Builds the starting rows, so the list holds the chips and the hint before any search has
    // run.
    setResults({}, {}, {});
    // A picture that finishes loading after its row was painted needs this repaint to replace what
    // was drawn in its place.
    connect(&AvatarPictureCache::instance(), &AvatarPictureCache::loaded, viewport(), qOverload<>(&QWidget::update));
}

void GlobalSearchRows::setResults(QString keyword, QList<FriendHit> friends, QList<GroupHit> groups)
{
    m_keyword = std::move(keyword);
    m_friends = std::move(friends);
    m_groups = std::move(groups);
    // The counter is part of every rowKey, so no key from the previous result can equal one of the
    // new result, even where row, kind and index are the same.
    ++m_generation;
    // One friend and two groups give chips, gap, title 0, friend 0, gap, title 1, group 0, group
    // 1, end. The index points into m_friends or m_groups for hits and selects the caption for
    // titles, so the items must be rebuilt whenever those lists change.
    m_items = {{Kind::Chips}, {Kind::Gap}};
    // The hint stands only for an empty keyword with nothing to list; a keyword without hits shows
    // neither hint nor titles.
    if (m_keyword.isEmpty() && m_friends.isEmpty() && m_groups.isEmpty())
        m_items.append({Kind::Hint});
    if (!m_friends.isEmpty()) {
        m_items.append({Kind::Title, 0});
        for (int i = 0; i < m_friends.size(); ++i)
            m_items.append({Kind::Friend, i});
    }
    if (!m_groups.isEmpty()) {
        m_items.append({Kind::Gap});
        m_items.append({Kind::Title, 1});
        for (int i = 0; i < m_groups.size(); ++i)
            m_items.append({Kind::Group, i});
    }
    m_items.append({Kind::End});
    reload();
}

QString GlobalSearchRows::rowKey(int row) const
{
    return QStringLiteral("%1:%2:%3:%4").arg(m_generation).arg(row).arg(int(m_items[row].kind)).arg(m_items[row].index);
}

// Unlike rowKey this leaves out the generation and the row number and uses the friend's or group's
// own id, so the same hit keeps its key across results even when it moves to another row.
QString GlobalSearchRows::rowPlaceKey(int row) const
{
    const Item &it = m_items[row];
    const qint64 id = it.kind == Kind::Friend ? m_friends[it.index].uid
                      : it.kind == Kind::Group ? m_groups[it.index].groupId
                                               : it.index;
    return QStringLiteral("%1:%2").arg(int(it.kind)).arg(id);
}

int GlobalSearchRows::measureRow(int row, int)
{
    switch (m_items[row].kind) {
    case Kind::Chips:
        return kChipsH;
    case Kind::Gap:
        return 8;
    case Kind::Hint:
        return 80;
    case Kind::Title:
        return 36;
    case Kind::Friend:
    case Kind::Group:
        return kRow;
    case Kind::End:
        return 30;
    }
    return 0;
}

QRect GlobalSearchRows::chipRect(int chip) const
{
    // Two equal chips share what the 16 px side margins and the 12 px gap leave. At a viewport
    // width of 360 each is 158 wide, and they start at 16 and 186. The rectangle is relative to
    // the row, so painting shifts it by the row's corner while rowTapped tests it with local
    // coordinates.
    const int w = (viewport()->width() - 16 * 2 - 12) / 2;
    return QRect(16 + chip * (w + 12), 12, w, kChipsH - 24);
}

void GlobalSearchRows::paintRowContent(QPainter &p, int row, const QRect &rect)
{
    const Item &it = m_items[row];
    const bool pressed = pressedRow() == row;
    switch (it.kind) {
    case Kind::Chips: {
        p.fillRect(rect, Qt::white);
        const QStringList labels{QStringLiteral("添加好友"), QStringLiteral("新建群聊")};
        const LineIcon icons[] = {LineIcon::PersonAdd, LineIcon::GroupAdd};
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 2; ++i) {
            const QRect chip = chipRect(i).translated(rect.topLeft());
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xF2, 0xF2, 0xF2));
            p.drawRoundedRect(QRectF(chip), chip.height() / 2.0, chip.height() / 2.0);
            const QFont f = pixelFont(14);
            const int tw = QFontMetrics(f).horizontalAdvance(labels[i]);
            // Centres the 18 px icon, the 6 px gap and the label as one group, which is why the
            // label starts at x + 24. In a chip 158 wide with a label of 56, the icon begins 39 px
            // from the chip's left edge.
            const int x = chip.left() + (chip.width() - 18 - 6 - tw) / 2;
            p.drawPixmap(x, chip.top() + (chip.height() - 18) / 2, lineIcon(icons[i], 18, Theme::color(Theme::kGreen)));
            p.setFont(f);
            p.setPen(kInk);
            p.drawText(QRect(x + 24, chip.top(), tw + 2, chip.height()), Qt::AlignLeft | Qt::AlignVCenter, labels[i]);
        }
        p.restore();
        return;
    }
    case Kind::Gap:
    case Kind::End:
        p.fillRect(rect, Theme::color(Theme::kPageBackground));
        return;
    case Kind::Hint:
        p.fillRect(rect, Qt::white);
        p.setFont(pixelFont(14));
        p.setPen(Theme::color(Theme::kTextHint));
        p.drawText(rect, Qt::AlignCenter, QStringLiteral("搜索联系人或群聊"));
        return;
    // Index 0 is the caption over the friends and 1 the one over the groups, as set in setResults.
    case Kind::Title:
        p.fillRect(rect, Theme::color(Theme::kPageBackground));
        p.setFont(pixelFont(13));
        p.setPen(kGreyText);
        p.drawText(rect.adjusted(16, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   it.index == 0 ? QStringLiteral("通讯录") : QStringLiteral("群聊"));
        return;
    case Kind::Friend:
        paintFriend(p, m_friends[it.index], rect, pressed);
        return;
    case Kind::Group:
        paintGroup(p, m_groups[it.index], rect, pressed);
        return;
    }
}

// `text` cut to `width` on one line at `left`, `top`, `height`: the first occurrence of the
// keyword in green and bold, the rest in `ink`.
void GlobalSearchRows::paintHighlighted(QPainter &p, const QString &text, int px, const QColor &ink, int left, int top,
                                        int width, int height) const
{
    const QFont normal = pixelFont(px);
    const QFont bold = pixelFont(px, QFont::Bold);
    // The text is shortened before the keyword is looked up, so a match that lies in the part cut
    // off is not marked.
    const QString cut = showntext::elided(QFontMetrics(normal), text, Qt::ElideRight, width);
    int x = left;
    for (const auto &run : globalsearch::highlightRuns(cut, m_keyword)) {
        if (run.first.isEmpty())
            continue;
        const QFont &f = run.second ? bold : normal;
        // Each run is measured in the font it is drawn with, as bold text is usually wider, so
        // that the next run starts where this one ends.
        const int w = QFontMetrics(f).horizontalAdvance(run.first);
        p.setFont(f);
        p.setPen(run.second ? Theme::color(Theme::kGreen) : ink);
        p.drawText(QRect(x, top, w + 2, height), Qt::AlignLeft | Qt::AlignVCenter, bidi::isolate(run.first));
        x += w;
    }
}

void GlobalSearchRows::paintFriend(QPainter &p, const FriendHit &hit, const QRect &rect, bool pressed)
{
    const int left = paintRowStart(p, rect, pressed, avatarname::person(hit.uid, hit.name), hit.avatar);
    const int width = rect.right() - 16 - left;
    if (hit.matchedId.isEmpty()) {
        paintHighlighted(p, hit.name, 16, kInk, left, rect.top(), width, kRow);
    } else {
        // Found by its id (the user's number, not the "ID" that names the account): that
        // number under the name, with the digits that matched.
        const int nameH = QFontMetrics(pixelFont(16)).height();
        const int idH = QFontMetrics(pixelFont(13)).height();
        // Centres both lines and the 4 px between them in the row: with line heights of 21 and 17
        // the name starts 11 px below the row's top.
        const int top = rect.top() + (kRow - nameH - 4 - idH) / 2;
        paintHighlighted(p, hit.name, 16, kInk, left, top, width, nameH);
        paintHighlighted(p, QStringLiteral("编号：") + hit.matchedId, 13, Theme::color(Theme::kTextHint), left,
                         top + nameH + 4, width, idH);
    }
    // The separator starts under the texts and leaves the avatar column free. QRect::right() is
    // the last pixel inside the rectangle, hence the + 1 to reach the row's edge.
    p.fillRect(QRect(left, rect.bottom(), rect.right() + 1 - left, 1), QColor(0xEE, 0xEE, 0xEE));
}

void GlobalSearchRows::paintGroup(QPainter &p, const GroupHit &hit, const QRect &rect, bool pressed)
{
    const int left = paintRowStart(p, rect, pressed, avatarname::group(hit.groupId, hit.name), hit.avatar);
    const int right = rect.right() + 1 - 16;
    const QFont title = pixelFont(16);
    const QFont small = pixelFont(12);
    const QFont preview = pixelFont(13);
    const QFontMetrics titleFm(title), smallFm(small), previewFm(preview);
    const int top = rect.top() + (kRow - titleFm.height() - 4 - previewFm.height()) / 2;
    // The extra 8 px keep the name away from the right-aligned time. Without a time nothing is
    // reserved and the name may run to the right margin.
    const int timeW = hit.time.isEmpty() ? 0 : smallFm.horizontalAdvance(hit.time) + 8;
    p.setFont(small);
    p.setPen(Theme::color(Theme::kTextHint));
    if (timeW)
        p.drawText(QRect(right - timeW, top, timeW, titleFm.height()), Qt::AlignRight | Qt::AlignVCenter, hit.time);
    p.setFont(title);
    p.setPen(kInk);
    const int nameW = std::max(0, right - timeW - left);
    p.drawText(QRect(left, top, nameW, titleFm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               bidi::isolate(showntext::elided(titleFm, hit.name, Qt::ElideRight, nameW)));
    const int line2 = top + titleFm.height() + 4;
    const QString badge = chatrow::badgeText(hit.unread);
    int badgeW = 0;
    if (!badge.isEmpty()) {
        const QFont bf = pixelFont(11, QFont::Bold);
        // At least as wide as it is high, so a short count gives a circle: a text of 6 px gives
        // 18, one of 14 px gives 24.
        badgeW = std::max(18, QFontMetrics(bf).horizontalAdvance(badge) + 10);
        const QRectF pill(right - badgeW, line2 + (previewFm.height() - 18) / 2.0, badgeW, 18);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(chatrow::kBadgeRed);
        p.drawRoundedRect(pill, 9, 9);
        p.restore();
        p.setFont(bf);
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, badge);
        // Added only after the pill is drawn, so it widens the space withheld from the preview and
        // not the pill itself.
        badgeW += 8;
    }
    const int previewW = std::max(0, right - badgeW - left);
    p.setFont(preview);
    p.setPen(kGreyText);
    p.drawText(QRect(left, line2, previewW, previewFm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               bidi::isolate(showntext::elided(previewFm, hit.preview, Qt::ElideRight, previewW)));
    p.fillRect(QRect(left, rect.bottom(), rect.right() + 1 - left, 1), QColor(0xEE, 0xEE, 0xEE));
}

void GlobalSearchRows::rowTapped(int row, const QPoint &local)
{
    const Item &it = m_items[row];
    switch (it.kind) {
    case Kind::Chips:
        for (int chip = 0; chip < 2; ++chip)
            if (chipRect(chip).contains(local))
                emit chipTapped(chip);
        return;
    case Kind::Friend:
        // A uid of 0 comes from a row without a usable numeric id, for which there is no profile
        // to open.
        if (m_friends[it.index].uid != 0)
            emit friendTapped(m_friends[it.index].uid);
        return;
    case Kind::Group:
        emit groupTapped(m_groups[it.index].groupId);
        return;
    default:
        return;
    }
}

GlobalSearchPage::GlobalSearchPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("GlobalSearchPage"));
    QVBoxLayout *col = mobilepage::column(this, Theme::color(Theme::kPageBackground), nullptr);
    m_bar = new MobileSearchBar(QStringLiteral("搜索联系人或群聊"), false, this);
    col->addWidget(m_bar);
    m_stack = new QStackedWidget(this);
    m_rows = new GlobalSearchRows(m_stack);
    // The order of insertion matters: search() switches by number, with 0 for the rows and 1 for
    // the spinner.
    m_stack->addWidget(m_rows);
    auto *progress = new QWidget(m_stack);
    auto *progressCol = new QVBoxLayout(progress);
    progressCol->addWidget(new Spinner(28, Theme::color(Theme::kGreen), progress), 0, Qt::AlignCenter);
    m_stack->addWidget(progress);
    col->addWidget(m_stack, 1);

    m_debounce.setSingleShot(true);
    m_debounce.setInterval(kDebounceMs);
    // Each change of the text restarts the single-shot timer, so a search begins only after a
    // pause in typing and uses the latest trimmed text. Submitting does not wait for it.
    connect(&m_debounce, &QTimer::timeout, this, [this] { search(m_pending); });
    connect(m_bar->edit(), &QLineEdit::textChanged, this, [this](const QString &text) {
        m_pending = text.trimmed();
        m_debounce.start();
    });
    connect(m_bar, &MobileSearchBar::submitted, this, [this](const QString &text) { search(text.trimmed()); });
    connect(m_rows, &GlobalSearchRows::chipTapped, this, [this](int chip) {
        if (chip == 0)
            push(new AddFriendSearchPage(m_bar->edit()->text().trimmed()));
        else
            push(new CreateGroupPage());
    });
    connect(m_rows, &GlobalSearchRows::friendTapped, this, [this](qint64 uid) { push(new FriendDetailPage(uid)); });
    connect(m_rows, &GlobalSearchRows::groupTapped, this, [this](qint64 id) { ChatRoomPage::openChat(this, id, true); });
    QPointer<GlobalSearchPage> self(this);
    // The focus is requested once control is back in the event loop, since the page is not yet on
    // screen while its constructor runs.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->m_bar->edit()->setFocus();
    });
}

// Takes charge of a page created without a parent: it goes to the navigator, or is deleted at once
// if there is none, so callers must not use the pointer afterwards.
void GlobalSearchPage::push(QWidget *page)
{
    if (AppNavigator *nav = AppNavigator::of(this))
        nav->push(page);
    else
        delete page;
}

QCoro::Task<void> GlobalSearchPage::search(QString keyword)
{
    // The page may be destroyed while the coroutine waits, so the guard, the account and this
    // search's number are kept as locals that can be checked afterwards.
    QPointer<GlobalSearchPage> self(this);
    const qint64 me = AuthStore::instance().uid();
    const quint64 generation = ++m_generation;
    m_keyword = keyword;
    m_stack->setCurrentIndex(1);
    // The file name is read here, before the worker starts, so the worker does not touch the main
    // connection. With no open database the name is empty, the query is skipped and the search
    // ends without hits.
    const QString file = DBHelper::instance().isOpen() ? DBHelper::instance().database().databaseName() : QString();
    Found found;
    if (!file.isEmpty()) {
        QFuture<Found> work = QtConcurrent::run(backgroundPool(), &loadAndMatch, file, me, keyword);
        found = co_await work;
    }
    // The guard must be tested first, because m_generation belongs to the page. A newer search or
    // a change of account during the wait makes this result stale, and it is dropped.
    if (!self || generation != m_generation || AuthStore::instance().uid() != me)
        co_return;
    // Read after the wait, so times, previews and unread counts reflect the store as it is now and
    // not when the search began.
    const QList<Conversation> convs = ChatStore::instance().conversations();
    for (GroupHit &g : found.groups) {
        for (const Conversation &c : convs) {
            if (c.type != ConversationType::Group || c.convId != g.groupId)
                continue;
            g.time = TimeUtils::formatConversationTime(c.lastMsgAt);
            g.preview = globalsearch::previewText(c.lastMsg);
            g.unread = ChatStore::instance().getUnread(c.convId);
            break;
        }
        // Reached only by groups with no conversation in the store; they keep an empty time and
        // get a blank preview.
        if (g.preview.isEmpty())
            g.preview = QStringLiteral(" ");
    }
    m_rows->setResults(keyword, std::move(found.friends), std::move(found.groups));
    // The spinner gives way only after the new rows are set, so the previous result does not show
    // in between.
    m_stack->setCurrentIndex(0);
}

} // namespace mobile
