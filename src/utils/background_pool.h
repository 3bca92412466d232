#pragma once

#include <QThreadPool>
#include <utility>

// The threads our own background work runs on: `QtConcurrent::run(backgroundPool(), ...)`.
// Not Qt's global pool: Qt's raster engine splits large fills over the global pool and the
// painting thread waits for the pieces, so a long task of ours queued there (pinyin of a
// few thousand names, a picture decode) would stall a paint until it ended.
QThreadPool *backgroundPool();

// Lets go of `value` on a pool thread: a list of a hundred thousand records freed at once
// would hold the thread that drops it for tens of milliseconds. Implicitly shared values
// must have no other holder left on the calling thread.
template <typename T>
void releaseInBackground(T &&value)
{
    auto *held = new std::decay_t<T>(std::forward<T>(value));
    backgroundPool()->start([held] { delete held; });
}

// Closes `fd` on a pool thread: a file unlinked while open lets its pages go at the last
// close, milliseconds for a file of tens of megabytes.
void closeInBackground(int fd);
