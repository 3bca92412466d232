#pragma once

// Process-wide set-up of libmpv. Every player handle is created after this ran.
class MediaEngine
{
public:
    // Puts the numeric locale to "C" (libmpv refuses to create a handle otherwise) and
    // checks that the library is usable. Throws std::runtime_error when it is not.
    static void ensureInitialized();
    static bool isInitialized();
};
