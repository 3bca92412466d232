/*
 * Turns the shared moments list page into the friends' feed: feedSetup() fixes the options handed
 * to the base class, and the constructor then connects header, list and controller. Taps lead
 * either to another page, through the navigator found with AppNavigator::of, or into the
 * controller's publish flow. Two singletons keep the page current while it lives: WSClient
 * supplies the unread count for the list, AuthStore the name and avatar in the header. The first
 * load is started last, once the connections are in place.
 */
#include "features/moments/moments_page.h"

#include "core/auth/auth_store.h"
#include "core/ws/ws_client.h"
#include "features/moments/moments_notify_page.h"
#include "features/moments/my_moments_page.h"
#include "widgets/app_navigator.h"
#include "widgets/collapsing_cover_header.h"
#include "widgets/mobile_icons.h"

#include <QPointer>
#include <QToolButton>

namespace {

MomentsListPage::Setup feedSetup()
{
    MomentsListPage::Setup s;
    s.controller.source = MomentsController::Source::Feed;
    s.controller.loadCover = true;
    s.controller.emptyIsError = false;
    s.controller.publishReloads = false;
    // The stray "？" at the end is the feed's own wording.
    s.controller.deleteText = QStringLiteral("确定删除这条朋友圈吗？删除后不可恢复。");
    s.list.banner = true;
    s.list.emptyPublish = true;
    s.list.card.myUid = AuthStore::instance().uid();
    s.list.card.opensUsers = true;
    s.list.card.userPagePrefix = false;
    s.title = QStringLiteral("朋友圈");
    return s;
}

} // namespace

MomentsPage::MomentsPage(QWidget *parent) : MomentsListPage(feedSetup(), parent)
{
    setObjectName(QStringLiteral("MomentsPage"));
    QToolButton *camera = header()->addButton(QStringLiteral("publishButton"), QStringLiteral("发动态"),
                                              [](const QColor &c) { return mobileIcon(MobileIcon::Camera, 24, c); });
    connect(camera, &QToolButton::clicked, this, [this] { openPublish(); });
    connect(header(), &CollapsingCoverHeader::avatarClicked, this, [this] {
        if (AppNavigator *nav = AppNavigator::of(this))
            nav->push(MyMomentsPage::mine(controller()->moments()));
    });
    // Signal to signal: a tap on the avatar in the list makes the header emit avatarClicked, so
    // both taps end in the one handler above.
    connect(list(), &MomentsListView::avatarTapped, header(), &CollapsingCoverHeader::avatarClicked);
    connect(list(), &MomentsListView::publishTapped, this, [this] { openPublish(); });
    connect(list(), &MomentsListView::bannerTapped, this, [this] { openNotices(); });
    WSClient &ws = WSClient::instance();
    // The connection below reports only later changes, so the count that already stands has to be
    // set by hand first.
    list()->setUnread(ws.momentsUnread());
    connect(&ws, &WSClient::momentsUnreadChanged, list(), &MomentsListView::setUnread);
    connect(&AuthStore::instance(), &AuthStore::changed, this, &MomentsPage::refreshAuth);
    refreshAuth();
    // The first frame already shows the spinner: the first load starts at once.
    controller()->initLoad();
}

void MomentsPage::refreshAuth()
{
    const AuthStore &a = AuthStore::instance();
    header()->setAvatar(a.nickname(), momentAvatarUrl(a.avatar()));
    list()->viewport()->update();
}

QCoro::Task<void> MomentsPage::openPublish()
{
    co_await controller()->openPublish();
}

QCoro::Task<void> MomentsPage::openNotices()
{
    QPointer<MomentsPage> self(this);
    AppNavigator *nav = AppNavigator::of(this);
    if (!nav)
        co_return;
    auto notices = nav->pushForResult(new MomentsNotifyPage);
    co_await std::move(notices);
    // The notices page may stay open for long, and this page can be destroyed meanwhile. The count
    // is reset only after the wait, and only if the feed is still open.
    if (!self || !AppNavigator::isOpen(self))
        co_return;
    WSClient::instance().setMomentsUnread(0);
}

void MomentsPage::openUser(qint64 userId, const QString &name)
{
    // The author's name and avatar from the first of their moments listed; a liker or
    // commenter with none listed opens with the name the tap carried.
    QString nickname = name, avatar;
    // The break keeps the first match; without it a record further down would overwrite the name
    // and avatar. With no match the avatar stays empty.
    for (const MomentRef &m : controller()->moments())
        if (m->userId == userId) {
            nickname = m->name;
            avatar = m->avatarUrl;
            break;
        }
    if (userId == 0)
        return;
    if (AppNavigator *nav = AppNavigator::of(this))
        nav->push(MyMomentsPage::ofFriend(userId, nickname, avatar, controller()->moments()));
}
