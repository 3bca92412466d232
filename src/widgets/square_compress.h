#pragma once
#include <QString>

// Cuts the centre square of a picture and saves it as a JPEG of quality 75 for a new
// avatar, beside the source: a trailing ".png", ".jpg" or ".jpeg" (any case) becomes
// "_avatar.jpg", any other name gets "_avatar.jpg" appended. The source is never written.
// Answers the new file, or `file` itself when it cannot be decoded. Throws
// std::runtime_error when the file cannot be read or the avatar cannot be written.
QString cropSquareAndCompressQuality(const QString &file);
