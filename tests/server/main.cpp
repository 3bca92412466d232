// jixun-testserver: the local test server as a program, for the demo and manual runs.
#include "test_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// SIGTERM/SIGINT end the event loop, so the server's temporary folders (uploaded
// parts, up to gigabytes after a benchmark) are removed instead of left in /tmp.
int g_signalPipe[2] = {-1, -1};

// A signal handler may make only async-signal-safe calls: write() is one, QCoreApplication::quit()
// is not. The byte wakes the notifier, which quits from the event loop.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &byte, 1);
}

void quitOnSignals(QCoreApplication &app)
{
    // End 0 is watched by the event loop, end 1 is written by the handler. Without the pair no
    // handler is installed, and the signals keep the action they had.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] { app.quit(); });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // Lets restartable system calls that the signal interrupts resume instead of failing with
    // EINTR.
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}
} // namespace

int main(int argc, char *argv[])
{
    // QGuiApplication for QImage/QPainter (QR images); runs fine offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOption({QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0 = any)."), QStringLiteral("port"), QStringLiteral("0")});
    p.addOption({QStringLiteral("fixture"), QStringLiteral("Fixture JSON file."), QStringLiteral("file")});
    p.addOption({QStringLiteral("demo"), QStringLiteral("Demo mode: QR sign-in confirms itself, a scripted friend answers.")});
    p.addOption({QStringLiteral("delivery-file"),
                 QStringLiteral("Demo mode: where the devices that got the stored messages are remembered across runs."),
                 QStringLiteral("file")});
    p.addOption({QStringLiteral("no-self-confirm"),
                 QStringLiteral("Demo mode: desktop QR codes wait for a phone (the mobile interface) to confirm them.")});
    p.addOption({QStringLiteral("log-bodies"),
                 QStringLiteral("Keep request bodies in the request log (else method, path, status and size only).")});
    // Ends the program here for --help or an unknown option.
    p.process(app);

    Json fixture = Json::object();
    if (p.isSet(QStringLiteral("fixture"))) {
        try {
            fixture = loadFixture(p.value(QStringLiteral("fixture")));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s\n", e.what());
            // 2 marks a fixture that could not be loaded, 1 below a failure to listen.
            return 2;
        }
    }
    // Declared after the application, so it is destroyed before it, once exec() has returned;
    // quitting on a signal relies on that normal return.
    TestServer server;
    server.setDemo(p.isSet(QStringLiteral("demo")));
    if (p.isSet(QStringLiteral("log-bodies")))
        server.setLogBodies(true);
    // Text that is no number converts to 0, which asks for any port; the result is the port in
    // use, or 0 on failure.
    const quint16 port = server.start(fixture, quint16(p.value(QStringLiteral("port")).toUInt()));
    if (p.isSet(QStringLiteral("no-self-confirm")))
        setDemoSelfConfirm(server, false);
    if (!port) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    if (server.demo()) {
        // Without the option, demo runs share one file in the application's data folder.
        const QString file = p.isSet(QStringLiteral("delivery-file"))
                                 ? p.value(QStringLiteral("delivery-file"))
                                 : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                       + QStringLiteral("/demo-deliveries.json");
        server.state()["_demoDeliveryFile"] = json::toStd(file);
    }
    quitOnSignals(app);
    // Printed once the server has its port, so whoever started the program learns the real one
    // even after asking for 0. The flush matters because stdout to a pipe is normally held back
    // until its buffer fills.
    std::printf("PORT %u\n", unsigned(port));
    std::fflush(stdout);
    return app.exec();
}
