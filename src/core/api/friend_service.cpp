/*
 * Turns friend operations into calls on the JSON API and reduces the replies to what callers need.
 * Changes go out as form posts through postFormOutcome; reads use a GET and unwrap the envelope's
 * "data". The QString variants await the fuller outcome and keep only its message. The profile,
 * remark and request-list calls also update the friend store through StoreHooks::friends, which
 * may be null and is tested before each use. An ApiError from the client is not caught here, so it
 * reaches whoever awaits the call.
 */
#include "core/api/friend_service.h"

#include "core/api/api_client.h"
#include "core/auth/auth_store.h"
#include "core/db/conversation_dao.h"
#include "core/db/friend_dao.h"
#include "core/models/im_constants.h"
#include "core/store/chat_store.h"
#include "core/store/store_hooks.h"
#include "utils/shown_text.h"

#include <QDebug>

namespace {
std::string idText(qint64 id) { return std::to_string(id); }
const QString kFailed = QStringLiteral("操作失败");
} // namespace

FriendService::FriendService() : m_api(ApiClient::instance()) {}

FriendService &FriendService::instance()
{
    static FriendService self;
    return self;
}

// Anything but an array gives an empty list. The elements are moved out of the by-value argument
// and their types are not checked, so a caller that needs objects has to filter, as getBlocklist
// does.
QList<Json> FriendService::listOf(Json value)
{
    QList<Json> out;
    if (value.is_array())
        for (Json &e : value)
            out.append(std::move(e));
    return out;
}

// The message alone does not tell success from refusal; a caller that has to branch on the result
// needs postFormOutcome.
QCoro::Task<QString> FriendService::postForm(QString path, Json form, QString fallback)
{
    auto task = postFormOutcome(std::move(path), std::move(form), std::move(fallback));
    co_return (co_await std::move(task)).message;
}

QCoro::Task<FriendOutcome> FriendService::postFormOutcome(QString path, Json form, QString fallback)
{
    auto task = m_api.post(path, std::move(form), RequestOptions::form());
    const ApiResponse r = co_await std::move(task);
    // ok asks for more than code: a reply with HTTP 201 and envelope code 200 gives code 200 but
    // ok false. A body without "code" gives -1.
    co_return FriendOutcome{r.code(), json::str(r.body, "message", fallback), r.isOk()};
}

QCoro::Task<std::optional<Json>> FriendService::detail(qint64 friendId)
{
    auto task = m_api.get(QStringLiteral("/friend/detail"), {{QStringLiteral("friendId"), QString::number(friendId)}});
    const ApiResponse r = co_await std::move(task);
    // The contains test has to come before the lookup: operator[] on a const Json must not be
    // given a missing key. A null "data" counts as no profile.
    if (r.code() != 200 || !r.body.is_object() || !r.body.contains("data") || r.body["data"].is_null())
        co_return std::nullopt;
    // In the check below a reply without "userId" counts as the friend asked for, because friendId
    // is the default. One that yields no integer becomes 0 and so does not match a real id.
    const Json &data = r.body["data"];
    // A friend's profile newer than the friend list brings the list up to it; a profile of
    // someone else than the one asked for is nobody's.
    if (StoreHooks::friends && data.is_object()
        && json::intOpt(data.value("userId", Json(friendId))).value_or(0) == friendId) {
        // An empty avatar text is passed on as an empty string; nullopt stands for an avatar that
        // is absent or not text.
        const std::optional<QString> avatar =
            data.contains("avatar") && data["avatar"].is_string() ? std::optional(json::str(data, "avatar")) : std::nullopt;
        StoreHooks::friends->noteProfile(friendId, json::str(data, "nickname"), avatar);
    }
    // Returned even when the "userId" differs: that check only keeps the profile out of the friend
    // store.
    co_return data;
}

QCoro::Task<QString> FriendService::sendRequest(qint64 toUserId, QString content)
{
    auto task = postForm(QStringLiteral("/friend/request/send"),
                         Json{{"toUserId", idText(toUserId)}, {"content", json::toStd(content)}},
                         QStringLiteral("发送失败"));
    co_return co_await std::move(task);
}

QCoro::Task<QString> FriendService::unblockFriend(qint64 friendId)
{
    auto task = unblockFriendOutcome(friendId);
    co_return (co_await std::move(task)).message;
}

// Unblocking, blocking and deleting only tell the server; unlike a remark, they change no store or
// database here.
QCoro::Task<FriendOutcome> FriendService::unblockFriendOutcome(qint64 friendId)
{
    auto task = postFormOutcome(QStringLiteral("/friend/unblock"), Json{{"friendId", idText(friendId)}}, kFailed);
    co_return co_await std::move(task);
}

QCoro::Task<QString> FriendService::blockFriend(qint64 friendId)
{
    auto task = blockFriendOutcome(friendId);
    co_return (co_await std::move(task)).message;
}

QCoro::Task<FriendOutcome> FriendService::blockFriendOutcome(qint64 friendId)
{
    auto task = postFormOutcome(QStringLiteral("/friend/block"), Json{{"friendId", idText(friendId)}}, kFailed);
    co_return co_await std::move(task);
}

QCoro::Task<QString> FriendService::deleteFriend(qint64 friendId)
{
    auto task = deleteFriendOutcome(friendId);
    co_return (co_await std::move(task)).message;
}

QCoro::Task<FriendOutcome> FriendService::deleteFriendOutcome(qint64 friendId)
{
    auto task = postFormOutcome(QStringLiteral("/friend/delete"), Json{{"friendId", idText(friendId)}}, kFailed);
    co_return co_await std::move(task);
}

QCoro::Task<QString> FriendService::remarkFriend(qint64 friendId, QString remark)
{
    auto task = remarkFriendOutcome(friendId, std::move(remark));
    co_return (co_await std::move(task)).message;
}

QCoro::Task<FriendOutcome> FriendService::remarkFriendOutcome(qint64 friendId, QString remark)
{
    // Read before the wait, since the account may change while the reply is under way. Without the
    // comparison afterwards, the remark would land in the next account's list and conversations.
    const qint64 uid = AuthStore::instance().uid();
    auto task = postFormOutcome(QStringLiteral("/friend/remark"),
                                Json{{"friendId", idText(friendId)}, {"remark", json::toStd(remark)}}, kFailed);
    const FriendOutcome answer = co_await std::move(task);
    // A refused remark is not written: the list would show a name the server does not have.
    if (!answer.ok || AuthStore::instance().uid() != uid)
        co_return answer;
    // The friend store writes it in turn with its list; without one, here.
    if (StoreHooks::friends) {
        StoreHooks::friends->updateRemark(friendId, remark);
    } else {
        // A failed write is only logged: the server already has the remark, so the outcome stays a
        // success and the conversation name is still updated.
        try {
            FriendDAO().updateRemark(friendId, remark);
        } catch (const std::exception &e) {
            qDebug().noquote() << QStringLiteral("❌ 备注写入失败: ") + QString::fromUtf8(e.what());
        }
    }
    ChatStore::instance().updateConversationName(friendId, remark, ConversationType::Private);
    // The private conversation's id is built from both user ids, so without a positive uid there
    // is no row to address.
    if (uid > 0) {
        try {
            ConversationDAO().updateFields(PrivateConvId(uid, friendId), {{QStringLiteral("name"), remark}});
        } catch (const std::exception &e) {
            qDebug().noquote() << QStringLiteral("❌ 会话名称更新失败: ") + QString::fromUtf8(e.what());
        }
    }
    co_return answer;
}

QCoro::Task<QList<Json>> FriendService::getRequests()
{
    auto task = m_api.get(QStringLiteral("/friend/request/received"));
    // Not const, so that takeData can move the list out of the reply.
    ApiResponse r = co_await std::move(task);
    if (r.code() != 200)
        co_return QList<Json>{};
    // Fetching the list clears the new-request mark, but only after a reply with code 200; a
    // refused call leaves it as it was.
    if (StoreHooks::friends)
        StoreHooks::friends->setHasNewRequest(false);
    co_return listOf(r.takeData());
}

QCoro::Task<QString> FriendService::cancelRequest(qint64 requestId)
{
    auto task = postForm(QStringLiteral("/friend/request/cancel"), Json{{"requestId", idText(requestId)}}, kFailed);
    co_return co_await std::move(task);
}

QCoro::Task<QString> FriendService::handleRequest(qint64 requestId, int status)
{
    auto task = handleRequestOutcome(requestId, status);
    co_return (co_await std::move(task)).message;
}

QCoro::Task<FriendOutcome> FriendService::handleRequestOutcome(qint64 requestId, int status)
{
    auto task = postFormOutcome(QStringLiteral("/friend/request/handle"),
                                Json{{"requestId", idText(requestId)}, {"status", std::to_string(status)}}, kFailed);
    co_return co_await std::move(task);
}

QCoro::Task<QList<Json>> FriendService::search(QString keyword)
{
    // A blank keyword is answered without a request. Any other goes out untrimmed, so " ann "
    // keeps its blanks.
    if (keyword.trimmed().isEmpty())
        co_return QList<Json>{};
    auto task = m_api.get(QStringLiteral("/friend/search"), {{QStringLiteral("keyword"), keyword}});
    ApiResponse r = co_await std::move(task);
    if (r.code() != 200)
        co_return QList<Json>{};
    co_return listOf(r.takeData());
}

// A refused call and an empty blocklist both give an empty list. Entries that are not objects are
// dropped.
QCoro::Task<QList<Json>> FriendService::getBlocklist()
{
    auto task = m_api.get(QStringLiteral("/friend/block-list"));
    ApiResponse r = co_await std::move(task);
    QList<Json> out;
    if (r.code() != 200)
        co_return out;
    for (Json &e : listOf(r.takeData()))
        if (e.is_object())
            out.append(std::move(e));
    co_return out;
}

// The remark wins over the nickname, and one made only of blanks counts as missing. With neither,
// a fixed placeholder is returned, so the result is never empty.
QString FriendService::blockedName(const Json &user)
{
    // The names come from outside and may be megabytes: only what a row or a question shows
    // is read, past the blanks in front.
    const auto field = [&user](const char *key) {
        const auto it = user.is_object() ? user.find(key) : user.end();
        if (it == user.end() || !it->is_string())
            return QString();
        std::string_view text = it->get_ref<const std::string &>();
        // For "  Ann" the first non-blank is at 2, so two characters go. For three blanks the
        // search gives npos, which min cuts to the size 3, leaving an empty view; remove_prefix
        // must not get more than the size. Skipping the blanks before the text is bounded keeps a
        // long blank run from using up the bound.
        text.remove_prefix(std::min(text.size(), text.find_first_not_of(" \t\r\n\f\v")));
        return showntext::boundedUtf8(text).trimmed();
    };
    const QString remark = field("remark");
    if (!remark.isEmpty())
        return remark;
    const QString nickname = field("nickname");
    return nickname.isEmpty() ? QStringLiteral("未知用户") : nickname;
}

// Gives nullopt for a non-object or a missing "userId", so callers must handle an entry without a
// usable id.
std::optional<qint64> FriendService::blockedUserId(const Json &user)
{
    if (!user.is_object() || !user.contains("userId"))
        return std::nullopt;
    return json::intOpt(user["userId"]);
}

QCoro::Task<void> FriendService::complaintUser() { co_return; }
