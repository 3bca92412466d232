/*
 * Holds the candidates and picks for adding or removing group members and tells its views about
 * changes through changed(). load() reads the members, then builds the candidates on a worker:
 * friends outside the group in add mode, members without the owner otherwise. toggle() edits the
 * picks and submit() sends them in one request. Both coroutines can outlive the controller, so
 * they copy what they need before waiting and test a QPointer afterwards. Two flags keep a second
 * load or submit from running beside the first.
 */
#include "features_desktop/group/member_manage_controller.h"

#include "core/auth/auth_store.h"
#include "core/db/db_helper.h"
#include "core/db/friend_dao.h"
#include "core/db/group_dao.h"
#include "core/db/worker_connection.h"
#include "core/models/group_members.h"
#include "core/store/avatar_names.h"
#include "core/store/group_store.h"
#include "utils/pinyin.h"
#include "utils/shown_text.h"
#include "widgets/app_navigator.h"
#include "widgets/top_toast.h"
#include "utils/background_pool.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QPointer>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

namespace {

// On a worker, over a connection of its own: the user's friends outside the group, named as
// their rows show them, in the list's order. Their names come from outside and may be
// megabytes: the table is read and the names cut here, never on the UI thread.
std::optional<QVector<FriendPickerList::Entry>> friendsOutside(QString file, qint64 owner, QSet<qint64> inGroup)
{
    try {
        // Qt allows a database connection to be used only in the thread that opened it, hence one
        // made here from the file name.
        WorkerConnection c(file);
        if (!c.isOpen())
            throw DbError(c.error().toStdString());
        QVector<FriendPickerList::Entry> list;
        for (const Json &f : FriendDAO::loadAllOn(c.database(), owner)) {
            const qint64 id = json::int64(f, "friend_id", 0);
            // 0 is what json::int64() falls back to without a friend_id; such a record could not
            // be invited.
            if (id == 0 || inGroup.contains(id))
                continue;
            // The letter stays blank here; arrange() fills it in from the name.
            list.append({id, groupmembers::shownName(f, {"remark", "name"}, QStringLiteral("未知")),
                         groupmembers::firstPresent(f, {"avatar"}), {}});
        }
        return MemberManageController::arrange(std::move(list));
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 读取好友失败: ") + QString::fromUtf8(e.what());
        // Distinct from an empty list: load() keeps the old candidates on nullopt, but replaces
        // them when there are truly no friends left to add.
        return std::nullopt;
    }
}

} // namespace

MemberManageController::MemberManageController(qint64 groupId, QString mode, QObject *parent)
    : QObject(parent), m_groupId(groupId), m_mode(std::move(mode))
{
}

QStringList MemberManageController::letters() const
{
    QStringList out;
    // Compares with the last letter only, so it needs the list grouped by letter as arrange()
    // leaves it: A, A, B, # gives A, B, #.
    for (const FriendPickerList::Entry &e : m_candidates)
        if (out.isEmpty() || out.last() != e.letter)
            out.append(e.letter);
    return out;
}

QVector<FriendPickerList::Entry> MemberManageController::arrange(QVector<FriendPickerList::Entry> list)
{
    // Key i belongs to entry i of the list as it stands before the sort. Pinyin is worked out once
    // per entry here rather than at comparisons.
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
    // A call while one runs (a remark changed meanwhile) reads once more after it.
    if (m_loading) {
        m_loadAgain = true;
        co_return;
    }
    m_loading = true;
    emit changed();
    // Taken before the first co_await, like the copies below: once the coroutine has been
    // suspended, `this` may be gone and its fields unreadable.
    QPointer<MemberManageController> self(this);
    const qint64 groupId = m_groupId;
    const bool add = isAddMode();
    try {
        auto membersTask = GroupDAO::loadMembers(groupId);
        const QList<Json> members = co_await std::move(membersTask);
        if (!self)
            co_return;
        if (add) {
            QSet<qint64> inGroup;
            // Members without an id are passed over; they could not match a friend anyway.
            for (const Json &m : members)
                if (const auto id = groupmembers::userId(m))
                    inGroup.insert(*id);
            // The shared database object is asked here, on the calling thread; the worker receives
            // only the file name, the uid and the set of ids.
            DBHelper &db = DBHelper::instance();
            const QString file = db.isOpen() ? db.database().databaseName() : QString();
            QFuture<std::optional<QVector<FriendPickerList::Entry>>> read =
                QtConcurrent::run(backgroundPool(), friendsOutside, file, AuthStore::instance().uid(), std::move(inGroup));
            std::optional<QVector<FriendPickerList::Entry>> found = co_await read;
            if (!self)
                co_return;
            if (found)
                m_candidates = std::move(*found);
        } else {
            // The store's pointer is used up before the next co_await, during which the store
            // could change its records.
            const Json *groupRecord = GroupStore::instance().getGroup(groupId);
            const std::optional<qint64> owner = groupRecord ? groupmembers::ownerId(*groupRecord) : std::nullopt;
            QVector<FriendPickerList::Entry> list;
            for (const Json &m : members) {
                const std::optional<qint64> id = groupmembers::userId(m);
                if (!id || id == owner)
                    continue;
                // A friend's remark, as the friends of the add mode are named.
                list.append({*id, avatarname::member(m, groupmembers::shownName(m, {"nickname"}, QStringLiteral("未知"))),
                             groupmembers::firstPresent(m, {"avatar"}), {}});
            }
            // Pinyin for thousands of names: on a worker.
            QFuture<QVector<FriendPickerList::Entry>> work =
                QtConcurrent::run(backgroundPool(), [list = std::move(list)]() mutable { return arrange(std::move(list)); });
            // Received in a local first, because m_candidates may be touched only after the check
            // that the controller still exists.
            QVector<FriendPickerList::Entry> arranged = co_await work;
            if (!self)
                co_return;
            m_candidates = std::move(arranged);
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 加载数据失败: ") + QString::fromUtf8(e.what());
    }
    // Needed again after the catch: an exception can arrive from a co_await during which the
    // controller was deleted.
    if (!self)
        co_return;
    // Must be false before load() is called again, or that call would merely set m_loadAgain and
    // return. Three calls during one read lead to a single further read. This run then leaves the
    // closing changed() to the new one, which it does not wait for.
    m_loading = false;
    if (std::exchange(m_loadAgain, false)) {
        load();
        co_return;
    }
    emit changed();
}

void MemberManageController::toggle(qint64 id)
{
    // The picks stay fixed while their request runs.
    if (m_submitting)
        return;
    // removeOne() tells whether the id was there; if not, it is appended, which keeps the picks in
    // the order they were made.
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
    // The widget and the controller are tracked apart, since either may be deleted while the
    // request runs.
    QPointer<QWidget> view(context);
    const qint64 groupId = m_groupId;
    const bool add = isAddMode();
    // A copy, so the request does not depend on m_picks or on the controller's life.
    const QList<qint64> ids = m_picks;
    bool done = false;
    try {
        GroupStore &store = GroupStore::instance();
        auto request = add ? store.inviteMembers(groupId, ids) : store.removeMembers(groupId, ids);
        const bool accepted = co_await std::move(request);
        // A page or popup closed meanwhile: nothing more to do.
        if (AppNavigator::isOpen(view)) {
            if (accepted) {
                auto sync = GroupDAO::syncGroupAndMembers(groupId);
                co_await std::move(sync);
                // Asked a second time because the view may have been closed during the sync.
                if (AppNavigator::isOpen(view))
                    TopToast::show(view, add ? QStringLiteral("已添加成员") : QStringLiteral("已移除成员"));
                done = true;
            } else {
                TopToast::show(view, QStringLiteral("部分操作失败"));
            }
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 提交异常: ") + QString::fromUtf8(e.what());
        if (AppNavigator::isOpen(view))
            TopToast::show(view, QStringLiteral("提交失败"));
    }
    // Reached on success, refusal and exception alike, so the flag does not stick and the popup
    // can be used again.
    if (self) {
        m_submitting = false;
        emit changed();
    }
    co_return done;
}
