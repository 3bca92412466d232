/*
 * Shows a group's owner and administrators from the group store and runs the management actions on
 * them. A store change calls rebuild, which compares the fresh state with what is shown and either
 * updates the rows in place or builds the cards again. Removing an administrator and dissolving
 * the group go through confirmThenSend, which asks, covers the body and sends; m_busy keeps the
 * two from overlapping. The pickers only report whether something changed. The popup can go away
 * during a co_await, so the coroutines hold a QPointer to the body and test it before using
 * members again.
 */
#include "features_desktop/group/group_manage_popup_pc.h"

#include "core/api/group_admin_api.h"
#include "core/auth/auth_store.h"
#include "core/db/group_dao.h"
#include "core/models/group_members.h"
#include "core/store/avatar_names.h"
#include "core/store/group_store.h"
#include "features_desktop/group/group_drawer_parts.h"
#include "features_desktop/group/group_icons.h"
#include "features_desktop/group/group_pickers_pc.h"
#include "features_desktop/group/group_popup_util.h"
#include "widgets/letter_avatar.h"
#include "widgets/pc/pc_confirm_dialog.h"
#include "widgets/pc/pc_controls.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/spinner.h"
#include "widgets/top_toast.h"
#include "utils/shown_text.h"
#include "widgets/elided_label.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const QColor kOwnerTag(0xE5, 0x39, 0x35);
const QColor kAdminTag(0x2F, 0x80, 0xED);

// A white card with rounded corners, a light grey border and a faint shadow.
QWidget *sectionCard(QWidget *parent, QMargins inner)
{
    auto *card = new QWidget(parent);
    // The style sheet selects by this name, so the border and the rounded background stay on the
    // card and do not spread to its child widgets.
    card->setObjectName(QStringLiteral("manageSectionCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#manageSectionCard{background:white;border:1px solid #EBEBEB;border-radius:12px;}"));
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 10));
    card->setGraphicsEffect(shadow);
    // Callers fill the card through card->layout(). roleCard casts it to QVBoxLayout, so the
    // layout type here has to stay.
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(inner);
    col->setSpacing(0);
    return card;
}

// A 38 px row with its title and a chevron; light grey under the pointer.
Pressable *actionRow(const QString &title, std::function<void()> onTap, QWidget *parent)
{
    auto *row = new Pressable(parent);
    row->setObjectName(QStringLiteral("manageActionRow"));
    row->setFixedHeight(38);
    row->setRadius(8);
    row->setHoverShade(QColor(0xF5, 0xF5, 0xF5));
    row->setPressedShade(QColor(0xEE, 0xEE, 0xEE));
    row->setCursor(Qt::PointingHandCursor);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(12, 0, 8, 0);
    auto *label = new QLabel(title, row);
    label->setStyleSheet(QStringLiteral("color:#1F1F1F;font-size:14px;"));
    line->addWidget(label);
    line->addStretch(1);
    line->addWidget(drawerChevron(row));
    row->setOnTap(std::move(onTap));
    return row;
}

QLabel *tag(const QString &text, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("background:%1;color:white;font-size:11px;border-radius:4px;padding:0 5px;")
                             .arg(color.name()));
    label->setFixedHeight(18);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The red "取消管理员" button at the end of an administrator's row; faded without an action.
QToolButton *removeButton(bool enabled, std::function<void()> onClick, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("removeAdminButton"));
    button->setFixedSize(34, 34);
    button->setToolTip(QStringLiteral("取消管理员"));
    button->setIconSize(QSize(20, 20));
    QColor red(0xE5, 0x39, 0x35);
    if (!enabled)
        red.setAlphaF(0.3);
    button->setIcon(QIcon(groupIcon(GroupIcon::RemoveCircle, 20, red)));
    button->setAutoRaise(true);
    button->setEnabled(enabled);
    button->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    button->setStyleSheet(QStringLiteral("QToolButton{border:none;border-radius:8px;background:transparent;}"
                                         "QToolButton:hover{background:#FDECEC;}"));
    if (enabled)
        QObject::connect(button, &QToolButton::clicked, button, std::move(onClick));
    return button;
}

// Only an explicit yes gives true: an empty optional compared with true is false, so a dialog that
// ends without an answer counts as a refusal.
QCoro::Task<bool> confirmed(QWidget *context, QString text)
{
    PcConfirmOptions opts;
    opts.confirmDestructive = true;
    opts.barrierDismissible = false;
    auto ask = showPcConfirmDialog(context, QStringLiteral("确认操作"), text, opts);
    const std::optional<bool> answer = co_await std::move(ask);
    co_return answer == true;
}

} // namespace

// Sets up the lasting frame: a scroll area, the layout that takes the content, and the veil. The
// cards come from rebuild, which needs m_contentLayout and therefore runs last.
GroupManageBodyPC::GroupManageBodyPC(qint64 groupId, QWidget *parent) : QWidget(parent), m_groupId(groupId)
{
    setObjectName(QStringLiteral("GroupManageBodyPC"));
    // A QWidget subclass with Q_OBJECT paints a style sheet background only with this attribute or
    // a paintEvent of its own.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#GroupManageBodyPC{background:#F5F5F5;}"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QScrollArea *scroll = plainScrollArea(this);
    outer->addWidget(scroll);
    // Made without a parent, because QScrollArea::setWidget takes ownership of it.
    auto *holder = new QWidget;
    m_contentLayout = new QVBoxLayout(holder);
    m_contentLayout->setContentsMargins(0, 14, 0, 14);
    scroll->setWidget(holder);

    m_veil = new BusyVeil(this);

    // With this as the receiver, Qt drops the connection when the body is destroyed, so the
    // longer-lived store does not call into a dead popup.
    connect(&GroupStore::instance(), &GroupStore::changed, this, &GroupManageBodyPC::rebuild);
    rebuild();
}

// Compares the group's owner id with the signed-in uid. A group that is not cached or has no owner
// id gives false, so the owner's cards stay away until both are known.
bool GroupManageBodyPC::isOwner() const
{
    const Json *group = GroupStore::instance().getGroup(m_groupId);
    const std::optional<qint64> owner = group ? groupmembers::ownerId(*group) : std::nullopt;
    return owner && *owner == AuthStore::instance().uid();
}

QList<Json> GroupManageBodyPC::transferCandidates() const
{
    return groupmembers::transferCandidates(GroupStore::instance().getMembers(m_groupId), AuthStore::instance().uid());
}

// Reads the rows in display order: the owner, then the administrators as the member list has them.
// With members 5 (administrator), 7 (owner) and 9 (administrator) the result is 7, 5, 9. An
// uncached group yields no owner row.
QList<GroupManageBodyPC::RoleRow> GroupManageBodyPC::currentRoleRows() const
{
    const Json *group = GroupStore::instance().getGroup(m_groupId);
    const std::optional<qint64> ownerId = group ? groupmembers::ownerId(*group) : std::nullopt;
    const QList<Json> members = GroupStore::instance().getMembers(m_groupId);
    QList<RoleRow> rows;
    const auto add = [&rows](const Json &m, bool isOwner) {
        const QString name = groupmembers::shownName(m, {"nickname", "name"}, QStringLiteral("未知用户"));
        // A record without a usable id gets uid 0. The id text is kept beside the number because
        // removeAdmin starts from the text.
        rows.append({groupmembers::userId(m).value_or(0), groupmembers::firstPresent(m, {"user_id", "userId"}), name,
                     avatarname::member(m, name), groupmembers::firstPresent(m, {"avatar"}), isOwner});
    };
    // The owner is found by the id in the group record, not by the member's role, and needs a
    // member record to be shown. The first match ends the search.
    if (ownerId) {
        for (const Json &m : members) {
            if (groupmembers::userId(m) == *ownerId) {
                add(m, true);
                break;
            }
        }
    }
    for (const Json &m : members)
        if (groupmembers::role(m) == groupmembers::kAdmin)
            add(m, false);
    return rows;
}

// Reports the rows as last taken over by rebuild, not a fresh reading of the store.
QList<QPair<qint64, QString>> GroupManageBodyPC::roleRows() const
{
    QList<QPair<qint64, QString>> out;
    for (const RoleRow &r : m_roleRows)
        out.append({r.uid, r.owner ? QStringLiteral("群主") : QStringLiteral("管理员")});
    return out;
}

// Called for store changes, by setBusy and after a sync. m_shownOwner, m_shownBusy and m_roleRows
// record what the content was built from; the next call compares against them, so they must be
// updated together with the widgets.
void GroupManageBodyPC::rebuild()
{
    // The store tells of every refresh of any group. Rows are built again only when their
    // set changes (who, which role, whether the actions are offered); a new name or picture
    // is put into the row shown, so that a click on its button is never lost to a refresh.
    const bool owner = isOwner();
    QList<RoleRow> rows = currentRoleRows();
    // Checks what decides the structure of the rows: uid, id text and owner flag, position by
    // position. Names and pictures are left out on purpose of the in-place update. Two
    // administrators changing places count as a difference, and so do lists of different length,
    // which the four-iterator std::equal reports as unequal.
    const auto sameRows = [](const QList<RoleRow> &a, const QList<RoleRow> &b) {
        return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), [](const RoleRow &x, const RoleRow &y) {
            return x.uid == y.uid && x.id == y.id && x.owner == y.owner;
        });
    };
    // m_content is null on the first call, which therefore builds the cards even when the other
    // values equal their defaults.
    if (m_content && owner == m_shownOwner && m_busy == m_shownBusy && sameRows(rows, m_roleRows)) {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // Here the full comparison applies, names and pictures included, so a row without a
            // change is not touched. The index test keeps the access within the stored views.
            if (rows[i] == m_roleRows[i] || i >= m_rowViews.size())
                continue;
            m_rowViews[i].avatar->setName(rows[i].avatarName);
            m_rowViews[i].avatar->setAvatar(rows[i].avatar);
            m_rowViews[i].name->setText(showntext::bounded(rows[i].name));
        }
        m_roleRows = std::move(rows);
        return;
    }
    m_shownOwner = owner;
    m_shownBusy = m_busy;
    m_roleRows = std::move(rows);
    // These pointers lead into the content about to be deleted. roleCard fills the list again for
    // the new rows.
    m_rowViews.clear();
    // Later: a row of the old content may be the one whose click led here.
    if (m_content) {
        // deleteLater takes effect only back in the event loop, so the old content is hidden at
        // once and does not stand beside the new one.
        m_content->hide();
        m_content->deleteLater();
    }
    // Has to be assigned before the cards are made, because the three card functions use m_content
    // as their parent. Adding it to m_contentLayout at the end gives it its own parent.
    m_content = new QWidget;
    auto *col = new QVBoxLayout(m_content);
    col->setContentsMargins(14, 0, 14, 0);
    col->setSpacing(8);
    if (owner)
        col->addWidget(ownerActions());
    col->addWidget(roleCard(owner));
    if (owner)
        col->addWidget(dangerCard());
    col->addStretch(1);
    m_contentLayout->addWidget(m_content);
}

QWidget *GroupManageBodyPC::ownerActions()
{
    QWidget *card = sectionCard(m_content, QMargins(6, 6, 6, 6));
    card->layout()->addWidget(actionRow(QStringLiteral("群主管理权转让"), [this] { openTransferOwner(); }, card));
    auto *divider = new QWidget(card);
    divider->setFixedHeight(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(QStringLiteral("background:#F0F0F0;margin:0 6px;"));
    card->layout()->addWidget(divider);
    card->layout()->addWidget(actionRow(QStringLiteral("添加管理员"), [this] { openAddAdmins(); }, card));
    return card;
}

// Makes one row per entry of m_roleRows and appends its avatar and label to m_rowViews in the same
// order, which lets rebuild address both lists with one index. It relies on rebuild having set the
// first and cleared the second.
QWidget *GroupManageBodyPC::roleCard(bool owner)
{
    QWidget *card = sectionCard(m_content, QMargins(12, 10, 12, 6));
    auto *col = static_cast<QVBoxLayout *>(card->layout());
    auto *caption = new QLabel(QStringLiteral("群主与管理员"), card);
    caption->setStyleSheet(QStringLiteral("color:#8A8A8A;font-size:12px;"));
    col->addWidget(caption);
    col->addSpacing(4);

    for (const RoleRow &r : std::as_const(m_roleRows)) {
        auto *row = new Pressable(card);
        row->setFixedHeight(52);
        row->setRadius(8);
        row->setHoverShade(QColor(0xF7, 0xF7, 0xF7));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(4, 0, 4, 0);
        line->setSpacing(10);
        auto *avatar = new LetterAvatar(r.avatarName, 36, r.avatar, row);
        line->addWidget(avatar);
        line->addWidget(tag(r.owner ? QStringLiteral("群主") : QStringLiteral("管理员"), r.owner ? kOwnerTag : kAdminTag, row),
                        0, Qt::AlignVCenter);
        // Elided to the room the row leaves it: a long name never widens the popup.
        auto *label = new ElidedLabel(row);
        label->setTextFormat(Qt::PlainText);
        label->setStyleSheet(QStringLiteral("color:#1F1F1F;font-size:14px;"));
        label->setText(showntext::bounded(r.name));
        line->addWidget(label, 1);
        m_rowViews.append({avatar, label});
        // The button appears when the viewer is the owner and the row is an administrator's. The
        // id is copied for the lambda, since r refers into m_roleRows and a later rebuild replaces
        // that list while the button may still exist.
        if (owner && !r.owner) {
            const QString id = r.id;
            line->addWidget(removeButton(!m_busy, [this, id] { removeAdmin(id); }, row));
        }
        col->addWidget(row);
    }
    return card;
}

QWidget *GroupManageBodyPC::dangerCard()
{
    QWidget *card = sectionCard(m_content, QMargins(12, 12, 12, 12));
    auto *button = new PcDangerButton(QStringLiteral("解散群聊"), nullptr, 100, card);
    button->setObjectName(QStringLiteral("dissolveButton"));
    // A minimum of 0 and the largest possible maximum leave the width to the layout, so that the
    // button stretches across the card.
    button->setMinimumWidth(0);
    button->setMaximumWidth(QWIDGETSIZE_MAX);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setEnabled(!m_busy);
    connect(button, &QAbstractButton::clicked, this, [this] { dissolveGroup(); });
    card->layout()->addWidget(button);
    return card;
}

// m_busy changes before rebuild reads it. The difference from m_shownBusy then forces new cards,
// whose remove and dissolve buttons are made enabled or disabled to match.
void GroupManageBodyPC::setBusy(bool busy)
{
    m_busy = busy;
    m_veil->setBusy(busy);
    rebuild();
}

// Syncs the group through the DAO, then has the store refresh it, one after the other. Both steps
// run to their end even if the popup closes meanwhile; only the final rebuild needs the body.
QCoro::Task<void> GroupManageBodyPC::afterChanged()
{
    QPointer<GroupManageBodyPC> self(this);
    // Kept in the coroutine's own frame: the second request still needs the id when the body, and
    // m_groupId with it, is gone after the first wait.
    const qint64 groupId = m_groupId;
    auto sync = GroupDAO::syncGroupAndMembers(groupId);
    co_await std::move(sync);
    auto refresh = GroupStore::instance().ensureGroupCached(groupId, true);
    co_await std::move(refresh);
    if (self)
        rebuild();
}

QCoro::Task<void> GroupManageBodyPC::openTransferOwner()
{
    QPointer<GroupManageBodyPC> self(this);
    auto picker = TransferOwnerPopupPC::show(this, m_groupId, transferCandidates());
    const bool changed = co_await std::move(picker);
    // The order of the tests matters: self must be known to be alive before changed leads on to
    // isShown(this).
    if (self && changed && grouppopup::isShown(this))
        co_await afterChanged();
}

QCoro::Task<void> GroupManageBodyPC::openAddAdmins()
{
    QPointer<GroupManageBodyPC> self(this);
    // Passes the members as the store has them, without the filter that transferCandidates applies
    // for the owner picker.
    auto picker = TransferAdminPopupPC::show(this, m_groupId, GroupStore::instance().getMembers(m_groupId));
    const bool changed = co_await std::move(picker);
    if (self && changed && grouppopup::isShown(this))
        co_await afterChanged();
}

// Hands back the server's outcome, accepted or refused, with the body still busy. An empty result
// means that the action was barred or declined, or that the body was gone or no longer shown when
// an answer came.
QCoro::Task<std::optional<GroupAdminOutcome>> GroupManageBodyPC::confirmThenSend(QString question, Request request)
{
    if (m_busy)
        co_return std::nullopt;
    QPointer<GroupManageBodyPC> self(this);
    auto ask = confirmed(this, question);
    // The state is tested again because it can change while the dialog is open. If two questions
    // are open and both are confirmed, the first sets m_busy and the second ends here. self comes
    // before m_busy, which is a member of the body.
    if (!co_await std::move(ask) || !self || m_busy)
        co_return std::nullopt;
    // From here until the caller's setBusy(false), another call returns at the first test.
    setBusy(true);
    auto send = request();
    const GroupAdminOutcome out = co_await std::move(send);
    if (!self || !grouppopup::isShown(this))
        co_return std::nullopt;
    // The toast does not depend on acceptance; an empty text shows none.
    if (!out.toast.isEmpty())
        TopToast::show(this, out.toast);
    co_return out;
}

QCoro::Task<void> GroupManageBodyPC::removeAdmin(QString userId)
{
    bool ok = false;
    // Text that is no decimal number within qint64 ends the action before any question: "42" goes
    // on as 42, while "" and "abc" stop here.
    const qint64 uid = userId.toLongLong(&ok);
    if (!ok)
        co_return;
    QPointer<GroupManageBodyPC> self(this);
    const qint64 groupId = m_groupId;
    // The request captures the two ids by value and not the body, so it does not depend on the
    // popup's lifetime.
    auto send = confirmThenSend(QStringLiteral("确定取消管理员吗？"),
                                [groupId, uid] { return GroupAdminApi::instance().removeAdmin(groupId, uid); });
    const std::optional<GroupAdminOutcome> out = co_await std::move(send);
    if (!out)
        co_return;
    if (out->accepted()) {
        // The refresh runs while the body is still busy, so the remove buttons are enabled again
        // only after the new rows have been fetched. A refused request skips it and goes straight
        // to clearing the state.
        auto refresh = afterChanged();
        co_await std::move(refresh);
    }
    if (self)
        setBusy(false);
}

// A refusal makes the body usable again. After acceptance it stays covered through the sync and
// then closes with true, which GroupManagePopupPC::show returns to its caller.
QCoro::Task<void> GroupManageBodyPC::dissolveGroup()
{
    QPointer<GroupManageBodyPC> self(this);
    const qint64 groupId = m_groupId;
    auto send = confirmThenSend(QStringLiteral("确定要解散此群聊吗？此操作不可恢复！"),
                                [groupId] { return GroupAdminApi::instance().dissolve(groupId); });
    const std::optional<GroupAdminOutcome> out = co_await std::move(send);
    if (!out)
        co_return;
    if (!out->accepted()) {
        setBusy(false);
        co_return;
    }
    // Nothing is deleted here; the group's own event tells the stores.
    auto sync = GroupDAO::syncGroupAndMembers(groupId);
    co_await std::move(sync);
    // The popup may have been closed during the sync, and then there is nothing left to close.
    if (self)
        grouppopup::close(this, true);
}

QCoro::Task<bool> GroupManagePopupPC::show(QWidget *context, qint64 groupId)
{
    auto popup = DesktopPopup::show(context, new GroupManageBodyPC(groupId), QStringLiteral("群管理"),
                                    grouppopup::sized(420, 560, 480, 720));
    // An invalid QVariant converts to false, so a popup that ends without a value reads as not
    // dissolved.
    const QVariant result = co_await std::move(popup);
    co_return result.toBool();
}
