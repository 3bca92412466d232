/*
 * Builds the contacts page and keeps it in step with the friend, group and chat stores. A store's
 * change signal runs a refresh method, which reads the store again and hands finished rows,
 * letters or badges to the child widgets. Friend rows take a longer path: many unconverted names
 * are prepared first and the refresh runs again, then the letter offsets are computed in a later
 * pass of the event loop. The index bar and the letter bubble float over the friend list outside
 * its layout, so they are placed by hand whenever the pane changes. Picking a letter looks up its
 * offset and scrolls the list there.
 */
#include "features/contacts/contact_list_page.h"

#include "core/auth/auth_store.h"
#include "core/models/im_constants.h"
#include "core/store/chat_store.h"
#include "core/store/frame_fields.h"
#include "core/store/friend_store.h"
#include "core/store/group_store.h"
#include "features/chat/chat_room_page.h"
#include "features/chat/system_notify_page.h"
#include "features/contacts/contact_entries.h"
#include "features/contacts/contact_rows.h"
#include "features/contacts/new_friend_page.h"
#include "features/friend/friend_detail_page.h"
#include "features/global/global_search_page.h"
#include "widgets/app_navigator.h"
#include "widgets/chat_row_text.h"
#include "widgets/index_bar.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_page.h"
#include "widgets/pc/line_icons.h"
#include "widgets/placeholder_page.h"
#include "widgets/search_entry.h"
#include "widgets/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace mobile {

namespace {

// A tab's pane: its list, or the grey text that stands for an empty one (returned).
QLabel *fillPane(QWidget *pane, QWidget *list, const QString &emptyText)
{
    auto *col = new QVBoxLayout(pane);
    col->setContentsMargins(0, 0, 0, 0);
    auto *empty = new QLabel(emptyText, pane);
    empty->setTextFormat(Qt::PlainText);
    empty->setAlignment(Qt::AlignCenter);
    empty->setStyleSheet(QStringLiteral("color:#9E9E9E;font-size:14px;background:white;"));
    // List and label share one layout, and the refresh methods show one and hide the other, so the
    // visible one gets the whole pane.
    col->addWidget(list);
    col->addWidget(empty);
    return empty;
}

} // namespace

ContactListPage::ContactListPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MobileContactListPage"));
    MobileAppBar::Style style;
    style.leading = MobileAppBar::Leading::None;
    QVBoxLayout *col = mobilepage::column(this, Theme::color(Theme::kPageBackground),
                                          new MobileAppBar(QStringLiteral("通讯录"), style));

    auto *searchBox = new QWidget(this);
    mobilepage::fill(searchBox, Qt::white);
    auto *searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(12, 4, 12, 8);
    auto *search = new SearchEntry(QStringLiteral("搜索"), QColor(0xF2, 0xF2, 0xF2), 36, searchBox);
    // Pages are created without a parent, on each tap; push() takes ownership of them.
    search->setOnTap([this] { push(new GlobalSearchPage()); });
    m_search = search;
    searchRow->addWidget(search);
    col->addWidget(searchBox);

    m_newFriend = new ContactEntry(QStringLiteral("新的朋友"), QColor(0xFA, 0x9D, 0x3B),
                                   lineIcon(LineIcon::PersonAdd, 22, Qt::white), this);
    m_newFriend->setObjectName(QStringLiteral("newFriendEntry"));
    m_newFriend->setOnTap([this] { push(new NewFriendPage()); });
    col->addWidget(m_newFriend);
    m_notices = new ContactEntry(QStringLiteral("官方公告"), QColor(0x1E, 0x88, 0xE5),
                                 lineIcon(LineIcon::Campaign, 22, Qt::white), this);
    m_notices->setObjectName(QStringLiteral("noticeEntry"));
    m_notices->setOnTap([this] { push(new SystemNotifyPage(SystemConvId)); });
    col->addWidget(m_notices);
    col->addSpacing(8);

    m_tabs = new ContactTabBar(this);
    col->addWidget(m_tabs);
    m_stack = new QStackedWidget(this);
    col->addWidget(m_stack, 1);

    m_friendsPane = new QWidget(m_stack);
    m_friends = new FriendRows(m_friendsPane);
    m_friendsEmpty = fillPane(m_friendsPane, m_friends, QStringLiteral("暂无好友"));
    // The bar and the bubble are children of the pane but not in its layout, as they must overlap
    // the list. placeOverlays() gives them their position, and the event filter below tells when
    // to do it again.
    m_bar = new IndexBar(m_friendsPane);
    m_popup = new LetterBubble(LetterBubble::kMobileSide, m_friendsPane);
    m_friendsPane->installEventFilter(this);
    // The order of insertion matters: the stack index is the tab number, 0 for friends and 1 for
    // groups, and currentTab() and setTab() rely on it.
    m_stack->addWidget(m_friendsPane);

    m_groupsPane = new QWidget(m_stack);
    m_groups = new GroupRows(m_groupsPane);
    m_groupsEmpty = fillPane(m_groupsPane, m_groups, QStringLiteral("暂无群聊"));
    m_stack->addWidget(m_groupsPane);

    connect(m_tabs, &ContactTabBar::tabChosen, this, &ContactListPage::setTab);
    // A sideways swipe steps from the current tab by the signal's direction. At the ends the sum
    // falls outside 0 to 1, for example 1 + 1 = 2, and setTab() ignores it.
    for (TouchListView *list : {static_cast<TouchListView *>(m_friends), static_cast<TouchListView *>(m_groups)})
        connect(list, &TouchListView::swipedSideways, this, [this](int dir) { setTab(currentTab() + dir); });
    connect(m_friends, &FriendRows::friendTapped, this, [this](qint64 uid) { push(new FriendDetailPage(uid)); });
    connect(m_groups, &GroupRows::groupTapped, this, [this](qint64 id) { ChatRoomPage::openChat(this, id, true); });
    connect(m_bar, &IndexBar::letterPicked, this, &ContactListPage::onLetterPicked);
    connect(m_bar, &IndexBar::released, this, &ContactListPage::onIndexReleased);

    // The friends change only with the friend store; the entries follow every store.
    connect(&FriendStore::instance(), &FriendStore::changed, this, &ContactListPage::refreshFriends);
    connect(&GroupStore::instance(), &GroupStore::changed, this, &ContactListPage::refreshGroups);
    connect(&FriendStore::instance(), &FriendStore::changed, this, &ContactListPage::refreshEntries);
    connect(&ChatStore::instance(), &ChatStore::changed, this, &ContactListPage::refreshEntries);
    // The stores may already hold data when the page is built, and no signal would come for that,
    // so each part is filled once here.
    refreshFriends();
    refreshGroups();
    refreshEntries();
}

int ContactListPage::currentTab() const { return m_stack->currentIndex(); }

void ContactListPage::setTab(int tab)
{
    if (tab < 0 || tab > 1)
        return;
    m_stack->setCurrentIndex(tab);
    // Needed for swipes, where the bar does not know of the change yet. After a tap the bar
    // already has this value and the call does nothing; setCurrent() emits no signal, so the two
    // cannot call each other in a loop.
    m_tabs->setCurrent(tab);
}

// Takes ownership of the page. Without a navigator above this widget nobody would own it, so it is
// deleted; its constructor has run by then, and a request it started may still be pending.
void ContactListPage::push(QWidget *page)
{
    if (AppNavigator *nav = AppNavigator::of(this))
        nav->push(page);
    else
        delete page;
}

void ContactListPage::refreshEntries()
{
    m_newFriend->setDot(FriendStore::instance().hasNewRequest());
    m_notices->setBadge(chatrow::badgeText(ChatStore::instance().getUnread(SystemConvId)));
}

void ContactListPage::refreshFriends()
{
    const QMap<qint64, Json> &friends = FriendStore::instance().friends();
    const bool empty = friends.isEmpty();
    m_friendsEmpty->setVisible(empty);
    m_friends->setVisible(!empty);
    m_bar->setVisible(!empty);
    if (empty) {
        m_friends->setRows({});
        m_bar->setLetters({});
        // Offsets and key are dropped together, so that the next filled list computes its offsets
        // anew.
        m_offsets.clear();
        m_offsetsKey.clear();
        return;
    }
    // Many new names: converted on a worker first; the list stays as it is meanwhile.
    if (const QStringList missing = contactindex::namesWithoutKeys(friends, &contactrows::displayName);
        missing.size() > contactindex::kInlineKeys) {
        // The callback runs the whole refresh again instead of using the rows seen now, since the
        // store may have changed while the names were being converted.
        contactindex::prepareKeysFor(this, missing, [this] { refreshFriends(); });
        return;
    }
    QList<contactindex::Entry> rows = contactrows::friendRows(friends);
    QStringList letters;
    // Rows of one letter lie next to each other, so comparing with the last letter is enough: A,
    // A, B, # gives A, B, #. This must come before the rows are moved into the list.
    for (const contactindex::Entry &e : rows)
        if (letters.isEmpty() || letters.last() != e.letter)
            letters.append(e.letter);
    m_bar->setLetters(letters);
    m_friends->setRows(std::move(rows));
    placeOverlays();
    // The letters' offsets follow once the frame is drawn.
    if (!m_offsetsScheduled) {
        m_offsetsScheduled = true;
        QTimer::singleShot(0, this, &ContactListPage::computeOffsets);
    }
}

void ContactListPage::computeOffsets()
{
    m_offsetsScheduled = false;
    QStringList names;
    names.reserve(m_friends->rows().size());
    for (const contactindex::Entry &e : m_friends->rows())
        names.append(e.displayName);
    // The same names in the same order lead to the same letters and offsets, so a change that
    // touches other fields, such as an avatar, skips the computation.
    const QString key = names.join(QLatin1Char(','));
    if (key == m_offsetsKey && !m_offsets.isEmpty())
        return;
    m_offsetsKey = key;
    m_offsets = contactrows::letterOffsets(m_friends->rows());
}

double ContactListPage::offsetOf(const QString &letter) const
{
    for (const auto &o : m_offsets)
        if (o.first == letter)
            return o.second;
    // 0 is the top of the list.
    return 0;
}

void ContactListPage::refreshGroups()
{
    const qint64 me = AuthStore::instance().uid();
    QList<GroupRows::Group> created, joined;
    const QMap<qint64, Json> &groups = GroupStore::instance().groups();
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        const Json &g = *it;
        GroupRows::Group row;
        row.id = framefields::recordId(g, "group_id", "groupId").value_or(0);
        row.name = json::str(g, "name");
        row.avatar = json::str(g, "avatar");
        // A missing owner reads as 0 and would equal a uid of 0, so the test below also asks for a
        // nonzero uid; without one, groups count as joined.
        const qint64 owner = framefields::recordId(g, "owner_id", "ownerId").value_or(0);
        (owner == me && me != 0 ? created : joined).append(row);
    }
    const bool empty = groups.isEmpty();
    m_groupsEmpty->setVisible(empty);
    m_groups->setVisible(!empty);
    // Also expands both sections again, so a change in the group store reopens one the user had
    // collapsed.
    m_groups->setGroups(std::move(created), std::move(joined));
}

void ContactListPage::placeOverlays()
{
    const QRect area = m_friends->geometry();
    // QRect::right() is the last pixel inside, hence the + 1. For a list 360 wide and 500 high at
    // the origin, the bar ends at x 356, starts at y 12 and is 476 high. A list shorter than both
    // insets gives height 0, not a negative one.
    m_bar->setGeometry(area.right() + 1 - kBarRightGap - IndexBar::kTouchWidth, area.top() + kBarInset,
                       IndexBar::kTouchWidth, std::max(0, area.height() - 2 * kBarInset));
    m_bar->raise();
    m_popup->move(area.left() + (area.width() - LetterBubble::kMobileSide) / 2,
                  area.top() + (area.height() - LetterBubble::kMobileSide) / 2);
    m_popup->raise();
}

bool ContactListPage::eventFilter(QObject *watched, QEvent *event)
{
    // Placing is put off to the next pass of the event loop and uses the geometry the list has by
    // then. Repeated calls do no harm, as each one works from the current geometry. The event
    // itself is passed on and not consumed.
    if (watched == m_friendsPane && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest
                                     || event->type() == QEvent::Show))
        QTimer::singleShot(0, this, &ContactListPage::placeOverlays);
    return QWidget::eventFilter(watched, event);
}

void ContactListPage::onLetterPicked(int, const QString &letter)
{
    // The bubble shows the letter even when the list is hidden; just the jump needs a visible
    // list.
    m_popup->setLetter(letter);
    if (m_friends->isVisible())
        m_friends->jumpToOffset(offsetOf(letter));
}

void ContactListPage::onIndexReleased()
{
    QPointer<ContactListPage> self(this);
    // The letter stays for a moment after the finger lifts. If a new drag has begun by then, its
    // letter must not be wiped, so the bubble is left alone.
    QTimer::singleShot(kPopupClearMs, this, [self] {
        if (self && !self->m_bar->isDragging())
            self->m_popup->setLetter(QString());
    });
}

} // namespace mobile
