#include "platform/media_library.h"

#include "utils/blocking.h"

#include <QFile>

#include <dlfcn.h>

#include <atomic>

namespace medialib {
namespace {

#define JIXUN_STR2(x) #x
#define JIXUN_STR(x) JIXUN_STR2(x)
// The names the libraries are installed under, of the same major versions as the headers
// (the structures callers read are laid out as those headers say).
static_assert(MPV_CLIENT_API_VERSION >> 16 == 2, "libmpv.so.2 carries client API 2");
constexpr const char *kMpvName = "libmpv.so.2";
constexpr const char *kAvutilName = "libavutil.so." JIXUN_STR(LIBAVUTIL_VERSION_MAJOR);
constexpr const char *kAvcodecName = "libavcodec.so." JIXUN_STR(LIBAVCODEC_VERSION_MAJOR);
constexpr const char *kAvformatName = "libavformat.so." JIXUN_STR(LIBAVFORMAT_VERSION_MAJOR);

QString dlError(const char *library)
{
    const char *why = dlerror();
    return QStringLiteral("%1: %2").arg(QLatin1String(library), why ? QString::fromLocal8Bit(why) : QStringLiteral("?"));
}

// Fills `slot` from `handle`; false (with `error` set to the first one) when the name is missing.
template<typename Fn>
bool resolve(void *handle, const char *library, const char *name, Fn &slot, QString &error)
{
    slot = reinterpret_cast<Fn>(dlsym(handle, name));
    if (!slot && error.isEmpty())
        error = QStringLiteral("%1: %2 missing").arg(QLatin1String(library), QLatin1String(name));
    return slot != nullptr;
}

bool mpvVersionFits(unsigned long (*version)(), QString &error)
{
    const unsigned long v = version();
    if ((v >> 16) == (MPV_CLIENT_API_VERSION >> 16))
        return true;
    error = QStringLiteral("libmpv: client API %1 does not fit").arg(v >> 16);
    return false;
}

// Resolves one library's list of functions from `lib` (opened as `libName`) into `table`.
#define JIXUN_RESOLVE(fn) all = resolve(lib, libName, #fn, table.fn, error) && all;

struct MpvLoad {
    Mpv table;
    bool ok = false;
    QString error;
    MpvLoad()
    {
        const char *libName = kMpvName;
        void *lib = dlopen(libName, RTLD_LAZY | RTLD_LOCAL);
        if (!lib) {
            error = dlError(libName);
            return;
        }
        // Kept open whatever follows: nothing from it is ever called when it does not fit.
        bool all = true;
        JIXUN_MPV_FUNCTIONS(JIXUN_RESOLVE)
        ok = all && mpvVersionFits(table.mpv_client_api_version, error);
    }
};

struct AvLoad {
    Av table;
    bool ok = false;
    QString error;
    AvLoad()
    {
        bool all = true;
        const auto open = [&](const char *name) {
            void *lib = all ? dlopen(name, RTLD_LAZY | RTLD_LOCAL) : nullptr;
            if (all && !lib) {
                error = dlError(name);
                all = false;
            }
            return lib;
        };
        {
            const char *libName = kAvutilName;
            if (void *lib = open(libName)) {
                JIXUN_AVUTIL_FUNCTIONS(JIXUN_RESOLVE)
            }
        }
        {
            const char *libName = kAvcodecName;
            if (void *lib = open(libName)) {
                JIXUN_AVCODEC_FUNCTIONS(JIXUN_RESOLVE)
            }
        }
        {
            const char *libName = kAvformatName;
            if (void *lib = open(libName)) {
                JIXUN_AVFORMAT_FUNCTIONS(JIXUN_RESOLVE)
            }
        }
        ok = all;
    }
};

#undef JIXUN_RESOLVE

std::atomic<bool> g_mpvLoaded{false};
std::atomic<bool> g_avLoaded{false};

const MpvLoad &mpvLoad()
{
    static const MpvLoad load;
    g_mpvLoaded.store(true);
    return load;
}

const AvLoad &avLoad()
{
    static const AvLoad load;
    g_avLoaded.store(true);
    return load;
}

} // namespace

const Mpv *mpv()
{
    if (!g_mpvLoaded.load())
        blocking::declare(blocking::Kind::Library, "libmpv");
    return mpvLoad().ok ? &mpvLoad().table : nullptr;
}
const Av *av()
{
    if (!g_avLoaded.load())
        blocking::declare(blocking::Kind::Library, "FFmpeg");
    return avLoad().ok ? &avLoad().table : nullptr;
}
QString mpvError() { return mpvLoad().error; }
QString avError() { return avLoad().error; }
bool mpvLoaded() { return g_mpvLoaded.load(); }
bool avLoaded() { return g_avLoaded.load(); }

namespace {

// The ELF class and machine bytes of a file's header ("" when it is not ELF).
QByteArray elfKind(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = f.read(20);
    if (head.size() < 20 || !head.startsWith("\x7f" "ELF"))
        return {};
    return head.mid(4, 1) + head.mid(18, 2);
}

const QByteArray &ownKind()
{
    static const QByteArray kind = elfKind(QStringLiteral("/proc/self/exe"));
    return kind;
}

bool ofOwnKind(const QString &file) { return !ownKind().isEmpty() && elfKind(file) == ownKind(); }

} // namespace

QString locateLibrary(const QString &soname, const QString &cache)
{
    if (soname.isEmpty() || soname.contains(u'/'))
        return {};
    for (const QString &dir : qEnvironmentVariable("LD_LIBRARY_PATH").split(u':', Qt::SkipEmptyParts)) {
        const QString file = dir + u'/' + soname;
        if (ofOwnKind(file))
            return file;
    }
    // The cache's string table holds every library's full path, each ended by a NUL; the
    // entries of other machines (a multiarch system's 32-bit ones) are told apart by the
    // files themselves.
    QFile f(cache);
    if (!f.open(QIODevice::ReadOnly) || f.size() > 16 * 1024 * 1024)
        return {};
    const QByteArray table = f.readAll();
    const QByteArray tail = '/' + QFile::encodeName(soname) + '\0';
    for (qsizetype at = table.indexOf(tail); at >= 0; at = table.indexOf(tail, at + 1)) {
        const qsizetype start = table.lastIndexOf('\0', at) + 1;
        const QString file = QFile::decodeName(table.mid(start, at + tail.size() - 1 - start));
        if (file.startsWith(u'/') && ofOwnKind(file))
            return file;
    }
    return {};
}

bool checkMpv(QString *error)
{
    QString why;
    bool fits = false;
    if (!mpvLoaded() && !locateLibrary(QString::fromLatin1(kMpvName)).isEmpty()) {
        // The name carries the interface's major version (kMpvName), which is what the
        // check below would read: the library is left for the first player.
        fits = true;
    } else if (mpvLoaded()) {
        fits = mpv() != nullptr;
        why = mpvError();
    } else if (void *lib = dlopen(kMpvName, RTLD_LAZY | RTLD_LOCAL)) {
        auto version = reinterpret_cast<unsigned long (*)()>(dlsym(lib, "mpv_client_api_version"));
        fits = version && mpvVersionFits(version, why);
        if (!version)
            why = QStringLiteral("%1: mpv_client_api_version missing").arg(QLatin1String(kMpvName));
        // Closed again: the libraries it brings are loaded for good on the first player.
        dlclose(lib);
    } else {
        why = dlError(kMpvName);
    }
    if (error)
        *error = why;
    return fits;
}

} // namespace medialib
