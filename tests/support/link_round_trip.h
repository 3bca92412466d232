#pragma once
// A ping from the server, answered: every frame the server pushed before it has been taken
// by the client, and every frame the client sent before its answer has reached the server.
// A test that counts what did not happen counts after one, not after a pause.
// The bound is for a link that is broken: the wait ends as the answer comes. The server and
// the client both run on the test's thread: after two texts of 7 MB each way, the two round
// trips that settle the link cost that thread some two seconds of CPU time, which a machine
// at load 64 stretched past a minute.
#include "build_speed.h"
#include "test_server.h"

#include <QTest>

namespace testsupport {

inline bool linkRoundTrip(TestServer &server, qint64 uid)
{
    const qsizetype pongs = server.framesOfType(QStringLiteral("PONG")).size();
    server.pushFrame(uid, Json{{"type", "PING"}});
    return QTest::qWaitFor([&] { return server.framesOfType(QStringLiteral("PONG")).size() > pongs; },
                           int(300000 * slowdown()));
}

} // namespace testsupport
