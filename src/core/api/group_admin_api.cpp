/*
 * Sends the group administration requests and turns each reply into a status and a toast text. The
 * public methods differ only in path, body and texts; send() makes the call, judges the reply and
 * catches what is thrown. Quitting goes one step further: after an accepted reply,
 * dropLocalGroup() clears the local stores. Across each wait the signed-in uid is compared with
 * the one read beforehand, so a result that arrives after an account change shows nothing and
 * stops further local writes.
 */
#include "core/api/group_admin_api.h"

#include "core/api/api_client.h"
#include "core/auth/auth_store.h"
#include "core/store/chat_store.h"
#include "core/store/group_store.h"

#include <QDebug>
#include <QStringList>
#include <exception>

namespace {

// The form bodies carry ids as strings, while updateBody() keeps groupId a JSON number.
std::string idText(qint64 id) { return std::to_string(id); }

} // namespace

GroupAdminApi &GroupAdminApi::instance()
{
    static GroupAdminApi self;
    return self;
}

Json GroupAdminApi::updateBody(qint64 groupId, const char *field, const QString &value)
{
    return Json{{"groupId", groupId}, {field, json::toStd(value)}};
}

// Joins the ids with commas and no spaces, in list order: 42, 7 and 9 become "42,7,9". An empty
// list gives an empty string, and the field is still present.
Json GroupAdminApi::idsForm(qint64 groupId, const char *field, const QList<qint64> &ids)
{
    QStringList parts;
    parts.reserve(ids.size());
    for (qint64 id : ids)
        parts.append(QString::number(id));
    return Json{{"groupId", idText(groupId)}, {field, json::toStd(parts.join(u','))}};
}

// Starts from the outcome's default, Failed with an empty toast, and fills it in as far as the
// call gets. Exceptions derived from std::exception end here as Failed, so callers read the status
// instead of catching.
QCoro::Task<GroupAdminOutcome> GroupAdminApi::send(QString path, Json body, bool form, Texts texts)
{
    // Read before the wait: afterwards the store may already hold another account, and there would
    // be nothing to compare with.
    const qint64 uid = AuthStore::instance().uid();
    GroupAdminOutcome out;
    try {
        auto request = form ? ApiClient::instance().post(path, std::move(body), RequestOptions::form())
                            : ApiClient::instance().post(path, std::move(body));
        const ApiResponse reply = co_await std::move(request);
        // The outcome keeps its defaults here, so accepted() is false even if the server carried
        // the request out.
        if (AuthStore::instance().uid() != uid) // signed out meanwhile: nobody to tell
            co_return out;
        // With codeOnly the envelope's code alone decides; otherwise isOk() does.
        if (texts.codeOnly ? reply.code() == 200 : reply.isOk()) {
            out.status = GroupAdminOutcome::Accepted;
            out.toast = texts.success;
            co_return out;
        }
        out.status = GroupAdminOutcome::Refused;
        // An empty message says nothing: the request's own text stands in for it.
        const QString message = reply.message();
        out.toast = message.isEmpty() ? texts.refused : message;
        qDebug().noquote() << QStringLiteral("[GroupAdmin] %1 被拒绝: %2").arg(path, out.toast);
    } catch (const std::exception &e) {
        const QString detail = QString::fromUtf8(e.what());
        qDebug().noquote() << QStringLiteral("❌ [GroupAdmin] %1 失败: %2").arg(path, detail);
        // Set before the uid check, so the error text is kept even when the toast stays empty.
        out.error = detail;
        if (AuthStore::instance().uid() != uid)
            co_return out;
        out.status = GroupAdminOutcome::Failed;
        // Texts with appendError end in a colon and a space, ready for the detail: "解散失败: " is
        // followed by the exception's own text.
        out.toast = texts.appendError ? texts.error + detail : texts.error;
    }
    co_return out;
}

// Not a coroutine itself: the body is built during the call and the task of send() is handed
// straight to the caller. The other one-request methods work the same way.
QCoro::Task<GroupAdminOutcome> GroupAdminApi::rename(qint64 groupId, QString name)
{
    return send(QStringLiteral("/group/update"), updateBody(groupId, "name", name), false,
                {QStringLiteral("已保存"), QStringLiteral("修改失败"), QStringLiteral("网络异常，请稍后重试"), false, false});
}

QCoro::Task<GroupAdminOutcome> GroupAdminApi::updateNotice(qint64 groupId, QString notice)
{
    return send(QStringLiteral("/group/update"), updateBody(groupId, "notice", notice), false,
                {QStringLiteral("已保存"), QStringLiteral("修改失败"), QStringLiteral("修改失败"), false, false});
}

QCoro::Task<GroupAdminOutcome> GroupAdminApi::updateAvatar(qint64 groupId, QString avatarUrl)
{
    return send(QStringLiteral("/group/update"), updateBody(groupId, "avatar", avatarUrl), false,
                {QStringLiteral("头像已更新"), QStringLiteral("上传失败"), QStringLiteral("上传失败: "), true, false});
}

QCoro::Task<GroupAdminOutcome> GroupAdminApi::removeAdmin(qint64 groupId, qint64 memberId)
{
    return send(QStringLiteral("/group/remove-admin"), Json{{"groupId", idText(groupId)}, {"memberId", idText(memberId)}},
                true, {QStringLiteral("已取消管理员"), QStringLiteral("取消管理员失败"), QStringLiteral("操作异常: "), true, false});
}

QCoro::Task<GroupAdminOutcome> GroupAdminApi::dissolve(qint64 groupId)
{
    return send(QStringLiteral("/group/dissolve"), Json{{"groupId", idText(groupId)}}, true,
                {QStringLiteral("群聊已解散"), QStringLiteral("解散失败"), QStringLiteral("解散失败: "), true, false});
}

QCoro::Task<GroupAdminOutcome> GroupAdminApi::addAdmins(qint64 groupId, QList<qint64> memberIds)
{
    return send(QStringLiteral("/group/add-admin"), idsForm(groupId, "memberIds", memberIds), true,
                {QStringLiteral("添加管理员成功"), QStringLiteral("操作失败，请稍后重试"),
                 QStringLiteral("操作失败，请稍后重试"), false, false});
}

// The success text is empty, so an accepted transfer brings no toast from here; callers must go by
// the status.
QCoro::Task<GroupAdminOutcome> GroupAdminApi::transferOwner(qint64 groupId, qint64 newOwnerId)
{
    return send(QStringLiteral("/group/transfer"), Json{{"groupId", idText(groupId)}, {"newOwnerId", idText(newOwnerId)}},
                true, {QString(), QStringLiteral("操作失败，请稍后重试"), QStringLiteral("操作异常"), false, false});
}

// Two stages under one uid: the request, then the local cleanup. The uid is read before sending,
// so a change of account during either stage is noticed.
QCoro::Task<GroupAdminOutcome> GroupAdminApi::quit(qint64 groupId)
{
    const qint64 uid = AuthStore::instance().uid();
    auto request = send(QStringLiteral("/group/quit"), Json{{"groupId", idText(groupId)}}, true,
                        {QString(), QStringLiteral("退出失败"), QStringLiteral("退出失败"), false, true});
    GroupAdminOutcome out = co_await std::move(request);
    // Also taken when the user signed out during the request, because send() then leaves the
    // status at Failed.
    if (!out.accepted())
        co_return out;
    try {
        auto drop = dropLocalGroup(groupId, uid);
        co_await std::move(drop);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ [GroupAdmin] 退群后清理本地数据失败: ") + QString::fromUtf8(e.what());
        out.error = QString::fromUtf8(e.what());
        // Overwrites Accepted: a cleanup error is reported as Failed although the server has
        // already accepted the quit. Steps finished before the error stay done.
        out.status = GroupAdminOutcome::Failed;
        out.toast = AuthStore::instance().uid() == uid ? QStringLiteral("退出失败") : QString();
    }
    co_return out;
}

// Repeats the uid check after each wait, because the stores may by then serve another account.
// Returning early skips the remaining steps without an error, so quit() still reports Accepted.
QCoro::Task<void> GroupAdminApi::dropLocalGroup(qint64 groupId, qint64 uid)
{
    ChatStore &chat = ChatStore::instance();
    // The messages first, in slices: a long history must not hold the UI thread.
    auto messages = chat.clearHistory(groupId);
    co_await std::move(messages);
    if (AuthStore::instance().uid() != uid)
        co_return;
    auto conversation = chat.deleteConversation(groupId);
    co_await std::move(conversation);
    if (AuthStore::instance().uid() != uid)
        co_return;
    GroupStore &groups = GroupStore::instance();
    // There is no wait between these two calls, so the check above covers both.
    groups.markQuit(groupId);
    groups.removeLocalGroup(groupId);
}
