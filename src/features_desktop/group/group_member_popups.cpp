#include "features_desktop/group/group_member_popups.h"

#include "core/db/friend_dao.h"
#include "core/db/group_dao.h"
#include "core/models/group_members.h"
#include "core/store/group_store.h"
#include "features_desktop/contacts/friend_detail_drawer.h"
#include "features_desktop/group/group_member_rows.h"
#include "features_desktop/group/group_popup_util.h"
#include "utils/pinyin.h"
#include "widgets/pc/pc_controls.h"
#include "widgets/spinner.h"
#include "widgets/top_toast.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QPointer>
#include <QSet>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

MemberManageController::MemberManageController(qint64 groupId, QString mode, QObject *parent)
    : QObject(parent), m_groupId(groupId), m_mode(std::move(mode))
{
}

QStringList MemberManageController::letters() const
{
    QStringList out;
    for (const FriendPickerList::Entry &e : m_candidates)
        if (out.isEmpty() || out.last() != e.letter)
            out.append(e.letter);
    return out;
}

QVector<FriendPickerList::Entry> MemberManageController::arrange(QVector<FriendPickerList::Entry> list)
{
    QVector<QString> pinyinKeys;
    pinyinKeys.reserve(list.size());
    for (FriendPickerList::Entry &e : list) {
        e.letter = groupmembers::pickerLetter(e.name);
        pinyinKeys.append(pinyin::keys(e.name).full.toUpper());
    }
    FriendPickerList::sortByLetter(list, FriendPickerList::HashLetter::Last, &pinyinKeys);
    return list;
}

QCoro::Task<void> MemberManageController::load()
{
    if (m_loading)
        co_return;
    m_loading = true;
    emit changed();
    QPointer<MemberManageController> self(this);
    const qint64 groupId = m_groupId;
    const bool add = isAddMode();
    try {
        QVector<FriendPickerList::Entry> list;
        auto membersTask = GroupDAO::loadMembers(groupId);
        const QList<Json> members = co_await std::move(membersTask);
        if (!self)
            co_return;
        if (add) {
            QSet<qint64> inGroup;
            for (const Json &m : members)
                if (const auto id = groupmembers::userId(m))
                    inGroup.insert(*id);
            for (const Json &f : FriendDAO().loadAll()) {
                const qint64 id = json::int64(f, "friend_id", 0);
                if (id == 0 || inGroup.contains(id))
                    continue;
                list.append({id, groupmembers::firstPresent(f, {"remark", "name"}, QStringLiteral("未知")),
                             groupmembers::firstPresent(f, {"avatar"}), {}});
            }
        } else {
            const std::optional<Json> groupRecord = GroupStore::instance().getGroup(groupId);
            const std::optional<qint64> owner = groupRecord ? groupmembers::ownerId(*groupRecord) : std::nullopt;
            for (const Json &m : members) {
                const std::optional<qint64> id = groupmembers::userId(m);
                if (!id || id == owner)
                    continue;
                list.append({*id, groupmembers::firstPresent(m, {"nickname"}, QStringLiteral("未知")),
                             groupmembers::firstPresent(m, {"avatar"}), {}});
            }
        }
        // Pinyin for thousands of names: on a worker.
        QFuture<QVector<FriendPickerList::Entry>> work =
            QtConcurrent::run([list = std::move(list)]() mutable { return arrange(std::move(list)); });
        QVector<FriendPickerList::Entry> arranged = co_await work;
        if (!self)
            co_return;
        m_candidates = std::move(arranged);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 加载数据失败: ") + QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    m_loading = false;
    emit changed();
}

void MemberManageController::toggle(qint64 id)
{
    if (m_submitting)
        return;
    if (!m_picks.removeOne(id))
        m_picks.append(id);
    emit changed();
}

QCoro::Task<bool> MemberManageController::submit(QWidget *context)
{
    if (m_picks.isEmpty() || m_submitting)
        co_return false;
    m_submitting = true;
    emit changed();
    QPointer<MemberManageController> self(this);
    QPointer<QWidget> view(context);
    const qint64 groupId = m_groupId;
    const bool add = isAddMode();
    const QList<qint64> ids = m_picks;
    bool done = false;
    try {
        GroupStore &store = GroupStore::instance();
        auto request = add ? store.inviteMembers(groupId, ids) : store.removeMembers(groupId, ids);
        const bool accepted = co_await std::move(request);
        if (view && grouppopup::isShown(view)) {
            if (accepted) {
                auto sync = GroupDAO::syncGroupAndMembers(groupId);
                co_await std::move(sync);
                if (view)
                    TopToast::show(view, add ? QStringLiteral("已添加成员") : QStringLiteral("已移除成员"));
                done = true;
            } else {
                TopToast::show(view, QStringLiteral("部分操作失败"));
            }
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 提交异常: ") + QString::fromUtf8(e.what());
        if (view && grouppopup::isShown(view))
            TopToast::show(view, QStringLiteral("提交失败"));
    }
    if (self) {
        m_submitting = false;
        emit changed();
    }
    co_return done;
}

QString GroupMemberListBody::nameOf(const Json &member)
{
    return groupmembers::firstPresent(member, {"remark", "nickname", "name"}, QStringLiteral("未知"));
}

GroupMemberListBody::GroupMemberListBody(QList<Json> members, QWidget *parent)
    : QWidget(parent), m_members(std::move(members))
{
    setObjectName(QStringLiteral("GroupMemberListBody"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    GroupMemberRows::Style style;
    style.height = 52;
    style.avatar = 32;
    style.boldName = true;
    style.dividerIndent = 0;
    m_rows = new GroupMemberRows(style, this);
    QVector<GroupMemberRows::Row> rows;
    rows.reserve(m_members.size());
    for (const Json &m : m_members) {
        const int role = groupmembers::role(m);
        rows.append({nameOf(m), groupmembers::firstPresent(m, {"avatar"}),
                     role == groupmembers::kOwner   ? QStringLiteral("群主")
                     : role == groupmembers::kAdmin ? QStringLiteral("管理员")
                                                    : QString()});
    }
    m_rows->setRows(std::move(rows));
    col->addWidget(m_rows);
    connect(m_rows, &GroupMemberRows::rowClicked, this, &GroupMemberListBody::openDetail);
}

void GroupMemberListBody::openDetail(int index)
{
    if (index < 0 || index >= m_members.size())
        return;
    if (const std::optional<qint64> uid = groupmembers::userId(m_members[index]))
        FriendDetailDrawer::show(this, *uid);
}

QCoro::Task<void> GroupMemberPopup::show(QWidget *context, QList<Json> members)
{
    DesktopPopupOptions opts;
    opts.showBack = true;
    auto popup = DesktopPopup::show(context, new GroupMemberListBody(std::move(members)), QStringLiteral("成员"), opts);
    co_await std::move(popup);
}

MemberManageBody::MemberManageBody(MemberManageController *controller, PcBusyButton *doneButton, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_done(doneButton)
{
    setObjectName(QStringLiteral("MemberManageBody"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#MemberManageBody{background:#F5F5F5;}"));
    controller->setParent(this);
    m_stack = new QStackedLayout(this);
    auto *loading = new QWidget(this);
    auto *loadingCol = new QVBoxLayout(loading);
    loadingCol->addWidget(new Spinner(28, QColor(0x07, 0xC1, 0x60), loading, 2), 0, Qt::AlignCenter);
    m_stack->addWidget(loading);
    m_list = new FriendPickerList(this);
    m_list->setRowStyle(FriendPickerList::RowStyle::Bands);
    m_list->setAccent(controller->isAddMode() ? QColor(0x07, 0xC1, 0x60) : QColor(0xE5, 0x39, 0x35));
    m_stack->addWidget(m_list);
    connect(m_list, &FriendPickerList::toggleRequested, controller, &MemberManageController::toggle);
    connect(controller, &MemberManageController::changed, this, &MemberManageBody::sync);
    connect(m_done, &QAbstractButton::clicked, this, [this] { finish(); });
    sync();
}

void MemberManageBody::sync()
{
    const MemberManageController &c = *m_controller;
    m_stack->setCurrentIndex(c.isLoading() ? 0 : 1);
    if (m_shownCount != c.candidates().size()) {
        m_shownCount = int(c.candidates().size());
        m_list->setEntries(c.candidates());
    }
    m_list->setSelected(QSet<qint64>(c.picks().cbegin(), c.picks().cend()));
    m_list->setEnabled(!c.isSubmitting());
    m_done->setBusy(c.isSubmitting());
    if (!c.isSubmitting())
        m_done->setEnabled(c.canSubmit());
}

QCoro::Task<void> MemberManageBody::finish()
{
    QPointer<MemberManageBody> self(this);
    auto submit = m_controller->submit(this);
    const bool done = co_await std::move(submit);
    if (self && done)
        grouppopup::close(this, true);
}

QCoro::Task<bool> GroupMemberManagePopup::show(QWidget *context, qint64 groupId, QString mode)
{
    QPointer<QWidget> guard(context);
    auto *controller = new MemberManageController(groupId, mode);
    // The candidates first, then the popup.
    auto load = controller->load();
    co_await std::move(load);
    if (!guard) {
        delete controller;
        co_return false;
    }
    PcBusyButton *done = grouppopup::barButton(QStringLiteral("完成"));
    DesktopPopupOptions opts;
    opts.showBack = true;
    opts.showClose = false;
    opts.trailing = done;
    auto popup = DesktopPopup::show(context, new MemberManageBody(controller, done),
                                    mode == QLatin1String("add") ? QStringLiteral("添加成员") : QStringLiteral("移除成员"),
                                    opts);
    const QVariant result = co_await std::move(popup);
    co_return result.toBool();
}
