#include "platform/media_module.h"

#include "core/app/startup_toasts.h"
#include "platform/module_trust.h"
#include "utils/background_pool.h"
#include "utils/blocking.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QtConcurrent>
#include <QCoro/QCoroSignal>
#include <dlfcn.h>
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

// The folders and the file are judged against this user, a group of the user's own counting
// as the user (the account database is read once, on the worker that opens the module).
QString untrusted(const QString &file)
{
    const uid_t user = ::getuid();
    QHash<gid_t, bool> known;
    return moduletrust::untrusted(file, user, [user, &known](gid_t gid) {
        const auto it = known.constFind(gid);
        return it != known.cend() ? *it : *known.insert(gid, moduletrust::isPrivateGroup(gid, user));
    });
}

QString unavailableText(const QString &why)
{
    return QStringLiteral("媒体模块无法加载（%1），提示音、铃声、语音通话、相机、扫一扫、录音和视频压缩暂不可用").arg(why);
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
    QString why = QStringLiteral("找不到 %1").arg(QLatin1String(kFileName));
    if (!QCoreApplication::instance())
        why = QStringLiteral("没有程序对象，找不到 %1").arg(QLatin1String(kFileName));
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
    {
        QMutexLocker lock(&r.mutex);
        r.error = why;
        r.settled = true;
    }
    // Everything it carries is gone for this run: the window says so once, with the reason.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [why] { startuptoasts::show(unavailableText(why)); }, Qt::QueuedConnection);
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

AnyFunction provided(const char *key)
{
    QMutexLocker lock(&registry().mutex);
    return registry().functions.value(key);
}

AnyFunction find(const char *key)
{
    Registry &r = registry();
    {
        QMutexLocker lock(&r.mutex);
        if (AnyFunction f = r.functions.value(key))
            return f;
    }
    if (!settled())
        blocking::declare(blocking::Kind::Library, "the media module");
    load();
    QMutexLocker lock(&r.mutex);
    return r.functions.value(key);
}

namespace {

// The one way the window's thread opens the module: on a worker, once, with every user
// waiting for the same opening in the order it asked. Touched on the window's thread only.
struct Gate {
    QPointer<QFutureWatcher<void>> watcher; // made at the first ask
    bool open = false;                       // this thread has heard that opening is over
};

Gate &gate()
{
    static Gate g;
    return g;
}

QFutureWatcher<void> *opening()
{
    Gate &g = gate();
    if (!g.watcher) {
        g.watcher = new QFutureWatcher<void>(QCoreApplication::instance());
        // Connected first: whoever it wakes already finds the gate open.
        QObject::connect(g.watcher, &QFutureWatcherBase::finished, g.watcher, [] { gate().open = true; });
        g.watcher->setFuture(QtConcurrent::run(backgroundPool(), &load));
    }
    return g.watcher;
}

} // namespace

bool ready()
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    Gate &g = gate();
    if (!g.open && !g.watcher && settled())
        g.open = true; // opened on a worker by `find`, before anyone waited here
    return g.open;
}

void openInBackground()
{
    if (!ready())
        opening();
}

void whenOpened(QObject *context, std::function<void()> done)
{
    if (ready()) {
        done();
        return;
    }
    QObject::connect(opening(), &QFutureWatcherBase::finished, context, std::move(done), Qt::SingleShotConnection);
}

QCoro::Task<void> opened()
{
    if (ready())
        co_return;
    co_await qCoro(opening(), &QFutureWatcherBase::finished);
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
