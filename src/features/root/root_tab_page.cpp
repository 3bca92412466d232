#include "features/root/root_tab_page.h"

#include "core/store/chat_store.h"
#include "core/store/friend_store.h"
#include "features/chat/chat_list_page.h"
#include "features/chat/chat_list_page_controller.h"
#include "features/contacts/contact_list_page.h"
#include "features/discover/discover_page.h"
#include "features/profile/profile_page.h"
#include "features/root/root_tab_bar.h"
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
    m_stack->addWidget(new mobile::ChatListPage());
    m_stack->addWidget(new mobile::ContactListPage());
    m_stack->addWidget(new DiscoverPage());
    m_stack->addWidget(new ProfilePage());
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

QWidget *RootTabPage::tabPage(int index) const { return m_stack->widget(index); }

void RootTabPage::tapTab(int index, qint64 nowMs)
{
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
    m_stack->setCurrentIndex(index);
    m_bar->setCurrent(index);
}

void RootTabPage::followUnread() { m_bar->setUnread(ChatStore::instance().totalUnread()); }

void RootTabPage::followRequests() { m_bar->setRequestDot(FriendStore::instance().hasNewRequest()); }
