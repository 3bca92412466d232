#include "test_support.h"

#include "core/db/db_helper.h"
#include "platform/allocator.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMutexLocker>
#include <QPainter>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <unistd.h>

namespace testsupport {

namespace {
QTemporaryDir *g_home = nullptr;
// A plain copy of the home's path for the exit handler, which runs after Qt's globals are gone.
char g_homePath[PATH_MAX] = {};
// The runtime folder lives apart, under a short path: a local socket's path is bounded (108
// bytes) and a long TMPDIR would leave the program's sockets no room.
char g_runtimePath[64] = {};

int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
    ::remove(path);
    return 0;
}

// Removes the private home when the program ends, whichever way main() returns (test mains
// and child modes alike). Plain POSIX calls: Qt may already be torn down here.
void removeHomeAtExit()
{
    if (std::getenv("JIXUN_KEEP_TEST_HOME"))
        return;
    for (const char *path : {static_cast<const char *>(g_homePath), static_cast<const char *>(g_runtimePath)})
        if (path[0] != '\0')
            ::nftw(path, &removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}
QMutex g_logMutex;
QStringList *g_lines = nullptr;
QtMessageHandler g_previous = nullptr;
}

void isolateEnvironment(const char *programName)
{
    // The program's setting for small blocks (its threshold for large ones is not taken yet:
    // under it several pages still pay fresh pages for megabyte copies while they open).
    platform::mergeSmallBlocksAsFreed();
    g_home = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/jixun-test-%1-XXXXXX").arg(QLatin1String(programName)));
    g_home->setAutoRemove(false); // removed at exit instead, after everything that writes there
    const QString home = g_home->path();
    const QByteArray homeBytes = QFile::encodeName(home);
    if (homeBytes.size() < qsizetype(sizeof g_homePath)) {
        std::memcpy(g_homePath, homeBytes.constData(), size_t(homeBytes.size()) + 1);
        std::atexit(&removeHomeAtExit);
    }
    for (const char *sub : {"config", "data", "cache", "tmp"})
        QDir().mkpath(home + u'/' + QLatin1String(sub));
    // Made private (0700) by mkdtemp: a runtime folder others can read is refused by Qt.
    std::strcpy(g_runtimePath, "/tmp/jixun-rt-XXXXXX");
    const QString runtime = ::mkdtemp(g_runtimePath) ? QFile::decodeName(g_runtimePath) : home + QStringLiteral("/tmp");
    if (runtime != QFile::decodeName(g_runtimePath))
        g_runtimePath[0] = '\0';
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    qputenv("TMPDIR", (home + QStringLiteral("/tmp")).toUtf8());
    // The desktop's session bus, sound server and opener are stood in for before main()
    // (desktop_stand_ins.h).
    qunsetenv("JIXUN_BASE_URL");
    qunsetenv("JIXUN_WS_URL");
}

QString homeDir() { return g_home ? g_home->path() : QString(); }

LogCapture::LogCapture()
{
    QMutexLocker lock(&g_logMutex);
    g_lines = new QStringList();
    g_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(g_previous);
    QMutexLocker lock(&g_logMutex);
    delete g_lines;
    g_lines = nullptr;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    {
        QMutexLocker lock(&g_logMutex);
        if (g_lines)
            g_lines->append(msg);
    }
    if (g_previous)
        g_previous(type, ctx, msg);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&g_logMutex);
    return g_lines ? *g_lines : QStringList();
}

bool LogCapture::contains(const QString &needle) const
{
    for (const QString &l : lines())
        if (l.contains(needle))
            return true;
    return false;
}

void LogCapture::clear()
{
    QMutexLocker lock(&g_logMutex);
    if (g_lines)
        g_lines->clear();
}

QString builtProgram(const QString &relative)
{
    return QString::fromLocal8Bit(qgetenv("JIXUN_BIN_DIR")) + u'/' + relative;
}

QString fixturePath(const QString &name) { return QStringLiteral(JIXUN_FIXTURE_DIR) + u'/' + name; }

QByteArray slowPicture()
{
    QImage image(4000, 4000, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    for (int y = 0; y < image.height(); y += 40)
        p.fillRect(0, y, image.width(), 20, QColor::fromHsv((y / 40) * 7 % 360, 200, 220));
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QByteArray patternBytes(qint64 size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char((i * 7 + i / 4096) & 0xff);
    return b;
}

QString writePatternFile(const QTemporaryDir &dir, const QString &name, qint64 size)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(patternBytes(size)) != size)
        qFatal("cannot write test file");
    return path;
}

BadDatabase::BadDatabase(qint64 uid, Kind kind) : m_uid(uid), m_folder(DBHelper::databasesDir())
{
    QDir().mkpath(m_folder);
    removeFiles();
    if (kind == Kind::UnreadableFile) {
        QFile file(DBHelper::databasePath(uid));
        m_ready = file.open(QIODevice::WriteOnly) && file.write(patternBytes(5000)) == 5000;
        return;
    }
    m_aside = m_folder + QStringLiteral(".aside");
    m_ready = m_theirs.isValid() && QDir().rename(m_folder, m_aside) && QFile::link(m_theirs.path(), m_folder);
}

BadDatabase::~BadDatabase()
{
    if (!m_aside.isEmpty()) {
        QFile::remove(m_folder); // the link, never what it points at
        QDir().rename(m_aside, m_folder);
    }
    removeFiles();
}

QStringList BadDatabase::keptAside() const
{
    return QDir(m_folder).entryList({QStringLiteral("im_velmora_local_%1.unreadable-*.db").arg(m_uid)},
                                    QDir::Files | QDir::System | QDir::Hidden);
}

void BadDatabase::removeFiles() const
{
    const QDir dir(m_folder);
    for (const QString &name : dir.entryList({QStringLiteral("im_velmora_local_%1*").arg(m_uid)},
                                             QDir::Files | QDir::System | QDir::Hidden))
        QFile::remove(dir.filePath(name));
}

} // namespace testsupport
