// The stand-ins of desktop_stand_ins.h, put in place before main() runs: this file is an
// object library linked into every test program, so that none can leave it out, whatever its
// main() does. Plain POSIX calls here: Qt is not up yet.
#include "desktop_stand_ins.h"

#include "build_speed.h"
#include "utils/blocking.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Names the stand-ins' folder to the programs a test starts (a child of its own, the real
// client): they find the same stand-ins and record in the same place.
constexpr char kVariable[] = "JIXUN_TEST_STAND_INS";
// The folder this process made, removed when it ends.
char g_made[64] = {};

int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
    ::remove(path);
    return 0;
}

void removeAtExit()
{
    if (g_made[0] != '\0' && !std::getenv("JIXUN_KEEP_TEST_HOME"))
        ::nftw(g_made, &removeEntry, 8, FTW_DEPTH | FTW_PHYS);
}

[[noreturn]] void cannot(const char *what)
{
    std::perror(what);
    std::abort();
}

void writeScript(const std::string &path, const std::string &text)
{
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f || std::fputs(text.c_str(), f) < 0 || std::fclose(f) != 0 || ::chmod(path.c_str(), 0700) != 0)
        cannot(path.c_str());
}

// The opener records each target as a line and ends as the test asked (opened, by default).
void makeStandIns(const std::string &dir)
{
    if (::mkdir((dir + "/bin").c_str(), 0700) != 0)
        cannot("stand-ins' bin");
    writeScript(dir + "/bin/xdg-open", "#!/bin/sh\n"
                                       "# Stands in for the desktop's opener in the tests: records, opens nothing.\n"
                                       "printf '%s\\n' \"$@\" >> '" + dir + "/opened'\n"
                                       "status=$(cat '" + dir + "/opener-status' 2>/dev/null)\n"
                                       "exit \"${status:-0}\"\n");
}

struct StandIns
{
    StandIns()
    {
        if (const char *inherited = std::getenv(kVariable); inherited && *inherited)
            return; // started by a test: the environment is the one that test chose
        std::strcpy(g_made, "/tmp/jixun-stand-ins-XXXXXX");
        if (!::mkdtemp(g_made))
            cannot("stand-ins' folder");
        const std::string dir = g_made;
        makeStandIns(dir);
        std::atexit(&removeAtExit);
        ::setenv(kVariable, dir.c_str(), 1);
        const char *path = std::getenv("PATH");
        ::setenv("PATH", (dir + "/bin:" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
        // Addresses where nothing answers, without falling back on the desktop's own (the
        // session bus's address on the X display, the sound server's user socket).
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir + "/no-session-bus").c_str(), 1);
        ::setenv("PULSE_SERVER", ("unix:" + dir + "/no-sound-server").c_str(), 1);
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "BROWSER", "DEFAULT_BROWSER"})
            ::unsetenv(name);
    }
};
const StandIns g_standIns;

// Every test program checks its window's thread: a blocking call declared there ends it,
// saying what blocked and from where. A client a test starts logs its own findings.
struct ArmBlockingCheck
{
    ArmBlockingCheck()
    {
        blocking::arm(blocking::Mode::Fail);
        ::setenv("JIXUN_BLOCKING_CHECK", "log", 0);
    }
} const g_armBlockingCheck;

QString folder() { return qEnvironmentVariable(kVariable); }

// An opener this process started still runs (between its start and its end the record may
// miss it).
bool openerRunning()
{
    const QByteArray script = QFile::encodeName(folder()) + "/bin/xdg-open";
    const QByteArray me = QByteArray::number(::getpid());
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : processes) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2 || fields[1] != me)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(script))
            return true;
    }
    return false;
}

} // namespace

namespace testsupport {

QStringList opened()
{
    const QDeadlineTimer deadline(int(30000 * slowdown()));
    bool running = openerRunning();
    while (running && !deadline.hasExpired()) {
        QThread::msleep(5);
        running = openerRunning();
    }
    QFile record(folder() + QStringLiteral("/opened"));
    QStringList targets;
    if (record.open(QIODevice::ReadOnly))
        targets = QString::fromUtf8(record.readAll()).split(u'\n', Qt::SkipEmptyParts);
    if (running)
        targets.append(QStringLiteral("(an opener still runs)"));
    return targets;
}

void clearOpened()
{
    (void)opened(); // none still on its way
    QFile::remove(folder() + QStringLiteral("/opened"));
}

void setOpenerStatus(int status)
{
    QFile file(folder() + QStringLiteral("/opener-status"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(QByteArray::number(status)) < 0)
        qFatal("cannot set the stand-in opener's status");
}

} // namespace testsupport
