#pragma once
// Reading and saving the images the viewers show. An address is a network URL (text that
// starts with "http"), fetched through GlobalImageCache, or a local file path, read only
// for the user's own content: a peer's message may name any file on this machine.
#include "core/media/source_trust.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

namespace imagesaver {

bool isNetwork(const QString &address);
// A stable hash of the address, written in decimal into transition tags and file names.
quint32 stableHash(const QString &address);
// "<ms>_<hash>.jpg" for a JPEG (or bytes of no known format); another picture's bytes are
// written unchanged, so its name ends in its own format (".png", ".gif", ".webp" ...).
QString fileName(const QString &address, qint64 nowMs, const QByteArray &bytes);

// The product folder downloads and saved images go to: the Downloads folder (the
// documents folder when there is none) followed by "/澄话". Not created here.
QString downloadFolder();

// The image's bytes: from the image cache (downloading once) or, for own content, the
// file. Empty when they cannot be had.
QCoro::Task<QByteArray> imageBytes(QString address, SourceTrust trust);

// Writes the image unchanged into downloadFolder() (created when missing). Returns the
// new file's path, empty on any failure.
QCoro::Task<QString> saveToDownloads(QString address, SourceTrust trust);

// Writes the image to the temporary folder, then hands it to PhotoGallery. Returns false
// on any failure.
QCoro::Task<bool> saveToGallery(QString address, SourceTrust trust);

} // namespace imagesaver
