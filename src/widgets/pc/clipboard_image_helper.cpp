/*
 * Resolves a source text to bytes or a local path and puts the result on the clipboard. copySmart
 * chooses by file size between copyAsFileUri, which does not read the file, and copyAsImage, which
 * goes through loadBytes, detectFmt and, for formats other than PNG and JPEG, toPngInWorker. These
 * methods get local paths through localFor, which depends on the trust; http addresses are loaded
 * under any trust. A QMimeData belongs to the method that built it until writeClipboard takes it.
 */
#include "widgets/pc/clipboard_image_helper.h"

#include "core/media/plain_http.h"
#include "utils/private_dir.h"
#include "utils/background_pool.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

namespace {

bool isHttpText(const QString &t)
{
    return t.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || t.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// Gives "" unless the trust is Own, even for a path that exists; callers treat "" as "no local
// file".
QString localFor(const QString &source, SourceTrust trust)
{
    return trust == SourceTrust::Own ? ClipboardImageHelper::resolveToLocalPath(source) : QString();
}

void addFileReference(QMimeData *mime, const QString &path)
{
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    mime->setUrls({url});
    mime->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\n" + url.toEncoded());
}

// Takes over `mime` in both outcomes: the clipboard owns it after setMimeData, and without a
// clipboard it is deleted here. Callers must not use it afterwards.
bool writeClipboard(QMimeData *mime)
{
    QClipboard *cb = QGuiApplication::clipboard();
    if (!cb) {
        delete mime;
        return false;
    }
    cb->setMimeData(mime);
    return true;
}

} // namespace

ClipboardImageHelper::ImgFmt ClipboardImageHelper::detectFmt(QByteArrayView b)
{
    // The cast matters where char is signed: byte 0x89 would otherwise compare as -119. Each test
    // below checks the size before it reads.
    const auto at = [&](qsizetype i) { return uchar(b[i]); };
    if (b.size() >= 8 && at(0) == 0x89 && at(1) == 'P' && at(2) == 'N' && at(3) == 'G')
        return ImgFmt::Png;
    if (b.size() >= 3 && at(0) == 0xFF && at(1) == 0xD8 && at(2) == 0xFF)
        return ImgFmt::Jpeg;
    if (b.size() >= 6 && at(0) == 'G' && at(1) == 'I' && at(2) == 'F')
        return ImgFmt::Gif;
    // Bytes 4 to 7 hold the RIFF length and vary, so they are skipped. "RIFF" alone would also
    // match other containers such as WAV.
    if (b.size() >= 12 && b.sliced(0, 4) == QByteArrayView("RIFF") && b.sliced(8, 4) == QByteArrayView("WEBP"))
        return ImgFmt::Webp;
    return ImgFmt::Unknown;
}

bool ClipboardImageHelper::looksLikePath(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    // A slash must follow the colon: "C:\a.png" and "C:/a.png" match, "C:a.png" does not.
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:[\\\\/]"));
    return drive.match(t).hasMatch() || t.startsWith(QLatin1String("\\\\")) || t.startsWith(u'/')
        || t.startsWith(QLatin1String("./")) || t.startsWith(QLatin1String("../"));
}

QString ClipboardImageHelper::resolveToLocalPath(const QString &source)
{
    const QString t = source.trimmed();
    if (t.isEmpty())
        return {};
    if (t.startsWith(QLatin1String("file:///")))
        return QUrl(t).toLocalFile();
    if (looksLikePath(t) && !isHttpText(t))
        return t;
    return {};
}

QCoro::Task<QByteArray> ClipboardImageHelper::loadBytes(QString source, SourceTrust trust)
{
    const QString t = source.trimmed();
    if (t.isEmpty())
        co_return QByteArray();
    if (isHttpText(t)) {
        const QString dir = privatedir::temporary();
        if (dir.isEmpty())
            co_return QByteArray();
        // A fresh name for each download keeps two running at once from writing to the same file.
        const QString target = dir + QStringLiteral("/clipboard-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
        plainhttp::DownloadOptions options;
        options.maxBytes = plainhttp::kMaxClipboardImageBytes;
        options.totalTimeoutMs = kDownloadTimeoutMs;
        auto task = plainhttp::download(QUrl(t), target, options);
        const plainhttp::DownloadResult r = co_await std::move(task);
        if (!r.ok()) {
            qDebug().noquote() << "❌ [Clipboard]" << r.error;
            co_return QByteArray();
        }
        QFile f(r.path);
        const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        f.close();
        // The file is only a stopover and is removed whether or not it could be read.
        QFile::remove(r.path);
        co_return bytes;
    }
    const QString path = localFor(t, trust);
    QFile f(path);
    // isFile turns away directories as well as missing paths.
    if (path.isEmpty() || !QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
        co_return QByteArray();
    co_return f.readAll();
}

QCoro::Task<QByteArray> ClipboardImageHelper::toPngInWorker(QByteArray bytes)
{
    // Temporaries inside a co_await expression are destroyed twice by GCC 12: name them.
    QFuture<QByteArray> work = QtConcurrent::run(backgroundPool(), [bytes] {
        QBuffer in;
        in.setData(bytes);
        // The reader opens the buffer itself, so `in` needs no open call; `out` below does.
        QImageReader reader(&in);
        const QImage img = reader.read(); // the first frame of an animation
        if (img.isNull())
            return QByteArray();
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        return img.save(&out, "PNG") ? out.data() : QByteArray();
    });
    co_return co_await work;
}

QCoro::Task<bool> ClipboardImageHelper::copyAsImage(QString source, SourceTrust trust)
{
    const QByteArray bytes = co_await loadBytes(source, trust);
    if (bytes.isEmpty())
        co_return false;
    auto *mime = new QMimeData;
    const QString local = localFor(source, trust);
    if (!local.isEmpty() && QFileInfo(local).isFile())
        addFileReference(mime, local);
    switch (detectFmt(bytes)) {
    case ImgFmt::Png:
        mime->setData(QStringLiteral("image/png"), bytes);
        break;
    case ImgFmt::Jpeg:
        mime->setData(QStringLiteral("image/jpeg"), bytes);
        break;
    // Takes GIF, WebP and Unknown, so any other format the image reader can decode still ends up
    // as PNG. `mime` already exists here and must be deleted on failure.
    default: {
        const QByteArray png = co_await toPngInWorker(bytes);
        if (png.isEmpty()) {
            delete mime;
            co_return false;
        }
        mime->setData(QStringLiteral("image/png"), png);
    }
    }
    co_return writeClipboard(mime);
}

QCoro::Task<bool> ClipboardImageHelper::copyAsFileUri(QString source, SourceTrust trust)
{
    const QString local = localFor(source, trust);
    if (local.isEmpty() || !QFileInfo(local).isFile())
        co_return false;
    auto *mime = new QMimeData;
    addFileReference(mime, local);
    co_return writeClipboard(mime);
}

QCoro::Task<bool> ClipboardImageHelper::copySmart(QString source, SourceTrust trust)
{
    const QString local = localFor(source, trust);
    const QFileInfo info(local);
    // The limit is inclusive: 2097152 bytes go as a reference, 2097151 as image data. An http
    // source has an empty `local` and goes on to copyAsImage.
    if (!local.isEmpty() && info.isFile() && info.size() >= kFileReferenceBytes)
        co_return co_await copyAsFileUri(source, trust);
    co_return co_await copyAsImage(source, trust);
}
