#pragma once
// Answers that are too large (or too slow) to build in memory: the body is generated as
// the socket drains, for tests of capped and cancelled downloads.
#include "test_server.h"

struct StreamedBody {
    qint64 size = 0;
    bool announceLength = true; // else the body simply runs until the connection closes
    int status = 200;
    int chunkBytes = 64 * 1024;
    int pauseMs = 0;            // between chunks: a slow server
};

// A reply that writes `body` itself; usable with queueReply or from a route.
HttpReply streamedReply(StreamedBody body);
// Serves `body` for GET `path` (no authorisation), for every request.
void serveStreamed(TestServer &server, const QString &path, StreamedBody body);
