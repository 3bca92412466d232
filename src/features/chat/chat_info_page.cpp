/*
 * Builds the chat information page once in the constructor, then fills it from the stores: the
 * peer's name and avatar again on each FriendStore change, the pin and mute switches a single time
 * at the end of construction. A switch change flips the member and the cell first and is written
 * to ChatStore afterwards, so writeSwitch() undoes both when the write throws. The row callbacks
 * drop the tasks they start, and these can outlive the page; code that waits therefore holds a
 * QPointer and tests it before it touches members again.
 */
#include "features/chat/chat_info_page.h"

#include "core/auth/auth_store.h"
#include "core/models/im_constants.h"
#include "core/store/avatar_names.h"
#include "core/store/chat_store.h"
#include "core/store/friend_store.h"
#include "features/chat/dashed_circle_tile.h"
#include "features/chat/search_chat_record_page.h"
#include "features/friend/friend_detail_page.h"
#include "features/group/create_group_page.h"
#include "utils/json.h"
#include "widgets/app_navigator.h"
#include "widgets/confirm_dialog.h"
#include "widgets/letter_avatar.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_icons.h"
#include "widgets/mobile_page.h"
#include "widgets/setting_cell.h"
#include "widgets/switch_cell.h"
#include "widgets/theme.h"
#include "widgets/top_toast.h"
#include "utils/shown_text.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace mobile {

namespace {

constexpr int kTile = 48;

// The block gets a QVBoxLayout without margins or spacing, which callers fetch back through
// layout(). The constructor casts it to QVBoxLayout, so another layout type here would make that
// cast invalid. Blocks appear on the page in the order of these calls.
QWidget *whiteBlock(QVBoxLayout *col, QWidget *parent)
{
    auto *block = new QWidget(parent);
    mobilepage::fill(block, Qt::white);
    auto *inner = new QVBoxLayout(block);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    col->addWidget(block);
    return block;
}

} // namespace

// The conversation id is worked out once from the signed-in user and the peer; the switch writes
// and the clearing both use it. The two loading calls at the end need the avatar, the label and
// both switch cells, so they must stay after the widget code.
ChatInfoPage::ChatInfoPage(qint64 peerUid, QWidget *parent)
    : QWidget(parent), m_peerUid(peerUid), m_convId(PrivateConvId(AuthStore::instance().uid(), peerUid))
{
    setObjectName(QStringLiteral("ChatInfoPage"));
    MobileAppBar::Style style;
    style.leading = MobileAppBar::Leading::Back;
    auto *bar = new MobileAppBar(QStringLiteral("聊天信息"), style);
    QFont bold = bar->titleLabel()->font();
    bold.setBold(true);
    bar->titleLabel()->setFont(bold);
    QVBoxLayout *page = mobilepage::column(this, Theme::color(Theme::kPageBackground), bar);
    QWidget *body = mobilepage::scrollingBody(page, Theme::color(Theme::kPageBackground));
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);

    // The peer and the "+" tile.
    QWidget *head = whiteBlock(col, body);
    auto *headRow = new QHBoxLayout;
    headRow->setContentsMargins(16, 14, 16, 14);
    headRow->setSpacing(10);
    static_cast<QVBoxLayout *>(head->layout())->addLayout(headRow);
    auto *peer = new QWidget(head);
    auto *peerCol = new QVBoxLayout(peer);
    peerCol->setContentsMargins(0, 0, 0, 0);
    peerCol->setSpacing(4);
    m_avatar = new LetterAvatar(QString(), kTile, QString(), peer);
    peerCol->addWidget(m_avatar, 0, Qt::AlignHCenter);
    m_name = new QLabel(peer);
    m_name->setObjectName(QStringLiteral("peerName"));
    // A name is free text; QLabel's automatic format could otherwise render markup in it.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setAlignment(Qt::AlignCenter);
    // The same 80 px that refreshPeer() elides to; change both together, or names are cut off or
    // shortened too early.
    m_name->setFixedWidth(80);
    m_name->setStyleSheet(QStringLiteral("color:#333333;font-size:12px;"));
    peerCol->addWidget(m_name);
    auto *peerTap = new PressHighlight(peer, [this] {
        if (AppNavigator *nav = AppNavigator::of(this))
            nav->push(new FriendDetailPage(m_peerUid));
    }, 6);
    peerTap->setObjectName(QStringLiteral("peerTile"));
    headRow->addWidget(peerTap, 0, Qt::AlignTop);
    auto *plusHost = new QWidget(head);
    auto *plusCol = new QVBoxLayout(plusHost);
    plusCol->setContentsMargins(0, 0, 0, 0);
    plusCol->addWidget(new DashedCircleTile(kTile, true, plusHost));
    plusCol->addStretch(1);
    auto *plusTap = new PressHighlight(plusHost, [this] {
        // The peer is not preselected; nothing is read back.
        if (AppNavigator *nav = AppNavigator::of(this))
            nav->push(new CreateGroupPage());
    }, 6);
    plusTap->setObjectName(QStringLiteral("createGroupTile"));
    headRow->addWidget(plusTap, 0, Qt::AlignTop);
    headRow->addStretch(1);

    // Search, pin and mute.
    QWidget *rows = whiteBlock(col, body);
    auto *chevron = new QLabel(rows);
    chevron->setPixmap(mobileIcon(MobileIcon::ChevronRight, 20, QColor(0xBD, 0xBD, 0xBD)));
    m_searchCell = new SettingCell({.title = QStringLiteral("查找聊天记录"), .onTap = [this] { searchMessages(); },
                                    .trailing = chevron},
                                   rows);
    m_searchCell->setObjectName(QStringLiteral("searchRecords"));
    rows->layout()->addWidget(m_searchCell);
    // Both switches start as off and take their stored values in loadLocalConversation(). The bool
    // passed to the callbacks is ignored: the toggles negate the page's own member instead.
    m_pinCell = new SwitchCell(QStringLiteral("置顶聊天"), false, [this](bool) { togglePinned(); }, rows);
    m_muteCell = new SwitchCell(QStringLiteral("消息免打扰"), false, [this](bool) { toggleMute(); }, rows);
    rows->layout()->addWidget(m_pinCell);
    rows->layout()->addWidget(m_muteCell);

    col->addSpacing(2); // 10 px before the clearing row
    QWidget *clear = whiteBlock(col, body);
    m_clearCell = new SettingCell({.title = QStringLiteral("清空聊天记录"), .onTap = [this] { clearMessages(); }}, clear);
    m_clearCell->setObjectName(QStringLiteral("clearRecords"));
    clear->layout()->addWidget(m_clearCell);
    col->addStretch(1);

    connect(&FriendStore::instance(), &FriendStore::changed, this, &ChatInfoPage::refreshPeer);
    refreshPeer();
    loadLocalConversation();
}

// Runs from the constructor and after each change of the friend store. A peer without a friend
// record gets an empty avatar string, while the name comes from avatarname::person() either way.
void ChatInfoPage::refreshPeer()
{
    const QString name = avatarname::person(m_peerUid);
    const std::optional<Json> record = FriendStore::instance().friendRecord(m_peerUid);
    m_avatar->setName(name);
    m_avatar->setAvatar(record ? json::str(*record, "avatar") : QString());
    m_name->setText(showntext::elided(m_name->fontMetrics(), name, Qt::ElideRight, 80));
}

// Without a matching conversation both flags stay off. The type is compared as well as the id, so
// a group whose targetId equals the peer's uid is passed over.
void ChatInfoPage::loadLocalConversation()
{
    m_pinned = false;
    m_mute = false;
    for (const Conversation &c : ChatStore::instance().conversations()) {
        if (c.type == ConversationType::Private && c.targetId == m_peerUid) {
            m_pinned = c.pinned;
            m_mute = c.mute;
            break;
        }
    }
    m_pinCell->setValue(m_pinned);
    m_muteCell->setValue(m_mute);
}

// A plain function, not a coroutine: the flip is done before it returns, and the caller gets the
// task of writeSwitch(). With m_pinned false, the cell turns on and true is written.
QCoro::Task<void> ChatInfoPage::togglePinned()
{
    // Each change flips the flag shown at that moment.
    m_pinned = !m_pinned;
    m_pinCell->setValue(m_pinned);
    return writeSwitch(true, m_pinned);
}

QCoro::Task<void> ChatInfoPage::toggleMute()
{
    m_mute = !m_mute;
    m_muteCell->setValue(m_mute);
    return writeSwitch(false, m_mute);
}

// A write the database refuses puts the switch back and says so.
QCoro::Task<void> ChatInfoPage::writeSwitch(bool pinned, bool value)
{
    QPointer<ChatInfoPage> self(this);
    const QString column = pinned ? QStringLiteral("pinned") : QStringLiteral("mute");
    try {
        auto write = ChatStore::instance().updateConvFields(m_convId, {{column, value}});
        co_await std::move(write);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 会话设置写入失败: ") + QString::fromUtf8(e.what());
        // After a failure on a closed page only the log line is left; the members are gone.
        if (!self)
            co_return;
        (pinned ? m_pinned : m_mute) = !value;
        (pinned ? m_pinCell : m_muteCell)->setValue(!value);
        TopToast::show(self, QStringLiteral("设置失败，请稍后重试"));
    }
}

QCoro::Task<void> ChatInfoPage::searchMessages()
{
    return SearchChatRecordPage::openAndHandBack(this, m_peerUid, false);
}

QCoro::Task<void> ChatInfoPage::clearMessages()
{
    QPointer<ChatInfoPage> self(this);
    auto ask = showConfirmDialog(this, QStringLiteral("清空聊天记录"), QStringLiteral("确定要删除与该好友的所有聊天记录吗？"),
                                 QStringLiteral("清空"), true);
    const std::optional<bool> answer = co_await std::move(ask);
    // An optional without a value also differs from true, so a dialog left without an answer ends
    // here just as a refusal does.
    if (!self || answer != true)
        co_return;
    // From here the clearing goes on even if the page closes; only the toasts depend on the page
    // being open.
    try {
        // Stored rows and the messages in memory go; the conversation and its flags stay.
        auto clear = ChatStore::instance().clearHistory(m_convId);
        co_await std::move(clear);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 清空聊天记录失败: ") + QString::fromUtf8(e.what());
        if (self && AppNavigator::isOpen(self))
            TopToast::show(self, QStringLiteral("清空聊天记录失败"));
        co_return;
    }
    if (self && AppNavigator::isOpen(self))
        TopToast::show(self, QStringLiteral("聊天记录已清空"));
}

} // namespace mobile
