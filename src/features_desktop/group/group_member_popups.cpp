#include "features_desktop/group/group_member_popups.h"

#include "core/db/friend_dao.h"
#include "core/db/group_dao.h"
#include "core/models/group_members.h"
#include "core/store/group_store.h"
#include "features_desktop/contacts/friend_detail_drawer.h"
#include "features_desktop/group/group_member_rows.h"
#include "features_desktop/group/group_popup_util.h"
#include "utils/pinyin.h"
#include "widgets/top_toast.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QPointer>
#include <QSet>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace {

struct Grouped {
    QMap<QString, QList<MemberCandidate>> sections;
    QStringList letters;
};

} // namespace

MemberManageController::MemberManageController(qint64 groupId, QString mode, QObject *parent)
    : QObject(parent), m_groupId(groupId), m_mode(std::move(mode))
{
}

QList<MemberCandidate> MemberManageController::candidates() const
{
    QList<MemberCandidate> out;
    for (const QString &letter : m_letters)
        out += m_sections.value(letter);
    return out;
}

QString MemberManageController::letterOf(const QString &name) { return groupmembers::pickerLetter(name); }

QMap<QString, QList<MemberCandidate>> MemberManageController::group(QList<MemberCandidate> list, QStringList *letters)
{
    struct Keyed {
        QString pinyin;
        MemberCandidate candidate;
    };
    QMap<QString, QList<Keyed>> byLetter;
    for (MemberCandidate &c : list) {
        c.letter = letterOf(c.name);
        const QString py = pinyin::keys(c.name).full.toUpper();
        byLetter[c.letter].append({py, std::move(c)});
    }
    QMap<QString, QList<MemberCandidate>> sections;
    QStringList order;
    for (auto it = byLetter.begin(); it != byLetter.end(); ++it) {
        std::stable_sort(it->begin(), it->end(), [](const Keyed &a, const Keyed &b) { return a.pinyin < b.pinyin; });
        QList<MemberCandidate> section;
        section.reserve(it->size());
        for (Keyed &k : *it)
            section.append(std::move(k.candidate));
        sections.insert(it.key(), std::move(section));
        order.append(it.key());
    }
    // A–Z in order ("#" sorts before the letters as text), then "#".
    if (order.removeOne(QStringLiteral("#")))
        order.append(QStringLiteral("#"));
    if (letters)
        *letters = order;
    return sections;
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
        QList<MemberCandidate> list;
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
        QFuture<Grouped> work = QtConcurrent::run([list = std::move(list)]() mutable {
            Grouped g;
            g.sections = group(std::move(list), &g.letters);
            return g;
        });
        Grouped grouped = co_await work;
        if (!self)
            co_return;
        m_sections = std::move(grouped.sections);
        m_letters = std::move(grouped.letters);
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
