#pragma once
// A video played by libmpv and drawn by mpv's software renderer into an image that a plain
// widget paints, with our own play/pause, seek bar and times. Both video viewers use it.
// No OpenGL widget goes into the window: the first one added to a window makes Qt recreate
// the window's native surface (it gets a new id and jumps back to its start position), and
// a machine without working OpenGL would see no pictures.
#include "core/media/source_trust.h"

#include <QImage>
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
// Each new frame is drawn at the surface's size in device pixels (black bars included).
class MpvVideoSurface : public QWidget
{
    Q_OBJECT
public:
    // The render context is made here, before anything is loaded (mpv shows no video
    // without one).
    explicit MpvVideoSurface(MpvPlayer *player, QWidget *parent = nullptr);
    ~MpvVideoSurface() override;

    bool hasRenderContext() const { return m_ctx != nullptr; }
    int framesRendered() const { return m_frames; }
    // The last frame drawn (null before the first).
    QImage frame() const { return m_frame; }
    // Frames mpv had to show since the last reset, drawn or not (a hidden surface draws none).
    int framesOffered() const { return m_offered; }
    void resetFrames() { m_offered = 0; }

signals:
    void frameRendered();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    Q_INVOKABLE void onMpvUpdate();
    void render();

    MpvPlayer *m_player;
    const medialib::Mpv *m_api = nullptr; // the player's, set with m_ctx
    mpv_render_context *m_ctx = nullptr;
    QImage m_frame;
    int m_frames = 0;
    int m_offered = 0;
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
    // refused (false, nothing reaches the player, the view shows its failure).
    bool open(const QString &url, SourceTrust trust);
    static bool acceptsSource(const QString &url, SourceTrust trust);

    MpvPlayer *player() const { return m_player.get(); }
    MpvVideoSurface *surface() const { return m_surface; }
    void togglePause();
    // Whether the video failed to load or play: the view then says "视频播放失败".
    bool hasFailed() const { return m_failed; }
    QString failureText() const;

signals:
    // The first position report after loading: playback has begun.
    void playbackStarted();
    // Played to its end (the last frame stays).
    void completed();
    // The file cannot be loaded or played (refused address, unreadable or cut-off file, a
    // server that cannot seek to the index): sent once per open().
    void failed(const QString &message);

protected:
    void resizeEvent(QResizeEvent *) override;
    void paintEvent(QPaintEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void syncControls();
    void pokeControls();
    void fail(const QString &message);

    std::unique_ptr<MpvPlayer> m_player;
    MpvVideoSurface *m_surface = nullptr;
    QLabel *m_failure;
    QWidget *m_controls;
    ViewerIconButton *m_playPause;
    VideoSeekBar *m_seek;
    QLabel *m_time;
    QTimer *m_hideTimer;
    bool m_started = false;
    bool m_failed = false;
};
