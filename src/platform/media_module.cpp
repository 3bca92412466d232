#include "platform/media_module.h"

#include "utils/background_pool.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHash>
#include <QMutex>
#include <QtConcurrent>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mediamodule {
namespace {

constexpr const char *kFileName = "libjixun_media.so";

struct Registry {
    QMutex mutex;       // the fields below
    QMutex loadMutex;   // held while the module opens, which registers its files
    QHash<QByteArray, AnyFunction> functions;
    bool tried = false;
    bool settled = false; // tried and over
    bool loaded = false;
    QString error;
    QString file; // set by a program that keeps the module elsewhere (tests)
};

Registry &registry()
{
    static Registry r;
    return r;
}

// Only relative to the program: beside it (the build), else in the install's library
// folder. A path of the machine that built it could be any local user's folder here.
QStringList candidates()
{
    {
        QMutexLocker lock(&registry().mutex);
        if (!registry().file.isEmpty())
            return {registry().file};
    }
    if (!QCoreApplication::instance())
        return {};
    const QString dir = QCoreApplication::applicationDirPath();
    QStringList files{dir + u'/' + QLatin1String(kFileName)};
#ifdef JIXUN_MEDIA_MODULE_RELATIVE_DIR
    files << QDir::cleanPath(dir + QStringLiteral("/" JIXUN_MEDIA_MODULE_RELATIVE_DIR "/") + QLatin1String(kFileName));
#endif
    return files;
}

// Why `path` (a file, or a folder on the way to it) must not be trusted: owned by someone
// but this user and root, or writable by anybody else. A folder others may write to holds
// ours safely only with the sticky bit (as /tmp): nobody else may rename what is not theirs,
// and what lies below it was checked to be ours or root's.
QString untrustedEntry(const QString &path, const struct stat &st)
{
    if (st.st_uid != ::getuid() && st.st_uid != 0)
        return QStringLiteral("%1 不属于当前用户").arg(path);
    const bool sharedWrite = st.st_mode & (S_IWGRP | S_IWOTH);
    if (sharedWrite && !(S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)))
        return QStringLiteral("%1 可被其他用户写入").arg(path);
    return {};
}

// Why the module at `file` must not be loaded, empty when it may: the file and every folder
// above it up to "/" are safe from other users (a folder of root's below one that others may
// write to can be renamed away and replaced). A program unpacked under /tmp would otherwise
// load "/tmp/lib/jixun/..." that anybody could have put there. A link is judged where it lies
// and where it leads.
QString untrusted(const QString &file)
{
    QStringList paths{QFileInfo(file).absoluteFilePath()};
    const QString real = QFileInfo(file).canonicalFilePath();
    if (!real.isEmpty() && real != paths.first())
        paths << real;
    for (const QString &start : std::as_const(paths)) {
        struct stat st {};
        if (::stat(QFile::encodeName(start).constData(), &st) != 0)
            return QStringLiteral("%1 无法读取").arg(start);
        if (const QString why = untrustedEntry(start, st); !why.isEmpty())
            return why;
        for (QString dir = QFileInfo(start).absolutePath();; dir = QFileInfo(dir).absolutePath()) {
            if (::stat(QFile::encodeName(dir).constData(), &st) != 0)
                return QStringLiteral("%1 无法读取").arg(dir);
            if (const QString why = untrustedEntry(dir, st); !why.isEmpty())
                return why;
            if (dir == QLatin1String("/"))
                break;
        }
    }
    return {};
}

// Opens the module once; its files register themselves while it loads.
void load()
{
    Registry &r = registry();
    QMutexLocker once(&r.loadMutex);
    {
        QMutexLocker lock(&r.mutex);
        if (r.tried)
            return;
        r.tried = true;
    }
    QString why = QStringLiteral("%1 not found").arg(QLatin1String(kFileName));
    if (!QCoreApplication::instance())
        why = QStringLiteral("no application object to find %1 by").arg(QLatin1String(kFileName));
    for (const QString &file : candidates()) {
        if (!QFileInfo::exists(file))
            continue;
        if (const QString refused = untrusted(file); !refused.isEmpty()) {
            why = refused;
            continue;
        }
        // Every symbol bound now: a module that does not fit this program fails here, with
        // the reason, instead of at its first call.
        if (dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL)) {
            QMutexLocker lock(&r.mutex);
            r.loaded = true;
            r.settled = true;
            r.error.clear();
            qInfo().noquote() << "[Media] 已加载媒体模块";
            return;
        }
        const char *dl = dlerror();
        why = QString::fromLocal8Bit(dl ? dl : "dlopen failed");
    }
    qWarning().noquote() << "❌ [Media] 媒体模块无法加载:" << why;
    QMutexLocker lock(&r.mutex);
    r.error = why;
    r.settled = true;
}

bool settled()
{
    QMutexLocker lock(&registry().mutex);
    return registry().settled;
}

} // namespace

void provide(const char *key, AnyFunction function)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    if (!r.functions.contains(key))
        r.functions.insert(key, function);
}

AnyFunction find(const char *key)
{
    Registry &r = registry();
    {
        QMutexLocker lock(&r.mutex);
        if (AnyFunction f = r.functions.value(key))
            return f;
    }
    load();
    QMutexLocker lock(&r.mutex);
    return r.functions.value(key);
}

QFuture<void> openInBackground()
{
    if (settled())
        return QtFuture::makeReadyFuture();
    return QtConcurrent::run(backgroundPool(), &load); // a second caller waits for the first
}

void whenOpened(QObject *context, std::function<void()> done)
{
    if (settled()) {
        done();
        return;
    }
    auto *watcher = new QFutureWatcher<void>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        done();
    });
    watcher->setFuture(openInBackground());
}

void setModuleFile(const QString &file)
{
    QMutexLocker lock(&registry().mutex);
    registry().file = file;
}

bool isLoaded()
{
    QMutexLocker lock(&registry().mutex);
    return registry().loaded;
}

QString error()
{
    QMutexLocker lock(&registry().mutex);
    return registry().error;
}

} // namespace mediamodule
