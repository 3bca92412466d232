#pragma once
#include <QCoro/QCoroTask>

// Process-wide set-up of libmpv. Every player handle is created after this ran.
class MediaEngine
{
public:
    // Puts the numeric locale to "C" (libmpv refuses to create a handle otherwise) and
    // checks that the library is usable. Throws std::runtime_error when it is not (the
    // reason of the first try, for the rest of the process). Opens some 200 libraries the
    // first time: a blocking call (utils/blocking.h) until it ran.
    static void ensureInitialized();
    // The window's way to it: run once on a worker, resumed on the caller's thread once it
    // was tried (at once after); true when the library is usable. Window's thread only.
    static QCoro::Task<bool> initialized();
    // What start-up needs: the numeric locale set and a library of the expected interface,
    // without creating a player or keeping the library loaded (both wait for the first
    // sound or video). Throws std::runtime_error when the library is missing or does not fit.
    static void prepare();
    static bool isInitialized();
};
