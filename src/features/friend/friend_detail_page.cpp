/*
 * Shows a user's profile and offers what fits the relation: chat, remark, delete and block for a
 * friend, a request for a stranger, and unblocking for a blocked user. Everything visible is
 * derived from m_record. load() fetches that record and rebuild() turns it into texts, pictures
 * and visible rows, so a change goes into the record first and is followed by rebuild(). The
 * actions are coroutines that ask the user, call the server and then refresh or leave the page.
 * Since the page can close during any wait, they hold a QPointer to it and test it before going
 * on.
 */
#include "features/friend/friend_detail_page.h"

#include "core/api/friend_service.h"
#include "core/auth/auth_store.h"
#include "core/models/im_constants.h"
#include "core/store/avatar_names.h"
#include "core/store/chat_store.h"
#include "core/store/friend_store.h"
#include "features/chat/chat_room_page.h"
#include "features/chat/item/chat_avatar_view.h"
#include "features/friend/remark_edit_page.h"
#include "features/moments/my_moments_page.h"
#include "widgets/app_navigator.h"
#include "widgets/avatar_image_source.h"
#include "widgets/confirm_dialog.h"
#include "widgets/elided_label.h"
#include "widgets/letter_avatar.h"
#include "widgets/mobile_button.h"
#include "widgets/mobile_icons.h"
#include "widgets/mobile_page.h"
#include "widgets/pc/line_icons.h"
#include "widgets/server_save.h"
#include "widgets/setting_cell.h"
#include "widgets/theme.h"
#include "widgets/top_toast.h"
#include "utils/shown_text.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The card starts at 120 px and the band is 180 px high, so they overlap by 60 px.
constexpr int kBandHeight = 180;
constexpr int kCardTop = 120;
constexpr int kCardSide = 16;
constexpr int kAvatar = 65;

// A soft blur of about sigma 8 at the band's size: shrunk to an eighth, then drawn back up
// smoothly (cheap enough for the UI thread, and the band is dark and blurred anyway).
QImage blurred(const QImage &picture, const QSize &band)
{
    // A null picture, or a band that has no width yet, gives a null image, which the band paints
    // as plain grey.
    if (picture.isNull() || band.isEmpty())
        return {};
    const QImage cover = picture.scaled(band, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // A cover of 360 x 360 shrinks to 45 x 45 and is then enlarged again, which smears the detail.
    // The lower limit of 1 matters for a side under 8 px, which would otherwise round down to 0
    // and give a null image.
    const QImage small = cover.scaled(qMax(1, cover.width() / 8), qMax(1, cover.height() / 8), Qt::IgnoreAspectRatio,
                                      Qt::SmoothTransformation);
    return small.scaled(cover.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QLabel *chevron(QWidget *parent)
{
    auto *c = new QLabel(parent);
    c->setPixmap(mobileIcon(MobileIcon::ChevronRight, 20, QColor(0xBD, 0xBD, 0xBD)));
    return c;
}

// A strip in the page colour. It is a widget because the blocks it separates rows in are filled
// white, where plain layout spacing would show up white too.
QWidget *gap(int h, QWidget *parent)
{
    auto *g = new QWidget(parent);
    g->setFixedHeight(h);
    mobilepage::fill(g, Theme::color(Theme::kPageBackground));
    return g;
}

} // namespace

// The top of the page: the blurred, darkened avatar band with the white back arrow, and the
// white card that overlaps it from 120 px down.
class FriendDetailBand : public QWidget
{
public:
    explicit FriendDetailBand(QWidget *card, QWidget *parent) : QWidget(parent), m_card(card)
    {
        // The card comes without a parent; from here on the band owns it and places it itself.
        card->setParent(this);
        m_back = new QToolButton(this);
        m_back->setObjectName(QStringLiteral("detailBack"));
        m_back->setIcon(QIcon(mobileIcon(MobileIcon::Back, 24, Qt::white)));
        m_back->setIconSize(QSize(24, 24));
        m_back->setAutoRaise(true);
        m_back->setCursor(Qt::PointingHandCursor);
        m_back->setFocusPolicy(Qt::NoFocus);
        m_back->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;}"));
        m_back->setGeometry(4, 4, 48, 48);
        connect(m_back, &QToolButton::clicked, this, [this] {
            // The navigator is looked up at the click, because the band is built before its page
            // has been pushed.
            if (AppNavigator *nav = AppNavigator::of(this))
                nav->userBack();
        });
    }

    // The sharp original is kept next to the blurred copy, so that a new width can be served from
    // it instead of blurring a blurred picture again. A null image clears the band.
    void setPicture(const QImage &picture)
    {
        m_picture = picture;
        m_blurred = blurred(m_picture, QSize(width(), kBandHeight));
        update();
    }
    // The card is in no layout, so its height is taken from its size hint and the band is fixed to
    // end with it: a hint of 100 gives a band widget 220 px high. It has to run again whenever the
    // card's content changes, because nothing else passes the new height on.
    void relayout()
    {
        const int h = m_card->sizeHint().height();
        m_card->setGeometry(kCardSide, kCardTop, width() - 2 * kCardSide, h);
        setFixedHeight(kCardTop + h);
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // This fixes the height from within a resize and can cause one more; that one finds the
        // same height and the chain ends.
        relayout();
        m_blurred = blurred(m_picture, QSize(width(), kBandHeight));
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Theme::color(Theme::kPageBackground));
        const QRect band(0, 0, width(), kBandHeight);
        if (m_blurred.isNull())
            p.fillRect(band, QColor(0xE0, 0xE0, 0xE0));
        else
            p.drawImage(band.topLeft(), m_blurred);
        p.fillRect(band, QColor(0, 0, 0, 77)); // black at 30 %
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        // The band paints the white behind the card, whose own widget stays transparent, and so
        // gives it the rounded corners.
        card.addRoundedRect(QRectF(m_card->geometry()), 12, 12);
        p.fillPath(card, Qt::white);
    }

private:
    QWidget *m_card;
    QToolButton *m_back;
    QImage m_picture;
    QImage m_blurred;
};

// Builds every row and button once, for all relations; rebuild() later only shows, hides and
// relabels them. No widget has to be created or deleted when the relation changes.
FriendDetailPage::FriendDetailPage(qint64 userId, QWidget *parent) : QWidget(parent), m_userId(userId)
{
    setObjectName(QStringLiteral("FriendDetailPage"));
    const QColor ground = Theme::color(Theme::kPageBackground);
    QVBoxLayout *page = mobilepage::column(this, ground, nullptr);
    QWidget *body = mobilepage::scrollingBody(page, ground);
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // The card: avatar, title, nickname and (friends and oneself) the user name.
    auto *card = new QWidget;
    auto *cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(16, 16, 16, 16);
    cardRow->setSpacing(14);
    m_avatar = new LetterAvatar(QString(), kAvatar);
    // Half the avatar's size as the radius makes the press highlight round like a circle.
    auto *avatarTap = new PressHighlight(m_avatar, [this] { openAvatar(); }, kAvatar / 2);
    avatarTap->setObjectName(QStringLiteral("detailAvatar"));
    cardRow->addWidget(avatarTap, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_title = new ElidedLabel(card);
    m_title->setObjectName(QStringLiteral("detailTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setStyleSheet(QStringLiteral("color:#222222;font-size:20px;font-weight:bold;"));
    // The small minimum lets the layout squeeze the label, so a long name is cut short instead of
    // pushing the card wider.
    m_title->setMinimumWidth(10);
    m_nickname = new ElidedLabel(card);
    m_nickname->setTextFormat(Qt::PlainText);
    m_nickname->setStyleSheet(QStringLiteral("color:#757575;font-size:14px;"));
    m_nickname->setMinimumWidth(10);
    m_id = new ElidedLabel(card);
    m_id->setTextFormat(Qt::PlainText);
    m_id->setStyleSheet(QStringLiteral("color:#757575;font-size:14px;"));
    m_id->setMinimumWidth(10);
    texts->addWidget(m_title);
    texts->addWidget(m_nickname);
    texts->addWidget(m_id);
    texts->addStretch(1);
    cardRow->addLayout(texts, 1);
    m_band = new FriendDetailBand(card, body);
    col->addWidget(m_band);
    col->addSpacing(12);

    // Friend rows.
    m_friendBlock = new QWidget(body);
    mobilepage::fill(m_friendBlock, Qt::white);
    auto *friendCol = new QVBoxLayout(m_friendBlock);
    friendCol->setContentsMargins(0, 0, 0, 0);
    friendCol->setSpacing(0);
    m_remarkRow = new SettingCell({.title = QStringLiteral("设置备注"), .onTap = [this] { editRemark(); },
                                   .trailing = chevron(m_friendBlock)},
                                  m_friendBlock);
    m_deleteRow = new SettingCell({.title = QStringLiteral("解除好友关系"), .onTap = [this] { deleteFriend(); },
                                   .trailing = chevron(m_friendBlock)},
                                  m_friendBlock);
    m_blockRow = new SettingCell({.title = QStringLiteral("拉入黑名单"), .onTap = [this] { block(); },
                                  .trailing = chevron(m_friendBlock)},
                                 m_friendBlock);
    friendCol->addWidget(m_remarkRow);
    friendCol->addWidget(gap(8, m_friendBlock));
    friendCol->addWidget(m_deleteRow);
    friendCol->addWidget(m_blockRow);
    col->addWidget(m_friendBlock);

    // Moments and complaint, for everyone.
    auto *common = new QWidget(body);
    mobilepage::fill(common, Qt::white);
    auto *commonCol = new QVBoxLayout(common);
    commonCol->setContentsMargins(0, 0, 0, 0);
    commonCol->setSpacing(0);
    m_momentsGap = gap(8, common);
    commonCol->addWidget(m_momentsGap);
    m_momentsRow = new SettingCell({.title = QStringLiteral("朋友圈"), .onTap = [this] { openMoments(); },
                                    .trailing = chevron(common)},
                                   common);
    m_complaintRow = new SettingCell({.title = QStringLiteral("投诉"), .onTap = [this] { complain(); },
                                      .trailing = chevron(common)},
                                     common);
    commonCol->addWidget(m_momentsRow);
    commonCol->addWidget(gap(8, common));
    commonCol->addWidget(m_complaintRow);
    col->addWidget(common);
    col->addSpacing(16);

    auto *buttons = new QVBoxLayout;
    buttons->setContentsMargins(16, 0, 16, 16);
    buttons->setSpacing(10);
    MobileButton::Style green;
    green.height = 48;
    m_main = new MobileButton(QString(), green, body);
    m_main->setIconSize(QSize(20, 20));
    m_main->setObjectName(QStringLiteral("detailMainButton"));
    // The relation is read at the click, so the one button always does what rebuild() last wrote
    // on it.
    connect(m_main, &MobileButton::clicked, this, [this] {
        if (isFriend())
            sendMessage();
        else
            addFriend();
    });
    // Copied from the green style, so both buttons keep the same height and only the fill differs.
    MobileButton::Style red = green;
    red.fill = Theme::color(Theme::kDanger);
    m_unblock = new MobileButton(QStringLiteral("移出黑名单"), red, body);
    m_unblock->setIcon(QIcon(lineIcon(LineIcon::LockOpen, 20, Qt::white)));
    m_unblock->setIconSize(QSize(20, 20));
    m_unblock->setObjectName(QStringLiteral("detailUnblock"));
    connect(m_unblock, &MobileButton::clicked, this, [this] { unblock(); });
    buttons->addWidget(m_main);
    buttons->addWidget(m_unblock);
    col->addLayout(buttons);
    col->addStretch(1);

    // The first call gives the page a defined look before any data is there; load() runs on its
    // own and rebuilds when the answer comes.
    rebuild();
    load();
}

// The id in the record wins over the one the page was opened with; without a record, or with an id
// that is not an integer, the latter is used. The chat and the moments go by this id, while the
// requests to the friend service go by m_userId.
qint64 FriendDetailPage::shownUid() const
{
    const std::optional<qint64> id = m_record.contains("userId") ? json::intOpt(m_record["userId"]) : std::nullopt;
    return id.value_or(m_userId);
}

bool FriendDetailPage::isOwnProfile() const { return AuthStore::instance().uid() == shownUid(); }
bool FriendDetailPage::isFriend() const { return json::boolean(m_record, "isFriend"); }
bool FriendDetailPage::isBlocked() const { return json::int64(m_record, "status") == 2; }

// The remark takes precedence and the nickname fills in when it is empty. The heading and the
// letter avatar both use this, so they show the same name.
QString FriendDetailPage::title() const
{
    const QString remark = json::str(m_record, "remark");
    return remark.isEmpty() ? json::str(m_record, "nickname") : remark;
}

// Derives the whole page from m_record and can be called any number of times. It runs on
// construction, after each successful load and after a saved remark.
void FriendDetailPage::rebuild()
{
    const bool own = isOwnProfile();
    const bool isFriendNow = isFriend();
    const bool blocked = isBlocked();
    // Names from outside are cut before the labels lay them out (a megabyte froze the page).
    m_title->setText(showntext::bounded(title()));
    m_nickname->setText(QStringLiteral("昵称：") + showntext::bounded(json::str(m_record, "nickname")));
    m_id->setText(QStringLiteral("ID：") + showntext::bounded(json::str(m_record, "username")));
    // The user name is shown to friends and on one's own profile; a stranger's stays hidden.
    m_id->setVisible(isFriendNow || own);
    m_avatar->setName(avatarname::person(m_userId, title()));
    const QString avatar = json::str(m_record, "avatar");
    // Only a changed address starts a fetch, so a rebuild after a new remark neither loads the
    // picture again nor makes the band flicker.
    if (m_avatar->avatarUrl() != avatar) {
        m_avatar->setAvatar(avatar);
        // The old picture goes at once; the band stays grey until the new bytes are there, or for
        // good if there is nothing to fetch.
        m_band->setPicture({});
        if (LetterAvatar::isWebAddress(avatar) && AvatarImageSource::instance()) {
            QPointer<FriendDetailPage> self(this);
            // The page and the address are passed as parameters, not captured. The lambda object
            // is gone at the end of this statement, while the parameters are kept in the coroutine
            // until it finishes.
            [](QPointer<FriendDetailPage> self, QString url) -> QCoro::Task<void> {
                const QByteArray bytes = co_await AvatarImageSource::instance()->bytes(url);
                // The record may have received another address during the download; the late
                // picture then belongs to the old one and is dropped.
                if (!self || json::str(self->m_record, "avatar") != url)
                    co_return;
                // Bytes that are no readable picture give a null image, and the band stays grey.
                self->m_band->setPicture(QImage::fromData(bytes));
            }(self, avatar);
        }
    }
    m_friendBlock->setVisible(isFriendNow);
    // The row also sits inside the friend block, so it shows only for a friend who is not blocked.
    m_blockRow->setVisible(!blocked);
    // The gap separates the moments from the friend rows and would be a stray strip without them.
    m_momentsGap->setVisible(isFriendNow);
    m_main->setVisible(!own);
    m_main->setText(isFriendNow ? QStringLiteral("发消息") : QStringLiteral("添加好友"));
    m_main->setIcon(QIcon(lineIcon(isFriendNow ? LineIcon::Chat : LineIcon::PersonAdd, 20, Qt::white)));
    // This depends on the block alone, so someone who is blocked but no friend can still be
    // unblocked.
    m_unblock->setVisible(blocked);
    // Comes last, because the texts and the hidden user name set above decide the card's height.
    m_band->relayout();
}

// Fetches the record and redraws. On an exception the page keeps what it showed before and the
// error is only logged.
QCoro::Task<void> FriendDetailPage::load()
{
    QPointer<FriendDetailPage> self(this);
    try {
        auto task = FriendService::instance().detail(m_userId);
        const std::optional<Json> data = co_await std::move(task);
        if (!AppNavigator::isOpen(self))
            co_return;
        // A missing answer or one that is not an object becomes an empty object, so later reads
        // and the write in editRemark() find an object.
        m_record = data && data->is_object() ? *data : Json::object();
        m_loaded = true;
        rebuild();
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 获取好友详情失败: ") + QString::fromUtf8(e.what());
    }
}

void FriendDetailPage::sendMessage()
{
    mobile::ChatRoomPage::openChat(this, shownUid(), false);
}

// Asks for a greeting and sends the friend request. An exception is logged without a message to
// the user.
QCoro::Task<void> FriendDetailPage::addFriend()
{
    QPointer<FriendDetailPage> self(this);
    // The greeting offers the user's own name, cut as any name is: the field would take a
    // megabyte whole.
    auto ask = showInputDialog(this, QStringLiteral("好友验证"), QStringLiteral("请输入验证信息"), QStringLiteral("发送"),
                               QStringLiteral("你好，我是") + showntext::bounded(AuthStore::instance().nickname(), showntext::kName));
    const std::optional<QString> text = co_await std::move(ask);
    // A dialog closed without an answer and a blank text both end here, with nothing sent.
    if (!self || !text || text->trimmed().isEmpty())
        co_return;
    try {
        auto send = FriendService::instance().sendRequest(m_userId, text->trimmed());
        const QString message = co_await std::move(send);
        if (!AppNavigator::isOpen(self))
            co_return;
        // The server's own message is shown, and the record is then fetched again in case the
        // request changed the relation.
        TopToast::show(this, message);
        load();
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 发送好友请求失败: ") + QString::fromUtf8(e.what());
    }
}

// Opens the edit page, saves what it returns and puts the new remark into the record without
// another fetch.
QCoro::Task<void> FriendDetailPage::editRemark()
{
    AppNavigator *nav = AppNavigator::of(this);
    if (!nav)
        co_return;
    QPointer<FriendDetailPage> self(this);
    const QString remark = json::str(m_record, "remark");
    // A blank remark is no useful start for editing, so the field then begins with the nickname.
    const QString initial = remark.trimmed().isEmpty() ? json::str(m_record, "nickname") : remark;
    auto edit = nav->pushForResult(new RemarkEditPage(initial));
    const QVariant result = co_await std::move(edit);
    // Only a string counts as an answer; leaving the page in another way gives an invalid value
    // and changes nothing. An empty string does pass: it is saved, and title() then falls back to
    // the nickname.
    if (!AppNavigator::isOpen(self) || result.typeId() != QMetaType::QString)
        co_return;
    const QString text = result.toString();
    auto saving = serversave::run(this, {QStringLiteral("备注"), QStringLiteral("设置备注失败")}, RemarkEditPage::save(m_userId, text));
    const bool saved = (co_await std::move(saving)).has_value();
    // Refused or failed, nothing was written: the page keeps the old title.
    if (!saved || !AppNavigator::isOpen(self))
        co_return;
    // Before the first load there is no record to amend, so the saved remark is not written into
    // it.
    if (m_loaded) {
        m_record["remark"] = json::toStd(text);
        rebuild();
    }
}

// The order matters: the server deletes first, then the friend list is synchronised, and only then
// is the local conversation removed. If an earlier step throws, the history is still there.
QCoro::Task<void> FriendDetailPage::deleteFriend()
{
    QPointer<FriendDetailPage> self(this);
    auto ask = showConfirmDialog(this, QStringLiteral("解除好友关系"),
                                 QStringLiteral("确定要删除该好友吗？同时删除与该联系人的聊天记录？"), QStringLiteral("确认"), true);
    const std::optional<bool> yes = co_await std::move(ask);
    // Comparing the optional with true covers both a refusal and a dialog closed without an
    // answer.
    if (!self || yes != true)
        co_return;
    // Remembered before the first request, because the signed-in account can change during the
    // waits.
    const qint64 uid = AuthStore::instance().uid();
    try {
        auto remove = FriendService::instance().deleteFriendOutcome(m_userId);
        const FriendOutcome out = co_await std::move(remove);
        if (!AppNavigator::isOpen(self))
            co_return;
        // A refused delete keeps the friend, the history and the page.
        if (!out.ok) {
            TopToast::show(this, out.message.isEmpty() ? QStringLiteral("操作失败") : out.message);
            co_return;
        }
        auto sync = FriendStore::instance().syncFromServer();
        co_await std::move(sync);
        // If another account is signed in by now, the chat store is left alone, so that account
        // loses no conversation.
        if (!AppNavigator::isOpen(self) || AuthStore::instance().uid() != uid)
            co_return;
        auto drop = ChatStore::instance().deleteConversation(PrivateConvId(uid, m_userId));
        co_await std::move(drop);
        if (!AppNavigator::isOpen(self))
            co_return;
        // Goes back to the first page, past any pages opened on the way here, such as a chat with
        // the deleted friend.
        if (AppNavigator *nav = AppNavigator::of(self))
            nav->popToFirst();
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 删除好友失败: ") + QString::fromUtf8(e.what());
    }
}

QCoro::Task<void> FriendDetailPage::block() { return changeBlock(true); }
QCoro::Task<void> FriendDetailPage::unblock() { return changeBlock(false); }

// Blocking and unblocking share the confirmation, the request and the way out; the flag picks only
// the texts and the service call.
QCoro::Task<void> FriendDetailPage::changeBlock(bool blocking)
{
    QPointer<FriendDetailPage> self(this);
    auto ask = blocking ? showConfirmDialog(this, QStringLiteral("拉入黑名单"),
                                            QStringLiteral("确定要拉黑该好友吗？同时您将不接受对方的消息？"),
                                            QStringLiteral("确认"), true)
                        : showConfirmDialog(this, QStringLiteral("取消黑名单"), QStringLiteral("确定要取消黑名单吗？"),
                                            QStringLiteral("确认"), true);
    const std::optional<bool> yes = co_await std::move(ask);
    if (!self || yes != true)
        co_return;
    try {
        // Both calls give a task for a message, so everything after this line is the same for
        // either direction.
        auto send = blocking ? FriendService::instance().blockFriend(m_userId)
                             : FriendService::instance().unblockFriend(m_userId);
        const QString message = co_await std::move(send);
        if (!AppNavigator::isOpen(self))
            co_return;
        AppNavigator *nav = AppNavigator::of(self);
        // The toast goes to the window: this page is about to leave.
        TopToast::show(nav ? static_cast<QWidget *>(nav) : this, message);
        // The page is not rebuilt with the new state, since it closes here.
        if (nav)
            nav->popToFirst();
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 黑名单操作失败: ") + QString::fromUtf8(e.what());
    }
}

// The name and the picture are handed over from the record, so the moments page can be given them
// without a request of its own here.
void FriendDetailPage::openMoments()
{
    if (AppNavigator *nav = AppNavigator::of(this))
        nav->push(MyMomentsPage::ofFriend(shownUid(), json::str(m_record, "nickname"), json::str(m_record, "avatar")));
}

QCoro::Task<void> FriendDetailPage::complain()
{
    QPointer<FriendDetailPage> self(this);
    auto ask = showInputDialog(this, QStringLiteral("投诉该用户"), QStringLiteral("请输入投诉内容（骚扰、广告、欺诈等）"),
                               QStringLiteral("提交"));
    const std::optional<QString> text = co_await std::move(ask);
    // A dismissed dialog ends silently, whereas a blank text that was submitted gets a message.
    if (!self || !text)
        co_return;
    if (text->trimmed().isEmpty()) {
        TopToast::show(this, QStringLiteral("投诉内容不能为空"));
        co_return;
    }
    // The server takes no complaints yet: nothing is sent, so nothing claims it was.
    auto report = FriendService::instance().complaintUser();
    co_await std::move(report);
}

// Without a picture there is nothing to enlarge, so a tap on a letter avatar does nothing.
void FriendDetailPage::openAvatar()
{
    const QString avatar = json::str(m_record, "avatar");
    if (avatar.isEmpty())
        return;
    if (AppNavigator *nav = AppNavigator::of(this))
        nav->push(new mobile::ChatAvatarView(avatar));
}
