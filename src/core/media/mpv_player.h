#pragma once
// The one libmpv player of the program (voice clips, message and call sounds, and the
// video popup, which adds a render context on handle()). Hardened: no configuration files,
// no scripts, no youtube-dl, and only local files or http(s) addresses are loaded, never
// one of mpv's own protocols ("edl://", "av://", "memory://", ...).
#include <QObject>
#include <QString>

struct mpv_handle;
namespace medialib {
struct Mpv;
}

class MpvPlayer : public QObject
{
    Q_OBJECT
public:
    struct Options {
        // "null" plays without a sound device (tests, duration probes); "" is mpv's choice,
        // falling back to no output when the machine has no sound device.
        QString audioOutput;
        // "null" for audio; a video view sets "libmpv" and creates its render context.
        QString videoOutput = QStringLiteral("null");
        bool loop = false;
        double volume = 100.0; // 0..100
        // Keep the last frame at the end instead of unloading (video views): the end is
        // then told by finished() while the file stays loaded, and play again seeks.
        bool keepOpen = false;
    };

    explicit MpvPlayer(QObject *parent = nullptr);
    explicit MpvPlayer(Options options, QObject *parent = nullptr);
    // Takes `made` (from makeHandle with the same options; null: a player without one).
    MpvPlayer(Options options, mpv_handle *made, QObject *parent = nullptr);
    // The set-up libmpv handle for `options`, null when libmpv cannot give one (logged). Any
    // thread: mpv_create and mpv_initialize start mpv's threads, on a worker they do not hold
    // the window. A handle no player took goes to destroyHandle (which waits for mpv's threads).
    static mpv_handle *makeHandle(const Options &options);
    static void destroyHandle(mpv_handle *handle);
    ~MpvPlayer() override;

    // A local absolute path, a "file://" URL, or an http(s) address; anything else is
    // refused (false, with `error` emitted). Replaces what was playing.
    bool play(const QString &source);
    void stop();
    void setPaused(bool paused);
    void setLoop(bool loop);
    void setVolume(double volume);
    // Seeks to an absolute position; ignored while nothing is loaded.
    void seek(qint64 ms);

    bool isPaused() const { return m_paused; }
    // Playback position in ms, -1 when not known.
    qint64 positionMs() const { return m_positionMs; }
    // True after a keep-open load played to its end (until a seek or another load).
    bool isAtEnd() const { return m_atEnd; }

    bool isPlaying() const { return m_playing; }
    QString source() const { return m_source; }
    // Duration of the loaded media in ms, -1 when not known yet.
    qint64 durationMs() const { return m_durationMs; }

    // For a render context (mpv_render_context_create) of a video view; null when libmpv
    // could not be set up.
    mpv_handle *handle() const { return m_mpv; }
    // The library's functions, for the same; null with handle().
    const medialib::Mpv *api() const { return m_mpv ? m_api : nullptr; }

    // What play() would accept, as mpv should see it ("" when refused).
    static QString acceptedSource(const QString &source);

signals:
    void started();
    // The media played to its end (not sent for stop() or a replacing play()).
    void finished();
    void stopped();
    void durationChanged(qint64 ms);
    void positionChanged(qint64 ms);
    void pausedChanged(bool paused);
    void error(const QString &message);

private:
    void drainEvents();
    void command(std::initializer_list<const char *> args);

    Options m_options;
    const medialib::Mpv *m_api = nullptr; // set with m_mpv
    mpv_handle *m_mpv = nullptr;
    QString m_source;
    bool m_playing = false;
    qint64 m_durationMs = -1;
    qint64 m_positionMs = -1;
    bool m_paused = false;
    bool m_atEnd = false;
    quint64 m_loadSerial = 0;   // play() calls made
    quint64 m_endsExpected = 0; // end-file events still to come from replaced loads
};
