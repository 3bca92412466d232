#pragma once
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <optional>

class ApiClient;

// How the server answered a friend request: the envelope's "code" (-1 when it has none),
// its "message" (or the call's fixed failure text), and whether it succeeded (HTTP 200
// and code 200).
struct FriendOutcome
{
    qint64 code = -1;
    QString message;
    bool ok = false;
};

// The friend endpoints: details, requests, blocking, deleting, remarks, user search and
// the block list. Keeps no state; transport failures reach the caller as ApiError.
// Text results are the server's "message" whatever its "code": callers show them as they come.
class FriendService
{
public:
    static FriendService &instance();

    // "data" when "code" is 200 and it is present.
    QCoro::Task<std::optional<Json>> detail(qint64 friendId);
    QCoro::Task<QString> sendRequest(qint64 toUserId, QString content);
    QCoro::Task<QString> unblockFriend(qint64 friendId);
    QCoro::Task<QString> blockFriend(qint64 friendId);
    QCoro::Task<QString> deleteFriend(qint64 friendId);
    // When the server accepts it (HTTP 200 and code 200), the remark is written to the friend
    // table, the friend store and the conversation name; otherwise nothing is written.
    QCoro::Task<QString> remarkFriend(qint64 friendId, QString remark);
    // The received requests; on success the friend store's new-request flag is cleared.
    QCoro::Task<QList<Json>> getRequests();
    QCoro::Task<QString> cancelRequest(qint64 requestId);
    // status 1 accepts, 2 rejects.
    QCoro::Task<QString> handleRequest(qint64 requestId, int status);
    // A blank keyword sends nothing; otherwise the keyword goes as typed.
    QCoro::Task<QList<Json>> search(QString keyword);
    // The blocked users, null entries left out.
    QCoro::Task<QList<Json>> getBlocklist();
    // What a block-list entry shows: the trimmed remark, else the trimmed nickname, else
    // "未知用户" (a blank remark would leave the row without a name); cut to a line.
    static QString blockedName(const Json &user);
    static std::optional<qint64> blockedUserId(const Json &user);
    // The same requests with the whole answer, for callers that act on success only.
    QCoro::Task<FriendOutcome> unblockFriendOutcome(qint64 friendId);
    QCoro::Task<FriendOutcome> blockFriendOutcome(qint64 friendId);
    QCoro::Task<FriendOutcome> deleteFriendOutcome(qint64 friendId);
    QCoro::Task<FriendOutcome> remarkFriendOutcome(qint64 friendId, QString remark);
    QCoro::Task<FriendOutcome> handleRequestOutcome(qint64 requestId, int status);

    // Reporting a user is not offered by the server yet: nothing is sent.
    QCoro::Task<void> complaintUser();

    // The elements of a JSON array (an absent or other value gives an empty list), moved out
    // of it: a reply's elements may hold megabyte texts.
    static QList<Json> listOf(Json value);

private:
    FriendService();
    QCoro::Task<QString> postForm(QString path, Json form, QString fallback);
    QCoro::Task<FriendOutcome> postFormOutcome(QString path, Json form, QString fallback);

    ApiClient &m_api;
};
