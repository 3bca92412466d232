#pragma once
// Short video clips made at test time with FFmpeg's libraries (no ffmpeg program needed).
#include <QString>

namespace testsupport {

// Writes an MPEG-4 video of `frames` frames at 25 fps, `w`×`h`, into `path` (.mp4): a
// colour sweep with a moving white bar, so that drawn frames are not all black. The index
// ("moov") comes first, as files for streaming have it, unless `indexFirst` is false.
// Returns false when the encoder is missing.
bool writeTestClip(const QString &path, int frames = 25, int w = 320, int h = 180, bool indexFirst = true);

} // namespace testsupport
