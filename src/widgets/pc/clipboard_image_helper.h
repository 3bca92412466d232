#pragma once
// Puts the image of a message on the system clipboard: as image data ("image/png" or
// "image/jpeg"), as a file reference ("text/uri-list" and "x-special/gnome-copied-files"),
// or both. Large local files go as references only, without being read.
#include "core/media/source_trust.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoro/QCoroTask>
#include <QString>

class ClipboardImageHelper
{
public:
    static constexpr qint64 kFileReferenceBytes = 2097152;
    static constexpr int kDownloadTimeoutMs = 120000;

    // A local file of at least 2 MiB → copyAsFileUri; anything else → copyAsImage.
    // A `source` is a "file:///" URL, a local path or an http(s) address; local ones are
    // followed only for the user's own content (`trust`).
    static QCoro::Task<bool> copySmart(QString source, SourceTrust trust = SourceTrust::Peer);
    // The image bytes (GIF, WebP, ... converted to PNG off the UI thread), plus a reference
    // to the local file when there is one.
    static QCoro::Task<bool> copyAsImage(QString source, SourceTrust trust = SourceTrust::Peer);
    // Only a reference to the local file.
    static QCoro::Task<bool> copyAsFileUri(QString source, SourceTrust trust = SourceTrust::Peer);

    enum class ImgFmt { Png, Jpeg, Gif, Webp, Unknown };
    static ImgFmt detectFmt(QByteArrayView bytes);
    static bool looksLikePath(const QString &text);
    // The local path a source names, or "" (http addresses and other texts).
    static QString resolveToLocalPath(const QString &source);
    // The source's bytes: a local file's, or an http(s) download without the sign-in
    // header of at most 40 MiB; "" when missing, refused, too large or failed.
    static QCoro::Task<QByteArray> loadBytes(QString source, SourceTrust trust);
    // First frame as PNG, decoded on a worker thread; "" when undecodable.
    static QCoro::Task<QByteArray> toPngInWorker(QByteArray bytes);
};
