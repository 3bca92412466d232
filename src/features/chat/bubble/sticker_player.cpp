/*
 * Finds the local files of stickers, decodes them on a worker pool and times the repaints of
 * animated ones. localFile and frames answer at once from what is stored; on a miss they start a
 * coroutine that emits changed() when its result is in. painted() queues a box in m_due, arm()
 * sets the single-shot timer for the earliest entry, and nextFrames() repaints what is due. The
 * containers have no lock: only StickerFrames::decode runs on the pool.
 */
#include "features/chat/bubble/sticker_player.h"

#include "core/sticker/global_sticker_cache.h"
#include "utils/background_pool.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <QtConcurrent/QtConcurrentRun>

StickerPlayer &StickerPlayer::instance()
{
    static StickerPlayer *s = new StickerPlayer;
    return *s;
}

StickerPlayer::StickerPlayer()
{
    m_frames.setMaxCost(64 * 1024); // KiB of decoded frames
    m_clock.start();
    m_tick.setSingleShot(true);
    m_tick.setTimerType(Qt::PreciseTimer); // frames turn on their own delays
    connect(&m_tick, &QTimer::timeout, this, &StickerPlayer::nextFrames);
}

void StickerPlayer::clear()
{
    m_files.clear();
    m_frames.clear();
    m_failed.clear();
    m_lastKey.clear();
    m_due.clear();
    m_tick.stop();
}

StickerPlayer::Lookup StickerPlayer::localFile(const QString &source, SourceTrust trust, QString *path)
{
    const QString key = QString::number(int(trust)) + u'|' + source;
    auto it = m_files.find(key);
    if (it == m_files.end()) {
        // The Pending entry goes in first, so that further paints start no second lookup and
        // lookUp() has an entry to fill.
        m_files.insert(key, {});
        lookUp(key, source, trust);
        // lookUp() runs at once up to its first suspension and may already have stored a result,
        // so the entry is searched for again.
        it = m_files.find(key);
    }
    if (path)
        *path = it->path;
    return it->state;
}

QCoro::Task<void> StickerPlayer::lookUp(QString key, QString source, SourceTrust trust)
{
    QString path;
    try {
        path = co_await GlobalStickerCache::instance().getLocalFile(source, trust);
    } catch (const std::exception &e) {
        qWarning() << "❌ [Sticker]" << e.what();
    }
    auto it = m_files.find(key);
    if (it == m_files.end())
        co_return; // cleared meanwhile
    // An exception leaves the path empty too. Missing is then kept, and the source is not looked
    // up again until clear().
    it->state = path.isEmpty() ? Lookup::Missing : Lookup::Found;
    it->path = path;
    emit changed();
}

const StickerFrames *StickerPlayer::frames(const QString &path, QSize size)
{
    const QString key = QStringLiteral("%1x%2|").arg(size.width()).arg(size.height()) + path;
    if (StickerFrames *f = m_frames.object(key))
        return f;
    if (!m_failed.contains(key) && !m_decoding.contains(key)) {
        m_decoding.insert(key);
        decode(key, path, size);
    }
    // Null if nothing was decoded yet or the cache has evicted that entry. The cache owns the
    // frames and a later insert may delete them, so callers must not keep the pointer.
    return m_frames.object(m_lastKey.value(path));
}

bool StickerPlayer::decodeFailed(const QString &path, QSize size) const
{
    return m_failed.contains(QStringLiteral("%1x%2|").arg(size.width()).arg(size.height()) + path);
}

QCoro::Task<void> StickerPlayer::decode(QString key, QString path, QSize size)
{
    QFuture<StickerFrames> work = QtConcurrent::run(backgroundPool(), [path, size] { return StickerFrames::decode(path, size); });
    StickerFrames frames = co_await work;
    m_decoding.remove(key);
    if (frames.images.isEmpty()) {
        // Remembered so that repaints do not decode a bad file over and over.
        m_failed.insert(key);
    } else {
        // 307200 bytes cost 300; 500 bytes would round down to 0 and are raised to 1, so small
        // entries count too.
        const int cost = int(std::max<qint64>(1, frames.bytes() / 1024));
        m_frames.insert(key, new StickerFrames(std::move(frames)), cost);
        m_lastKey.insert(path, key);
    }
    emit changed();
}

void StickerPlayer::painted(const QPainter &painter, const QRect &box, const StickerFrames &frames, qint64 shownMs)
{
    const int wait = frames.msToNextFrame(shownMs);
    // Only a widget is repainted; a picture rendered elsewhere keeps its frame.
    QWidget *widget = dynamic_cast<QWidget *>(painter.device());
    if (wait < 0 || !widget)
        return;
    // The painter's own transform: the device transform of a widget's painter also holds
    // the widget's place in its window.
    const QRect rect = painter.combinedTransform().mapRect(QRectF(box)).toAlignedRect();
    const qint64 at = shownMs + wait;
    for (Due &d : m_due) {
        if (d.widget == widget && d.rect == rect) {
            // Painting the same box again must neither add a second entry nor postpone the frame
            // already awaited.
            d.at = std::min(d.at, at);
            arm();
            return;
        }
    }
    m_due.append({widget, rect, at});
    arm();
}

// Each due box is repainted once and forgotten; its paint asks for the frame after.
void StickerPlayer::nextFrames()
{
    const qint64 now = m_clock.elapsed();
    for (auto it = m_due.begin(); it != m_due.end();) {
        if (!it->widget) {
            it = m_due.erase(it);
        } else if (it->at <= now) {
            // update() only schedules the paint, so painted() cannot change m_due during this
            // loop.
            it->widget->update(it->rect);
            it = m_due.erase(it);
        } else {
            ++it;
        }
    }
    arm();
}

void StickerPlayer::arm()
{
    if (m_due.isEmpty()) {
        m_tick.stop();
        return;
    }
    qint64 next = m_due.constFirst().at;
    for (const Due &d : std::as_const(m_due))
        next = std::min(next, d.at);
    // An overdue frame gives 0 and fires on the next pass of the event loop. If the 60 s cap fires
    // early, nextFrames() simply arms again.
    const int wait = int(std::clamp<qint64>(next - m_clock.elapsed(), 0, 60000));
    if (!m_tick.isActive() || m_tick.remainingTime() > wait)
        m_tick.start(wait);
}
