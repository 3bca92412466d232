#include "pulse_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

PulseServer::PulseServer(QStringList speakers, QList<Microphone> microphones, int burstyHz)
    : m_speakers(std::move(speakers))
    , m_microphones(std::move(microphones))
    , m_burstyHz(burstyHz)
{
    m_hadServer = qEnvironmentVariableIsSet("PULSE_SERVER");
    m_previousServer = qgetenv("PULSE_SERVER");
}

PulseServer::~PulseServer()
{
    stop();
    if (m_hadServer)
        qputenv("PULSE_SERVER", m_previousServer);
    else
        qunsetenv("PULSE_SERVER");
}

bool PulseServer::available() { return !QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty(); }

QString PulseServer::socketPath() const { return m_dir.filePath(QStringLiteral("native")); }

bool PulseServer::running() const { return m_process && m_process->state() == QProcess::Running; }

qint64 PulseServer::pid() const { return running() ? m_process->processId() : 0; }

bool PulseServer::start()
{
    if (running())
        return true;
    if (!available() || !m_dir.isValid())
        return false;
    QStringList config{QStringLiteral("load-module module-null-sink sink_name=keep_running rate=48000 channels=1")};
    // A sound card runs in short periods from the start. An idle null sink renders two
    // seconds ahead, and a stream that comes then waits for its next turn: a loopback
    // asks for periods of a third of its latency, and a suspend and resume starts
    // the sink over on them.
    const auto nullDevice = [&config, this](const QString &sink, int periodMs) {
        config << QStringLiteral("load-module module-null-sink sink_name=%1 rate=48000 channels=1").arg(sink);
        if (!m_keptRunning)
            return;
        config << QStringLiteral("load-module module-loopback source=%1.monitor sink=keep_running latency_msec=%2 "
                                 "source_dont_move=true sink_dont_move=true")
                      .arg(sink)
                      .arg(3 * periodMs)
               << QStringLiteral("suspend-sink %1 1").arg(sink) << QStringLiteral("suspend-sink %1 0").arg(sink);
    };
    for (const QString &s : m_speakers)
        nullDevice(QStringLiteral("spk_") + s, 20);
    for (const Microphone &m : m_microphones) {
        nullDevice(QStringLiteral("mic_") + m.name, m.pieceMs);
        if (m.hz > 0)
            config << QStringLiteral("load-module module-sine sink=mic_%1 frequency=%2").arg(m.name).arg(m.hz);
    }
    if (m_burstyHz > 0)
        config << QStringLiteral("load-module module-sine-source source_name=bursty rate=48000 frequency=%1").arg(m_burstyHz);
    config << QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1").arg(socketPath());
    QFile file(m_dir.filePath(QStringLiteral("default.pa")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(config.join(u'\n').toUtf8() + '\n');
    file.close();
    QFile::remove(socketPath());

    const QString runtime = m_dir.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_dir.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), runtime);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("DISPLAY"));
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(env);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(m_dir.filePath(QStringLiteral("pulse.log")));
    m_process->start(QStandardPaths::findExecutable(QStringLiteral("pulseaudio")),
                     {QStringLiteral("-n"), QStringLiteral("-F"), file.fileName(), QStringLiteral("--daemonize=no"),
                      QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                      QStringLiteral("--realtime=no"), QStringLiteral("--high-priority=no"),
                      QStringLiteral("--log-level=error")});
    if (!m_process->waitForStarted(5000))
        return false;
    qputenv("PULSE_SERVER", ("unix:" + socketPath()).toUtf8());
    // Up once its socket takes a connection.
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && running()) {
        QLocalSocket probe;
        probe.connectToServer(socketPath());
        if (probe.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    stop();
    return false;
}

void PulseServer::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    m_process.reset();
}
