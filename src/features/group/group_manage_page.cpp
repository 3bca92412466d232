/*
 * Shows a group's owner and administrators and, for the owner, the actions that change them. The
 * page keeps one replaceable content widget, which is torn down and built again whenever the group
 * store or the friend store reports a change. Ownership is worked out from the current record at
 * each build and decides which blocks and remove marks appear. Dismissing and dissolving share one
 * helper that asks, sends and holds the busy flag. Neither touches the rows itself, because the
 * next store change redraws them.
 */
#include "features/group/group_manage_page.h"

#include "core/api/group_admin_api.h"
#include "core/auth/auth_store.h"
#include "core/models/group_members.h"
#include "core/store/avatar_names.h"
#include "core/store/friend_store.h"
#include "core/store/group_store.h"
#include "features/group/transfer_pages.h"
#include "utils/bidi.h"
#include "utils/shown_text.h"
#include "widgets/app_navigator.h"
#include "widgets/confirm_dialog.h"
#include "widgets/elided_label.h"
#include "widgets/letter_avatar.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_icons.h"
#include "widgets/mobile_page.h"
#include "widgets/pixel_font.h"
#include "widgets/pressable.h"
#include "widgets/theme.h"
#include "widgets/top_toast.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace mobile {

namespace {

// Also fills the disc of RemoveMark, so a new value recolours the remove button together with the
// owner's tag.
const QColor kOwnerTag(0xE5, 0x39, 0x35);
const QColor kAdminTag(0x1E, 0x88, 0xE5);
const QColor kDivider(0xEE, 0xEE, 0xEE);

// The layout must stay a QVBoxLayout: actionBlock and roleBlock cast block->layout() back to that
// type without a check.
QWidget *whiteBlock(QWidget *parent)
{
    auto *block = new QWidget(parent);
    mobilepage::fill(block, Qt::white);
    auto *col = new QVBoxLayout(block);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    return block;
}

// The line is a painted child inside an unpainted strip, because a layout margin can inset only a
// child. With left = 16 the grey starts 16 px in and the block's white shows before it.
QWidget *divider(QWidget *parent, int left)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(left, 0, 0, 0);
    auto *ink = new QWidget(line);
    mobilepage::fill(ink, kDivider);
    row->addWidget(ink);
    return line;
}

Pressable *pressRow(QWidget *parent, int height)
{
    auto *row = new Pressable(parent);
    row->setFixedHeight(height);
    row->setBackground(Qt::white);
    row->setPressedShade(QColor(0, 0, 0, 18));
    row->setCursor(Qt::PointingHandCursor);
    return row;
}

// Plain text format keeps any markup in `text` from being interpreted. color.name() yields
// "#rrggbb", so an alpha in `color` is lost.
QLabel *plainLabel(const QString &text, int px, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(pixelFont(px));
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(color.name()));
    return label;
}

QLabel *roleTag(const QString &text, const QColor &color, QWidget *parent)
{
    auto *tag = new QLabel(text, parent);
    tag->setFont(pixelFont(11));
    tag->setFixedHeight(18);
    tag->setAlignment(Qt::AlignCenter);
    tag->setStyleSheet(QStringLiteral("background:%1;color:white;border-radius:4px;padding:0 5px;").arg(color.name()));
    return tag;
}

// The red round "−" at the end of an administrator's row.
class RemoveMark : public QAbstractButton
{
public:
    explicit RemoveMark(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("removeAdminMark"));
        setFixedSize(32, 32);
        setCursor(Qt::PointingHandCursor);
        // A click leaves the keyboard focus where it was.
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(QStringLiteral("取消管理员"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // 7 + 18 + 7 = 32: the disc is centred in the button, and the margin around it still takes
        // taps.
        const QRectF disc(7, 7, 18, 18);
        p.setPen(Qt::NoPen);
        p.setBrush(isDown() ? kOwnerTag.darker(115) : kOwnerTag);
        p.drawEllipse(disc);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        // The stroke runs from x = 12 to x = 20 at y = 16. QRectF::right() is left plus width (25
        // here), without the one-pixel offset of QRect.
        p.drawLine(QPointF(disc.left() + 5, disc.center().y()), QPointF(disc.right() - 5, disc.center().y()));
    }
};

} // namespace

// A record that is not a JSON object is replaced by an empty one, so group() hands out an object
// even when the opener had nothing useful.
GroupManagePage::GroupManagePage(qint64 groupId, Json record, QWidget *parent)
    : QWidget(parent), m_groupId(groupId), m_record(record.is_object() ? std::move(record) : Json::object())
{
    setObjectName(QStringLiteral("GroupManagePage"));
    QVBoxLayout *col = mobilepage::column(this, Theme::color(Theme::kPageBackground),
                                          new MobileAppBar(QStringLiteral("群管理")));
    QWidget *body = mobilepage::scrollingBody(col, Theme::color(Theme::kPageBackground));
    m_body = new QVBoxLayout(body);
    m_body->setContentsMargins(0, 0, 0, 0);
    connect(&GroupStore::instance(), &GroupStore::changed, this, &GroupManagePage::rebuild);
    // The rows print a friend by the remark.
    connect(&FriendStore::instance(), &FriendStore::changed, this, &GroupManagePage::rebuild);
    // Needs m_body, so it comes after the layout is made. Later builds come from the two signals
    // above.
    rebuild();
}

// The reference may point into the store, so use it at once and do not keep it across a store
// change or a co_await.
const Json &GroupManagePage::group() const
{
    if (const Json *g = GroupStore::instance().getGroup(m_groupId))
        return *g;
    return m_record;
}

// Without an owner id in the record the answer is false, so the page falls back to its read-only
// form. Nothing is cached: a transfer shows at the next rebuild.
bool GroupManagePage::isOwner() const
{
    const std::optional<qint64> owner = groupmembers::ownerId(group());
    return owner && *owner == AuthStore::instance().uid();
}

QList<Json> GroupManagePage::transferCandidates() const
{
    return groupmembers::transferCandidates(GroupStore::instance().getMembers(m_groupId), AuthStore::instance().uid());
}

void GroupManagePage::rebuild()
{
    // The change may arrive while an old row is still handling its own click, so the widget is
    // deleted later, from the event loop. Until then it is out of the layout but would still be
    // painted, hence the hide().
    if (m_content) {
        m_body->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    auto *content = new QWidget(m_body->parentWidget());
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(0, 8, 0, 24);
    col->setSpacing(0);
    const bool owner = isOwner();
    if (owner) {
        col->addWidget(actionBlock(content));
        col->addSpacing(8);
    }
    col->addWidget(roleBlock(content));
    if (owner) {
        col->addSpacing(8);
        col->addWidget(dangerBlock(content));
    }
    // Takes up the spare height, so short content stays at the top instead of being spread over
    // the page.
    col->addStretch(1);
    m_body->addWidget(content);
    m_content = content;
}

QWidget *GroupManagePage::actionBlock(QWidget *parent)
{
    QWidget *block = whiteBlock(parent);
    block->setObjectName(QStringLiteral("manageActions"));
    auto *col = static_cast<QVBoxLayout *>(block->layout());
    const auto entry = [block](const QString &title, std::function<void()> tap) {
        Pressable *row = pressRow(block, 52);
        row->setObjectName(QStringLiteral("manageAction"));
        row->setAccessibleName(title);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(16, 0, 12, 0);
        line->addWidget(plainLabel(title, 16, QColor(0x1A, 0x1A, 0x1A), row), 1);
        auto *chevron = new QLabel(row);
        chevron->setPixmap(mobileIcon(MobileIcon::ChevronRight, 18, QColor(0xB0, 0xB0, 0xB0)));
        line->addWidget(chevron);
        row->setOnTap(std::move(tap));
        return row;
    };
    // The returned task is dropped on purpose: a QCoro task starts when called and runs on without
    // its handle.
    col->addWidget(entry(QStringLiteral("群主管理权转让"), [this] { openTransferOwner(); }));
    col->addWidget(divider(block, 16));
    col->addWidget(entry(QStringLiteral("添加管理员"), [this] { openAddAdmins(); }));
    return block;
}

// Lists the members in two passes over the same snapshot, the owner first and then the
// administrators, and refills m_roleRows in step, so entry i there describes row i on screen.
QWidget *GroupManagePage::roleBlock(QWidget *parent)
{
    QWidget *block = whiteBlock(parent);
    block->setObjectName(QStringLiteral("manageRoles"));
    auto *col = static_cast<QVBoxLayout *>(block->layout());
    auto *caption = plainLabel(QStringLiteral("群主与管理员"), 14, QColor(0x88, 0x88, 0x88), block);
    caption->setContentsMargins(16, 12, 16, 6);
    col->addWidget(caption);

    const QList<Json> members = GroupStore::instance().getMembers(m_groupId);
    const std::optional<qint64> ownerId = groupmembers::ownerId(group());
    const bool owner = isOwner();
    m_roleRows.clear();
    const auto addRow = [&](const Json &m, bool isOwnerRow) {
        const qint64 uid = groupmembers::userId(m).value_or(0);
        // A friend by the remark, as on every member page; the letter from the same name.
        const QString name = avatarname::member(m, groupmembers::shownName(m, {"nickname", "name"}, QStringLiteral("未知用户")));
        auto *row = new QWidget(block);
        row->setObjectName(QStringLiteral("manageRoleRow"));
        row->setFixedHeight(56);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(16, 0, 10, 0);
        line->setSpacing(10);
        line->addWidget(new LetterAvatar(name, 36, groupmembers::firstPresent(m, {"avatar"}), row));
        line->addWidget(isOwnerRow ? roleTag(QStringLiteral("群主"), kOwnerTag, row)
                                   : roleTag(QStringLiteral("管理员"), kAdminTag, row));
        // Cut before the label takes it, elided to the row: a name from outside never widens it.
        auto *label = new ElidedLabel(bidi::isolate(showntext::bounded(name)), row);
        label->setTextFormat(Qt::PlainText);
        label->setFont(pixelFont(16));
        label->setStyleSheet(QStringLiteral("color:#1A1A1A;background:transparent;"));
        line->addWidget(label, 1);
        const bool removable = !isOwnerRow && owner;
        if (removable) {
            auto *mark = new RemoveMark(row);
            // `uid` is captured by value because the click comes long after this function and its
            // locals are gone.
            connect(mark, &QAbstractButton::clicked, this, [this, uid] { removeAdmin(uid); });
            line->addWidget(mark);
        }
        col->addWidget(row);
        m_roleRows.append({uid, isOwnerRow ? QStringLiteral("群主") : QStringLiteral("管理员"), removable});
    };
    if (ownerId)
        for (const Json &m : members)
            if (groupmembers::userId(m) == ownerId) {
                addRow(m, true);
                // One owner row at most, even if the member list holds the same id twice.
                break;
            }
    // The id test keeps an owner whose record also carries the administrator role from being
    // listed twice. These are optionals: while the owner is unknown, a member with an id still
    // differs from the empty value and is listed.
    for (const Json &m : members)
        if (json::int64(m, "role", 0) == groupmembers::kAdmin && groupmembers::userId(m) != ownerId)
            addRow(m, false);
    col->addSpacing(4);
    return block;
}

QWidget *GroupManagePage::dangerBlock(QWidget *parent)
{
    QWidget *block = whiteBlock(parent);
    Pressable *row = pressRow(block, 52);
    row->setObjectName(QStringLiteral("dissolveGroup"));
    row->setAccessibleName(QStringLiteral("解散群聊"));
    auto *line = new QHBoxLayout(row);
    QLabel *label = plainLabel(QStringLiteral("解散群聊"), 16, Theme::color(Theme::kDanger), row);
    line->addWidget(label, 0, Qt::AlignCenter);
    row->setOnTap([this] { dissolveGroup(); });
    block->layout()->addWidget(row);
    return block;
}

// Nothing of the page is used after the await, so it needs no check that the page still exists.
// The candidates are a snapshot taken when the page is opened.
QCoro::Task<void> GroupManagePage::openTransferOwner()
{
    AppNavigator *nav = AppNavigator::of(this);
    if (!nav || m_busy)
        co_return;
    auto page = nav->pushForResult(new TransferOwnerPage(m_groupId, transferCandidates()));
    co_await std::move(page); // the rows follow the group store
}

// Unlike the transfer, this hands over the whole member list and leaves any choosing to the opened
// page.
QCoro::Task<void> GroupManagePage::openAddAdmins()
{
    AppNavigator *nav = AppNavigator::of(this);
    if (!nav || m_busy)
        co_return;
    auto page = nav->pushForResult(new TransferAdminPage(m_groupId, GroupStore::instance().getMembers(m_groupId)));
    co_await std::move(page);
}

// An empty result means there is nothing to report: busy, declined, or the page destroyed or no
// longer open. An outcome is returned only while the page is alive and open, which is what lets
// the callers go on using `this`.
QCoro::Task<std::optional<GroupAdminOutcome>> GroupManagePage::confirmThenSend(QString question, Request request)
{
    // One at a time: a second tap while asking or sending does nothing.
    if (m_busy)
        co_return std::nullopt;
    m_busy = true;
    // The page can be destroyed during either wait, so `self` is tested after each co_await before
    // any member is touched.
    QPointer<GroupManagePage> self(this);
    auto ask = showConfirmDialog(this, QStringLiteral("确认操作"), question, QStringLiteral("确定"), true);
    const std::optional<bool> answer = co_await std::move(ask);
    if (!self)
        co_return std::nullopt;
    // `answer != true` covers both a "no" and an empty answer.
    if (answer != true || !AppNavigator::isOpen(this)) {
        m_busy = false;
        co_return std::nullopt;
    }
    // The request is made only here, after consent. `request` is a by-value parameter, so it and
    // its captures live in the coroutine frame during the send.
    auto sent = request();
    const GroupAdminOutcome out = co_await std::move(sent);
    if (!self)
        co_return std::nullopt;
    // Released before the open check, so a page that was left does not stay busy. The request has
    // been sent by then; only its result is dropped.
    m_busy = false;
    if (!AppNavigator::isOpen(this))
        co_return std::nullopt;
    co_return out;
}

QCoro::Task<void> GroupManagePage::removeAdmin(qint64 userId)
{
    // A local copy lets the request lambda work without `this`.
    const qint64 groupId = m_groupId;
    auto step = confirmThenSend(QStringLiteral("确定取消管理员吗？"),
                                [groupId, userId] { return GroupAdminApi::instance().removeAdmin(groupId, userId); });
    const std::optional<GroupAdminOutcome> out = co_await std::move(step);
    if (!out)
        co_return;
    // On success the row goes when the group event reaches the store.
    TopToast::show(this, out->accepted()                                 ? QStringLiteral("已取消管理员")
                         : out->status == GroupAdminOutcome::Refused ? QStringLiteral("取消管理员失败")
                                                                     : QStringLiteral("操作异常"));
}

QCoro::Task<void> GroupManagePage::dissolveGroup()
{
    const qint64 groupId = m_groupId;
    auto step = confirmThenSend(QStringLiteral("确定要解散此群聊吗？此操作不可恢复！"),
                                [groupId] { return GroupAdminApi::instance().dissolve(groupId); });
    const std::optional<GroupAdminOutcome> out = co_await std::move(step);
    if (!out)
        co_return;
    if (out->accepted()) {
        // The toast is raised while this page is still on the stack; popToFirst() then leaves the
        // whole stack above the first page, not just this page.
        TopToast::show(this, QStringLiteral("群聊已解散"));
        if (AppNavigator *nav = AppNavigator::of(this))
            nav->popToFirst();
    } else if (out->status == GroupAdminOutcome::Refused) {
        TopToast::show(this, QStringLiteral("解散失败"));
    } // a failed request is only logged
}

} // namespace mobile
