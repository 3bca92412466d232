#pragma once
// The moments endpoints under "/api/moments": the feed and one user's moments (20 a page
// behind an opaque cursor), publishing and deleting, likes, comments, covers and notices.
// The state lives in the server's state: "moments", "momentCovers", "momentNotices".
// In demo mode the first moments request seeds the demo moments (fixtures/demo_moments.json).
#include "test_server.h"

void registerMomentsRoutes(TestServer &server);

namespace moments {

// Loads the moments, covers and notices of a moments fixture into the server's state
// (times are given as minutes ago; "/uploads/moments/..." pictures are drawn on request).
void seed(TestServer &server, const Json &fixture);
// The stored moment with that id, or null.
Json *find(TestServer &server, qint64 momentId);
// Unread notices of a user.
int unreadNotices(TestServer &server, qint64 uid);
// Pushes MOMENTS_NOTIFY with an unread count to every socket of the user (also the control
// POST "/control/momentsNotify" {"uid", "unread"}).
void pushUnread(TestServer &server, qint64 uid, int unread);
// Demo mode, on an authenticated link: a newcomer's welcome notice (once per user), then the
// user's unread count when there is any.
void deliverDemoNotify(TestServer &server, WsConn &conn);

} // namespace moments
