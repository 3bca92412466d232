#pragma once
// A video played by libmpv and drawn through mpv's OpenGL render API into a
// QOpenGLWidget, with our own play/pause, seek bar and times. Both video viewers use it.
// Where no OpenGL context can be made (offscreen CI), the video plays without pictures.
#include "core/media/source_trust.h"

#include <QOpenGLWidget>
#include <QWidget>
#include <memory>

class MpvPlayer;
class QLabel;
class QTimer;
class ViewerIconButton;
struct mpv_render_context;
namespace medialib {
struct Mpv;
}

// The drawing surface; it owns the render context and frees it before the player goes.
class MpvGlSurface : public QOpenGLWidget
{
    Q_OBJECT
public:
    explicit MpvGlSurface(MpvPlayer *player, QWidget *parent = nullptr);
    ~MpvGlSurface() override;

    bool hasRenderContext() const { return m_ctx != nullptr; }
    int framesRendered() const { return m_frames; }
    // Whether this process can make an OpenGL context at all (checked once).
    static bool glAvailable();

signals:
    // The render context exists (or could not be made: `ok` false); loading may start.
    void renderReady(bool ok);
    void frameRendered();

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    Q_INVOKABLE void onMpvUpdate();
    void freeContext();

    MpvPlayer *m_player;
    const medialib::Mpv *m_api = nullptr; // the player's, set with m_ctx
    mpv_render_context *m_ctx = nullptr;
    int m_frames = 0;
};

// The seek bar: played part, buffered-looking track, round handle; click or drag seeks.
class VideoSeekBar : public QWidget
{
    Q_OBJECT
public:
    struct Colors {
        QColor played = QColor(0xFF, 0xFF, 0xFF);
        QColor track = QColor(255, 255, 255, 31);   // white at 12 %
        QColor buffered = QColor(255, 255, 255, 77); // white at 30 %
        QColor handle = Qt::white;
    };
    explicit VideoSeekBar(Colors colors, QWidget *parent = nullptr);
    void setRange(qint64 durationMs);
    void setPosition(qint64 ms);
    qint64 position() const { return m_pos; }

signals:
    void seekRequested(qint64 ms);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    qint64 msAt(qreal x) const;
    Colors m_colors;
    qint64 m_duration = 0;
    qint64 m_pos = 0;
    bool m_dragging = false;
};

class MpvVideoView : public QWidget
{
    Q_OBJECT
public:
    explicit MpvVideoView(VideoSeekBar::Colors colors = {}, QWidget *parent = nullptr);
    ~MpvVideoView() override;

    // Plays `url`: http(s) always, a local file only for own content; anything else is
    // refused (false, nothing reaches the player). Starts once the surface is ready.
    bool open(const QString &url, SourceTrust trust);
    static bool acceptsSource(const QString &url, SourceTrust trust);

    MpvPlayer *player() const { return m_player.get(); }
    MpvGlSurface *surface() const { return m_surface; }
    bool isReady() const { return m_ready; }
    void togglePause();

signals:
    // The first position report after loading: playback has begun.
    void playbackStarted();
    // Played to its end (the last frame stays).
    void completed();
    void failed(const QString &message);

protected:
    void resizeEvent(QResizeEvent *) override;
    void paintEvent(QPaintEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void startPending();
    void syncControls();
    void pokeControls();

    std::unique_ptr<MpvPlayer> m_player;
    MpvGlSurface *m_surface = nullptr;
    QWidget *m_controls;
    ViewerIconButton *m_playPause;
    VideoSeekBar *m_seek;
    QLabel *m_time;
    QTimer *m_hideTimer;
    QString m_pending;
    bool m_ready = false;
    bool m_started = false;
};
