/*
 * Shows the moments of one user on the shared list page, either as the signed-in user's own page
 * or as a friend's. The mine flag decides the form: userSetup() turns it into options for the base
 * class, and the constructor adds the bell and the publish connection only when it is set. The
 * records handed over are filtered and put into the controller first, and the first showEvent()
 * then schedules the real load.
 */
#include "features/moments/my_moments_page.h"

#include "core/auth/auth_store.h"
#include "core/store/avatar_names.h"
#include "features/moments/moments_notify_page.h"
#include "widgets/app_navigator.h"
#include "widgets/collapsing_cover_header.h"
#include "widgets/pc/line_icons.h"

#include <QPointer>
#include <QTimer>
#include <QToolButton>

namespace {

MomentsListPage::Setup userSetup(qint64 uid, bool mine)
{
    MomentsListPage::Setup s;
    s.controller.source = MomentsController::Source::User;
    s.controller.userId = uid;
    s.controller.loadCover = mine; // the cover endpoint knows only the signed-in user
    s.controller.emptyIsError = true;
    s.controller.publishReloads = true;
    s.controller.deleteText = QStringLiteral("确定删除这条朋友圈吗？删除后不可恢复。");
    s.list.banner = false;
    s.list.emptyPublish = mine;
    // This is the viewer, not the user whose moments are listed; on a friend's page it differs
    // from controller.userId.
    s.list.card.myUid = AuthStore::instance().uid();
    s.list.card.opensUsers = false;
    s.list.card.userPagePrefix = true;
    s.title = mine ? QStringLiteral("我的动态") : QStringLiteral("好友的动态");
    s.coverClickable = mine;
    s.avatarClickable = false;
    return s;
}

} // namespace

MyMomentsPage::MyMomentsPage(qint64 uid, QString nickname, QString avatar, QList<MomentRef> initial, QWidget *parent)
    : MyMomentsPage(false, uid, std::move(nickname), std::move(avatar), std::move(initial), parent)
{
}

MyMomentsPage::MyMomentsPage(bool mine, qint64 uid, QString nickname, QString avatar, QList<MomentRef> initial, QWidget *parent)
    : MomentsListPage(userSetup(uid, mine), parent), m_uid(uid), m_nickname(std::move(nickname)), m_avatar(std::move(avatar)),
      m_mine(mine)
{
    setObjectName(QStringLiteral("MyMomentsPage"));
    // Reads the members because the parameters were moved into them and no longer hold the values.
    header()->setAvatar(avatarname::person(m_uid, m_nickname), momentAvatarUrl(m_avatar));
    if (mine) {
        QToolButton *bell = header()->addButton(QStringLiteral("notifyButton"), QStringLiteral("消息"),
                                                [](const QColor &c) { return lineIcon(LineIcon::Bell, 24, c); });
        connect(bell, &QToolButton::clicked, this, [this] { openNotify(); });
        connect(list(), &MomentsListView::publishTapped, this, [this] { openPublish(); });
    }
    // The opening page's records of this user, in their order.
    initial.removeIf([uid](const MomentRef &m) { return !m || m->userId != uid; });
    // Set before the page is first shown, so there is something to draw until the load ends. Null
    // entries and other users' records were removed above, which lets callers pass a whole feed.
    controller()->setMoments(std::move(initial));
}

MyMomentsPage *MyMomentsPage::mine(QList<MomentRef> initial)
{
    const AuthStore &a = AuthStore::instance();
    return new MyMomentsPage(true, a.uid(), a.nickname(), a.avatar(), std::move(initial), nullptr);
}

MyMomentsPage *MyMomentsPage::ofFriend(qint64 uid, QString nickname, QString avatar, QList<MomentRef> initial)
{
    return new MyMomentsPage(false, uid, std::move(nickname), std::move(avatar), std::move(initial), nullptr);
}

void MyMomentsPage::showEvent(QShowEvent *e)
{
    MomentsListPage::showEvent(e);
    // A page can be shown again, for instance after being covered by another one; the flag keeps
    // that from loading a second time.
    if (m_started)
        return;
    m_started = true;
    // The first frame shows the moments handed over, or the spinner; the load follows it.
    QPointer<MyMomentsPage> self(this);
    // A zero timer fires once control is back in the event loop. With this as its context it is
    // dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->controller()->initLoad();
    });
}

QCoro::Task<void> MyMomentsPage::openPublish()
{
    // The method is public, so it can also be called on a friend's page, where it does nothing.
    if (!m_mine)
        co_return;
    co_await controller()->openPublish();
}

QCoro::Task<void> MyMomentsPage::openNotify()
{
    if (!m_mine)
        co_return;
    AppNavigator *nav = AppNavigator::of(this);
    if (!nav)
        co_return;
    // The unread counter is the feed's business: it stays as it is.
    auto notices = nav->pushForResult(new MomentsNotifyPage);
    co_await std::move(notices);
}
