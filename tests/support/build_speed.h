#pragma once
// How many times slower than a plain build this program runs its own code. The sanitizers
// check every access, so a bound on a turn's CPU time is widened by as much under them (and
// a long wait for a storm of work lengthened); the check itself stays. JIXUN_TEST_SLOWDOWN
// sets the factor (a run under valgrind, say).
#include <QRegularExpression>
#include <QtGlobal>
#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
#include <cstddef>
// AddressSanitizer's runtime has it; GCC ships no header that declares it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace testsupport {

inline double slowdown()
{
    bool ok = false;
    const double set = qEnvironmentVariable("JIXUN_TEST_SLOWDOWN").toDouble(&ok);
    if (ok && set >= 1)
        return set;
#if defined(__SANITIZE_ADDRESS__)
    return 4;
#else
    return 1;
#endif
}

// Freed memory that AddressSanitizer keeps poisoned to catch a late use (its quarantine)
// stays resident though the program let it go: a bound on resident memory allows for it.
// 0 in a plain build.
inline double quarantineMb()
{
#if defined(__SANITIZE_ADDRESS__)
    static const QRegularExpression set(QStringLiteral("(?:^|:)quarantine_size_mb=(\\d+)"));
    const QRegularExpressionMatch m = set.match(qEnvironmentVariable("ASAN_OPTIONS"));
    return m.hasMatch() ? m.captured(1).toDouble() : 256; // ASan's default
#else
    return 0;
#endif
}

// Bytes the program holds from the allocator (what it freed and the allocator keeps is not
// counted): glibc's figures, or AddressSanitizer's own under it (glibc's read 0 there).
inline qint64 heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks + m.hblkhd);
#endif
}

} // namespace testsupport
