#pragma once

namespace platform {

// Large blocks (a long message's text, a decoded picture) go back to the system when freed.
// glibc raises its threshold for mapping blocks of their own each time such a block is
// freed, after which they come from the heap and stay resident once freed: a closed chat
// with long texts kept its memory. A fixed threshold hands them back, as the Windows heap
// does with large blocks. Call first thing in main().
void returnLargeBlocksOnFree();

// Small blocks are merged with their neighbours as they are freed, not all at once: glibc's
// fast bins keep a backlog of them and merge the whole of it in whichever free of a large
// block comes next (45 ms on the UI thread once a burst of 100 000 held messages was let
// go). Its per-thread caches still serve small blocks quickly. Call first thing in main().
void mergeSmallBlocksAsFreed();

// Hands the heap's free pages back to the system, on a worker, once `delayMs` have passed
// without another call (a closed chat's memory, freed in many smaller blocks than the
// above). Any thread; a no-op where the allocator does this itself.
void releaseFreedMemorySoon(int delayMs = 500);

} // namespace platform
