#pragma once
// Who may do what in a group of the test server: membership and roles come from the
// requester's token, never from the request's fields.
#include "test_server.h"

namespace groupaccess {

bool contains(const Json &list, qint64 uid);
// 2 owner, 1 administrator, 0 member (or not a member).
int roleOf(const Json &g, qint64 uid);
// "42,7,9" → 42, 7, 9; parts that are not numbers are left out.
QList<qint64> idList(const QString &text);
HttpReply notSignedIn();
QString nicknameOf(TestServer *s, qint64 uid);
// The group named by the request's "groupId" when the requester belongs to it; otherwise
// null, with the refusal to answer in `refusal`.
Json *memberGroup(TestServer *s, const HttpRequest &req, HttpReply &refusal);

} // namespace groupaccess

// "/group/update", "/group/add-admin", "/group/remove-admin", "/group/transfer",
// "/group/dissolve" and "/group/quit" (routes_group_admin.cpp); part of the group routes.
void registerGroupAdminRoutes(TestServer &server);
