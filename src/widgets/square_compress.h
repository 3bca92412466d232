#pragma once
#include <QString>

// Cuts the centre square of a picture and saves it as a JPEG of quality 75 for a new
// avatar, into `folder` (the client's own temporary folder; never beside the user's
// picture): the source's file name with a trailing ".png", ".jpg" or ".jpeg" (any case)
// turned into "_avatar.jpg", any other name with "_avatar.jpg" appended. The source is
// never written. Answers the new file, or `file` itself when it cannot be decoded. Throws
// std::runtime_error when the file cannot be read or the avatar cannot be written.
QString cropSquareAndCompressQuality(const QString &file, const QString &folder);

// The same with the JPEG quality and the name as parameters: a trailing extension matching
// `replacedExtensions` (alternatives of a regular expression, any case, e.g. "jpg") is
// replaced by `suffix`; any other name gets `suffix` appended. Only the file name is
// used, never a folder name, and the source is never written.
QString cropToSquare(const QString &file, const QString &folder, int quality = 75,
                     const QString &suffix = QStringLiteral("_avatar.jpg"),
                     const QString &replacedExtensions = QStringLiteral("png|jpe?g"));

// Cuts the centre square of a picture (side = the shorter edge, from ((w - side) / 2,
// (h - side) / 2)) and writes it as PNG to `target`. Answers `target`, or `file` itself
// when it cannot be decoded. Throws std::runtime_error when the file cannot be read or
// the square cannot be written. May run on a worker thread.
QString cropSquarePng(const QString &file, const QString &target);
