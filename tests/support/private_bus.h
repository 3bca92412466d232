#pragma once
// A D-Bus daemon of the test's own, with no service directories (a daemon installed on the
// machine is never started by activation), and two connections to it: the service's side
// and the client's. Stopped on request, as a hung daemon that takes calls and answers none.
// Its socket lies in a short folder of its own: a socket's path holds at most 107 bytes,
// however long TMPDIR is.
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace testsupport {

class PrivateBus
{
public:
    bool missing() const { return m_daemon.isEmpty(); }
    // Starts the bus and connects both sides to it.
    bool start()
    {
        if (!m_dir.isValid())
            return false;
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        f.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>session</type><listen>unix:dir=" + m_dir.path().toUtf8() + "</listen>"
                "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        f.close();
        m_process.start(m_daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                   QStringLiteral("--print-address=1")});
        if (!m_process.waitForStarted())
            return false;
        QDeadlineTimer deadline(10000);
        while (!m_process.canReadLine() && !deadline.hasExpired())
            QTest::qWait(10);
        address = QString::fromUtf8(m_process.readLine()).trimmed();
        server = QDBusConnection::connectToBus(address, QStringLiteral("private-bus-server"));
        client = QDBusConnection::connectToBus(address, QStringLiteral("private-bus-client"));
        return server.isConnected() && client.isConnected();
    }
    // `object` at `path` under the name `service`, on the service's side.
    bool serve(QObject *object, const QString &path, const QString &service)
    {
        return server.registerObject(path, object, QDBusConnection::ExportAllSlots) && server.registerService(service);
    }
    void setStopped(bool stopped) { ::kill(pid_t(m_process.processId()), stopped ? SIGSTOP : SIGCONT); }
    ~PrivateBus()
    {
        server = client = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(QStringLiteral("private-bus-server"));
        QDBusConnection::disconnectFromBus(QStringLiteral("private-bus-client"));
        if (m_process.state() == QProcess::NotRunning)
            return;
        setStopped(false);
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    QString address;
    QDBusConnection server{QString()};
    QDBusConnection client{QString()};

private:
    const QString m_daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    QTemporaryDir m_dir{QStringLiteral("/tmp/jixun-bus-XXXXXX")};
    QProcess m_process;
};

} // namespace testsupport
