// Start-up as a user sees it: from exec to the first frame of the window, for the client
// with a fresh home (first start: no caches, no settings) and with a warm one (started
// before), beside an empty Qt window built in this tree (startup_empty_window), several runs
// each, interleaved. Runs on a private virtual X server (with a window manager when one is
// installed) when Xvfb is present, offscreen otherwise. Each program logs
// "[INIT] 首帧已显示 (单调时钟 T ms, 常驻内存 M MB)" when its first frame is out (app/first_frame.h);
// the time is taken against the monotonic clock read just before the program was started.
// Prints figures; asserts nothing.
//   startup_bench [--runs N] [--offscreen]
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

namespace {

double monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Frame {
    double ms = 0;         // exec → first frame
    double residentMb = 0; // at the first frame
    double pageMs = 0;     // exec → first page painted ("[INIT] 首页已显示"; 0 when none)
};

// The screen the programs run on: a private Xvfb (and window manager), or offscreen.
class Screen
{
public:
    ~Screen()
    {
        for (QProcess *p : {&m_wm, &m_xvfb}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(3000))
                p->kill();
            p->waitForFinished(1000);
        }
    }
    bool start(bool offscreen)
    {
        const QString xvfb = offscreen ? QString() : QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            m_description = QStringLiteral("offscreen");
            return true;
        }
        // Xvfb picks a free display and writes its number to the descriptor given.
        m_xvfb.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                            QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_xvfb.waitForReadyRead(10000))
            return false;
        m_display = QStringLiteral(":") + QString::fromLatin1(m_xvfb.readAllStandardOutput().trimmed());
        m_description = QStringLiteral("Xvfb %1").arg(m_display);
        const QString wm = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (!wm.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DISPLAY"), m_display);
            m_wm.setProcessEnvironment(env);
            m_wm.start(wm, {QStringLiteral("--sm-disable")});
            m_wm.waitForStarted(5000);
            QThread::msleep(500); // it takes the screen over before the first window maps
            m_description += QStringLiteral(" with openbox");
        } else {
            m_description += QStringLiteral(" without a window manager");
        }
        return true;
    }
    void apply(QProcessEnvironment &env) const
    {
        if (m_display.isEmpty()) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QStringLiteral("DISPLAY"), m_display);
        }
    }
    QString description() const { return m_description; }

private:
    QProcess m_xvfb, m_wm;
    QString m_display, m_description;
};

// A home of its own for one program: HOME, the XDG folders and a private runtime folder.
QProcessEnvironment homeEnvironment(const QString &home, const Screen &screen, const QString &server)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    QDir().mkpath(home + QStringLiteral("/run"));
    QFile::setPermissions(home + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    env.insert(QStringLiteral("JIXUN_BASE_URL"), server);
    env.insert(QStringLiteral("JIXUN_WS_URL"), QString(server).replace(QStringLiteral("http://"), QStringLiteral("ws://")) + QStringLiteral("/ws"));
    screen.apply(env);
    return env;
}

// Starts `program` and waits for its first frame; `settleMs` more are given before it is
// stopped (a warm-up run lets the client write its caches).
std::optional<Frame> runOnce(const QString &program, const QProcessEnvironment &env, int settleMs = 0)
{
    static const QRegularExpression line(QStringLiteral("首帧已显示 \\(单调时钟 ([0-9.]+) ms, 常驻内存 ([0-9.-]+) MB\\)"));
    static const QRegularExpression pageLine(QStringLiteral("首页已显示 \\(单调时钟 ([0-9.]+) ms\\)"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    const double started = monotonicMs();
    p.start(program, {});
    std::optional<Frame> frame;
    QByteArray out;
    const double deadline = started + 30000;
    while (!frame && monotonicMs() < deadline && p.state() != QProcess::NotRunning) {
        if (!p.waitForReadyRead(100))
            continue;
        out += p.readAll();
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(out));
        if (m.hasMatch())
            frame = Frame{m.captured(1).toDouble() - started, m.captured(2).toDouble()};
    }
    if (!frame)
        std::printf("  no first frame from %s:\n%s\n", qPrintable(program), out.right(2000).constData());
    // The client's first page follows (the empty window has none).
    const double pageDeadline = monotonicMs() + (program.endsWith(QLatin1String("/jixun")) ? 5000 : 0);
    while (frame && monotonicMs() < pageDeadline && p.state() != QProcess::NotRunning) {
        const QRegularExpressionMatch m = pageLine.match(QString::fromUtf8(out));
        if (m.hasMatch()) {
            frame->pageMs = m.captured(1).toDouble() - started;
            break;
        }
        if (p.waitForReadyRead(100))
            out += p.readAll();
    }
    if (settleMs > 0)
        p.waitForFinished(settleMs);
    p.kill();
    p.waitForFinished(5000);
    return frame;
}

struct Row {
    const char *name;
    std::vector<Frame> runs;
    double median(double Frame::*field) const
    {
        std::vector<double> v;
        for (const Frame &f : runs)
            if (f.*field > 0)
                v.push_back(f.*field);
        std::sort(v.begin(), v.end());
        if (v.empty())
            return 0;
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    double extreme(bool highest) const
    {
        double e = runs.empty() ? 0 : runs.front().ms;
        for (const Frame &f : runs)
            e = highest ? std::max(e, f.ms) : std::min(e, f.ms);
        return e;
    }
    void print() const
    {
        std::printf("%-24s %8.1f %8.1f %8.1f %8.1f %10.1f   (%zu runs)\n", name, median(&Frame::ms), extreme(false),
                    extreme(true), extreme(true) - extreme(false), median(&Frame::residentMb), runs.size());
    }
};

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(u' ', 0, 2) : QStringLiteral("?");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    int runs = 9;
    if (const qsizetype i = args.indexOf(QStringLiteral("--runs")); i > 0 && i + 1 < args.size())
        runs = std::max(1, args.at(i + 1).toInt());
    const QString dir = QCoreApplication::applicationDirPath();
    const QString client = dir + QStringLiteral("/../src/jixun");
    const QString empty = dir + QStringLiteral("/startup_empty_window");
    const QString serverProgram = dir + QStringLiteral("/../tests/server/jixun-testserver");
    for (const QString &p : {client, empty, serverProgram}) {
        if (!QFile::exists(p)) {
            std::printf("missing %s (build the targets jixun, startup_empty_window and jixun-testserver)\n", qPrintable(p));
            return 1;
        }
    }

    Screen screen;
    if (!screen.start(args.contains(QStringLiteral("--offscreen")))) {
        std::printf("the virtual X server did not start\n");
        return 1;
    }
    QProcess server;
    server.start(serverProgram, {QStringLiteral("--fixture"), QStringLiteral(JIXUN_FIXTURE_DIR "/minimal.json")});
    if (!server.waitForReadyRead(10000)) {
        std::printf("the test server did not start\n");
        return 1;
    }
    const QString address = QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(server.readLine().mid(5).trimmed());

    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/startup_bench-XXXXXX"));
    const QString warmHome = root.path() + QStringLiteral("/warm");
    // The warm home: the client started once and left running long enough to write what
    // it keeps between starts.
    if (!runOnce(client, homeEnvironment(warmHome, screen, address), 3000)) {
        std::printf("the client did not show its window\n");
        return 1;
    }
    runOnce(empty, homeEnvironment(root.path() + QStringLiteral("/empty"), screen, address));

    Row emptyRow{"empty Qt window", {}}, warmRow{"client, warm home", {}}, freshRow{"client, fresh home", {}};
    for (int i = 0; i < runs; ++i) {
        if (auto f = runOnce(empty, homeEnvironment(root.path() + QStringLiteral("/empty"), screen, address)))
            emptyRow.runs.push_back(*f);
        if (auto f = runOnce(client, homeEnvironment(warmHome, screen, address)))
            warmRow.runs.push_back(*f);
        const QString fresh = root.path() + QStringLiteral("/fresh-%1").arg(i);
        if (auto f = runOnce(client, homeEnvironment(fresh, screen, address)))
            freshRow.runs.push_back(*f);
        QDir(fresh).removeRecursively();
    }
    server.kill();
    server.waitForFinished(3000);

    std::printf("startup_bench: exec → first frame shown, on %s; load average %s\n", qPrintable(screen.description()),
                qPrintable(loadAverage()));
    std::printf("%-24s %8s %8s %8s %8s %10s\n", "", "median", "min", "max", "spread", "RSS MB");
    emptyRow.print();
    warmRow.print();
    freshRow.print();
    const double reference = emptyRow.median(&Frame::ms);
    if (reference > 0) {
        std::printf("warm  / empty window  %5.2f×   (goal ≤ 1.5×)\n", warmRow.median(&Frame::ms) / reference);
        std::printf("fresh / empty window  %5.2f×   (goal ≤ 2×)\n", freshRow.median(&Frame::ms) / reference);
    }
    std::printf("resident memory at the first frame: warm %.1f MB, fresh %.1f MB   (goal ≤ 77 MB)\n",
                warmRow.median(&Frame::residentMb), freshRow.median(&Frame::residentMb));
    std::printf("first page painted (median, no goal): warm %.1f ms, fresh %.1f ms\n", warmRow.median(&Frame::pageMs),
                freshRow.median(&Frame::pageMs));
    return 0;
}
