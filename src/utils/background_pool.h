#pragma once

class QThreadPool;

// The threads our own background work runs on: `QtConcurrent::run(backgroundPool(), ...)`.
// Not Qt's global pool: Qt's raster engine splits large fills over the global pool and the
// painting thread waits for the pieces, so a long task of ours queued there (pinyin of a
// few thousand names, a picture decode) would stall a paint until it ended.
QThreadPool *backgroundPool();
