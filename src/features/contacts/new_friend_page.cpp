/*
 * Shows the received friend requests and lets the user accept or delete them. The row list paints
 * the records and reports taps by row index; the page turns the index into a request id and runs
 * the server call as a coroutine. After an answer to either action the page loads the whole list
 * again instead of editing it locally. Page and user can change while a call is pending, so the
 * coroutines compare the uid and check a guarded pointer before they touch the page.
 */
#include "features/contacts/new_friend_page.h"

#include "core/api/api_client.h"
#include "core/api/friend_service.h"
#include "core/auth/auth_store.h"
#include "core/store/avatar_names.h"
#include "utils/bidi.h"
#include "widgets/pixel_font.h"
#include "widgets/app_navigator.h"
#include "widgets/avatar_picture_cache.h"
#include "widgets/switch_cell.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_page.h"
#include "widgets/pc/line_icons.h"
#include "widgets/pull_to_refresh.h"
#include "widgets/theme.h"
#include "core/store/friend_store.h"
#include "widgets/top_toast.h"
#include "utils/shown_text.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <exception>

namespace mobile {

namespace {

constexpr int kAvatar = 44;
const QColor kGrey(0x9E, 0x9E, 0x9E);
const QColor kRed(0xF4, 0x43, 0x36);

qint64 requestId(const Json &r) { return json::int64(r, "id", 0); }
// A record without a status reads as 0, the state that offers the accept button.
int requestStatus(const Json &r) { return int(json::int64(r, "status", 0)); }

// The avatar's address: a server path resolves under the API base; the default picture
// (no address) shows as the letter disc.
QString avatarUrl(const Json &r)
{
    const AvatarSource src = ApiClient::resolveAvatar(json::str(r, "avatar"));
    return src.kind == AvatarSource::Kind::Network ? src.value : QString();
}

// A row's one-line text from the request: only its start is decoded, on every paint.
QString shownField(const Json &r, const char *key, const QString &fallback)
{
    const auto it = r.find(key); // end() of anything but an object
    // The fallback covers a missing field or one of another type. An empty string is still a
    // string and is shown empty.
    if (it == r.end() || !it->is_string())
        return fallback;
    return showntext::boundedUtf8(it->get_ref<const std::string &>());
}

} // namespace

NewFriendRows::NewFriendRows(QWidget *parent) : TouchListView(0.25, parent)
{
    setObjectName(QStringLiteral("NewFriendRows"));
    setPullToRefresh(true);
    setDelegate(this);
    connect(&AvatarPictureCache::instance(), &AvatarPictureCache::loaded, viewport(), qOverload<>(&QWidget::update));
}

void NewFriendRows::setRequests(QList<Json> requests)
{
    m_requests = std::move(requests);
    reload();
}

// The row number keeps keys apart when two records share an id, as records without one do with 0.
// rowPlaceKey() leaves it out, so a request is still recognised after it moves.
QString NewFriendRows::rowKey(int row) const { return QString::number(requestId(m_requests[row])) + QLatin1Char('#') + QString::number(row); }

QString NewFriendRows::rowPlaceKey(int row) const { return QString::number(requestId(m_requests[row])); }

// In coordinates of the row itself: painting shifts it to the row's place, and rowTapped()
// compares it with the local point. At a viewport width of 360 it begins at x 284. A bad index or
// a request that is not pending gives an empty rectangle, which contains no point, so such a row
// cannot be accepted by a tap.
QRect NewFriendRows::acceptRect(int row) const
{
    if (row < 0 || row >= m_requests.size() || requestStatus(m_requests[row]) != 0)
        return {};
    const int w = viewport()->width();
    return QRect(w - 16 - 60, (kCardHeight - 30) / 2, 60, 30);
}

QList<SwipeAction> NewFriendRows::swipeActions(int) const
{
    return {{QStringLiteral("删除"), kRed, lineIcon(LineIcon::Delete, 20, Qt::white)}};
}

void NewFriendRows::paintRowContent(QPainter &p, int row, const QRect &rect)
{
    const Json &r = m_requests[row];
    p.fillRect(rect, Qt::white);
    if (pressedRow() == row)
        p.fillRect(rect, QColor(0, 0, 0, 0x0D));
    p.fillRect(QRect(rect.left() + 72, rect.bottom(), rect.width() - 72, 1), QColor(0xEE, 0xEE, 0xEE));
    const QString name = shownField(r, "nickname", QStringLiteral("未知用户"));
    QString content = shownField(r, "content", QStringLiteral("请求添加你为朋友"));
    // The message is drawn as a single line, so line breaks become spaces.
    content.replace(QLatin1Char('\n'), QLatin1Char(' '));
    AvatarPictureCache::instance().paint(p, QRect(rect.left() + 16, rect.top() + (kCardHeight - kAvatar) / 2, kAvatar, kAvatar),
                                         avatarname::person(json::int64(r, "fromUserId", 0), name), avatarUrl(r));

    // The right end by status: a green "同意", "已同意", "已取消", or nothing.
    const int status = requestStatus(r);
    // Tracks where the name and message must end. At width 360 it starts at 344; the button moves
    // it to 284 - 8 = 276, which leaves 204 px for text from x 72. A status text moves it by its
    // own width plus 8, and an unknown status leaves it alone.
    int right = rect.right() + 1 - 16;
    const QFont small = pixelFont(13);
    if (status == 0) {
        const QRect button = acceptRect(row).translated(rect.topLeft());
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::color(Theme::kGreen));
        p.drawRoundedRect(QRectF(button), 6, 6);
        p.restore();
        p.setFont(pixelFont(14));
        p.setPen(Qt::white);
        p.drawText(button, Qt::AlignCenter, QStringLiteral("同意"));
        right = button.left() - 8;
    } else if (status == 1 || status == 2) {
        const QString text = status == 1 ? QStringLiteral("已同意") : QStringLiteral("已取消");
        p.setFont(small);
        p.setPen(status == 1 ? kGrey : kRed);
        const int w = QFontMetrics(small).horizontalAdvance(text);
        p.drawText(QRect(right - w, rect.top(), w, kCardHeight), Qt::AlignRight | Qt::AlignVCenter, text);
        right -= w + 8;
    }

    const int left = rect.left() + 72;
    const int width = std::max(0, right - left);
    const QFont title = pixelFont(16);
    const QFontMetrics titleFm(title), smallFm(small);
    // Centres the block of title, 4 px gap and message within the card height.
    const int top = rect.top() + (kCardHeight - titleFm.height() - 4 - smallFm.height()) / 2;
    p.setFont(title);
    p.setPen(QColor(0x1A, 0x1A, 0x1A));
    p.drawText(QRect(left, top, width, titleFm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               bidi::isolate(showntext::elided(titleFm, name, Qt::ElideRight, width)));
    p.setFont(small);
    p.setPen(QColor(0x88, 0x88, 0x88));
    p.drawText(QRect(left, top + titleFm.height() + 4, width, smallFm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               bidi::isolate(showntext::elided(smallFm, content, Qt::ElideRight, width)));
}

void NewFriendRows::rowTapped(int row, const QPoint &local)
{
    if (acceptRect(row).contains(local))
        emit acceptTapped(row);
}

NewFriendPage::NewFriendPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("NewFriendPage"));
    QVBoxLayout *col = mobilepage::column(this, Theme::color(Theme::kPageBackground),
                                          new MobileAppBar(QStringLiteral("新的朋友")));
    m_stack = new QStackedWidget(this);
    // The order of the three children is fixed by show(): 0 loading, 1 empty text, 2 rows.
    m_stack->addWidget(new LoadingWidget(QStringLiteral("加载好友请求..."), m_stack));
    m_empty = new QLabel(QStringLiteral("暂无好友申请"), m_stack);
    m_empty->setObjectName(QStringLiteral("newFriendEmpty"));
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("color:#9E9E9E;font-size:14px;"));
    m_stack->addWidget(m_empty);
    m_rows = new NewFriendRows(m_stack);
    m_stack->addWidget(m_rows);
    col->addWidget(m_stack, 1);
    connect(m_rows, &NewFriendRows::refreshRequested, this, [this] { loadRequests(true); });
    // The row is turned into an id at once, because the list may be replaced while the server call
    // is pending and the index would then point to another request.
    connect(m_rows, &NewFriendRows::acceptTapped, this, [this](int row) {
        if (row >= 0 && row < m_requests.size())
            accept(requestId(m_requests[row]));
    });
    connect(m_rows, &NewFriendRows::deleteChosen, this, [this](int row) {
        if (row >= 0 && row < m_requests.size())
            remove(requestId(m_requests[row]));
    });
    // The returned task is not kept. The coroutine carries on without it and may outlive the page,
    // hence the guarded pointer inside.
    loadRequests(true);
}

// Picks the visible child from the loading flag and the list. It hides QWidget::show() by name and
// does not show the page itself.
void NewFriendPage::show()
{
    m_stack->setCurrentIndex(m_loading ? 0 : (m_requests.isEmpty() ? 1 : 2));
}

// With showLoading the loading view replaces the list until the call ends; the reloads after
// accept and delete pass false, so the rows stay on screen meanwhile.
QCoro::Task<void> NewFriendPage::loadRequests(bool showLoading)
{
    QPointer<NewFriendPage> self(this);
    const qint64 me = AuthStore::instance().uid();
    if (showLoading) {
        m_loading = true;
        show();
    }
    try {
        auto task = FriendService::instance().getRequests();
        QList<Json> found = co_await std::move(task);
        // After the await the page may be deleted, closed but not yet deleted, or the signed-in
        // user may be another one. The pointer is tested first, since the reply may be stored just
        // in a living page and for the user who asked.
        if (!self || !AppNavigator::isOpen(self) || AuthStore::instance().uid() != me)
            co_return;
        m_requests = std::move(found);
        // Page and list hold the same records in the same order, which is what makes the row
        // indexes in the list's signals valid here.
        m_rows->setRequests(m_requests);
    } catch (const std::exception &) {
        // The earlier records are kept on a failure, so show() returns to them, or to the empty
        // text if there were none.
        if (self && AppNavigator::isOpen(self))
            TopToast::show(self, QStringLiteral("加载失败，请稍后重试"));
    }
    if (!self)
        co_return;
    m_loading = false;
    // Ends the pull indicator after success and failure alike, as a refresh may have been started
    // by pulling.
    if (m_rows->pullToRefresh())
        m_rows->pullToRefresh()->setRefreshing(false);
    show();
}

QCoro::Task<void> NewFriendPage::accept(qint64 id)
{
    QPointer<NewFriendPage> self(this);
    const qint64 me = AuthStore::instance().uid();
    FriendOutcome outcome;
    try {
        auto task = FriendService::instance().handleRequestOutcome(id, 1);
        outcome = co_await std::move(task);
    } catch (const std::exception &) {
        co_return; // no reply: no message, no reload
    }
    // Checked before the sync, so that an answer meant for one user does not start a sync for the
    // next.
    if (AuthStore::instance().uid() != me)
        co_return;
    // The new friend shows in the contacts at once, not at some later sync.
    if (outcome.ok)
        FriendStore::instance().syncFromServer();
    if (!self || !AppNavigator::isOpen(self))
        co_return;
    // Runs for a refused request as well: the message tells the outcome, and the reload brings the
    // state the server has now.
    TopToast::show(self, outcome.message);
    co_await loadRequests(false);
}

// Nothing is taken out of the list here; the row goes away when the reload no longer returns it.
// If the call throws, the row stays and no message appears.
QCoro::Task<void> NewFriendPage::remove(qint64 id)
{
    QPointer<NewFriendPage> self(this);
    const qint64 me = AuthStore::instance().uid();
    QString message;
    try {
        auto task = FriendService::instance().cancelRequest(id);
        message = co_await std::move(task);
    } catch (const std::exception &) {
        co_return;
    }
    if (!self || !AppNavigator::isOpen(self) || AuthStore::instance().uid() != me)
        co_return;
    TopToast::show(self, message);
    co_await loadRequests(false);
}

} // namespace mobile
