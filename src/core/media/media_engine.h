#pragma once

// Process-wide set-up of libmpv. Every player handle is created after this ran.
class MediaEngine
{
public:
    // Puts the numeric locale to "C" (libmpv refuses to create a handle otherwise) and
    // checks that the library is usable. Throws std::runtime_error when it is not.
    static void ensureInitialized();
    // What start-up needs: the numeric locale set and a library of the expected interface,
    // without creating a player or keeping the library loaded (both wait for the first
    // sound or video). Throws std::runtime_error when the library is missing or does not fit.
    static void prepare();
    static bool isInitialized();
};
