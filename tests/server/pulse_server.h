#pragma once
// A private PulseAudio daemon for the voice tests and the call benchmark: its own runtime
// folder and socket, no hardware, as root too (-n with explicit modules). Devices:
// - "spk_<name>": a null sink per speaker asked for;
// - "mic_<name>.monitor": a steady microphone playing a sine of the asked frequency
//   (a null sink fed by module-sine, so the daemon's timer paces it; silent at 0 Hz),
//   handing over its samples in pieces of `pieceMs`;
// both null sinks kept running in 20 ms periods as a sound card's devices run (an idle
// null sink renders two seconds ahead: a stream that came then waited that long), unless
// `setKeptRunning(false)` leaves them as the daemon makes them (a user's private server
// with null sinks and nothing else playing);
// - "bursty": a sine source that hands over its samples in 2 s bursts (module-sine-source).
// The process's PULSE_SERVER points at it while it runs. Tests skip when no daemon is
// installed (`available()`).
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class PulseServer
{
public:
    struct Microphone {
        QString name;
        int hz = 440;
        int pieceMs = 20;
    };
    PulseServer(QStringList speakers, QList<Microphone> microphones, int burstyHz = 0);
    ~PulseServer();

    static bool available();
    // Before `start`.
    void setKeptRunning(bool kept) { m_keptRunning = kept; }
    // Starts (or starts again, on the same socket) and waits until it answers.
    bool start();
    // Kills the daemon: its clients lose their streams at once.
    void stop();
    bool running() const;
    qint64 pid() const;
    QString socketPath() const;

private:
    QStringList m_speakers;
    QList<Microphone> m_microphones;
    int m_burstyHz = 0;
    bool m_keptRunning = true;
    QTemporaryDir m_dir{QStringLiteral("/tmp/jixun-pulse-XXXXXX")};
    std::unique_ptr<QProcess> m_process;
    QByteArray m_previousServer;
    bool m_hadServer = false;
};
