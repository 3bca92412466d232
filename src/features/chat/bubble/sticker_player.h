#pragma once
// What the sticker bubbles of the mobile list share: each sticker address looked up in the
// sticker cache once, each (file, size) decoded once on a worker thread, and one clock
// for the animated ones. Lists repaint on changed() (a file found, frames decoded); an
// animated sticker's own box is repainted when its frame is due, and only if it was painted
// since: one out of view, on a hidden page or in a minimised window is not painted, so it
// stops asking until it is painted again.
#include "core/media/source_trust.h"
#include "core/sticker/sticker_frames.h"

#include <QCache>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QTimer>

class QPainter;
class QWidget;

class StickerPlayer : public QObject
{
    Q_OBJECT
public:
    static StickerPlayer &instance();

    enum class Lookup { Pending, Found, Missing };
    // The local file of a sticker address (looked up once per address and trust).
    Lookup localFile(const QString &source, SourceTrust trust, QString *path);
    // The frames of `path` at `size` device pixels. While they decode, the last frames
    // decoded for that file at another size (the previous picture stays on screen); null
    // before any, or when the file cannot be decoded.
    const StickerFrames *frames(const QString &path, QSize size);
    bool decodeFailed(const QString &path, QSize size) const;
    // A bubble painted the frame of `frames` shown at `shownMs` (elapsedMs()) into `box` (the
    // painter's coordinates) of `painter`'s device: for an animated sticker on a widget,
    // that box is repainted when the next frame is due.
    void painted(const QPainter &painter, const QRect &box, const StickerFrames &frames, qint64 shownMs);
    qint64 elapsedMs() const { return m_clock.elapsed(); }
    bool isTicking() const { return m_tick.isActive(); }
    // The boxes waiting for their next frame (tests).
    int pendingFrames() const { return int(m_due.size()); }
    // Forgets everything (tests).
    void clear();

signals:
    void changed();

private:
    StickerPlayer();
    QCoro::Task<void> lookUp(QString key, QString source, SourceTrust trust);
    QCoro::Task<void> decode(QString key, QString path, QSize size);

    struct Entry
    {
        Lookup state = Lookup::Pending;
        QString path;
    };
    QHash<QString, Entry> m_files;
    QCache<QString, StickerFrames> m_frames;
    QSet<QString> m_decoding;
    QSet<QString> m_failed;
    QHash<QString, QString> m_lastKey; // file → key of its frames decoded last
    void nextFrames();
    void arm();

    struct Due
    {
        QPointer<QWidget> widget;
        QRect rect; // in the widget's coordinates
        qint64 at = 0;
    };
    QElapsedTimer m_clock;
    QList<Due> m_due;
    QTimer m_tick;
};
