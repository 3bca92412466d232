/*
 * Holds four tab hosts in a stack above the bar and routes every switch through tapTab(). The
 * bar's tapped signal supplies the index; tapTab() tells a repeat tap from a switch, builds the
 * page through ensureTab() and moves stack and bar together. Both badges are pulled from the
 * stores whenever these report a change, and once at construction for values already there.
 */
#include "features/root/root_tab_page.h"

#include "core/auth/auth_store.h"
#include "core/store/chat_store.h"
#include "core/store/friend_store.h"
#include "features/chat/chat_list_page.h"
#include "features/chat/chat_list_page_controller.h"
#include "features/contacts/contact_list_page.h"
#include "features/discover/discover_page.h"
#include "features/profile/profile_page.h"
#include "features/root/root_tab_bar.h"
#include "utils/logged_task.h"
#include "widgets/mobile_page.h"

#include <QElapsedTimer>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

std::optional<StorePreload> &preloadOverride()
{
    static std::optional<StorePreload> p;
    return p;
}

qint64 steadyNowMs()
{
    // Starts on the first call, so the first tap reads about 0; m_lastTapMs is optional so that
    // this 0 still counts as a tap time.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

} // namespace

void RootTabPage::setPreloadForTests(std::optional<StorePreload> preload) { preloadOverride() = std::move(preload); }

RootTabPage::RootTabPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RootTabPage"));
    QVBoxLayout *col = mobilepage::column(this, Qt::white, nullptr);
    m_stack = new QStackedWidget(this);
    // An empty host per tab until the tab is first shown; the messages tab shows at once.
    for (int i = 0; i < RootTabBar::kCount; ++i) {
        auto *host = new QWidget();
        auto *fill = new QVBoxLayout(host);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->setSpacing(0);
        m_stack->addWidget(host);
    }
    // Needs the hosts added above: ensureTab() puts the page into the layout of the stack's widget
    // at that index.
    ensureTab(0);
    col->addWidget(m_stack, 1);
    m_bar = new RootTabBar(this);
    col->addWidget(m_bar);
    connect(m_bar, &RootTabBar::tapped, this, [this](int index) { tapTab(index, steadyNowMs()); });

    // The badges follow one value each and repaint only when it changes.
    connect(&ChatStore::instance(), &ChatStore::changed, this, &RootTabPage::followUnread);
    connect(&FriendStore::instance(), &FriendStore::changed, this, &RootTabPage::followRequests);
    followUnread();
    followRequests();

    // Filled on the next turn of the event loop; the shell is usable at once.
    QTimer::singleShot(0, this, [] { StorePreload::run(preloadOverride().value_or(StorePreload::defaults())); });
}

// The default case of ensureTab() takes index 3, and m_pages has four slots.
static_assert(RootTabBar::kCount == 4, "one page per tab");

QWidget *RootTabPage::tabPage(int index)
{
    ensureTab(index);
    return index >= 0 && index < RootTabBar::kCount ? m_pages[index] : nullptr;
}

bool RootTabPage::isTabBuilt(int index) const { return index >= 0 && index < RootTabBar::kCount && m_pages[index]; }

void RootTabPage::ensureTab(int index)
{
    if (index < 0 || index >= RootTabBar::kCount || m_pages[index])
        return;
    QWidget *page = nullptr;
    switch (index) {
    case 0: page = new mobile::ChatListPage(); break;
    case 1: page = new mobile::ContactListPage(); break;
    case 2: page = new DiscoverPage(); break;
    default: page = new ProfilePage(); break;
    }
    m_pages[index] = page;
    m_stack->widget(index)->layout()->addWidget(page);
}

void RootTabPage::tapTab(int index, qint64 nowMs)
{
    // Taps at 1000 and 1250 ms on one tab are a repeat, as 250 <= 280; a third at 1500 is one too,
    // because each tap replaces the stored time. The tap that switches to the messages tab from
    // another is no repeat, since m_lastTapped still holds a different index.
    const bool repeat = m_lastTapped == index && m_lastTapMs && nowMs - *m_lastTapMs <= kRepeatTapMs;
    m_lastTapped = index;
    m_lastTapMs = nowMs;
    if (index == 0 && m_current == 0 && repeat) {
        if (ChatListPageController *c = ChatListPageController::current(); c && c->scrollToFirstUnread)
            c->scrollToFirstUnread();
        return;
    }
    if (index == m_current || index < 0 || index >= m_stack->count())
        return;
    m_current = index;
    // Built before the stack turns to it, so an empty host is not shown first.
    ensureTab(index);
    m_stack->setCurrentIndex(index);
    m_bar->setCurrent(index);
    // Opening the contacts asks for the friend list, as the desktop's contacts page does:
    // nothing else tells this client of a friend's new name or avatar.
    if (index == 1 && AuthStore::instance().uid() != 0)
        detachedLogged(FriendStore::instance().syncFromServer(), "[FriendStore]");
}

void RootTabPage::followUnread() { m_bar->setUnread(ChatStore::instance().totalUnread()); }

void RootTabPage::followRequests() { m_bar->setRequestDot(FriendStore::instance().hasNewRequest()); }
