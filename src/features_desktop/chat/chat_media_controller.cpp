/*
 * Serves media rows in a loop driven by painting: a paint calls prepare(), which stamps the row as
 * seen, fills its entry in m_states or starts the work for it, and a later result emits changed()
 * so that the row paints again and picks it up. Blurring and sticker decoding run on the
 * background pool, while the entries are only touched from this object's own methods and
 * callbacks. One timer moves spinners and sticker frames for rows painted within the last 400 ms
 * and stops itself when nothing moves. Clicks open viewers, play voice or fetch files, and start
 * the burn countdown where the message has one.
 */
#include "features_desktop/chat/chat_media_controller.h"

#include "core/audio/audio_manager.h"
#include "core/audio/voice_clip_cache.h"
#include "core/auth/auth_store.h"
#include "core/db/conversation_dao.h"
#include "core/media/file_downloads.h"
#include "core/media/image_decoder.h"
#include "core/media/message_files.h"
#include "core/media/plain_http.h"
#include "core/models/im_constants.h"
#include "core/sticker/global_sticker_cache.h"
#include "core/sticker/sticker_config_mock.h"
#include "core/store/chat_store.h"
#include "core/store/offered_message.h"
#include "core/sticker/sticker_frames.h"
#include "widgets/pc/full_image_gallery_view_pc.h"
#include "widgets/pc/pc_confirm_dialog.h"
#include "widgets/pc/video_full_player_pc.h"
#include "widgets/top_toast.h"
#include "utils/background_pool.h"

#include <QCoroFuture>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QtConcurrent>
#include <QWidget>

namespace {

constexpr int kMaxStates = 160;     // rows whose pictures are kept
constexpr int kPaintedWindowMs = 400; // a row painted this recently is on screen
// Stickers advance only on a tick, so a frame delay is in effect rounded up to the timer's steps:
// a 50 ms frame usually stays for two ticks, about 80 ms.
constexpr int kTickMs = 40;

// A Gaussian-like blur (three box passes) of a small picture, for the burn cover.
QImage blurred(const QImage &source, qreal sigma)
{
    // A null picture gives a null result, which prepareBlur() takes as "no cover made".
    if (source.isNull())
        return {};
    // Premultiplied pixels let the four channels be averaged separately without transparent pixels
    // tinting their neighbours. The image may share its data with the source, and the non-const
    // scanLine() below detaches it before the first write.
    QImage img = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Box width for three passes approximating the Gaussian's sigma.
    const int r = std::max(1, int(std::round((std::sqrt(12.0 * sigma * sigma / 3 + 1) - 1) / 2)));
    const int w = img.width(), h = img.height();
    // One row or column is copied here before it is overwritten, because the sliding window still
    // needs the old values of pixels already written. The buffer fits the longer side, so both
    // directions can use it.
    QList<quint32> line(std::max(w, h));
    for (int pass = 0; pass < 3; ++pass) {
        for (int horizontal = 0; horizontal < 2; ++horizontal) {
            const int n = horizontal ? w : h;
            const int lines = horizontal ? h : w;
            for (int l = 0; l < lines; ++l) {
                const auto px = [&](int i) -> quint32 & {
                    return horizontal ? reinterpret_cast<quint32 *>(img.scanLine(l))[i]
                                      : reinterpret_cast<quint32 *>(img.scanLine(i))[l];
                };
                // For sigma 10 the radius is round((sqrt(401) - 1) / 2) = round(9.51) = 10, so
                // each window spans 21 pixels.
                for (int i = 0; i < n; ++i)
                    line[i] = px(i);
                int sum[4] = {0, 0, 0, 0};
                const auto add = [&](quint32 v, int sign) {
                    sum[0] += sign * int(v & 0xFF);
                    sum[1] += sign * int((v >> 8) & 0xFF);
                    sum[2] += sign * int((v >> 16) & 0xFF);
                    sum[3] += sign * int((v >> 24) & 0xFF);
                };
                // Indexes past either end repeat the edge pixel, so the window holds exactly 2r +
                // 1 samples everywhere. The averages therefore stay within 0 to 255 and can be
                // packed into bytes without spilling into the next channel.
                for (int i = -r; i <= r; ++i)
                    add(line[std::clamp(i, 0, n - 1)], 1);
                const int span = 2 * r + 1;
                for (int i = 0; i < n; ++i) {
                    px(i) = quint32(sum[0] / span) | quint32(sum[1] / span) << 8 | quint32(sum[2] / span) << 16
                        | quint32(sum[3] / span) << 24;
                    // Moves the window from i to i + 1 by adding the pixel that enters and
                    // dropping the one that leaves. The cost per pixel does not depend on the
                    // radius. Both use the same clamping as the first fill, so nothing is
                    // subtracted that was not added before.
                    add(line[std::clamp(i + r + 1, 0, n - 1)], 1);
                    add(line[std::clamp(i - r, 0, n - 1)], -1);
                }
            }
        }
    }
    return img;
}

// A countdown counts as running if the message says so, the store says so, or its notifier still
// has time left. The message can be an older copy than the store's, so its own flag is not enough.
bool isBurning(const MessageModel &m)
{
    return m.burnStarted || ChatStore::instance().isBurning(m.msgId)
        || m.burnLeftNotifier.value() > 0;
}

} // namespace

// The context is also the QObject parent, so the controller goes with it. m_alive is the only
// strong reference: coroutines and callbacks keep weak ones, which expire once the controller is
// destroyed, and they must check them before using members again.
ChatMediaController::ChatMediaController(QWidget *context)
    : QObject(context), m_context(context), m_alive(std::make_shared<bool>(true))
{
    m_clock.start();
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &ChatMediaController::tick);
    connectDecoder();
    // Voice marks follow the clip playing: every row repaints.
    connect(&AudioManager::instance(), &AudioManager::playingKeyChanged, this, [this] { emit changed(QString(), false); });
    // Downloads run in the download service, whichever pane shows their row.
    FileDownloads &files = FileDownloads::instance();
    // Start and end ask for a new layout because the download bar changes the row's height;
    // progress below only needs a repaint.
    connect(&files, &FileDownloads::runningChanged, this, [this](const QString &msgId) {
        syncDownload(msgId);
        emit changed(msgId, true);
    });
    connect(&files, &FileDownloads::progressed, this, [this](const QString &msgId) {
        syncDownload(msgId);
        emit changed(msgId, false);
    });
}

ChatMediaController::~ChatMediaController() { *m_alive = false; }

// The pointer leads into the hash, so it holds only until an entry is added or removed. Fetch it
// anew for each use and do not store it.
const BubbleMedia *ChatMediaController::state(const QString &msgId) const
{
    const auto it = m_states.constFind(msgId);
    return it == m_states.cend() ? nullptr : &*it;
}

BubbleMedia &ChatMediaController::entry(const QString &msgId)
{
    auto it = m_states.find(msgId);
    if (it == m_states.end()) {
        it = m_states.insert(msgId, BubbleMedia{});
        // Evicting here keeps the hash bounded whenever it grows. It may remove other entries,
        // which invalidates the iterator, hence the second find. prepare() stamps its row first,
        // so that row sorts as the newest and is not the one dropped.
        evict();
        it = m_states.find(msgId);
    }
    return *it;
}

void ChatMediaController::touch(const QString &msgId) { m_lastPaint.insert(msgId, m_clock.elapsed()); }

// The rows painted longest ago lose their pictures first; a running download keeps its row.
void ChatMediaController::evict()
{
    if (m_states.size() <= kMaxStates)
        return;
    // Going down to three quarters of the limit avoids sorting again for each new row: the 161st
    // entry brings the hash to 120, if enough rows may go. A row without a paint time counts as 0
    // and goes first.
    QList<QPair<qint64, QString>> order;
    for (auto it = m_states.cbegin(); it != m_states.cend(); ++it)
        if (!FileDownloads::instance().isRunning(it.key()))
            order.append({m_lastPaint.value(it.key(), 0), it.key()});
    std::sort(order.begin(), order.end());
    for (int i = 0; i < order.size() && m_states.size() > kMaxStates * 3 / 4; ++i) {
        const QString &id = order[i].second;
        // Work in flight writes its result into the entry when it ends, so that entry has to stay.
        // With many such rows the hash can remain above the target.
        if (m_blurring.contains(id) || m_stickerLookups.contains(id))
            continue;
        m_states.remove(id);
        m_lastPaint.remove(id);
        m_nextFrameAt.remove(id);
    }
}

// One turn takes 900 ms: at 1125 ms the value is 450 % 360 = 90 degrees. Spinners share the clock,
// so they turn in step.
int ChatMediaController::spinAngle() const { return int((m_clock.elapsed() * 360 / 900) % 360); }

bool ChatMediaController::isDownloading(const QString &msgId) const { return FileDownloads::instance().isRunning(msgId); }

// A message that has no entry and whose download is neither running nor failed gets none, which
// keeps idle file rows out of m_states. An existing entry is still overwritten, so that the end of
// a download clears its old progress.
void ChatMediaController::syncDownload(const QString &msgId)
{
    const FileDownloads::State d = FileDownloads::instance().state(msgId);
    const auto it = m_states.find(msgId);
    if (it == m_states.end() && !d.running && !d.failed)
        return;
    BubbleMedia &s = it == m_states.end() ? entry(msgId) : *it;
    s.downloading = d.running;
    s.downloadFailed = d.failed;
    s.downloadFailure = d.failure;
    s.downloadProgress = d.progress;
    if (d.running && !m_tick.isActive())
        m_tick.start();
}

void ChatMediaController::prepare(const MessageModel &m, const BubbleData &d, QSize size, qreal dpr)
{
    touch(m.msgId);
    // Decoding works in device pixels: a 200 x 150 body at a ratio of 1.5 asks for 300 x 225. The
    // minimum of 1 x 1 keeps an empty body from asking for an empty picture.
    const QSize px = (QSizeF(size) * dpr).toSize().expandedTo(QSize(1, 1));
    if (d.type == MessageType::Image) {
        // Only the user's own message may name a local file, and anything with a scheme is
        // excluded, so a path is passed to the decoder only for own messages.
        const bool local = d.own && !d.content.isEmpty() && !d.hasHttpContent() && !d.content.contains(QLatin1String("://"));
        if (d.hasHttpContent() || local) {
            // An address is shown whole inside the box, an own local file covers it.
            preparePicture(m.msgId, d.content, px, dpr, local, d.trust());
            // This returns at once until the picture is ready. The cover is then made on a later
            // paint of the same row.
            if (d.burnSeconds > 0)
                prepareBlur(m.msgId, px);
        } else if (!d.content.isEmpty() && !d.content.startsWith(QLatin1String("memory://"))) {
            // A peer's local path is never read.
            entry(m.msgId).picture = BubbleMedia::Load::Failed;
        }
    } else if (d.type == MessageType::Video) {
        // Covers are fetched with peer trust whoever sent the message, and a cover that is not a
        // web address is ignored.
        if (plainhttp::isHttpUrl(d.cover))
            preparePicture(m.msgId, d.cover, px, dpr, true, SourceTrust::Peer);
    } else if (d.type == MessageType::File) {
        syncDownload(m.msgId);
    } else if (d.type == MessageType::Sticker) {
        BubbleMedia &s = entry(m.msgId);
        // Only the None state starts a lookup, so a failed sticker is not tried again on each
        // paint. State and set are filled before the call because the coroutine runs at once up to
        // its first suspension and could otherwise have its result overwritten.
        if (s.picture == BubbleMedia::Load::None && !d.stickerUrl.isEmpty() && !m_stickerLookups.contains(m.msgId)) {
            s.picture = BubbleMedia::Load::Loading;
            m_stickerLookups.insert(m.msgId);
            loadSticker(m.msgId, d.stickerUrl, d.trust(), px);
        }
        // Until the frames arrive the still cover stands in. If it is not decoded yet, the row
        // waits in m_bySource and onDecoded() has it painted again.
        if (s.picture != BubbleMedia::Load::Ready && plainhttp::isHttpUrl(d.stickerCover)
            && s.cover != BubbleMedia::Load::Ready) {
            const QImage cover = decodedPicture(d.stickerCover, px, false, SourceTrust::Peer);
            if (!cover.isNull()) {
                s.coverPixmap = QPixmap::fromImage(cover);
                s.coverPixmap.setDevicePixelRatio(dpr);
                s.cover = BubbleMedia::Load::Ready;
            } else {
                m_bySource[d.stickerCover].insert(m.msgId);
            }
        }
    }
    // Looked up only now, since the calls above may have added entries and moved the others. It is
    // null for rows that hold nothing.
    const BubbleMedia *s = state(m.msgId);
    // Uploads and missing own videos turn a mark of their own.
    const bool marked = d.uploading || (d.type == MessageType::Video && d.videoDownloading());
    // Evaluated afresh on each paint, so the mark goes on the first paint after the upload or
    // fetch has ended.
    if (marked)
        m_marks.insert(m.msgId);
    else
        m_marks.remove(m.msgId);
    const bool moving =
        marked || (s && (s->frames.size() > 1 || s->picture == BubbleMedia::Load::Loading || s->downloading));
    // tick() stops the timer once nothing moves on screen, so a row that scrolls back into view
    // has to start it again here.
    if (moving && !m_tick.isActive())
        m_tick.start();
}

void ChatMediaController::preparePicture(const QString &msgId, const QString &source, QSize px, qreal dpr,
                                         bool cover, SourceTrust trust)
{
    BubbleMedia &s = entry(msgId);
    // A ready picture is kept only for the same source and pixel size; a resized body or a screen
    // with another ratio asks the decoder again.
    if (s.picture == BubbleMedia::Load::Ready && s.source == source && s.pixelSize == px)
        return;
    // A failure is remembered per source whatever the size, so repaints do not repeat a hopeless
    // request. clickImage() resets it.
    if (s.picture == BubbleMedia::Load::Failed && s.source == source)
        return;
    const QImage img = decodedPicture(source, px, cover, trust);
    // Recorded before the outcome is known: onDecoded() compares this source to tell whether the
    // row still wants the picture that arrived.
    s.source = source;
    s.pixelSize = px;
    if (!img.isNull()) {
        s.pixmap = QPixmap::fromImage(img);
        s.pixmap.setDevicePixelRatio(dpr);
        s.picture = BubbleMedia::Load::Ready;
        m_bySource[source].remove(msgId);
        return;
    }
    if (decodeFailed(source)) {
        s.picture = BubbleMedia::Load::Failed;
        return;
    }
    s.picture = BubbleMedia::Load::Loading;
    // Registering again on a repaint is harmless, since the set holds each row once.
    m_bySource[source].insert(msgId);
}

// The burn cover is made once from the picture, off the UI thread.
void ChatMediaController::prepareBlur(const QString &msgId, QSize px)
{
    BubbleMedia &s = entry(msgId);
    // Needs a finished picture, and m_blurring keeps the repaints during the work from starting it
    // twice.
    if (!s.blurred.isNull() || m_blurring.contains(msgId) || s.picture != BubbleMedia::Load::Ready)
        return;
    m_blurring.insert(msgId);
    // A QPixmap belongs to the GUI thread, so the worker gets a QImage made here.
    const QImage picture = s.pixmap.toImage();
    const qreal dpr = s.pixmap.devicePixelRatio();
    std::weak_ptr<bool> alive = m_alive;
    // The blur is scaled to the picture's own pixels. In a box 400 pixels wide a picture of 200
    // gets sigma 10 * 400 / 200 = 20, and one of 800 gets 5.
    auto future = QtConcurrent::run(backgroundPool(), [picture, px] { return blurred(picture, 10.0 * px.width() / std::max(1, picture.width())); });
    future.then(this, [this, alive, msgId, dpr](const QImage &img) {
        if (alive.expired())
            return;
        // Released before the early return, or evict() would hold the entry for good and no later
        // cover could be started.
        m_blurring.remove(msgId);
        auto it = m_states.find(msgId);
        if (it == m_states.end() || img.isNull())
            return;
        it->blurred = QPixmap::fromImage(img);
        it->blurred.setDevicePixelRatio(dpr);
        emit changed(msgId, false);
    });
}

void ChatMediaController::onDecoded(const QString &source)
{
    // Taking the whole set ends the wait for this source. A row that still lacks its picture
    // registers again on its next paint.
    const QSet<QString> rows = m_bySource.take(source);
    const qint64 now = m_clock.elapsed();
    for (const QString &id : rows) {
        auto it = m_states.find(id);
        if (it == m_states.end())
            continue;
        // The next paint asks the decoder again and takes the picture (or the failure);
        // only rows on screen need that paint now.
        if (it->source == source)
            it->picture = BubbleMedia::Load::None;
        if (it->cover != BubbleMedia::Load::Ready)
            it->cover = BubbleMedia::Load::None;
        // The default for a row without a paint time lies 401 ms before the clock's start, so the
        // difference is above 400 even at time 0 and the row counts as off screen.
        if (now - m_lastPaint.value(id, -kPaintedWindowMs - 1) <= kPaintedWindowMs)
            emit changed(id, false);
    }
}

// Parameters are taken by value because the coroutine outlives the call, and references to the
// caller's strings would dangle after the first suspension.
QCoro::Task<void> ChatMediaController::loadSticker(QString msgId, QString url, SourceTrust trust, QSize px)
{
    std::weak_ptr<bool> alive = m_alive;
    auto lookup = GlobalStickerCache::instance().getLocalFile(url, trust);
    const QString file = co_await std::move(lookup);
    if (alive.expired())
        co_return;
    if (file.isEmpty()) {
        m_stickerLookups.remove(msgId);
        entry(msgId).picture = BubbleMedia::Load::Failed;
        emit changed(msgId, false);
        co_return;
    }
    auto decode = QtConcurrent::run(backgroundPool(), [file, px] { return StickerFrames::decode(file, px); });
    const StickerFrames frames = co_await std::move(decode);
    if (alive.expired())
        co_return;
    m_stickerLookups.remove(msgId);
    BubbleMedia &s = entry(msgId);
    if (frames.images.isEmpty()) {
        s.picture = BubbleMedia::Load::Failed;
    } else {
        // The ratio is read after the decoding, and the context may be gone by then, in which case
        // 1.0 serves.
        const qreal dpr = m_context ? m_context->devicePixelRatioF() : 1.0;
        s.frames.clear();
        for (const QImage &img : frames.images) {
            QPixmap pm = QPixmap::fromImage(img);
            pm.setDevicePixelRatio(dpr);
            s.frames.append(pm);
        }
        s.delays = frames.delays;
        s.frame = 0;
        // The first frame is also the row's still picture. A sticker of one frame then drops its
        // list, so that the checks for more than one frame treat it as a plain picture.
        s.pixmap = s.frames.first();
        if (s.frames.size() == 1)
            s.frames.clear();
        s.picture = BubbleMedia::Load::Ready;
        // The first frame gets its full delay before the first turn, or 100 ms when the file gives
        // none.
        m_nextFrameAt.insert(msgId, m_clock.elapsed() + (s.delays.isEmpty() ? 100 : s.delays.first()));
    }
    emit changed(msgId, false);
    // The timer may have stopped while the file was fetched. If the row is off screen, the next
    // tick simply stops it again.
    if (!m_tick.isActive())
        m_tick.start();
}

// Loading marks turn and stickers animate only on rows painted a moment ago (on screen).
void ChatMediaController::tick()
{
    const qint64 now = m_clock.elapsed();
    bool any = false;
    for (auto it = m_lastPaint.begin(); it != m_lastPaint.end();) {
        // A copy, not a reference: the key is destroyed by erase() below, and the id is still
        // needed after it.
        const QString id = it.key();
        if (now - it.value() > kPaintedWindowMs) {
            // Rows long out of view without a state of their own are forgotten.
            const bool stale = now - it.value() > 10 * kPaintedWindowMs && !m_states.contains(id);
            it = stale ? m_lastPaint.erase(it) : std::next(it);
            if (stale)
                m_marks.remove(id);
            continue;
        }
        // Advanced before the signals go out, so the loop no longer depends on the element being
        // handled.
        ++it;
        if (m_marks.contains(id)) {
            any = true;
            emit changed(id, false);
        }
        auto st = m_states.find(id);
        if (st == m_states.end())
            continue;
        if (st->frames.size() > 1) {
            any = true;
            qint64 &next = m_nextFrameAt[id];
            // The next turn is counted from now and not from the missed due time, so a sticker
            // that was out of view resumes with one step instead of racing through the skipped
            // frames. After the last frame the index wraps to 0, and delays below 20 ms are raised
            // to 20.
            if (now >= next) {
                st->frame = (st->frame + 1) % int(st->frames.size());
                const int delay = st->delays.value(st->frame, 100);
                next = now + std::max(20, delay);
                emit frameTurned(id);
            }
        }
        // Marked rows were already announced above, so they are left out here to avoid a second
        // repaint in the same tick.
        if ((st->picture == BubbleMedia::Load::Loading || st->downloading) && !m_marks.contains(id)) {
            any = true;
            emit changed(id, false);
        }
    }
    if (!any)
        m_tick.stop();
}

// ---- Clicks ----

void ChatMediaController::click(const MessageModel &m, const BubbleData &d)
{
    // Voice and file clicks are coroutines whose tasks are dropped here; they run on by
    // themselves, which is why they take copies and check m_alive. Other message types do nothing.
    if (d.type == MessageType::Image)
        clickImage(m, d);
    else if (d.type == MessageType::Video)
        clickVideo(m, d);
    else if (d.type == MessageType::Voice)
        clickVoice(m, d);
    else if (d.type == MessageType::File)
        clickFile(m, d);
    else if (d.type == MessageType::Sticker)
        clickSticker(m, d);
}

// Does nothing for messages without a burn time or with a countdown already running, so click
// handlers can call it freely and a second click does not restart the time. The store gets a copy
// because the message passed in is const.
void ChatMediaController::startBurn(const MessageModel &m)
{
    if (m.burnSeconds() <= 0 || isBurning(m))
        return;
    MessageModel copy = m;
    ChatStore::instance().burnAfterRead(copy);
}

QStringList ChatMediaController::viewableImages(qint64 convId, qint64 myUid, QStringList *msgIds)
{
    QStringList out;
    for (const MessageModel &m : ChatStore::instance().getMessagesSync(convId)) {
        if (m.msgType != MessageType::Image)
            continue;
        const QString content = m.contentText();
        if (content.isEmpty() || (m.fromUid != myUid && !plainhttp::isHttpUrl(content)))
            continue;
        // Contents and ids are appended together, so index i means the same message in both lists.
        // clickImage() relies on this when it hands both to the viewer.
        out.append(content);
        if (msgIds)
            msgIds->append(m.msgId);
    }
    return out;
}

void ChatMediaController::clickImage(const MessageModel &m, const BubbleData &d)
{
    if (d.uploading || !m_context)
        return;
    // A picture that could not be had is asked for once more instead of opening a viewer
    // that would show nothing.
    if (d.hasHttpContent() && decodeFailed(d.content)) {
        // Every row with this source is reset, since the failure belongs to the address and
        // preparePicture() would otherwise return early on the stored failure.
        for (auto it = m_states.begin(); it != m_states.end(); ++it)
            if (it->source == d.content && it->picture == BubbleMedia::Load::Failed)
                it->picture = BubbleMedia::Load::None;
        ImageDecoder::instance().retry(d.content);
        emit changed(m.msgId, false);
        return;
    }
    // A picture the viewer does not show (a peer's address that is not a web address) opens
    // nothing: no other picture in its place, and no countdown for what was not seen.
    QStringList ids;
    const QStringList images = viewableImages(m.convId, AuthStore::instance().uid(), &ids);
    const int index = int(images.indexOf(d.content));
    if (index < 0)
        return;
    // The bubble starts a peer's countdown; the viewer starts any that has not started.
    if (!d.own)
        startBurn(m);
    MessageModel held = m;
    auto burn = [held]() mutable { ChatStore::instance().burnAfterRead(held); };
    ViewerMessage viewed = ViewerMessage::fromMessage(m, d.trust(), burn);
    viewed.pageMsgIds = ids;
    FullImageGalleryViewPC::show(m_context, images, index, QStringLiteral("pc_img_"), std::move(viewed));
}

void ChatMediaController::clickVideo(const MessageModel &m, const BubbleData &d)
{
    if (!d.videoPlayable() || !m_context)
        return;
    // The callback owns its own copy of the message, so it stays valid after this call returns.
    // Unlike a peer's image, a video starts no countdown here; the player is given the means to do
    // it.
    MessageModel held = m;
    auto burn = [held]() mutable { ChatStore::instance().burnAfterRead(held); };
    VideoFullPlayerPc::show(m_context, ViewerMessage::fromMessage(m, d.trust(), burn), d.content);
}

QCoro::Task<void> ChatMediaController::clickVoice(MessageModel m, BubbleData d)
{
    startBurn(m);
    std::weak_ptr<bool> alive = m_alive;
    // A clip recalled, deleted or burnt while it is fetched is not played.
    OfferWatch asked(m.convId, {m.msgId}, nullptr);
    auto fetch = VoiceClipCache::instance().localFile(d.content, d.trust());
    const QString path = co_await std::move(fetch);
    // Both waits can outlast the pane or the message, so the checks are made after each of them. A
    // failed fetch gives an empty path and ends quietly.
    if (alive.expired() || path.isEmpty() || asked.check())
        co_return;
    auto player = AudioManager::instance().ready(); // libmpv opens on a worker
    if (!co_await std::move(player) || alive.expired() || asked.check())
        co_return;
    AudioManager::instance().togglePlay(d.content, path);
}

QCoro::Task<void> ChatMediaController::clickFile(MessageModel m, BubbleData d)
{
    // A second click while it downloads does nothing: the download goes on (the menu's
    // 取消下载 stops it).
    if (isDownloading(m.msgId) || !m_context)
        co_return;
    // The row may be a moment behind the store (a download just finished).
    for (const MessageModel &held : ChatStore::instance().getMessagesSync(m.convId)) {
        // A changed payload means the store knows more than the painted row. The message and the
        // data derived from it are replaced together, so that the test for a finished download
        // sees the current state.
        if (held.msgId == m.msgId && held.payload != m.payload) {
            m = held;
            d = BubbleData::of(held, d.own);
        }
    }
    if (d.downloaded) {
        MessageFiles::openDownloaded(d.ownPath);
        startBurn(m);
        co_return;
    }
    std::weak_ptr<bool> alive = m_alive;
    // The file may go while the question is up (recalled, deleted, burnt): then nothing is fetched.
    OfferWatch asked(m.convId, {m.msgId}, nullptr);
    PcConfirmOptions opts;
    opts.confirmText = QStringLiteral("下载");
    opts.width = 420;
    auto ask = showPcConfirmDialog(m_context, QStringLiteral("下载文件"), QStringLiteral("是否下载该文件？"), opts);
    const std::optional<bool> answer = co_await std::move(ask);
    // The answer is optional: a dialog closed without a choice and a refusal both differ from
    // true, and both end here without a download or countdown.
    if (alive.expired() || answer != true)
        co_return;
    // Checked after the answer, since the message can vanish while the dialog is open. The toast
    // tells why nothing is fetched.
    if (asked.check()) {
        if (m_context)
            TopToast::show(m_context, offered::goneText(offered::find(m.convId, m.msgId).state));
        co_return;
    }
    auto run = download(m, d);
    const bool ok = co_await std::move(run);
    if (alive.expired() || !ok)
        co_return;
    // The row now names the new file; open it as a click on "已下载" would.
    QString path;
    // The path is read from the store again because the copy held here predates the download.
    for (const MessageModel &held : ChatStore::instance().getMessagesSync(m.convId))
        if (held.msgId == m.msgId)
            path = MessageFiles::ownPath(held.payload);
    if (!path.isEmpty())
        MessageFiles::openDownloaded(path);
    startBurn(m);
}

StickerLibraryRequest ChatMediaController::stickerRequest(const MessageModel &m, const BubbleData &d, qint64 myUid)
{
    StickerLibraryRequest r;
    // A receiver of 0 marks a group message, whose target is the conversation. Otherwise it is the
    // other side: for user 7, both 7 to 9 and 9 to 7 give 9.
    r.isGroup = m.toUid == 0;
    r.convId = m.convId;
    try {
        // If the database throws, the burn time stays 0 and the library still opens.
        r.burnSeconds = ConversationDAO().getBurnSeconds(m.convId);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[sticker] ❌ 读取阅后即焚设置失败:" << e.what();
    }
    r.targetId = r.isGroup ? m.convId : (m.fromUid == myUid ? m.toUid : m.fromUid);
    const QList<StickerPack> packs = StickerConfigMock::packs();
    // The first pack is the fallback when the sticker's pack is not in the list; with no packs at
    // all an empty one is passed.
    r.pack = packs.isEmpty() ? StickerPack{} : packs.first();
    for (const StickerPack &p : packs) {
        if (p.id == d.packId) {
            r.pack = p;
            break;
        }
    }
    return r;
}

void ChatMediaController::clickSticker(const MessageModel &m, const BubbleData &d)
{
    if (d.stickerUrl.isEmpty())
        return;
    emit stickerLibraryRequested(stickerRequest(m, d, AuthStore::instance().uid()));
}

// ---- Downloads ----

QCoro::Task<bool> ChatMediaController::download(MessageModel m, BubbleData d)
{
    // False also means that a transfer of this message is already running, so a caller must not
    // read it as a failed download.
    if (d.content.isEmpty() || FileDownloads::instance().isRunning(m.msgId))
        co_return false;
    // The service tells every pane of the start, the progress and the end (and the store of
    // the file); this pane only waits to open the file when it is still there.
    auto transfer = FileDownloads::instance().run({m.msgId, m.convId, d.content, d.name, d.sizeBytes});
    // Nothing of this object is used after the wait, so no m_alive check is needed here; callers
    // make their own.
    const plainhttp::DownloadResult r = co_await std::move(transfer);
    co_return r.ok();
}
