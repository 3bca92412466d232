#pragma once
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

// What became of one group administration request, and the toast its screen shows.
struct GroupAdminOutcome
{
    enum Status { Accepted, Refused, Failed };
    Status status = Failed;
    // Accepted: the success text (may be empty); Refused: the server's "message" or the
    // request's own text; Failed: the request's error text. Empty when nothing is to be
    // shown (a reply that came back after the user signed out).
    QString toast;
    // Failed: what went wrong, for the log.
    QString error;

    bool accepted() const { return status == Accepted; }
};

// The group administration requests under "/group/" (inviting and removing members go
// through GroupStore). Nothing local changes before the server's reply; only quitting
// writes locally, and only after the server accepted it. Raises nothing.
class GroupAdminApi
{
public:
    static GroupAdminApi &instance();

    // "/group/update" with {"groupId", "name"} (JSON, in that order); the name as given.
    QCoro::Task<GroupAdminOutcome> rename(qint64 groupId, QString name);
    // "/group/update" with {"groupId", "notice"}; an empty notice clears it.
    QCoro::Task<GroupAdminOutcome> updateNotice(qint64 groupId, QString notice);
    // "/group/update" with {"groupId", "avatar"}: the URL an upload returned.
    QCoro::Task<GroupAdminOutcome> updateAvatar(qint64 groupId, QString avatarUrl);
    // Forms from here on.
    QCoro::Task<GroupAdminOutcome> removeAdmin(qint64 groupId, qint64 memberId);
    QCoro::Task<GroupAdminOutcome> dissolve(qint64 groupId);
    // `memberIds` in the order the user picked them, sent as "42,7,9".
    QCoro::Task<GroupAdminOutcome> addAdmins(qint64 groupId, QList<qint64> memberIds);
    QCoro::Task<GroupAdminOutcome> transferOwner(qint64 groupId, qint64 newOwnerId);
    // Accepted (envelope code 200): the group's stored messages, its conversation and the
    // cached group go, in that order.
    QCoro::Task<GroupAdminOutcome> quit(qint64 groupId);

    // The bodies, as sent.
    static Json updateBody(qint64 groupId, const char *field, const QString &value);
    static Json idsForm(qint64 groupId, const char *field, const QList<qint64> &ids);

private:
    GroupAdminApi() = default;

    struct Texts
    {
        QString success;
        QString refused;     // when the reply has no "message"
        QString error;       // a transport error
        bool appendError;    // error text followed by the error's own text
        bool codeOnly;       // success judged by the envelope's code alone
    };
    QCoro::Task<GroupAdminOutcome> send(QString path, Json body, bool form, Texts texts);
    QCoro::Task<void> dropLocalGroup(qint64 groupId, qint64 uid);
};
