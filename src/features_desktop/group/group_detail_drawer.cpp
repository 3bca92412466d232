/*
 * Builds a group's information drawer and keeps it in step with the group, friend and chat stores.
 * The constructor lays out the rows once; afterwards refreshGroup() and refreshSwitches() fill
 * them again from the stores whenever those signal a change. Actions are coroutines that open a
 * popup and, when it reports a change, call refresh(), whose result comes back through the store's
 * signal and not as a return value. The user's role, worked out from the member list, decides
 * which rows react to a tap. Since the drawer can be destroyed while a popup or request is
 * pending, a QPointer is checked before its members are used for a follow-up.
 */
#include "features_desktop/group/group_detail_drawer.h"

#include "core/api/group_admin_api.h"
#include "core/auth/auth_store.h"
#include "core/models/group_join_link.h"
#include "core/models/group_members.h"
#include "core/store/chat_store.h"
#include "core/store/friend_store.h"
#include "core/store/group_store.h"
#include "features_desktop/contacts/friend_detail_drawer.h"
#include "features_desktop/group/desktop_qr_code_popup.h"
#include "features_desktop/group/group_avatar_popup_pc.h"
#include "features_desktop/group/group_drawer_parts.h"
#include "features_desktop/group/group_edit_popups_pc.h"
#include "features_desktop/group/group_icons.h"
#include "features_desktop/group/group_manage_popup_pc.h"
#include "features_desktop/group/group_member_popups.h"
#include "features_desktop/group/search_chat_record_popup_pc.h"
#include "widgets/app_navigator.h"
#include "widgets/pc/line_icons.h"
#include "widgets/pc/pc_confirm_dialog.h"
#include "widgets/pc/pc_controls.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/theme.h"
#include "widgets/toggle_switch.h"
#include "widgets/top_toast.h"
#include "utils/shown_text.h"
#include "widgets/wrapped_text.h"

#include <QDebug>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QColor kGround(0xF2, 0xF2, 0xF2);
const QColor kToolIcon(0x44, 0x44, 0x44);

// The white comes from the palette and not from a style sheet, so no style rule reaches the
// children. A plain child widget paints its palette's window colour only with autoFillBackground
// set.
QWidget *whiteBlock(QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, Qt::white);
    w->setPalette(pal);
    return w;
}

// The group's name, or `fallback` when it has none (absent or empty).
// The group's name as a view shows it (cut before layout), or `fallback`.
QString nameOr(const Json &group, const QString &fallback)
{
    // A string is handed on by reference, so a very long name is cut without first being copied
    // whole; any other kind of value goes through json::str. A record such as {} ends in the
    // fallback.
    const auto it = group.find("name");
    const QString name = it != group.end() && it->is_string()
                             ? showntext::boundedUtf8(it->get_ref<const std::string &>())
                             : json::str(group, "name");
    return name.isEmpty() ? fallback : name;
}

// Closes every popup and dialog above the pages, newest first.
void closeModals(AppNavigator *nav)
{
    if (!nav)
        return;
    // Works on its own copy of the list, as finishing an overlay may change the navigator's.
    // Overlays of other kinds are left alone, and so are modals that have already finished.
    const QList<QWidget *> overlays = nav->overlays();
    for (auto it = overlays.crbegin(); it != overlays.crend(); ++it)
        if (auto *modal = qobject_cast<ModalOverlay *>(*it); modal && !modal->isFinished())
            modal->finish();
}

} // namespace

GroupDetailDrawer::GroupDetailDrawer(qint64 groupId, std::function<void()> onClose,
                                     std::function<void(qint64)> onJumpToSeq, QWidget *parent)
    : QWidget(parent), m_groupId(groupId), m_onClose(std::move(onClose)), m_onJumpToSeq(std::move(onJumpToSeq))
{
    setObjectName(QStringLiteral("GroupDetailDrawer"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kGround);
    setPalette(pal);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QScrollArea *scroll = plainScrollArea(this);
    outer->addWidget(scroll);

    auto *body = new QWidget;
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    m_grid = new GroupMemberGrid(body);
    connect(m_grid, &GroupMemberGrid::memberClicked, this, [this](qint64 uid) { FriendDetailDrawer::show(this, uid); });
    connect(m_grid, &GroupMemberGrid::addClicked, this, [this] { manageMembers(QStringLiteral("add")); });
    connect(m_grid, &GroupMemberGrid::removeClicked, this, [this] { manageMembers(QStringLiteral("delete")); });
    col->addWidget(m_grid);
    m_summary = new DrawerChevronRow(QStringLiteral("群聊成员"), 12, [this] { showMembers(); }, body);
    col->addWidget(m_summary);
    col->addSpacing(8);

    m_nameRow = new Pressable(body);
    m_nameRow->setBackground(Qt::white);
    auto *nameLine = new QHBoxLayout(m_nameRow);
    nameLine->setContentsMargins(16, 14, 16, 14);
    nameLine->setSpacing(4);
    nameLine->addSpacing(20); // balances the chevron, so the name stays centred
    m_name = new QLabel(m_nameRow);
    m_name->setTextFormat(Qt::PlainText);
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setStyleSheet(QStringLiteral("color:#1F1F1F;font-size:13px;"));
    // With the Ignored policy the text's length does not influence the row's width. The name is
    // shortened to the label's width, so that width must not in turn depend on the name.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    nameLine->addWidget(m_name, 1);
    m_nameChevron = drawerChevron(m_nameRow);
    nameLine->addWidget(m_nameChevron);
    col->addWidget(m_nameRow);
    m_toolRow = buildToolRow();
    m_toolRow->setParent(body);
    col->addWidget(m_toolRow);
    col->addSpacing(8);
    col->addWidget(buildNotice());
    col->addSpacing(8);
    m_search = new DrawerChevronRow(QStringLiteral("查找聊天记录"), 14, [this] { searchHistory(); }, body);
    col->addWidget(m_search);
    col->addSpacing(8);
    col->addWidget(buildSwitches());
    col->addSpacing(12);
    m_quit = new PcDangerButton(QStringLiteral("删除并退出"), [this] { quitGroup(); }, 220, body);
    auto *quitLine = new QHBoxLayout;
    quitLine->setContentsMargins(14, 0, 14, 0);
    quitLine->addWidget(m_quit, 0, Qt::AlignHCenter);
    col->addLayout(quitLine);
    col->addSpacing(18 + 20);
    col->addStretch(1);
    scroll->setWidget(body);

    // The label has no final width while the constructor runs; the filter shortens the name again
    // when the layout resizes it.
    m_name->installEventFilter(this);
    // The connections come before the first refresh(), so a change signalled by that request is
    // not missed. With the drawer as receiver, they end when it is destroyed.
    connect(&GroupStore::instance(), &GroupStore::changed, this, &GroupDetailDrawer::refreshGroup);
    // A friend's remark names their avatar in the member grid too.
    connect(&FriendStore::instance(), &FriendStore::changed, this, &GroupDetailDrawer::refreshGroup);
    connect(&ChatStore::instance(), &ChatStore::changed, this, &GroupDetailDrawer::refreshSwitches);
    // What the stores already hold is shown at once; refresh() then asks for current records. All
    // three need the widgets built above, so they stay last.
    refreshGroup();
    refreshSwitches();
    refresh();
}

QWidget *GroupDetailDrawer::buildToolRow()
{
    QWidget *row = whiteBlock(nullptr);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 6, 0, 6);
    line->setSpacing(0);
    line->addStretch(1);
    line->addWidget(new DrawerToolItem(lineIcon(LineIcon::QrCode, 28, kToolIcon), QStringLiteral("群二维码"),
                                       [this] { showGroupQrCode(); }, row));
    line->addStretch(1);
    line->addWidget(new DrawerToolItem(lineIcon(LineIcon::Image, 28, kToolIcon), QStringLiteral("群头像"),
                                       [this] { openAvatar(); }, row));
    line->addStretch(1);
    // Kept in a member because refreshGroup() shows or hides it with the user's role.
    m_manageTool = new DrawerToolItem(groupIcon(GroupIcon::Settings, 28, kToolIcon), QStringLiteral("群管理"),
                                      [this] { openManage(); }, row);
    line->addWidget(m_manageTool);
    line->addStretch(1);
    return row;
}

// Builds the notice block without text or tap handler; refreshGroup() sets both, as they depend on
// the record and the user's role. The widget has no parent until the caller's layout adopts it.
QWidget *GroupDetailDrawer::buildNotice()
{
    m_noticeSection = new Pressable;
    m_noticeSection->setBackground(Qt::white);
    auto *col = new QVBoxLayout(m_noticeSection);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(6);
    auto *head = new QHBoxLayout;
    head->setSpacing(4);
    auto *title = new QLabel(QStringLiteral("群公告"), m_noticeSection);
    title->setStyleSheet(QStringLiteral("color:#1F1F1F;font-size:13px;font-weight:500;"));
    head->addWidget(title);
    head->addStretch(1);
    m_noticeChevron = drawerChevron(m_noticeSection);
    head->addWidget(m_noticeChevron);
    col->addLayout(head);
    m_notice = new WrappedText(m_noticeSection);
    QFont noticeFont = m_notice->font();
    noticeFont.setPixelSize(13);
    m_notice->setFont(noticeFont);
    m_notice->setLineHeight(1.5);
    col->addWidget(m_notice);
    return m_noticeSection;
}

QWidget *GroupDetailDrawer::buildSwitches()
{
    auto *holder = new QWidget;
    auto *line = new QVBoxLayout(holder);
    line->setContentsMargins(12, 0, 12, 0);
    auto *card = new QWidget(holder);
    card->setObjectName(QStringLiteral("groupSwitchCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The selector names the card's object, so the border and the white ground do not spread to
    // the switch rows inside it.
    card->setStyleSheet(QStringLiteral("#groupSwitchCard{background:white;border:1px solid #EBEBEB;border-radius:10px;}"));
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 8));
    card->setGraphicsEffect(shadow);
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(4, 4, 4, 4);
    col->setSpacing(0);
    // The new value passed by the row is ignored: toggle() inverts the drawer's own m_pinned or
    // m_muted. The string is the conversation field that gets written, so it must match the
    // store's name for it.
    m_pin = new PcSwitchRow(QStringLiteral("置顶聊天"), false, [this](bool) { toggle(QStringLiteral("pinned")); }, card);
    m_mute = new PcSwitchRow(QStringLiteral("消息免打扰"), false, [this](bool) { toggle(QStringLiteral("mute")); }, card);
    col->addWidget(m_pin);
    col->addWidget(m_mute);
    line->addWidget(card);
    return holder;
}

QList<DrawerToolItem *> GroupDetailDrawer::tools() const
{
    QList<DrawerToolItem *> shown;
    // isHidden() tests the tool's own flag. isVisible() would also be false for each tool while
    // the drawer itself is not on screen.
    for (DrawerToolItem *t : m_toolRow->findChildren<DrawerToolItem *>())
        if (!t->isHidden())
            shown.append(t);
    return shown;
}

// Returns a reference to the store's record, or to one shared empty object that outlives the call.
// Callers copy what they need before a co_await and do not hold the reference across it, since the
// store may change in between.
const Json &GroupDetailDrawer::group() const
{
    static const Json none = Json::object();
    const Json *group = GroupStore::instance().getGroup(m_groupId);
    return group ? *group : none;
}

// The order matters: the sorted members give the user's role, and the role then decides the grid's
// tiles, the chevrons, the cursors and the tap handlers. Running it again after a role change adds
// or withdraws those rights in the open drawer.
void GroupDetailDrawer::refreshGroup()
{
    GroupStore &store = GroupStore::instance();
    m_members = groupmembers::sorted(store.getMembers(m_groupId));
    m_manager = groupmembers::isManager(m_members, AuthStore::instance().uid());

    // The grid gets the first 15 members at most while the summary counts them all: of 40 members,
    // 15 are shown beside "共40人".
    m_grid->setMembers(m_members.mid(0, kShownMembers), m_manager);
    m_summary->setTrailingText(QStringLiteral("共%1人").arg(m_members.size()));

    // Cut before anything lays it out: the full name is read from the store when it is edited.
    const QString name = nameOr(group(), QStringLiteral("未命名群聊"));
    // Keeps the name as it was before shortening, because the label's own text may already end in
    // an ellipsis and could not be widened again by eventFilter().
    m_name->setProperty("fullText", name);
    m_name->setText(showntext::elided(m_name->fontMetrics(), name, Qt::ElideRight, m_name->width()));
    m_name->setToolTip(name);
    m_nameChevron->setVisible(m_manager);
    m_nameRow->setCursor(m_manager ? Qt::PointingHandCursor : Qt::ArrowCursor);
    m_nameRow->setHoverShade(m_manager ? Theme::color(Theme::kHoverShade) : QColor(Qt::transparent));
    // An empty function clears the handler, so a user who is no longer a manager cannot open the
    // editor from this row.
    m_nameRow->setOnTap(m_manager ? std::function<void()>([this] { editName(); }) : std::function<void()>());

    m_manageTool->setVisible(m_manager);

    // Each call of group() looks the record up again. The iterator and end() belong to the same
    // object because nothing between these calls changes the store.
    const auto noticeField = group().find("notice");
    // Bounded by kBlock, as this is a block of wrapped text and not a single line.
    const QString notice = noticeField != group().end() && noticeField->is_string()
                               ? showntext::boundedUtf8(noticeField->get_ref<const std::string &>(), showntext::kBlock)
                               : json::str(group(), "notice");
    if (notice.isEmpty()) {
        m_notice->setText(QStringLiteral("未设置"));
        m_notice->setColor(QColor(0x99, 0x99, 0x99));
    } else {
        m_notice->setText(notice);
        m_notice->setColor(QColor(0x1A, 0x1A, 0x1A));
    }
    m_noticeSection->setCursor(m_manager ? Qt::PointingHandCursor : Qt::ArrowCursor);
    m_noticeSection->setHoverShade(m_manager ? Theme::color(Theme::kHoverShade) : QColor(Qt::transparent));
    m_noticeSection->setOnTap(m_manager ? std::function<void()>([this] { editNotice(); }) : std::function<void()>());
}

void GroupDetailDrawer::refreshSwitches()
{
    // A group without a conversation yet counts as neither pinned nor muted.
    const std::optional<Conversation> c = ChatStore::instance().conversation(m_groupId);
    m_pinned = c && c->pinned;
    m_muted = c && c->mute;
    m_pin->setValue(m_pinned);
    m_mute->setValue(m_muted);
}

// Uses no member after the co_await, so it needs no guard of its own and the constructor can start
// it without waiting.
QCoro::Task<void> GroupDetailDrawer::refresh()
{
    // The store tells every view when the records arrive; the drawer follows its signal.
    auto task = GroupStore::instance().ensureGroupCached(m_groupId, true);
    co_await std::move(task);
}

// Shows the new state at once, writes it, and puts the old one back if the write throws. Pinning
// an unpinned chat sets m_pinned and the switch to true, then writes {pinned: true}; on failure
// both return to false. A column other than "pinned" is treated as mute. The name is taken by
// value because it is read again after a suspension.
QCoro::Task<void> GroupDetailDrawer::toggle(QString column)
{
    const bool pin = column == QLatin1String("pinned");
    const bool old = pin ? m_pinned : m_muted;
    (pin ? m_pinned : m_muted) = !old;
    (pin ? m_pin : m_mute)->setValue(!old);
    QPointer<GroupDetailDrawer> self(this);
    ChatStore &chat = ChatStore::instance();
    try {
        // A group chat without a conversation yet (opened from the groups page): pinning makes one.
        if (!chat.conversation(m_groupId)) {
            // Takes the stored name without the fallback, so the placeholder text does not end up
            // as the conversation's name.
            const QString name = json::str(group(), "name");
            auto create = chat.getOrCreateGroupConv(m_groupId, name, QString());
            co_await std::move(create);
        }
        auto write = chat.updateConvFields(m_groupId, {{column, !old}});
        co_await std::move(write);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 群会话设置写入失败: ") + QString::fromUtf8(e.what());
        // The exception can arrive after the drawer was closed; then there is no switch left to
        // put back.
        if (!self)
            co_return;
        (pin ? m_pinned : m_muted) = old;
        (pin ? m_pin : m_mute)->setValue(old);
    }
}

// `mode` is "add" or "delete", from the grid's two tiles. The drawer may be destroyed while the
// popup is open, so `self` is tested before the member call; a popup that changed nothing causes
// no request. The edit, avatar and management actions below follow the same pattern.
QCoro::Task<void> GroupDetailDrawer::manageMembers(QString mode)
{
    QPointer<GroupDetailDrawer> self(this);
    auto popup = GroupMemberManagePopup::show(this, m_groupId, mode);
    const bool changed = co_await std::move(popup);
    if (self && changed)
        co_await refresh();
}

QCoro::Task<void> GroupDetailDrawer::showMembers()
{
    // Hands over the whole sorted list, not just the members shown in the grid.
    auto popup = GroupMemberPopup::show(this, m_members);
    co_await std::move(popup);
}

QCoro::Task<void> GroupDetailDrawer::editName()
{
    QPointer<GroupDetailDrawer> self(this);
    // The editor starts from the complete stored name. The label's text is bounded and shortened,
    // and saving that would cut the name. The new name is used only as a sign of success; the
    // label gets it from the store.
    auto popup = EditGroupNamePopupPC::show(this, m_groupId, json::str(group(), "name"));
    const std::optional<QString> renamed = co_await std::move(popup);
    if (self && renamed)
        co_await refresh();
}

QCoro::Task<void> GroupDetailDrawer::editNotice()
{
    QPointer<GroupDetailDrawer> self(this);
    // Here too the full notice is read from the record, as the one displayed may have been cut.
    auto popup = EditGroupNoticePopupPC::show(this, m_groupId, true, json::str(group(), "notice"));
    const bool saved = co_await std::move(popup);
    if (self && saved)
        co_await refresh();
}

QCoro::Task<void> GroupDetailDrawer::openAvatar()
{
    QPointer<GroupDetailDrawer> self(this);
    const Json *group = GroupStore::instance().getGroup(m_groupId);
    // Copied out before the popup is awaited, so the record pointer is not used afterwards.
    // Without a record the address is empty.
    const QString avatar = group ? json::str(*group, "avatar") : QString();
    // The avatar opens for everyone; m_manager only decides whether the popup offers to change it.
    auto popup = GroupAvatarPopupPC::show(this, avatar, m_groupId, m_manager);
    const bool changed = co_await std::move(popup);
    if (self && changed)
        co_await refresh();
}

QCoro::Task<void> GroupDetailDrawer::openManage()
{
    QPointer<GroupDetailDrawer> self(this);
    // Its tool is visible to managers only, so the role is not tested again here.
    auto popup = GroupManagePopupPC::show(this, m_groupId);
    const bool changed = co_await std::move(popup);
    if (self && changed)
        co_await refresh();
}

QCoro::Task<void> GroupDetailDrawer::showGroupQrCode()
{
    // The record's own id is preferred, with the drawer's as fallback. The one value goes into
    // both the file name and the join link, so they agree: id 42 gives "group_qrcode_42.png".
    const qint64 id = json::int64(group(), "id", m_groupId);
    const QString name = nameOr(group(), QStringLiteral("群聊"));
    const QString avatar = json::str(group(), "avatar");
    auto popup = DesktopQrCodePopup::show(this, avatar, name, QStringLiteral("group_qrcode_%1.png").arg(id),
                                          GroupJoinLink::forGroup(id));
    co_await std::move(popup);
}

QCoro::Task<void> GroupDetailDrawer::searchHistory()
{
    // The two callbacks given to the constructor are passed on here, so the search can close the
    // drawer and jump to a record.
    auto search = SearchChatRecordPopupPC::pickAndJump(this, m_groupId, true, m_onClose, m_onJumpToSeq);
    co_await std::move(search);
}

// Asks first, then sends the request, and leaves the group's pages once the server has accepted.
// m_quitting turns away another call while a request is under way.
QCoro::Task<void> GroupDetailDrawer::quitGroup()
{
    if (m_quitting)
        co_return;
    QPointer<GroupDetailDrawer> self(this);
    PcConfirmOptions opts;
    opts.confirmText = QStringLiteral("退出");
    opts.confirmDestructive = true;
    opts.barrierDismissible = false;
    auto ask = showPcConfirmDialog(this, QStringLiteral("退出群聊"),
                                   QStringLiteral("退出后将不再接收该群消息，并清除本地聊天记录。"), opts);
    const std::optional<bool> answer = co_await std::move(ask);
    // An empty optional, from a dialog that ended without an answer, differs from true just as
    // false does, so both stop here.
    if (!self || answer != true)
        co_return;
    m_quitting = true;
    const qint64 groupId = m_groupId;
    // Looked up while the drawer still exists, as `this` may be gone when the reply comes. The
    // navigator gets its own QPointer because it can disappear as well.
    AppNavigator *nav = AppNavigator::of(this);
    QPointer<AppNavigator> navGuard(nav);
    auto request = GroupAdminApi::instance().quit(groupId);
    const GroupAdminOutcome out = co_await std::move(request);
    if (self)
        m_quitting = false;
    // After a refusal the pages stay as they are, and a text is shown only if the drawer is still
    // there to show it.
    if (!out.accepted()) {
        if (self && !out.toast.isEmpty())
            TopToast::show(this, out.toast);
        co_return;
    }
    // The group is gone here: back to the root page with nothing open above it.
    if (navGuard) {
        // Depends on the navigator and not on `self`: the user has left the group even if the
        // drawer was closed meanwhile, so its pages must still go.
        closeModals(navGuard);
        navGuard->popToFirst();
    }
}

// Fits the name to the label's new width, starting from the full text so that a wider label
// reveals more of it. Setting the text here does not cause another resize, because the label's
// width ignores its content. The event is passed on, so the label still handles it.
bool GroupDetailDrawer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_name && event->type() == QEvent::Resize)
        m_name->setText(showntext::elided(m_name->fontMetrics(), m_name->property("fullText").toString(), Qt::ElideRight,
                                                         m_name->width()));
    return QWidget::eventFilter(watched, event);
}
