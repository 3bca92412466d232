/*
 * Shows the contacts column: a header above either an empty notice or the friend list, with a
 * letter bar and a letter bubble floating over the list. refresh() rebuilds entries, group offsets
 * and bar letters from FriendStore whenever the store reports a change. Scrolling looks up the
 * current letter in those offsets. A click on the bar works the other way, animating the list to
 * the letter's header and holding that letter until the list moves away from where the jump ended.
 */
#include "features_desktop/contacts/contact_list_page.h"

#include "core/models/im_constants.h"
#include "core/store/friend_store.h"
#include "features_desktop/chat/system_notify_page_pc.h"
#include "features_desktop/contacts/black_list_content.h"
#include "features_desktop/contacts/contact_context_menu.h"
#include "features_desktop/contacts/contact_list_view.h"
#include "features_desktop/contacts/friend_detail_drawer.h"
#include "features_desktop/contacts/letter_index_bar.h"
#include "features_desktop/contacts/new_friend_dialog_content.h"
#include "features_desktop/root/desktop_layers.h"
#include "features_desktop/root/desktop_second_column_header.h"
#include "widgets/desktop_popup.h"
#include "widgets/list_column_body.h"

#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr int kBarRightGap = 6;

} // namespace

ContactListPage::ContactListPage(OpenChat onOpenChat, QWidget *parent) : QWidget(parent), m_onOpenChat(std::move(onOpenChat))
{
    setObjectName(QStringLiteral("ContactListPage"));
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(new DesktopSecondColumnHeader(this));

    m_area = new QWidget(this);
    auto *areaLay = new QVBoxLayout(m_area);
    areaLay->setContentsMargins(0, 0, 0, 0);
    areaLay->setSpacing(0);
    m_empty = new ListColumnBody(QStringLiteral("暂无联系人"), m_area);
    m_list = new ContactListView(m_area);
    areaLay->addWidget(m_empty, 1);
    areaLay->addWidget(m_list, 1);
    lay->addWidget(m_area, 1);
    // The bar and the bubble are children of the area but not in its layout, so only
    // placeOverlays() positions them.
    m_bar = new LetterIndexBar(m_area);
    m_bubble = new LetterBubble(LetterBubble::kDesktopSide, m_area);
    // Installed once the bar and the bubble exist, because the filter leads to placeOverlays(),
    // which uses both.
    m_list->installEventFilter(this);

    connect(m_list, &ContactListView::fixedClicked, this, [this](ContactListView::Fixed f) { openFixed(int(f)); });
    connect(m_list, &ContactListView::friendClicked, this, &ContactListPage::openFriend);
    connect(m_list, &ContactListView::friendContextRequested, this, &ContactListPage::openMenu);
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &ContactListPage::onScroll);
    connect(m_bar, &LetterIndexBar::letterClicked, this, &ContactListPage::jumpToLetter);
    connect(&FriendStore::instance(), &FriendStore::changed, this, &ContactListPage::refresh);

    // After the first frame: the table first, then the server.
    QTimer::singleShot(0, this, [] { FriendStore::instance().preload(); });
    // Shows what the store holds now. The preload queued above has not run yet; later changes come
    // in through the `changed` signal.
    refresh();
}

// The menu is shared state outside this page and would not go away through the page's own
// children.
ContactListPage::~ContactListPage() { ContactContextMenu::hide(); }

QString ContactListPage::bubbleLetter() const { return m_bubble->letter(); }

void ContactListPage::refresh()
{
    const FriendStore &store = FriendStore::instance();
    const bool empty = store.friends().isEmpty();
    m_empty->setVisible(empty);
    m_list->setVisible(!empty);
    if (empty) {
        // Without offsets onScroll() returns at once, so no stale letter is picked while there are
        // no friends.
        m_offsets.clear();
        m_bar->setLetters({});
        return;
    }
    // Many new names: converted on a worker first; the list stays as it is meanwhile.
    if (const QStringList missing = contactindex::namesWithoutKeys(store.friends());
        missing.size() > contactindex::kInlineKeys) {
        // With 200 missing names the code goes on and converts them here; with 201 it leaves and
        // runs again when the worker is done. A store change in between calls refresh() too, but
        // the run in progress makes that request return at once. The final refresh() reads the
        // store afresh and so includes the change. The callback may use `this` because
        // prepareKeysFor() skips it once the owner is gone.
        contactindex::prepareKeysFor(this, missing, [this] { refresh(); });
        return;
    }
    QList<contactindex::Entry> entries = contactindex::processFriends(store.friends());
    // Computed from the same entries that the list gets, before they are moved away below. Offsets
    // and rows must match, or scrolling would select the wrong letter.
    m_offsets = contactindex::calculateOffsets(entries);
    QStringList letters;
    for (const auto &o : m_offsets)
        letters.append(o.first);
    m_list->setNewRequest(store.hasNewRequest());
    m_list->setFriends(std::move(entries));
    m_bar->setLetters(letters);
    m_bar->setCurrent(m_current);
    placeOverlays();
}

bool ContactListPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placeOverlays();
    // The event is only observed; the list still receives it.
    return QWidget::eventFilter(watched, event);
}

void ContactListPage::placeOverlays()
{
    // Against the rows, left of a scroll bar.
    const QRect area = m_list->geometry();
    // The viewport's width leaves out a visible scroll bar. With the area at 0, a viewport of 290
    // and a bar 20 wide, the bar's left edge is at 290 - 6 - 20 = 264.
    const int right = area.left() + m_list->viewport()->width();
    // Set before the move, which reads the bar's width and height to place it.
    m_bar->setRoom(area.height());
    m_bar->move(right - kBarRightGap - m_bar->width(), area.top() + (area.height() - m_bar->height()) / 2);
    m_bar->raise();
    m_bubble->move(area.left() + (area.width() - m_bubble->width()) / 2,
                   area.top() + (area.height() - m_bubble->height()) / 2);
    m_bubble->raise();
}

void ContactListPage::setCurrent(const QString &letter)
{
    m_current = letter;
    m_bar->setCurrent(letter);
}

void ContactListPage::jumpToLetter(const QString &letter)
{
    // While this is set, onScroll() ignores the positions of the animation, so the letters passed
    // on the way do not become current.
    m_jumped = letter;
    setCurrent(letter);
    m_bubble->setLetter(letter);
    // Every jump clears the bubble 500 ms after itself, whatever came in between.
    QTimer::singleShot(kBubbleMs, this, [this] { m_bubble->setLetter({}); });
    const int header = m_list->headerRow(letter);
    // Emptied before the animation starts, so that the end of an earlier jump is not taken for the
    // end of this one.
    m_jumpEnd.reset();
    QPointer<ContactListPage> self(this);
    // A letter without a header leads to row 0. The callback stores the position really reached,
    // which can lie before the header when the list is too short to bring it to the top; the
    // clicked letter then still stays current.
    m_list->animateToIndex(header >= 0 ? header : 0, 0, kJumpMs, [self](bool) {
        if (self)
            self->m_jumpEnd = self->m_list->verticalScrollBar()->value();
    });
}

// The group whose header has passed the top of the view becomes the current letter.
void ContactListPage::onScroll(int position)
{
    if (m_offsets.isEmpty())
        return;
    if (!m_jumped.isEmpty()) {
        // The clicked letter holds while the animation runs (no end known yet) and while the list
        // rests at its end. The first other position releases it and is looked up below as usual.
        if (!m_jumpEnd || position == *m_jumpEnd)
            return;
        m_jumped.clear(); // moved on from where the jump ended
    }
    for (int i = 0; i < m_offsets.size(); ++i) {
        // Scroll positions are whole numbers but offsets can end in .5. With a single friend under
        // A, the header of B is at 168 + 26 + 56.5 = 250.5: position 250 still gives A, and 251 is
        // the first to give B.
        const double from = std::ceil(m_offsets[i].second);
        const bool last = i + 1 == m_offsets.size();
        // The last group has no upper bound. Above the first header, at positions under 168, no
        // group matches and the current letter stays as it was.
        if (from <= position && (last || std::ceil(m_offsets[i + 1].second) > position)) {
            if (m_offsets[i].first != m_current)
                setCurrent(m_offsets[i].first);
            return;
        }
    }
}

void ContactListPage::openFixed(int entry)
{
    switch (ContactListView::Fixed(entry)) {
    case ContactListView::Fixed::NewFriends:
        desktoplayers::open(desktoplayers::Id::NewFriends, this);
        break;
    case ContactListView::Fixed::BlockList:
        desktoplayers::open(desktoplayers::Id::BlockList, this);
        break;
    case ContactListView::Fixed::SystemNotices:
        desktoplayers::open(desktoplayers::Id::SystemNotices, this);
        break;
    }
}

void ContactListPage::openFriend(qint64 uid)
{
    m_list->setSelectedUid(uid);
    if (m_onOpenChat)
        m_onOpenChat(uid);
}

void ContactListPage::openMenu(qint64 uid, QPoint globalPos)
{
    // A right click selects the row as well, so that it is clear which friend the menu is for.
    m_list->setSelectedUid(uid);
    QPointer<ContactListPage> self(this);
    ContactContextMenu::show(
        this,
        [self, uid](ContactMenuAction action) {
            // The choice comes later, when the page may already be gone.
            if (!self)
                return;
            if (action == ContactMenuAction::Chat) {
                if (self->m_onOpenChat)
                    self->m_onOpenChat(uid);
            } else {
                // Reached by every action other than Chat, so a value added to ContactMenuAction
                // would open the profile until it gets its own branch.
                FriendDetailDrawer::show(self, uid);
            }
        },
        globalPos);
}
