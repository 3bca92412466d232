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
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPainter>
#include <QTimer>

namespace {

void *procAddress(void *, const char *name)
{
    QOpenGLContext *ctx = QOpenGLContext::currentContext();
    return ctx ? reinterpret_cast<void *>(ctx->getProcAddress(name)) : nullptr;
}

QString clock(qint64 ms)
{
    const qint64 s = qMax<qint64>(0, ms) / 1000;
    return s >= 3600 ? QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QChar(u'0')).arg(s % 60, 2, 10, QChar(u'0'))
                     : QStringLiteral("%1:%2").arg(s / 60, 2, 10, QChar(u'0')).arg(s % 60, 2, 10, QChar(u'0'));
}

} // namespace

MpvGlSurface::MpvGlSurface(MpvPlayer *player, QWidget *parent) : QOpenGLWidget(parent), m_player(player)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

MpvGlSurface::~MpvGlSurface()
{
    makeCurrent();
    freeContext();
    doneCurrent();
}

void MpvGlSurface::freeContext()
{
    if (!m_ctx)
        return;
    m_api->mpv_render_context_set_update_callback(m_ctx, nullptr, nullptr);
    m_api->mpv_render_context_free(m_ctx);
    m_ctx = nullptr;
}

bool MpvGlSurface::glAvailable()
{
    static const bool available = [] {
        QOpenGLContext ctx;
        if (!ctx.create())
            return false;
        QOffscreenSurface surface;
        surface.setFormat(ctx.format());
        surface.create();
        const bool ok = surface.isValid() && ctx.makeCurrent(&surface);
        if (ok)
            ctx.doneCurrent();
        return ok;
    }();
    return available;
}

void MpvGlSurface::initializeGL()
{
    if (m_ctx || !m_player || !m_player->handle()) {
        emit renderReady(m_ctx != nullptr);
        return;
    }
    m_api = m_player->api();
    mpv_opengl_init_params glInit{&procAddress, nullptr};
    int advanced = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_OPENGL)},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
        {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (m_api->mpv_render_context_create(&m_ctx, m_player->handle(), params) < 0) {
        m_ctx = nullptr;
        qWarning().noquote() << "❌ [Video] 无法创建渲染上下文";
        emit renderReady(false);
        return;
    }
    // Called on mpv's thread: hop to ours. Cleared before the context is freed.
    m_api->mpv_render_context_set_update_callback(
        m_ctx, [](void *self) { QMetaObject::invokeMethod(static_cast<MpvGlSurface *>(self), "onMpvUpdate", Qt::QueuedConnection); },
        this);
    emit renderReady(true);
}

void MpvGlSurface::onMpvUpdate()
{
    if (m_ctx && (m_api->mpv_render_context_update(m_ctx) & MPV_RENDER_UPDATE_FRAME))
        update();
}

void MpvGlSurface::paintGL()
{
    if (!m_ctx) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    const qreal dpr = devicePixelRatioF();
    mpv_opengl_fbo fbo{int(defaultFramebufferObject()), int(width() * dpr), int(height() * dpr), 0};
    int flip = 1;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
        {MPV_RENDER_PARAM_FLIP_Y, &flip},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    m_api->mpv_render_context_render(m_ctx, params);
    ++m_frames;
    emit frameRendered();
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

void VideoSeekBar::setPosition(qint64 ms)
{
    if (m_dragging)
        return;
    m_pos = std::clamp<qint64>(ms, 0, qMax<qint64>(m_duration, 0));
    update();
}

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
    p.drawRoundedRect(QRectF(left, y - 2, w * (m_duration > 0 ? 1.0 : 0.0), 4), 2, 2);
    p.setBrush(m_colors.played);
    p.drawRoundedRect(QRectF(left, y - 2, w * frac, 4), 2, 2);
    p.setBrush(m_colors.handle);
    p.drawEllipse(QPointF(left + w * frac, y), 6, 6);
}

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
    setMouseTracking(true);
    const bool gl = MpvGlSurface::glAvailable();
    MpvPlayer::Options opt;
    opt.videoOutput = gl ? QStringLiteral("libmpv") : QStringLiteral("null");
    opt.keepOpen = true;
    m_player = std::make_unique<MpvPlayer>(opt);
    if (gl) {
        m_surface = new MpvGlSurface(m_player.get(), this);
        connect(m_surface, &MpvGlSurface::renderReady, this, [this] {
            m_ready = true;
            startPending();
        });
    } else {
        qInfo().noquote() << "[Video] 无 OpenGL，视频只播放不显示画面";
        m_ready = true;
    }

    m_controls = new QWidget(this);
    m_controls->setObjectName(QStringLiteral("videoControls"));
    m_controls->setStyleSheet(QStringLiteral("#videoControls{background:rgba(0,0,0,110);}"));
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
        if (!m_started) {
            m_started = true;
            emit playbackStarted();
        }
    });
    connect(p, &MpvPlayer::pausedChanged, this, &MpvVideoView::syncControls);
    connect(p, &MpvPlayer::finished, this, [this] {
        syncControls();
        m_controls->show();
        emit completed();
    });
    connect(p, &MpvPlayer::error, this, &MpvVideoView::failed);

    m_hideTimer->setSingleShot(true);
    m_hideTimer->setInterval(2500);
    connect(m_hideTimer, &QTimer::timeout, this, [this] {
        if (m_player->isPlaying() && !m_player->isPaused() && !m_player->isAtEnd()
            && !m_controls->underMouse())
            m_controls->hide();
    });
}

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

bool MpvVideoView::open(const QString &url, SourceTrust trust)
{
    if (!acceptsSource(url, trust)) {
        qDebug().noquote() << "❌ [Video] 拒绝播放的地址:" << logutil::safeUrl(url);
        emit failed(QStringLiteral("无法播放该视频"));
        return false;
    }
    m_pending = url;
    m_started = false;
    startPending();
    return true;
}

void MpvVideoView::startPending()
{
    if (!m_ready || m_pending.isEmpty())
        return;
    const QString url = std::exchange(m_pending, QString());
    m_player->play(url);
    pokeControls();
}

void MpvVideoView::togglePause()
{
    if (!m_player->isPlaying())
        return;
    if (m_player->isAtEnd()) {
        m_player->seek(0);
        m_player->setPaused(false);
    } else {
        m_player->setPaused(!m_player->isPaused());
    }
    pokeControls();
}

void MpvVideoView::syncControls()
{
    const bool showPlay = m_player->isPaused() || m_player->isAtEnd();
    m_playPause->setIcon(showPlay ? ViewerIcon::Play : ViewerIcon::Pause);
    const qint64 pos = qMax<qint64>(0, m_player->positionMs());
    m_time->setText(clock(pos) + QStringLiteral(" / ") + clock(qMax<qint64>(0, m_player->durationMs())));
}

void MpvVideoView::pokeControls()
{
    m_controls->show();
    m_controls->raise();
    m_hideTimer->start();
}

void MpvVideoView::resizeEvent(QResizeEvent *)
{
    if (m_surface)
        m_surface->setGeometry(rect());
    const int h = 40;
    m_controls->setGeometry(0, height() - h, width(), h);
    m_controls->raise();
}

void MpvVideoView::paintEvent(QPaintEvent *)
{
    if (!m_surface) {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
    }
}

void MpvVideoView::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Space:
        togglePause();
        return;
    case Qt::Key_Left:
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
    QWidget::mouseMoveEvent(e);
}

bool MpvVideoView::eventFilter(QObject *o, QEvent *e)
{
    if (o == m_controls && (e->type() == QEvent::Enter || e->type() == QEvent::MouseMove))
        pokeControls();
    return QWidget::eventFilter(o, e);
}
