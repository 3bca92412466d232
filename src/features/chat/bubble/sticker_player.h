#pragma once
// What the sticker bubbles of the mobile list share: each sticker address looked up in the
// sticker cache once, each (file, size) decoded once on a worker thread, and one clock
// that advances the animated ones while any is being painted. Lists repaint on changed().
#include "core/media/source_trust.h"
#include "core/sticker/sticker_frames.h"

#include <QCache>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

class StickerPlayer : public QObject
{
    Q_OBJECT
public:
    static constexpr int TickMs = 40;
    static constexpr int IdleMs = 300; // the clock stops this long after the last paint

    static StickerPlayer &instance();

    enum class Lookup { Pending, Found, Missing };
    // The local file of a sticker address (looked up once per address and trust).
    Lookup localFile(const QString &source, SourceTrust trust, QString *path);
    // The frames of `path` at `size` device pixels. While they decode, the last frames
    // decoded for that file at another size (the previous picture stays on screen); null
    // before any, or when the file cannot be decoded.
    const StickerFrames *frames(const QString &path, QSize size);
    bool decodeFailed(const QString &path, QSize size) const;
    // A bubble painted an animated sticker: the clock runs a little longer.
    void painted();
    qint64 elapsedMs() const { return m_clock.elapsed(); }
    bool isTicking() const { return m_tick.isActive(); }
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
    QElapsedTimer m_clock;
    qint64 m_lastPaint = 0;
    QTimer m_tick;
};
