/*
 * Shows a group's details: a grid of its first members, name, tools, notice, chat switches and the
 * quit button. The page follows the stores: their change signals run rebuildFromChat for the pin
 * and mute switches and rebuildFromGroup for the rest. The member list is kept as the store's
 * shared list in m_source plus m_order, the sorted positions in it, and the two must change
 * together. Most taps open another page; where that page's result reports a change, the group is
 * fetched again and the store's signal brings the new data in.
 */
#include "features/chat/group_info_page.h"

#include "core/api/group_admin_api.h"
#include "core/auth/auth_store.h"
#include "core/store/friend_store.h"
#include "core/models/group_join_link.h"
#include "core/models/group_members.h"
#include "core/store/avatar_names.h"
#include "core/store/chat_store.h"
#include "core/store/group_store.h"
#include "utils/pinyin.h"
#include "features/chat/dashed_circle_tile.h"
#include "features/chat/group_avatar_page.h"
#include "features/chat/group_qr_sheet.h"
#include "features/chat/search_chat_record_page.h"
#include "features/friend/friend_detail_page.h"
#include "features/group/edit_group_pages.h"
#include "features/group/group_manage_page.h"
#include "features/group/group_member_manage_page.h"
#include "features/group/group_member_list_page.h"
#include "features_desktop/group/group_icons.h"
#include "widgets/app_navigator.h"
#include "widgets/bottom_sheet.h"
#include "widgets/confirm_dialog.h"
#include "widgets/elided_label.h"
#include "widgets/letter_avatar.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_icons.h"
#include "widgets/mobile_page.h"
#include "widgets/pc/line_icons.h"
#include "widgets/pixel_font.h"
#include "widgets/setting_cell.h"
#include "widgets/switch_cell.h"
#include "widgets/theme.h"
#include "widgets/top_toast.h"
#include "widgets/wrapped_text.h"
#include "utils/background_pool.h"
#include "utils/shown_text.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace mobile {

namespace {

// Three full rows of kColumns; the add and remove tiles come after them and take a fourth row in a
// large group.
constexpr int kShownMembers = 15;
constexpr int kConvertOnThread = 24; // names converted on the UI thread at most
constexpr int kColumns = 5;
constexpr int kTileAvatar = 52;
constexpr int kAddCircle = 50;
const QColor kGrey400(0xBD, 0xBD, 0xBD);
const QColor kOwnerBadge(0xFF, 0x98, 0x00);
const QColor kAdminBadge(0x2F, 0x80, 0xED);

// The pages the member tiles and the management tool open.
QWidget *memberManagePage(qint64 groupId, bool add)
{
    return new GroupMemberManagePage(groupId, add ? QStringLiteral("add") : QStringLiteral("delete"));
}

QWidget *groupManagePage(qint64 groupId, const Json &group) { return new GroupManagePage(groupId, group); }

// What the management page takes of the group while the store has none: who owns it. Not the
// whole record, whose name and notice may be megabytes.
Json standIn(const Json *group)
{
    Json out = Json::object();
    // A missing group or one without an owner leaves the object empty instead of writing a made-up
    // owner id.
    if (const std::optional<qint64> owner = group ? groupmembers::ownerId(*group) : std::nullopt)
        out["ownerId"] = *owner;
    return out;
}

// The owner's or an administrator's mark: a white star on an orange or blue rounded square.
class RoleBadge : public QWidget
{
public:
    RoleBadge(int role, QWidget *parent) : QWidget(parent), m_role(role) { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_role == groupmembers::kOwner ? kOwnerBadge : kAdminBadge);
        p.drawRoundedRect(QRectF(rect()), 4, 4);
        p.drawPixmap(QRect(2, 2, 12, 12), groupIcon(GroupIcon::Star, 12, Qt::white));
    }

private:
    int m_role;
};

// The visible text is cut to 62 pixels, just inside the fixed 64, so a long name cannot widen its
// grid column. The accessible name keeps the text uncut.
QLabel *tileName(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color:#333333;font-size:12px;"));
    label->setFixedWidth(64);
    label->setText(showntext::elided(label->fontMetrics(), text, Qt::ElideRight, 62));
    label->setAccessibleName(text);
    return label;
}

QLabel *chevron(QWidget *parent)
{
    auto *c = new QLabel(parent);
    c->setPixmap(mobileIcon(MobileIcon::ChevronRight, 20, kGrey400));
    return c;
}

// Returns a block that already has a vertical layout without margins. Callers add their rows
// through block->layout() and rely on that type, so another kind of layout here would break the
// cast in the tools section.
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

namespace {

// A member's name as the tiles and the order take it: a friend's remark, else the member's
// own name cut before anything converts or lays out the rest of it.
QString shownMemberName(const Json &member) { return avatarname::member(member, groupmembers::shownName(member)); }

} // namespace

// The key for sorting is the upper-case pinyin without tones of the name from shownMemberName, so
// Latin names sort without regard to case and Chinese ones by sound. Each name not converted yet
// is converted on the calling thread.
QList<Json> GroupInfoPage::sortMembers(QList<Json> members)
{
    return groupmembers::sortedBy(
        std::move(members), [](const QString &name) { return pinyin::tonelessSpaced(name).toUpper(); }, shownMemberName);
}

// Puts the records in display order by walking m_order; m_source itself stays in the store's
// order.
QList<Json> GroupInfoPage::members() const
{
    QList<Json> out;
    out.reserve(m_order.size());
    for (qsizetype i = 0; i < m_order.size(); ++i)
        out.append(memberAt(i));
    return out;
}

// Asks for the nickname before the remark through its own key list, while shownMemberName, which
// feeds the sorting, leaves the list at its default. A change here alters what the tiles print and
// what rebuildFromGroup compares, but not the order.
QString GroupInfoPage::memberLabel(const Json &member)
{
    return avatarname::member(member, groupmembers::shownName(member, {"nickname", "remark"}));
}

GroupInfoPage::GroupInfoPage(qint64 groupId, QWidget *parent) : QWidget(parent), m_groupId(groupId)
{
    setObjectName(QStringLiteral("GroupInfoPage"));
    MobileAppBar::Style style;
    style.titleBold = true;
    // The title stays empty here; rebuildFromGroup writes it together with the member count.
    m_bar = new MobileAppBar(QString(), style);
    // The back arrow closes with true; the chat room acts only on a search result.
    m_bar->setOnLeading([this] {
        if (AppNavigator *nav = AppNavigator::of(this))
            if (AppNavigator::mayUserLeave(this))
                nav->popPage(this, true);
    });
    const QColor ground = Theme::color(Theme::kPageBackground);
    QVBoxLayout *page = mobilepage::column(this, ground, m_bar);
    QWidget *body = mobilepage::scrollingBody(page, ground);
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // Member grid.
    m_gridHost = new QWidget(body);
    mobilepage::fill(m_gridHost, Qt::white);
    m_grid = new QGridLayout(m_gridHost);
    m_grid->setContentsMargins(16, 14, 16, 14);
    m_grid->setHorizontalSpacing(8);
    m_grid->setVerticalSpacing(10);
    // Five equal columns whatever the number of tiles.
    for (int c = 0; c < kColumns; ++c)
        m_grid->setColumnStretch(c, 1);
    col->addWidget(m_gridHost);
    col->addSpacing(1);

    // "群聊成员 / 共N人".
    QWidget *summary = whiteBlock(col, body);
    auto *summaryRow = new QWidget(summary);
    auto *summaryLay = new QHBoxLayout(summaryRow);
    summaryLay->setContentsMargins(0, 0, 0, 0);
    auto *summaryTitle = new QLabel(QStringLiteral("群聊成员"), summaryRow);
    summaryTitle->setStyleSheet(QStringLiteral("color:#222222;font-size:16px;"));
    m_count = new QLabel(summaryRow);
    m_count->setObjectName(QStringLiteral("memberCount"));
    m_count->setStyleSheet(QStringLiteral("color:#9E9E9E;font-size:14px;"));
    summaryLay->addWidget(summaryTitle);
    summaryLay->addStretch(1);
    summaryLay->addWidget(m_count);
    summaryLay->addWidget(chevron(summaryRow));
    auto *summaryCell = new SettingCell({.onTap = [this] { openMemberList(); }, .content = summaryRow}, summary);
    summaryCell->setObjectName(QStringLiteral("memberListRow"));
    summary->layout()->addWidget(summaryCell);
    col->addSpacing(8);

    // Name.
    QWidget *nameBlock = whiteBlock(col, body);
    auto *nameRow = new QWidget(nameBlock);
    auto *nameLay = new QHBoxLayout(nameRow);
    nameLay->setContentsMargins(0, 0, 0, 0);
    m_name = new ElidedLabel(nameRow);
    m_name->setObjectName(QStringLiteral("groupName"));
    m_name->setTextFormat(Qt::PlainText);
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setStyleSheet(QStringLiteral("color:#222222;font-size:16px;"));
    m_name->setMinimumWidth(10);
    m_nameChevron = chevron(nameRow);
    // Balances the chevron, so the name stays centred; goes with it.
    m_nameBalance = new QWidget(nameRow);
    m_nameBalance->setFixedWidth(20);
    nameLay->addWidget(m_nameBalance);
    nameLay->addWidget(m_name, 1);
    nameLay->addWidget(m_nameChevron);
    // The row can be tapped by everybody, and the role is read at the tap rather than captured
    // now, so becoming or ceasing to be a manager takes effect without building the row again.
    auto *nameCell = new SettingCell({.onTap = [this] {
                                          if (m_manager)
                                              editName();
                                      },
                                      .content = nameRow},
                                     nameBlock);
    nameCell->setObjectName(QStringLiteral("nameRow"));
    nameBlock->layout()->addWidget(nameCell);
    col->addSpacing(1);

    // Tools.
    QWidget *toolBlock = whiteBlock(col, body);
    auto *toolRow = new QHBoxLayout;
    toolRow->setContentsMargins(16, 12, 16, 12);
    // The cast holds because whiteBlock makes a QVBoxLayout, and it is needed because plain
    // QLayout has no addLayout().
    static_cast<QVBoxLayout *>(toolBlock->layout())->addLayout(toolRow);
    // Builds one tool as icon over label and records it in m_tools. The accessible name set here
    // is what toolLabels() reads back, and the returned widget lets the caller hide a single tool
    // later.
    auto addTool = [&](const QString &label, const QPixmap &icon, std::function<void()> tap) {
        auto *tool = new QWidget(toolBlock);
        auto *toolCol = new QVBoxLayout(tool);
        toolCol->setContentsMargins(10, 6, 10, 6);
        toolCol->setSpacing(6);
        auto *iconLabel = new QLabel(tool);
        iconLabel->setPixmap(icon);
        iconLabel->setAlignment(Qt::AlignCenter);
        auto *text = new QLabel(label, tool);
        text->setAlignment(Qt::AlignCenter);
        text->setStyleSheet(QStringLiteral("color:#555555;font-size:12px;"));
        toolCol->addWidget(iconLabel);
        toolCol->addWidget(text);
        auto *press = new PressHighlight(tool, std::move(tap), 8);
        press->setAccessibleName(label);
        toolRow->addWidget(press, 1, Qt::AlignCenter);
        m_tools << press;
        return press;
    };
    const QColor toolColour(0x42, 0x42, 0x42);
    addTool(QStringLiteral("群二维码"), lineIcon(LineIcon::QrCode, 30, toolColour), [this] { showQrCode(); });
    addTool(QStringLiteral("群头像"), lineIcon(LineIcon::Image, 30, toolColour), [this] { openAvatar(); });
    // Kept in a member because rebuildFromGroup shows it to managers only.
    m_manageTool = addTool(QStringLiteral("群管理"), groupIcon(GroupIcon::Settings, 30, toolColour), [this] { openManage(); });
    col->addSpacing(8);

    // Notice.
    QWidget *noticeBlock = whiteBlock(col, body);
    auto *noticeContent = new QWidget(noticeBlock);
    auto *noticeCol = new QVBoxLayout(noticeContent);
    noticeCol->setContentsMargins(0, 0, 0, 0);
    noticeCol->setSpacing(6);
    auto *noticeHead = new QHBoxLayout;
    auto *noticeTitle = new QLabel(QStringLiteral("群公告"), noticeContent);
    noticeTitle->setStyleSheet(QStringLiteral("color:#222222;font-size:16px;"));
    noticeHead->addWidget(noticeTitle);
    noticeHead->addStretch(1);
    noticeHead->addWidget(chevron(noticeContent));
    noticeCol->addLayout(noticeHead);
    m_notice = new WrappedText(noticeContent);
    m_notice->setObjectName(QStringLiteral("groupNotice"));
    m_notice->setFont(pixelFont(14));
    noticeCol->addWidget(m_notice);
    // As with the name row, the role is checked at the tap.
    auto *noticeCell = new SettingCell({.onTap = [this] {
                                            if (m_manager)
                                                editNotice();
                                        },
                                        .content = noticeContent},
                                       noticeBlock);
    noticeCell->setObjectName(QStringLiteral("noticeRow"));
    noticeBlock->layout()->addWidget(noticeCell);
    col->addSpacing(8);

    // Search.
    QWidget *searchBlock = whiteBlock(col, body);
    auto *searchCell = new SettingCell({.title = QStringLiteral("查找聊天记录"), .onTap = [this] { searchRecords(); },
                                        .trailing = chevron(searchBlock)},
                                       searchBlock);
    searchCell->setObjectName(QStringLiteral("searchRecords"));
    searchBlock->layout()->addWidget(searchCell);
    col->addSpacing(8);

    // Pin and mute.
    QWidget *switches = whiteBlock(col, body);
    // The first argument of setSwitch tells which of the two is meant: true for pin, false for
    // mute.
    m_pinCell = new SwitchCell(QStringLiteral("置顶聊天"), false, [this](bool on) { setSwitch(true, on); }, switches);
    m_muteCell = new SwitchCell(QStringLiteral("消息免打扰"), false, [this](bool on) { setSwitch(false, on); }, switches);
    auto *divider = new QWidget(switches);
    divider->setFixedHeight(1);
    mobilepage::fill(divider, QColor(0xEE, 0xEE, 0xEE));
    switches->layout()->addWidget(m_pinCell);
    switches->layout()->addWidget(divider);
    switches->layout()->addWidget(m_muteCell);
    col->addSpacing(8);

    // Quit.
    auto *quit = new QPushButton(QStringLiteral("删除并退出"), body);
    quit->setObjectName(QStringLiteral("quitGroup"));
    quit->setFixedHeight(44);
    quit->setCursor(Qt::PointingHandCursor);
    quit->setFocusPolicy(Qt::NoFocus);
    quit->setStyleSheet(QStringLiteral("QPushButton{background:#E53935;color:white;border:none;font-size:16px;}"
                                       "QPushButton:pressed{background:#C62828;}"));
    connect(quit, &QPushButton::clicked, this, [this] { quitGroup(); });
    col->addWidget(quit);
    col->addSpacing(24);
    col->addStretch(1);

    // The group part is rebuilt as well, although the signal comes from the chat store;
    // rebuildFromGroup keeps this cheap by leaving unchanged tiles alone.
    connect(&ChatStore::instance(), &ChatStore::changed, this, [this] {
        rebuildFromChat();
        rebuildFromGroup();
    });
    connect(&GroupStore::instance(), &GroupStore::changed, this, &GroupInfoPage::rebuildFromGroup);
    // A remark set or changed: the tiles print it and sort by it.
    connect(&FriendStore::instance(), &FriendStore::changed, this, &GroupInfoPage::rebuildFromGroup);
    // The first fill comes after every widget exists, because both functions write to labels and
    // switches without null checks.
    rebuildFromChat();
    rebuildFromGroup();
}

bool GroupInfoPage::isManager() const { return m_manager; }

// Null while the store has no such group, so callers must test it. The record belongs to the
// store: read what is needed at once and do not hold the pointer across a co_await, during which
// the store may change.
const Json *GroupInfoPage::group() const { return GroupStore::instance().getGroup(m_groupId); }

QStringList GroupInfoPage::tileLabels() const
{
    QStringList out;
    for (Pressable *t : m_tiles)
        out << t->accessibleName();
    return out;
}

// Tests isHidden() rather than isVisible(), so the list is right even while the page itself is not
// on screen.
QStringList GroupInfoPage::toolLabels() const
{
    QStringList out;
    for (QWidget *t : m_tools)
        if (!t->isHidden())
            out << t->accessibleName();
    return out;
}

// Takes pin and mute from the conversation with this group's id. If there is none, the members
// keep their last values and the switches are simply set to them again.
void GroupInfoPage::rebuildFromChat()
{
    for (const Conversation &c : ChatStore::instance().conversations()) {
        if (c.convId == m_groupId) {
            m_pinned = c.pinned;
            m_mute = c.mute;
            break;
        }
    }
    m_pinCell->setValue(m_pinned);
    m_muteCell->setValue(m_mute);
}

// Sorts the store's members, compares the visible ones with those on show, then takes over the new
// list and refreshes the texts. The steps depend on their order: the comparison needs the old
// m_source, m_order and m_manager, so it must be over before they are replaced, and rebuildGrid
// reads the new ones, so it runs last.
void GroupInfoPage::rebuildFromGroup()
{
    GroupStore &groups = GroupStore::instance();
    // Shared with the store, and only read: the records (names of megabytes) are not copied.
    QList<Json> raw = groups.getMembers(m_groupId);
    // Counts the names whose pinyin is not cached yet. With 24 of them the sort below converts
    // them right here; with 25 the work goes to a worker.
    qsizetype cold = 0;
    QStringList coldNames;
    for (const Json &m : std::as_const(raw))
        if (const QString name = shownMemberName(m); !pinyin::isSpacedCached(name) && ++cold <= kConvertOnThread + 1)
            coldNames << name;
    QList<qsizetype> order;
    if (cold > kConvertOnThread) {
        // Converting many names takes longer than a frame: a worker does it, and until then
        // names not converted yet sort as they are written.
        QStringList all;
        for (const Json &m : std::as_const(raw))
            if (const QString name = shownMemberName(m); !pinyin::isSpacedCached(name))
                all << name;
        // Not awaited: the call returns at the worker's start, or at once if a run is already
        // going, and the provisional order below is used until warmNames calls this function
        // again.
        warmNames(all);
        // Converts only names found in the cache, which costs little; a name without an entry is
        // compared as written, so this sort never does the slow work.
        order = groupmembers::sortOrder(
            raw,
            [](const QString &name) { return (pinyin::isSpacedCached(name) ? pinyin::tonelessSpaced(name) : name).toUpper(); },
            shownMemberName);
    } else {
        // At most kConvertOnThread names are converted during this sort, the others come from the
        // cache.
        order = groupmembers::sortOrder(
            raw, [](const QString &name) { return pinyin::tonelessSpaced(name).toUpper(); }, shownMemberName);
    }
    // Worked out from the member list each time, so a role given or taken away reaches the rows,
    // the tools and the remove tile with the next store signal.
    const bool manager = groupmembers::isManager(raw, AuthStore::instance().uid());
    // Every chat message notifies: the tiles are only made again when what they show changed.
    const qsizetype shown = std::min<qsizetype>(order.size(), kShownMembers);
    QStringList names;
    // False on the first run, when there are no tiles, and whenever the role or the number of
    // visible tiles differs. Equal numbers also guarantee that the old order has an entry for each
    // index read in the loop.
    bool sameShown = !m_tiles.isEmpty() && manager == m_manager && shown == std::min<qsizetype>(m_order.size(), kShownMembers);
    for (qsizetype i = 0; i < shown; ++i) {
        const Json &member = raw.at(order.at(i));
        names << memberLabel(member);
        // If the store still shares the list the page holds, equal positions mean equal records
        // and no content is compared. Otherwise the records themselves are compared, the old one
        // through memberAt(), which still reads the previous list. Once the flag is false nothing
        // more is compared, which keeps the index into the old order within range.
        sameShown = sameShown && (raw.isSharedWith(m_source) ? order.at(i) == m_order.at(i) : member == memberAt(i));
    }
    // The labels are compared too, because a friend's remark can change while the member records
    // stay the same.
    const bool sameTiles = sameShown && names == m_tileNames;
    // The list that goes is let go on a worker when the page held it alone.
    if (!m_source.isSharedWith(raw))
        releaseInBackground(std::exchange(m_source, std::move(raw)));
    // Follows the new m_source directly: these are positions in that list, and used with another
    // one they would name wrong members or run past its end.
    m_order = std::move(order);
    m_tileNames = std::move(names);
    m_manager = manager;

    // The number of all members, not of the tiles: a group of 40 shows 15 tiles and the count 40.
    const QString count = QString::number(m_order.size());
    m_bar->setTitle(QStringLiteral("群详情 (") + count + QStringLiteral(")"));
    m_count->setText(QStringLiteral("共") + count + QStringLiteral("人"));
    // Only what the rows show is decoded: a name and a notice from outside may be megabytes.
    const Json *record = group();
    const QString name = record ? showntext::boundedField(*record, "name") : QString();
    m_name->setText(name.isEmpty() ? QStringLiteral("未命名群聊") : name);
    // Chevron and counterweight appear only for managers, for whom the row leads somewhere.
    m_nameChevron->setVisible(m_manager);
    m_nameBalance->setVisible(m_manager);
    m_manageTool->setVisible(m_manager);
    const QString notice = record ? showntext::boundedField(*record, "notice", showntext::kBlock) : QString();
    m_notice->setText(notice.isEmpty() ? QStringLiteral("未设置") : notice);
    m_notice->setColor(notice.isEmpty() ? QColor(0x9E, 0x9E, 0x9E) : QColor(0x33, 0x33, 0x33));
    // Skipping this spares deleting and making up to 17 tiles, with their avatars, at each chat
    // message.
    if (!sameTiles)
        rebuildGrid();
}

// Fills the pinyin cache on a worker and then sorts again. Only one run is active at a time; names
// that arrive meanwhile are not lost, since the closing rebuildFromGroup looks for uncached ones
// once more.
QCoro::Task<void> GroupInfoPage::warmNames(QStringList names)
{
    if (m_warming)
        co_return;
    m_warming = true;
    QPointer<GroupInfoPage> self(this);
    auto warming = QtConcurrent::run(backgroundPool(), pinyin::warmSpaced, names);
    co_await std::move(warming);
    if (!self)
        co_return;
    // Must be cleared before the rebuild: that may call warmNames again for newly arrived names,
    // and with the flag still set the call would return without doing anything.
    m_warming = false;
    rebuildFromGroup();
}

// Throws all tiles away and lays them out anew from m_source and m_order: members first, then the
// add tile and, for managers, the remove tile.
void GroupInfoPage::rebuildGrid()
{
    // Deleting a widget also takes it out of m_grid, so the cells are free for the new tiles.
    for (Pressable *t : std::as_const(m_tiles))
        delete t;
    m_tiles.clear();
    auto place = [this](Pressable *tile) {
        // The number of tiles so far gives the cell, filled row by row: the tile with index 7 goes
        // to row 1, column 2. It must be read before the tile is appended.
        const int i = int(m_tiles.size());
        m_grid->addWidget(tile, i / kColumns, i % kColumns, Qt::AlignTop | Qt::AlignHCenter);
        m_tiles << tile;
    };
    for (qsizetype i = 0; i < std::min<qsizetype>(m_order.size(), kShownMembers); ++i) {
        const Json &member = memberAt(i);
        const QString name = memberLabel(member);
        const QString avatar = groupmembers::firstPresent(member, {"avatar"});
        auto *content = new QWidget;
        auto *tileCol = new QVBoxLayout(content);
        tileCol->setContentsMargins(0, 4, 0, 0);
        tileCol->setSpacing(6);
        auto *avatarHost = new QWidget(content);
        // Leaves room for the role badge: the host is 60 by 56 and the avatar, moved to (4, 4),
        // ends at x = 56, while a badge of 16 starts at x = 44 and ends at 60.
        avatarHost->setFixedSize(kTileAvatar + 8, kTileAvatar + 4);
        auto *letter = new LetterAvatar(name, kTileAvatar, avatar, avatarHost);
        letter->move(4, 4);
        if (const int role = groupmembers::role(member); groupmembers::isManagerRole(role)) {
            auto *badge = new RoleBadge(role, avatarHost);
            badge->move(avatarHost->width() - badge->width(), 0); // 4 px outside the avatar
        }
        tileCol->addWidget(avatarHost, 0, Qt::AlignHCenter);
        tileCol->addWidget(tileName(name, content), 0, Qt::AlignHCenter);
        // The tap keeps the user id by value. The reference to the record must not be captured,
        // since the list behind it may be replaced while the tile lives on.
        auto *tile = new PressHighlight(content, [this, uid = groupmembers::userId(member)] { openMember(uid); }, 6);
        tile->setAccessibleName(name);
        place(tile);
    }
    // Makes the plus or the minus tile; the flag picks the drawing, the object name and what
    // changeMembers does.
    auto addTile = [&](bool add) {
        auto *content = new QWidget;
        auto *tileCol = new QVBoxLayout(content);
        tileCol->setContentsMargins(0, 5, 0, 0);
        tileCol->setSpacing(6);
        tileCol->addWidget(new DashedCircleTile(kAddCircle, add, content), 0, Qt::AlignHCenter);
        // Takes the place of the name under a member's avatar, so that the circle lines up with
        // the avatars in its row.
        auto *blank = new QWidget(content);
        blank->setFixedHeight(14);
        tileCol->addWidget(blank);
        auto *tile = new PressHighlight(content, [this, add] { changeMembers(add); }, 6);
        tile->setObjectName(add ? QStringLiteral("addMemberTile") : QStringLiteral("removeMemberTile"));
        tile->setAccessibleName(add ? QStringLiteral("+") : QStringLiteral("−"));
        place(tile);
    };
    // After 15 members this tile has index 15 and stands in row 3, column 0, with the remove tile
    // beside it in column 1.
    addTile(true);
    if (m_manager)
        addTile(false);
}

void GroupInfoPage::refreshFromServer()
{
    // Not awaited: the page follows the store when the refresh lands.
    GroupStore::instance().ensureGroupCached(m_groupId, true);
}

// Shows the new value at once and writes it afterwards, so the switch does not wait for the
// database. The flag chooses the member, the cell and the field name alike, and these three
// choices must agree.
QCoro::Task<void> GroupInfoPage::setSwitch(bool pinned, bool value)
{
    (pinned ? m_pinned : m_mute) = value;
    (pinned ? m_pinCell : m_muteCell)->setValue(value);
    // Only the changed field is sent, so a write for the pin does not carry a value for mute.
    QVariantMap fields{{pinned ? QStringLiteral("pinned") : QStringLiteral("mute"), value}};
    QPointer<GroupInfoPage> self(this);
    try {
        auto write = ChatStore::instance().updateConvFields(m_groupId, std::move(fields));
        co_await std::move(write);
    } catch (const std::exception &e) {
        // A write the database refuses puts the switch back and says so.
        qDebug().noquote() << QStringLiteral("❌ 会话设置写入失败: ") + QString::fromUtf8(e.what());
        // After the wait the page may be deleted, and the lines that put the switch back use its
        // members.
        if (!self)
            co_return;
        (pinned ? m_pinned : m_mute) = !value;
        (pinned ? m_pinCell : m_muteCell)->setValue(!value);
        TopToast::show(self, QStringLiteral("设置失败，请稍后重试"));
    }
}

// A record without a user id gives an empty value, and its tile then does nothing.
void GroupInfoPage::openMember(std::optional<qint64> uid)
{
    if (!uid)
        return;
    if (AppNavigator *nav = AppNavigator::of(this))
        nav->push(new FriendDetailPage(*uid));
}

QCoro::Task<void> GroupInfoPage::changeMembers(bool add)
{
    AppNavigator *nav = AppNavigator::of(this);
    if (!nav)
        co_return;
    QPointer<GroupInfoPage> self(this);
    auto wait = nav->pushForResult(memberManagePage(m_groupId, add));
    const QVariant result = co_await std::move(wait);
    // Closing the page without a result gives an invalid value, so the type is tested before the
    // value; only an explicit true fetches the group again.
    if (self && result.typeId() == QMetaType::Bool && result.toBool())
        refreshFromServer();
}

void GroupInfoPage::openMemberList()
{
    // Hands over the members in the order sorted here, as they are now.
    if (AppNavigator *nav = AppNavigator::of(this))
        nav->push(new GroupMemberListPage(members()));
}

QCoro::Task<void> GroupInfoPage::editName()
{
    AppNavigator *nav = AppNavigator::of(this);
    if (!nav)
        co_return;
    // The row shows whatever name the store holds; the page's result is not needed.
    const Json *record = group();
    // Reads the name uncut, unlike the row, so that editing starts from the whole of it. The
    // record is used up before the wait begins.
    auto wait = nav->pushForResult(new EditGroupNamePage(m_groupId, record ? json::str(*record, "name") : QString()));
    co_await std::move(wait);
}

QCoro::Task<void> GroupInfoPage::editNotice()
{
    AppNavigator *nav = AppNavigator::of(this);
    if (!nav)
        co_return;
    const Json *record = group();
    // Again the entire notice: starting from the shortened text of the row would drop the rest on
    // saving.
    const QString notice = record ? json::str(*record, "notice") : QString();
    auto wait = nav->pushForResult(new EditGroupNoticePage(m_groupId, notice, true));
    co_await std::move(wait);
}

QCoro::Task<void> GroupInfoPage::showQrCode()
{
    const Json *record = group();
    // Without a cached record there is neither name nor picture for the sheet, so the tap does
    // nothing.
    if (!record)
        co_return;
    // The record's own id is preferred. If it is absent, m_groupId is the default, and an id of
    // zero or below is replaced by m_groupId when the link is made.
    const qint64 id = json::int64(*record, "id", m_groupId);
    const QString name = showntext::boundedField(*record, "name");
    auto *sheet = new GroupQrSheet(GroupJoinLink::forGroup(id > 0 ? id : m_groupId),
                                   name.isEmpty() ? QStringLiteral("群聊") : name, json::str(*record, "avatar"));
    BottomSheet::Options options;
    options.radius = 16;
    auto show = BottomSheet::show(this, sheet, options);
    co_await std::move(show);
}

QCoro::Task<void> GroupInfoPage::openAvatar()
{
    AppNavigator *nav = AppNavigator::of(this);
    if (!nav)
        co_return;
    QPointer<GroupInfoPage> self(this);
    const Json *group = GroupStore::instance().getGroup(m_groupId);
    const QString avatar = group ? json::str(*group, "avatar") : QString();
    // m_manager becomes the avatar page's right to edit; others can only look at the picture.
    auto wait = nav->pushForResult(new GroupAvatarPage(avatar, m_groupId, m_manager));
    const QVariant result = co_await std::move(wait);
    // That page closes with true only after the server accepted the new avatar; leaving it in
    // another way needs no refresh.
    if (self && result.typeId() == QMetaType::Bool && result.toBool()) {
        refreshFromServer();
        rebuildFromGroup();
    }
}

void GroupInfoPage::openManage()
{
    // The tool is hidden from others already; this also covers a call that arrives by another way
    // than the visible tool.
    if (!m_manager)
        return;
    if (AppNavigator *nav = AppNavigator::of(this))
        nav->push(groupManagePage(m_groupId, standIn(group())));
}

QCoro::Task<void> GroupInfoPage::searchRecords()
{
    // Returns the other page's task directly; nothing is left to do here afterwards, so no
    // coroutine of its own is needed.
    return SearchChatRecordPage::openAndHandBack(this, m_groupId, true);
}

// Asks the group record first and falls back to the member list, so the owner is recognised even
// if the record is not loaded or names no owner. An empty owner id never equals the user's id. In
// the list the first entry with this user's id decides.
bool GroupInfoPage::isOwner() const
{
    const qint64 me = AuthStore::instance().uid();
    if (const Json *record = group(); record && groupmembers::ownerId(*record) == me)
        return true;
    for (const Json &m : m_source)
        if (groupmembers::userId(m) == me)
            return groupmembers::role(m) == groupmembers::kOwner;
    return false;
}

// Refuses the owner, asks for confirmation, sends the quit and leaves for the first page only when
// the server accepted it.
QCoro::Task<void> GroupInfoPage::quitGroup()
{
    // The server refuses the owner's quit: say so before asking, not after a yes.
    if (isOwner()) {
        TopToast::show(this, QStringLiteral("群主请先转让群主或解散群聊"));
        co_return;
    }
    QPointer<GroupInfoPage> self(this);
    auto ask = showConfirmDialog(this, QStringLiteral("退出群聊"), QStringLiteral("退出后将不再接收该群消息，并清除本地聊天记录。"),
                                 QStringLiteral("退出"), true);
    const std::optional<bool> yes = co_await std::move(ask);
    // Covers both a no and a dialog closed without an answer, since an empty optional is not equal
    // to true either.
    if (!self || yes != true)
        co_return;
    // A refusal or a failure leaves every local record; an accepted quit removes the
    // group's messages, its conversation and the cached group, in that order.
    auto quit = GroupAdminApi::instance().quit(m_groupId);
    const GroupAdminOutcome out = co_await std::move(quit);
    // If the user has left the page during the request, neither a toast nor a jump to the first
    // page may disturb what is open now.
    if (!AppNavigator::isOpen(self))
        co_return;
    if (!out.accepted()) {
        if (out.status == GroupAdminOutcome::Failed)
            qDebug().noquote() << QStringLiteral("❌ 退出群聊失败: ") + out.error;
        // A refusal without a text stays silent; the page remains open and the quit can be tried
        // again.
        if (!out.toast.isEmpty())
            TopToast::show(this, out.toast);
        co_return;
    }
    // Goes back past the chat room too, since the group it shows has just been left.
    if (AppNavigator *nav = AppNavigator::of(self))
        nav->popToFirst();
}

} // namespace mobile
