#pragma once
// Pictures from peers (avatars, message images, stickers) decoded on a worker thread at
// the size they are shown. A peer can send a 100-megapixel file or a broken one: every
// decode reads at most kMaxBytes, refuses images over kMaxPixels, runs under an allocation
// limit, and never touches the UI thread. Results are cached by (source, size, fit) and a
// source that failed to decode is remembered, so a repainted row never decodes twice.
//
// Use from the UI thread only:
//   QImage img = ImageDecoder::instance().request(url, QSize(80, 80), ImageFit::Crop);
//   if (img.isNull()) ... draw a placeholder; `ready(url)` follows once it is decoded
//   const QImage img = co_await ImageDecoder::instance().load(url, size);   // awaitable
//   ImageDecoder::instance().request(url, size, fit, trust, this, [](const QImage &) {}); // callback
#include "core/media/source_trust.h"

#include <QByteArray>
#include <QCache>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <functional>

class QIODevice;

enum class ImageFit {
    Fit,    // the whole picture inside the box, aspect kept (message images)
    Crop,   // covers the box, centre kept, cut to the box (square avatars)
    Circle, // as Crop, then cut round with transparent corners (painted avatar rows)
};

class ImageDecoder : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxBytes = 40LL * 1024 * 1024; // encoded file
    static constexpr qint64 kMaxPixels = 64LL * 1000 * 1000; // source picture (8000 × 8000)
    static constexpr int kAllocationLimitMb = 300;           // one decoded frame, before scaling
    static constexpr int kCacheKb = 48 * 1024;               // decoded pictures kept
    static constexpr qint64 kRetryFetchMs = 30000;           // a failed download is asked again after this

    static ImageDecoder &instance();

    // The picture of `source` (an http(s) address, or a local path when `trust` is Own) at
    // `size` device pixels when it is decoded already. Otherwise null; a decode starts
    // (one per source, size and fit) and `ready(source)` follows on the UI thread, also
    // when it failed. A source that failed gives null at once.
    QImage request(const QString &source, QSize size, ImageFit fit = ImageFit::Crop,
                   SourceTrust trust = SourceTrust::Peer);
    // As above, and `done` runs on the UI thread with the picture (null on failure) unless
    // `context` is gone by then. Runs at once when the answer is known.
    void request(const QString &source, QSize size, ImageFit fit, SourceTrust trust, QObject *context,
                 std::function<void(const QImage &)> done);
    // Awaitable form: the picture, null when it cannot be had.
    QCoro::Task<QImage> load(QString source, QSize size, ImageFit fit = ImageFit::Crop,
                             SourceTrust trust = SourceTrust::Peer);
    // Decodes bytes the caller already holds; cached under `source` like the forms above.
    QCoro::Task<QImage> decodeBytes(QString source, QByteArray bytes, QSize size, ImageFit fit = ImageFit::Crop);

    // Only what is decoded already; never starts work.
    QImage cached(const QString &source, QSize size, ImageFit fit = ImageFit::Crop) const;
    bool hasFailed(const QString &source) const;
    // The user asks again for a picture that failed: the next request decodes it anew and
    // fetches a refused address once more. Rows showing it repaint (`ready`).
    void retry(const QString &source);
    // Forgets decoded pictures and failures (tests, sign-out).
    void clear();

    // The worker step: reads one picture from `device` within the caps and brings it to
    // `size` with `fit` (never scaled up). Null with `error` set when it cannot.
    static QImage decode(QIODevice *device, QSize size, ImageFit fit, QString *error = nullptr);
    static QImage decodeFile(const QString &path, QSize size, ImageFit fit, QString *error = nullptr);

    // Tests and benchmarks wait for the worker threads.
    QThreadPool &pool() { return m_pool; }
    // Tests move time on; nullptr goes back to the wall clock.
    void setClock(std::function<qint64()> nowMs) { m_clock = std::move(nowMs); }

signals:
    // A decode for `source` finished (at some size); rows showing it repaint.
    void ready(const QString &source);
    // Per request, for awaiting callers.
    void finished(const QString &key, const QImage &image);

private:
    ImageDecoder();
    struct Outcome {
        QImage image;
        bool fetchFailed = false; // no bytes could be had (download failed): asked again later
    };
    static QString keyOf(const QString &source, QSize size, ImageFit fit);
    bool knownFailure(const QString &source) const;
    void start(const QString &key, const QString &source, QSize size, ImageFit fit, SourceTrust trust);
    QCoro::Task<void> run(QString key, QString source, QSize size, ImageFit fit, SourceTrust trust);
    QCoro::Task<void> runBytes(QString key, QString source, QByteArray bytes, QSize size, ImageFit fit);
    QCoro::Task<QImage> waitFor(QString key);
    void finish(const QString &key, const QString &source, const Outcome &outcome);

    QThreadPool m_pool;
    QCache<QString, QImage> m_images;
    QSet<QString> m_inflight;
    QSet<QString> m_badSources;           // decode failed: stays failed for the run
    QHash<QString, qint64> m_fetchFailed; // source → when its download failed
    struct Waiter {
        QPointer<QObject> context;
        std::function<void(const QImage &)> done;
    };
    QHash<QString, QList<Waiter>> m_waiters;
    std::function<qint64()> m_clock;
    qint64 now() const;
};
