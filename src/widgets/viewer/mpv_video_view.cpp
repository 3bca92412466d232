/*
 * Plays a video through mpv's software renderer and lays a control bar over the picture. mpv
 * signals a new frame on its own thread; the surface hops to the widget's thread, renders into an
 * aligned QImage and repaints. The seek bar asks the player for a position on release, and the
 * player's signals drive the bar, the times and the play/pause icon. The player must exist before
 * the surface and outlive it, since the render context hangs on the player's handle. The failed
 * flag blocks the controls until the next open() clears it.
 */
#include "widgets/viewer/mpv_video_view.h"

#include "core/media/mpv_player.h"
#include "core/media/plain_http.h"
#include "platform/media_library.h"
#include "utils/log_util.h"
#include "widgets/viewer/viewer_parts.h"


#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <cstdlib>

namespace {

// Negative times count as 0 and part seconds are dropped. From one hour up the hours are shown
// unpadded: 3725000 ms gives "1:02:05", while 65000 ms gives "01:05".
QString clock(qint64 ms)
{
    const qint64 s = qMax<qint64>(0, ms) / 1000;
    return s >= 3600 ? QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QChar(u'0')).arg(s % 60, 2, 10, QChar(u'0'))
                     : QStringLiteral("%1:%2").arg(s / 60, 2, 10, QChar(u'0')).arg(s % 60, 2, 10, QChar(u'0'));
}

// mpv's name of QImage::Format_RGB32's byte order; its fourth byte is left undefined.
constexpr const char *kSwFormat = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? "bgr0" : "0rgb";
// mpv's scalers are fastest on rows and buffers aligned to 64 bytes.
constexpr qsizetype kSwAlign = 64;

// Returns a null image when the allocation fails. The QImage only borrows the buffer, so the
// cleanup function passed to it frees the memory once the last QImage sharing it is gone.
QImage alignedImage(QSize size)
{
    // Four bytes per pixel, rounded up to the next multiple of 64: width 100 needs 400 bytes and
    // gets a stride of 448. This also makes stride × height a multiple of the alignment, which
    // aligned_alloc expects.
    const qsizetype stride = (qsizetype(size.width()) * 4 + kSwAlign - 1) / kSwAlign * kSwAlign;
    void *data = std::aligned_alloc(size_t(kSwAlign), size_t(stride * size.height()));
    if (!data)
        return {};
    return QImage(static_cast<uchar *>(data), size.width(), size.height(), stride, QImage::Format_RGB32,
                  [](void *p) { std::free(p); }, data);
}

} // namespace

MpvVideoSurface::MpvVideoSurface(MpvPlayer *player, QWidget *parent) : QWidget(parent), m_player(player)
{
    // Mouse moves must reach the view underneath, which uses them to bring the controls back.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt then clears nothing before a paint, so paintEvent has to cover the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without a player handle m_ctx stays null, and rendering, updates and the destructor all
    // become no-ops.
    if (!m_player || !m_player->handle())
        return;
    m_api = m_player->api();
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (m_api->mpv_render_context_create(&m_ctx, m_player->handle(), params) < 0) {
        m_ctx = nullptr;
        qWarning().noquote() << "❌ [Video] 无法创建渲染上下文";
        return;
    }
    // Called on mpv's thread: hop to ours. Cleared before the context is freed.
    m_api->mpv_render_context_set_update_callback(
        m_ctx, [](void *self) { QMetaObject::invokeMethod(static_cast<MpvVideoSurface *>(self), "onMpvUpdate", Qt::QueuedConnection); },
        this);
}

// The callback is cleared first so that mpv's thread cannot post to an object being destroyed.
// Calls already queued for this object are dropped by Qt when it dies.
MpvVideoSurface::~MpvVideoSurface()
{
    if (!m_ctx)
        return;
    m_api->mpv_render_context_set_update_callback(m_ctx, nullptr, nullptr);
    m_api->mpv_render_context_free(m_ctx);
    m_ctx = nullptr;
}

// Runs on the widget's thread through the queued call by name, which is why it is Q_INVOKABLE. The
// frame is counted before render(), so one that cannot be drawn still proves that the file had a
// picture.
void MpvVideoSurface::onMpvUpdate()
{
    if (m_ctx && (m_api->mpv_render_context_update(m_ctx) & MPV_RENDER_UPDATE_FRAME)) {
        ++m_offered;
        render();
    }
}

void MpvVideoSurface::render()
{
    // Device pixels, not widget units: a 640×360 surface at a ratio of 1.5 renders 960×540.
    const QSize target = (QSizeF(size()) * devicePixelRatioF()).toSize();
    if (!m_ctx || target.isEmpty())
        return;
    // The buffer is reused from frame to frame and replaced when the target size changes; the
    // first call always allocates, as a null image has size 0×0.
    if (m_frame.size() != target)
        m_frame = alignedImage(target);
    if (m_frame.isNull())
        return;
    int swSize[2] = {target.width(), target.height()};
    size_t stride = size_t(m_frame.bytesPerLine());
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, swSize},
        {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char *>(kSwFormat)},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride},
        {MPV_RENDER_PARAM_SW_POINTER, m_frame.bits()},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (m_api->mpv_render_context_render(m_ctx, params) < 0)
        return;
    // The undefined fourth byte becomes the opaque alpha that Format_RGB32 promises.
    for (int y = 0; y < target.height(); ++y) {
        // Read as a native 32-bit value, the undefined byte is the top one on either byte order,
        // thanks to kSwFormat. A pixel 0x00336699 becomes 0xFF336699.
        auto *row = reinterpret_cast<quint32 *>(m_frame.scanLine(y));
        for (int x = 0; x < target.width(); ++x)
            row[x] |= 0xFF000000u;
    }
    // Makes paintEvent draw the image at widget size: 960 pixels at a ratio of 1.5 cover 640
    // units. QImage::size() still reports device pixels, so the size comparisons keep working.
    m_frame.setDevicePixelRatio(devicePixelRatioF());
    ++m_frames;
    update();
    emit frameRendered();
}

void MpvVideoSurface::resizeEvent(QResizeEvent *)
{
    // The current frame again at the new size.
    if (m_frames > 0)
        render();
}

// After a resize the old frame may not cover the widget, so black goes underneath until a frame of
// the right size is there.
void MpvVideoSurface::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_frame.isNull() || m_frame.size() != (QSizeF(size()) * devicePixelRatioF()).toSize())
        p.fillRect(rect(), Qt::black);
    if (!m_frame.isNull())
        p.drawImage(QPoint(0, 0), m_frame);
}

VideoSeekBar::VideoSeekBar(Colors colors, QWidget *parent) : QWidget(parent), m_colors(colors)
{
    setFixedHeight(18);
    setCursor(Qt::PointingHandCursor);
}

void VideoSeekBar::setRange(qint64 durationMs)
{
    m_duration = qMax<qint64>(0, durationMs);
    update();
}

// Reports from the player are ignored during a drag, or the handle would jump back from under the
// mouse. With no known duration the position stays 0.
void VideoSeekBar::setPosition(qint64 ms)
{
    if (m_dragging)
        return;
    m_pos = std::clamp<qint64>(ms, 0, qMax<qint64>(m_duration, 0));
    update();
}

// Maps a widget x to a time, with 6 px kept free at both ends for the handle's radius. At width
// 212 the track is 200 px, so x = 106 gives 0.5, or 30000 ms of a 60000 ms video. Positions
// outside the track clamp to its ends, and qMax avoids a division by zero on a very narrow bar.
qint64 VideoSeekBar::msAt(qreal x) const
{
    const qreal w = qMax(1, width() - 12);
    return qint64(std::clamp((x - 6) / w, 0.0, 1.0) * m_duration);
}

void VideoSeekBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal y = height() / 2.0, left = 6, w = width() - 12;
    const qreal frac = m_duration > 0 ? qreal(m_pos) / m_duration : 0;
    p.setPen(Qt::NoPen);
    p.setBrush(m_colors.track);
    p.drawRoundedRect(QRectF(left, y - 2, w, 4), 2, 2);
    p.setBrush(m_colors.buffered);
    // This layer fills the whole track as soon as a duration is known; it does not measure loaded
    // data.
    p.drawRoundedRect(QRectF(left, y - 2, w * (m_duration > 0 ? 1.0 : 0.0), 4), 2, 2);
    p.setBrush(m_colors.played);
    p.drawRoundedRect(QRectF(left, y - 2, w * frac, 4), 2, 2);
    p.setBrush(m_colors.handle);
    p.drawEllipse(QPointF(left + w * frac, y), 6, 6);
}

// A press starts a drag and moves the handle, but asks for no seek yet. Without a duration there
// is nothing to map to, so it is ignored.
void VideoSeekBar::mousePressEvent(QMouseEvent *e)
{
    if (m_duration <= 0)
        return;
    m_dragging = true;
    m_pos = msAt(e->position().x());
    update();
}

void VideoSeekBar::mouseMoveEvent(QMouseEvent *e)
{
    if (!m_dragging)
        return;
    m_pos = msAt(e->position().x());
    update();
}

// The one place that requests a seek, so a long drag costs a single one. The drag flag is cleared
// before the signal so that position reports caused by the seek are taken again.
void VideoSeekBar::mouseReleaseEvent(QMouseEvent *e)
{
    if (!m_dragging)
        return;
    m_dragging = false;
    m_pos = msAt(e->position().x());
    emit seekRequested(m_pos);
}

MpvVideoView::MpvVideoView(VideoSeekBar::Colors colors, QWidget *parent)
    : QWidget(parent), m_hideTimer(new QTimer(this))
{
    setFocusPolicy(Qt::StrongFocus);
    // Moves without a pressed button are needed to show the controls again.
    setMouseTracking(true);
    MpvPlayer::Options opt;
    // Hands the frames to the render API instead of a window of mpv's own.
    opt.videoOutput = QStringLiteral("libmpv");
    opt.keepOpen = true;
    m_player = std::make_unique<MpvPlayer>(opt);
    m_surface = new MpvVideoSurface(m_player.get(), this);

    m_failure = new QLabel(failureText(), this);
    m_failure->setObjectName(QStringLiteral("videoFailure"));
    m_failure->setStyleSheet(QStringLiteral("color:rgba(255,255,255,200);font-size:14px;"));
    m_failure->setAlignment(Qt::AlignCenter);
    m_failure->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_failure->hide();

    m_controls = new QWidget(this);
    m_controls->setObjectName(QStringLiteral("videoControls"));
    m_controls->setStyleSheet(QStringLiteral("#videoControls{background:rgba(0,0,0,110);}"));
    // The bar covers part of the view and receives its own mouse events, so the filter is needed
    // to keep it shown while in use.
    m_controls->installEventFilter(this);
    auto *row = new QHBoxLayout(m_controls);
    row->setContentsMargins(10, 4, 12, 4);
    row->setSpacing(10);
    ViewerIconButton::Style st;
    st.size = {30, 30};
    st.background = Qt::transparent;
    m_playPause = new ViewerIconButton(ViewerIcon::Pause, QString(), st, m_controls);
    m_seek = new VideoSeekBar(colors, m_controls);
    m_time = new QLabel(m_controls);
    m_time->setStyleSheet(QStringLiteral("color:white;font-size:12px;"));
    m_time->setText(clock(0) + QStringLiteral(" / ") + clock(0));
    row->addWidget(m_playPause);
    row->addWidget(m_seek, 1);
    row->addWidget(m_time);
    connect(m_playPause, &QAbstractButton::clicked, this, &MpvVideoView::togglePause);
    connect(m_seek, &VideoSeekBar::seekRequested, m_player.get(), &MpvPlayer::seek);

    MpvPlayer *p = m_player.get();
    connect(p, &MpvPlayer::durationChanged, this, [this](qint64 ms) {
        m_seek->setRange(ms);
        syncControls();
    });
    connect(p, &MpvPlayer::positionChanged, this, [this](qint64 ms) {
        m_seek->setPosition(ms);
        syncControls();
        // open() clears the flag, so playbackStarted goes out once per opened video.
        if (!m_started) {
            m_started = true;
            emit playbackStarted();
        }
    });
    connect(p, &MpvPlayer::pausedChanged, this, &MpvVideoView::syncControls);
    connect(p, &MpvPlayer::finished, this, [this] {
        // An end without a single picture: the file could not be read (a server that
        // cannot seek back to an index kept after the data reads it to the end for nothing).
        if (m_surface->hasRenderContext() && m_surface->framesOffered() == 0) {
            fail(QStringLiteral("无法读取视频"));
            return;
        }
        syncControls();
        m_controls->show();
        emit completed();
    });
    connect(p, &MpvPlayer::error, this, &MpvVideoView::fail);

    m_hideTimer->setSingleShot(true);
    m_hideTimer->setInterval(2500);
    // The controls stay while paused, at the end or under the mouse. The timer is single-shot and
    // does not rearm itself: after such a refusal the next pokeControls() starts it again.
    connect(m_hideTimer, &QTimer::timeout, this, [this] {
        if (m_player->isPlaying() && !m_player->isPaused() && !m_player->isAtEnd()
            && !m_controls->underMouse())
            m_controls->hide();
    });
}

// As a child, the surface would otherwise be deleted by the QWidget base, after m_player had
// already been destroyed.
MpvVideoView::~MpvVideoView()
{
    // The render context goes before the player's handle.
    delete m_surface;
    m_surface = nullptr;
}

bool MpvVideoView::acceptsSource(const QString &url, SourceTrust trust)
{
    if (plainhttp::isHttpUrl(url))
        return true;
    // A local file (path or file:// URL) only from the user's own messages and pickers;
    // the player itself refuses mpv's own protocols.
    return trust == SourceTrust::Own && !MpvPlayer::acceptedSource(url).isEmpty();
}

// The flags are reset first because fail() does nothing while m_failed is set. The frame count is
// reset before play() so that it belongs to this video alone. A refused address emits failed()
// before this returns false.
bool MpvVideoView::open(const QString &url, SourceTrust trust)
{
    m_started = false;
    m_failed = false;
    m_failure->hide();
    if (!acceptsSource(url, trust)) {
        qDebug().noquote() << "❌ [Video] 拒绝播放的地址:" << logutil::safeUrl(url);
        fail(QStringLiteral("无法播放该视频"));
        return false;
    }
    m_surface->resetFrames();
    m_player->play(url);
    pokeControls();
    return true;
}

QString MpvVideoView::failureText() const { return QStringLiteral("视频播放失败"); }

// Later errors of the same open() are swallowed by the flag. The message goes to the log and the
// signal; the label keeps its fixed failureText().
void MpvVideoView::fail(const QString &message)
{
    if (m_failed)
        return;
    m_failed = true;
    qDebug().noquote() << "❌ [Video] 播放失败:" << message;
    m_hideTimer->stop();
    m_controls->hide();
    m_failure->setGeometry(rect());
    m_failure->show();
    m_failure->raise();
    emit failed(message);
}

void MpvVideoView::togglePause()
{
    if (!m_player->isPlaying())
        return;
    // At the end the button means "play again": rewind, then clear the pause whatever its state
    // was.
    if (m_player->isAtEnd()) {
        m_player->seek(0);
        m_player->setPaused(false);
    } else {
        m_player->setPaused(!m_player->isPaused());
    }
    pokeControls();
}

// Reads the state from the player rather than from signal arguments, so any of its signals can
// trigger it. The seek bar is set separately.
void MpvVideoView::syncControls()
{
    const bool showPlay = m_player->isPaused() || m_player->isAtEnd();
    m_playPause->setIcon(showPlay ? ViewerIcon::Play : ViewerIcon::Pause);
    const qint64 pos = qMax<qint64>(0, m_player->positionMs());
    m_time->setText(clock(pos) + QStringLiteral(" / ") + clock(qMax<qint64>(0, m_player->durationMs())));
}

void MpvVideoView::pokeControls()
{
    if (m_failed)
        return;
    m_controls->show();
    m_controls->raise();
    // Restarts a running timer, so the 2.5 s count from the latest activity.
    m_hideTimer->start();
}

// The children are placed by hand, with the bar over the picture's bottom 40 px: a 360 px high
// view puts it at y = 320.
void MpvVideoView::resizeEvent(QResizeEvent *)
{
    m_surface->setGeometry(rect());
    m_failure->setGeometry(rect());
    const int h = 40;
    m_controls->setGeometry(0, height() - h, width(), h);
    m_controls->raise();
}

void MpvVideoView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
}

void MpvVideoView::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Space:
        togglePause();
        return;
    case Qt::Key_Left:
        // Stops at the start: from 3000 ms, five seconds back would be -2000, so it seeks to 0.
        m_player->seek(qMax<qint64>(0, m_player->positionMs() - 5000));
        pokeControls();
        return;
    case Qt::Key_Right:
        m_player->seek(m_player->positionMs() + 5000);
        pokeControls();
        return;
    default:
        e->ignore(); // Escape and the rest go to the viewer around us
    }
}

void MpvVideoView::mouseMoveEvent(QMouseEvent *e)
{
    pokeControls();
    // The base class ignores the event, which lets it travel on to the parent viewer.
    QWidget::mouseMoveEvent(e);
}

bool MpvVideoView::eventFilter(QObject *o, QEvent *e)
{
    if (o == m_controls && (e->type() == QEvent::Enter || e->type() == QEvent::MouseMove))
        pokeControls();
    return QWidget::eventFilter(o, e);
}
