#pragma once
// Answers that are too large (or too slow) to build in memory: the body is generated as
// the socket drains, for tests of capped and cancelled downloads.
#include "test_server.h"

#include <limits>
#include <memory>

struct StreamedBody {
    qint64 size = 0;
    bool announceLength = true; // else the body simply runs until the connection closes
    int status = 200;
    int chunkBytes = 64 * 1024;
    int pauseMs = 0;            // between chunks: a slow server
    int maxMs = 0;              // the writing stops after this long: an endless body that still ends
    // While *hold is true the writing waits after `holdAfter` bytes: a transfer that stays
    // under way until the test lets it finish.
    std::shared_ptr<bool> hold = nullptr;
    qint64 holdAfter = 0;
};

// A body that never ends by its size (the time bound above ends it).
inline constexpr qint64 kEndlessBody = std::numeric_limits<qint64>::max();

// A reply that writes `body` itself; usable with queueReply or from a route.
HttpReply streamedReply(StreamedBody body);
// Serves `body` for GET `path` (no authorisation), for every request.
void serveStreamed(TestServer &server, const QString &path, StreamedBody body);
