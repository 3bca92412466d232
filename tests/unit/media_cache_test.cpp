// Disk file cache, image cache and sticker cache against the local test server.
#include "test_support.h"
#include "test_server.h"
#include "streamed_replies.h"

#include "core/media/avatar_preload_guard.h"
#include "core/media/disk_file_cache.h"
#include "core/media/global_image_cache.h"
#include "core/media/image_decoder.h"
#include "core/sticker/global_sticker_cache.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QPixmapCache>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Drives the disk file cache, the image, sticker and decoder singletons and the avatar guard
// against a local HTTP server, and judges them by what lands on disk, what is logged and how many
// requests arrive. The server and its one PNG are set up once, while the request log and the cache
// folder are renewed before each test function and each data row, so request counts start from
// zero. The singletons keep their state between tests, so a test that uses one points it at the
// current folder first. Tests of expiry and eviction inject a clock that reads a shared counter
// and move time by adding to it.
class MediaCacheTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cachedLocalImageNeedsNoRequest();
    void clearThenDownloadAgain();
    void evictsByCountLeastRecentlyUsedFirst();
    void evictsByAgeAndRefreshesStale();
    void evictsOldestPastTheByteBudget();
    void oversizedDownloadKeepsNothingNew();
    // Qt Test runs a slot ending in _data first, then calls the matching test once for each row it
    // added.
    void fileNamesAreHashes_data();
    void fileNamesAreHashes();
    void refusesNonHttpAndSendsNoToken();
    void concurrentRequestsShareOneDownload();
    void failedDownloadGivesNothing();
    void refusedAddressesAreNotFetchedAgain_data();
    void refusedAddressesAreNotFetchedAgain();
    void indexSurvivesRestartAndDropsStrays();
    void indexWrittenInTheBackgroundIsReadWhole();
    void plantedFifoCountsAsMissing_data();
    void plantedFifoCountsAsMissing();
    void stickerSources_data();
    void stickerSources();
    void avatarGuard();

private:
    int fileRequests(const QString &path) const;
    QString url(const QString &path) const { return m_server.baseUrl() + path; }

    TestServer m_server;
    QByteArray m_png;
    // Milliseconds. Not reset between tests, so a test may rely on differences only, not on the
    // starting value. Clock lambdas read it through this, so an addition takes effect at once in
    // caches that already exist.
    qint64 m_now = 1'700'000'000'000;
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Counts exact path matches. The logged path carries no query string, so a request for
// b.png?token=abc is counted under b.png.
int MediaCacheTest::fileRequests(const QString &path) const
{
    int n = 0;
    for (const auto &r : m_server.requests())
        n += r.path == path;
    return n;
}

void MediaCacheTest::initTestCase()
{
    // Pixels of a new QImage are uninitialised, hence the fill. The 40 by 30 size is what later
    // tests compare decoded pictures with.
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::red);
    QBuffer buf(&m_png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    registerAllRoutes(m_server);
    QVERIFY(m_server.start(loadFixture(testsupport::fixturePath("minimal.json"))) != 0);
    // One handler serves the whole /oss/ tree: a path containing "missing" gets a 404, and any
    // other path gets the same PNG whatever its extension. Tests can therefore invent file names
    // freely, but must avoid that word unless they want a failure.
    m_server.route("GET", "/oss/*", [this](const HttpRequest &req) {
        if (req.path.contains(QLatin1String("missing")))
            return HttpReply::raw(404, "no such object", "text/plain");
        return HttpReply::raw(200, m_png, "image/png");
    });
}

void MediaCacheTest::init()
{
    m_server.clearLogs();
    // The new folder is created before the old one is deleted, so the two paths differ. A
    // singleton still points at the deleted folder until its test calls setDirectory.
    m_dir = std::make_unique<QTemporaryDir>();
}

void MediaCacheTest::cachedLocalImageNeedsNoRequest()
{
    auto &cache = GlobalImageCache::instance();
    cache.disk().setDirectory(m_dir->path());
    const QTemporaryDir elsewhere;
    // The source picture lies outside the cache folder, so finding it through the URL depends on
    // cacheLocalImage and not on where the file happens to be.
    const QString local = elsewhere.filePath(QStringLiteral("sent.png"));
    QFile f(local);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(m_png);
    f.close();

    const QString u = url(QStringLiteral("/oss/im/a.png?Signature=secret"));
    testsupport::LogCapture logs;
    cache.cacheLocalImage(local, u);
    QPixmap pm;
    // The pixmap is keyed by the full URL, query string included, so a lookup without the
    // signature would be a different key.
    QVERIFY(QPixmapCache::find(u, &pm));
    QCOMPARE(pm.size(), QSize(40, 30));
    QCOMPARE(QCoro::waitFor(cache.getBytes(u)), m_png);
    // The server would return these same bytes for this URL, so only the zero count proves that
    // they came from the local picture.
    QCOMPARE(fileRequests(QStringLiteral("/oss/im/a.png")), 0);
    QVERIFY(!logs.contains(QStringLiteral("secret")));
}

void MediaCacheTest::clearThenDownloadAgain()
{
    auto &cache = GlobalImageCache::instance();
    cache.disk().setDirectory(m_dir->path());
    const QString u = url(QStringLiteral("/oss/im/b.png?token=abc"));
    testsupport::LogCapture logs;
    QCOMPARE(QCoro::waitFor(cache.getBytes(u)), m_png);
    // The second call must be answered without the server; both calls together leave one request
    // in the log.
    QCOMPARE(QCoro::waitFor(cache.getBytes(u)), m_png);
    QCOMPARE(fileRequests(QStringLiteral("/oss/im/b.png")), 1);

    cache.clear();
    QVERIFY(logs.contains(QStringLiteral("🗑 [clear] 清空磁盘缓存...")));
    QVERIFY(logs.contains(QStringLiteral("🗑 [clear] 完成.")));
    QCOMPARE(cache.disk().count(), 0);
    // Clearing removes the pictures but leaves the folder with an index file, so the expected
    // listing is that one name and not an empty list.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("index.json")});
    QCOMPARE(QCoro::waitFor(cache.getBytes(u)), m_png);
    QCOMPARE(fileRequests(QStringLiteral("/oss/im/b.png")), 2);
    QVERIFY(logs.contains(QStringLiteral("🌐 [getBytes] 未命中磁盘")));
    QVERIFY(!logs.contains(QStringLiteral("token=abc")));
}

void MediaCacheTest::evictsByCountLeastRecentlyUsedFirst()
{
    // The second value is the stale period in milliseconds and the third the largest number of
    // entries, here three.
    DiskFileCache cache({QStringLiteral("t"), 1000'000, 3});
    cache.setDirectory(m_dir->path());
    cache.setClock([this] { return m_now; });
    for (int i = 0; i < 3; ++i) {
        // Each step gives the entry its own time of use; with equal times the least recently used
        // one would not be defined.
        m_now += 10;
        QVERIFY(!cache.putFile(QStringLiteral("https://x/%1.png").arg(i), "data", QStringLiteral("png")).isEmpty());
    }
    m_now += 10;
    QVERIFY(!cache.cachedFile(QStringLiteral("https://x/0.png")).isEmpty()); // 0 is now the most recent
    m_now += 10;
    // Counting from the start, entry 1 was last used at 20, entry 2 at 30 and entry 0 at 40. This
    // fourth entry arrives at 50 and exceeds the limit of three, so entry 1 goes, although entry 0
    // was stored earlier.
    cache.putFile(QStringLiteral("https://x/3.png"), "data", QStringLiteral("png"));
    QCOMPARE(cache.count(), 3);
    QVERIFY(cache.cachedFile(QStringLiteral("https://x/1.png")).isEmpty());
    QVERIFY(!cache.cachedFile(QStringLiteral("https://x/0.png")).isEmpty());
    QVERIFY(!cache.cachedFile(QStringLiteral("https://x/3.png")).isEmpty());
    // The index is written on a worker through a temporary file that a loaded disk can keep
    // for seconds: wait for it to land.
    QTRY_COMPARE_WITH_TIMEOUT(QDir(m_dir->path()).entryList(QDir::Files).size(), 4, 30000); // 3 files + index
}

void MediaCacheTest::evictsByAgeAndRefreshesStale()
{
    const qint64 day = 86'400'000;
    // Thirty days serves as two limits: measured from the time of storing it decides when to
    // download again, and measured from the last use it decides when to evict.
    DiskFileCache cache({QStringLiteral("t"), 30 * day, 100});
    cache.setDirectory(m_dir->path());
    cache.setClock([this] { return m_now; });
    const QString fresh = url(QStringLiteral("/oss/im/fresh.png"));
    const QString old = url(QStringLiteral("/oss/im/old.png"));
    QVERIFY(!QCoro::waitFor(cache.getSingleFile(old)).isEmpty());
    m_now += 20 * day;
    QVERIFY(!QCoro::waitFor(cache.getSingleFile(fresh)).isEmpty());
    m_now += 11 * day; // old: 31 days unused, fresh: 11 days

    // A stale entry is fetched again rather than served.
    QVERIFY(!QCoro::waitFor(cache.getSingleFile(fresh)).isEmpty());
    // The copy was 11 days old, within the 30 allowed, so the call above was served from disk. It
    // renewed the time of last use but not the time of storing.
    QCOMPARE(fileRequests(QStringLiteral("/oss/im/fresh.png")), 1);
    m_now += 20 * day; // fresh stored 31 days ago, touched 20 days ago
    QVERIFY(!QCoro::waitFor(cache.getSingleFile(fresh)).isEmpty());
    // Being used 20 days ago does not help: the copy was stored 31 days ago, so it is downloaded a
    // second time.
    QCOMPARE(fileRequests(QStringLiteral("/oss/im/fresh.png")), 2);

    // Any write sweeps entries unused for longer than the stale period.
    cache.putFile(QStringLiteral("https://x/new.png"), "data", QStringLiteral("png"));
    QVERIFY(cache.cachedFile(old).isEmpty());
    // The old picture was last used 51 days ago (20 + 11 + 20) and is gone; the refreshed one and
    // the new one remain.
    QCOMPARE(cache.count(), 2);
}

void MediaCacheTest::evictsOldestPastTheByteBudget()
{
    // The fifth value is the budget in bytes for all entries together. The count limit of 100 is
    // far off, so only size can evict here.
    DiskFileCache cache({QStringLiteral("t"), 1000'000, 100, 120000, 10});
    cache.setDirectory(m_dir->path());
    cache.setClock([this] { return m_now; });
    for (int i = 0; i < 3; ++i) {
        m_now += 10;
        QVERIFY(!cache.putFile(QStringLiteral("https://x/%1.png").arg(i), "four", QStringLiteral("png")).isEmpty());
    }
    // 12 bytes over a budget of 10: the least recently used goes.
    QCOMPARE(cache.count(), 2);
    QCOMPARE(cache.totalBytes(), 8);
    QVERIFY(cache.cachedFile(QStringLiteral("https://x/0.png")).isEmpty());
    // Using entry 1 at a later time makes entry 2 the oldest, which decides the next eviction.
    m_now += 10;
    QVERIFY(!cache.cachedFile(QStringLiteral("https://x/1.png")).isEmpty());
    // Six bytes on top of the 8 held make 14. Dropping entry 2 brings the total to 10, which
    // equals the budget and is allowed, so entry 1 stays.
    QVERIFY(!cache.putFile(QStringLiteral("https://x/big.png"), "sixsix", QStringLiteral("png")).isEmpty());
    QVERIFY(cache.cachedFile(QStringLiteral("https://x/2.png")).isEmpty());
    QVERIFY(!cache.cachedFile(QStringLiteral("https://x/1.png")).isEmpty());
    // Sizes survive a restart of the index.
    DiskFileCache again({QStringLiteral("t"), 1000'000, 100, 120000, 10});
    again.setDirectory(m_dir->path());
    again.setClock([this] { return m_now; });
    // Four bytes of entry 1 plus six of the big one, known to the new cache from the folder alone.
    QCOMPARE(again.totalBytes(), 10);
}

void MediaCacheTest::oversizedDownloadKeepsNothingNew()
{
    // A cap of 100 bytes: the PNG served is larger.
    const qint64 day = 86'400'000;
    // The sixth value caps a single download. The byte budget of 0 before it does not mean that
    // nothing fits: the four-byte entry below is kept.
    DiskFileCache cache({QStringLiteral("t"), day, 10, 120000, 0, 100});
    cache.setDirectory(m_dir->path());
    cache.setClock([this] { return m_now; });
    const QString u = url(QStringLiteral("/oss/im/large.png"));
    QVERIFY(QCoro::waitFor(cache.getSingleFile(u)).isEmpty());
    QCOMPARE(cache.count(), 0);
    // The folder is entirely empty: a refused first download leaves no partial file and no index
    // either.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList());
    // A copy from before stays in use when its refresh is refused.
    const QString kept = cache.putFile(u, "tiny", QStringLiteral("png"));
    m_now += 2 * day;
    // Two days exceed the one-day stale period, so a refresh is tried. It fails on the cap, and
    // the old path is returned instead of an empty one.
    QCOMPARE(QCoro::waitFor(cache.getSingleFile(u)), kept);
    QFile f(kept);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("tiny"));
    QCOMPARE(fileRequests(QStringLiteral("/oss/im/large.png")), 2);
}

void MediaCacheTest::fileNamesAreHashes_data()
{
    QTest::addColumn<QString>("url");
    // An empty value means the file name is the bare hash. The rows show that the extension is
    // lowercased, taken from the path and not the query, and dropped when it is too long or holds
    // a slash or non-ASCII letters.
    QTest::addColumn<QString>("ext");
    QTest::newRow("plain") << "https://h/im/a.PNG" << "png";
    QTest::newRow("query ignored") << "https://h/im/a.webp?x=1.exe" << "webp";
    QTest::newRow("no extension") << "https://h/im/file" << "";
    QTest::newRow("traversal") << "https://h/im/..%2F..%2Fetc%2Fpasswd" << "";
    QTest::newRow("long ext") << "https://h/im/a.jpegxl" << "";
    QTest::newRow("slash in ext") << "https://h/im/a.p%2Fng" << "";
    QTest::newRow("unicode ext") << "https://h/im/a.图片" << "";
}

void MediaCacheTest::fileNamesAreHashes()
{
    QFETCH(QString, url);
    QFETCH(QString, ext);
    DiskFileCache cache({QStringLiteral("t"), 1000, 10});
    cache.setDirectory(m_dir->path());
    const QString path = cache.putFile(url, "x", DiskFileCache::extensionOf(url));
    QVERIFY(!path.isEmpty());
    // The stored file must sit directly in the cache folder; a name built from the traversal row's
    // path could climb out of it.
    QCOMPARE(QFileInfo(path).absolutePath(), QDir(m_dir->path()).absolutePath());
    const QString hash = DiskFileCache::hashKey(url);
    QCOMPARE(QFileInfo(path).fileName(), ext.isEmpty() ? hash : hash + u'.' + ext);
}

void MediaCacheTest::refusesNonHttpAndSendsNoToken()
{
    DiskFileCache cache({QStringLiteral("t"), 1000'000, 10});
    cache.setDirectory(m_dir->path());
    // Created after setDirectory, since opening a folder deletes files its index does not list.
    // The file exists and is readable, so an empty result for its file URL comes from the scheme
    // being refused, not from a missing file.
    QFile secret(m_dir->filePath(QStringLiteral("secret.txt")));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();
    for (const QString &u : {QUrl::fromLocalFile(secret.fileName()).toString(), QStringLiteral("data:text/plain,hi"),
                             QStringLiteral("qrc:/assets/app_icon.svg"), QStringLiteral("ftp://127.0.0.1/x")})
        QVERIFY2(QCoro::waitFor(cache.getSingleFile(u)).isEmpty(), qPrintable(u));

    QVERIFY(!QCoro::waitFor(cache.getSingleFile(url(QStringLiteral("/oss/im/t.png")))).isEmpty());
    // The total over all paths: the four refused addresses sent nothing to this server. It also
    // guarantees that first() below has an element.
    QCOMPARE(m_server.requests().size(), 1);
    QVERIFY(m_server.requests().first().headers.value("authorization").isEmpty());
}

void MediaCacheTest::concurrentRequestsShareOneDownload()
{
    DiskFileCache cache({QStringLiteral("t"), 1000'000, 10});
    cache.setDirectory(m_dir->path());
    const QString u = url(QStringLiteral("/oss/im/c.png"));
    // QCoro tasks start running when called, and no event loop turns between these two lines. The
    // first download is therefore still in flight when the second call arrives and has to join it.
    auto a = cache.getSingleFile(u);
    auto b = cache.getSingleFile(u);
    const QString pa = QCoro::waitFor(a);
    const QString pb = QCoro::waitFor(b);
    QVERIFY(!pa.isEmpty());
    QCOMPARE(pa, pb);
    QCOMPARE(fileRequests(QStringLiteral("/oss/im/c.png")), 1);
}

void MediaCacheTest::failedDownloadGivesNothing()
{
    auto &cache = GlobalImageCache::instance();
    cache.disk().setDirectory(m_dir->path());
    testsupport::LogCapture logs;
    const QString u = url(QStringLiteral("/oss/im/missing.png"));
    QVERIFY(QCoro::waitFor(cache.getBytes(u)).isEmpty());
    QVERIFY(logs.contains(QStringLiteral("❗ [getBytes] 读取失败: ")));
    QCOMPARE(cache.disk().count(), 0);
    // Refused by the server: shown again (any form), it is not asked for again...
    QVERIFY(QCoro::waitFor(cache.getBytes(u)).isEmpty());
    // Preload and localFile must honour the same remembered refusal as getBytes: four calls in
    // all, one request.
    QCoro::waitFor(cache.preload(u));
    QVERIFY(QCoro::waitFor(cache.localFile(u)).isEmpty());
    QCOMPARE(fileRequests(QStringLiteral("/oss/im/missing.png")), 1);
    // ...until the user asks once more.
    cache.disk().retry(u);
    QVERIFY(QCoro::waitFor(cache.getBytes(u)).isEmpty());
    QVERIFY(QCoro::waitFor(cache.getBytes(u)).isEmpty());
    // After retry the first call asks the server and is refused again, and the second call is
    // stopped by that new refusal, so the total rises by exactly one.
    QCOMPARE(fileRequests(QStringLiteral("/oss/im/missing.png")), 2);
}

// What the server refuses (too large, endless, an error, broken off mid-body) is fetched
// once per run and per retry; an address that cannot be reached at all is asked again
// after a while.
void MediaCacheTest::refusedAddressesAreNotFetchedAgain_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("refused"); // else unreachable
    QTest::newRow("too large") << "/big/announced.png" << true;
    QTest::newRow("endless") << "/big/endless.png" << true;
    QTest::newRow("error status") << "/oss/im/missing.png" << true;
    QTest::newRow("broken off") << "/big/broken.png" << true;
    QTest::newRow("unreachable") << "" << false;
}

void MediaCacheTest::refusedAddressesAreNotFetchedAgain()
{
    QFETCH(QString, path);
    QFETCH(bool, refused);
    // The test body runs once per row, but the streamed routes need registering only once:
    // clearing the logs in init leaves routes in place.
    static bool served = false;
    if (!served) {
        served = true;
        serveStreamed(m_server, QStringLiteral("/big/announced.png"), {1024 * 1024, true});
        serveStreamed(m_server, QStringLiteral("/big/endless.png"), {kEndlessBody, false});
        // At 64 KiB this body is under the 256 KiB cap set below, so its refusal comes from the
        // broken transfer and not from its size.
        serveStreamed(m_server, QStringLiteral("/big/broken.png"), {64 * 1024, true, 200, 1024, 20, 200});
    }
    DiskFileCache cache({QStringLiteral("t"), 1000'000, 10, 120000, 0, 256 * 1024, true});
    cache.setDirectory(m_dir->path());
    cache.setClock([this] { return m_now; });
    // Port 1 on the loopback address normally has no listener, so the connection itself fails and
    // the test server sees nothing. That is why this row makes no claim about request counts.
    const QString u = refused ? url(path) : QStringLiteral("http://127.0.0.1:1/x.png");
    for (int shown = 0; shown < 3; ++shown)
        QVERIFY(QCoro::waitFor(cache.getSingleFile(u)).isEmpty());
    QVERIFY(cache.isRefused(u));
    QCOMPARE(cache.count(), 0);
    if (!refused) {
        // The injected clock stood still during the three attempts, so exactly the waiting time
        // has now passed. The block must already be over at that moment, not one millisecond
        // later.
        m_now += DiskFileCache::kUnreachableRetryMs;
        QVERIFY(!cache.isRefused(u));
        return;
    }
    QCOMPARE(fileRequests(path), 1);
    // A day in milliseconds. A refusal by the server does not expire with time; only retry lifts
    // it.
    m_now += 24 * 3600 * 1000LL; // for the whole run
    QVERIFY(cache.isRefused(u));
    cache.retry(u);
    QVERIFY(!cache.isRefused(u));
    QVERIFY(QCoro::waitFor(cache.getSingleFile(u)).isEmpty());
    QVERIFY(QCoro::waitFor(cache.getSingleFile(u)).isEmpty());
    QCOMPARE(fileRequests(path), 2);
}

void MediaCacheTest::indexSurvivesRestartAndDropsStrays()
{
    const QString u = QStringLiteral("https://h/im/keep.png");
    {
        // The inner scope destroys this cache before the next one opens the folder, so the second
        // can know the entry only from what was left on disk.
        DiskFileCache cache({QStringLiteral("t"), 1000'000, 10});
        cache.setDirectory(m_dir->path());
        QVERIFY(!cache.putFile(u, "keep", QStringLiteral("png")).isEmpty());
    }
    QFile stray(m_dir->filePath(QStringLiteral("stray.bin")));
    QVERIFY(stray.open(QIODevice::WriteOnly));
    stray.close();
    DiskFileCache again({QStringLiteral("t"), 1000'000, 10});
    again.setDirectory(m_dir->path());
    // The stray file is not adopted as an entry; it is deleted when the folder is opened.
    QCOMPARE(again.count(), 1);
    QVERIFY(!again.cachedFile(u).isEmpty());
    QVERIFY(!QFileInfo::exists(stray.fileName()));
}

void MediaCacheTest::indexWrittenInTheBackgroundIsReadWhole()
{
    // Index writes are queued on a worker; a cache opening the folder meanwhile reads the last.
    DiskFileCache cache({QStringLiteral("t"), 1000'000, 100});
    cache.setDirectory(m_dir->path());
    for (int i = 0; i < 40; ++i)
        QVERIFY(!cache.putFile(QStringLiteral("https://h/im/%1.png").arg(i), "pic", QStringLiteral("png")).isEmpty());
    // Opened at once, with no wait and with the writing cache still alive. The reader must see all
    // 40 entries, not the state after some earlier put; the limit of 100 rules out eviction as a
    // reason for fewer.
    DiskFileCache reader({QStringLiteral("t"), 1000'000, 100});
    reader.setDirectory(m_dir->path());
    QCOMPARE(reader.count(), 40);
    QVERIFY(!reader.cachedFile(QStringLiteral("https://h/im/39.png")).isEmpty());
}

void MediaCacheTest::plantedFifoCountsAsMissing_data()
{
    QTest::addColumn<bool>("restart"); // the cache reads its index again before the picture is asked
    QTest::newRow("while running") << false;
    QTest::newRow("after a restart") << true;
}

// A picture's cache entry replaced by a FIFO: a reader of it would wait for a writer for
// ever. The entry counts as missing, the picture is downloaded again and shown.
void MediaCacheTest::plantedFifoCountsAsMissing()
{
    QFETCH(bool, restart);
    auto &cache = GlobalImageCache::instance();
    cache.disk().setDirectory(m_dir->path());
    auto &decoder = ImageDecoder::instance();
    decoder.clear();
    const QString u = url(QStringLiteral("/oss/im/fifo.png"));
    // Returns at once with a null image that the callback fills later. The callback holds shared
    // ownership of both the image and the context object, so neither dies when this lambda returns
    // while the request is still pending.
    const auto show = [&decoder, &u] {
        auto image = std::make_shared<QImage>();
        auto context = std::make_shared<QObject>();
        decoder.request(u, QSize(40, 30), ImageFit::Fit, SourceTrust::Peer, context.get(),
                        [image, context](const QImage &img) { *image = img; });
        return image;
    };
    const auto first = show();
    QTRY_VERIFY_WITH_TIMEOUT(!first->isNull(), 10000);
    const QString path = cache.disk().cachedFile(u);
    // mkfifo fails if the path exists, so the picture is removed first. The cache is not told of
    // the swap and its entry still names this path.
    QVERIFY(QFile::remove(path));
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // A reader blocked on the FIFO is let go at the end, whatever happened.
    const auto release = qScopeGuard([&path] {
        // Opening a FIFO for writing with O_NONBLOCK fails at once when nobody is reading, so this
        // cannot hang. If a reader is waiting, the open wakes it and the close gives it end of
        // file. On a regular file it changes nothing, as there is no O_TRUNC.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    });
    // Reading the index again meets the FIFO while loading the folder; without this step the entry
    // in memory has to notice the change when the picture is asked for.
    if (restart)
        cache.disk().setDirectory(m_dir->path());
    // Drops the decoder's own copy, so that the second request has to go back to the disk cache.
    decoder.clear();

    const auto again = show();
    QTRY_VERIFY_WITH_TIMEOUT(!again->isNull(), 10000);
    QCOMPARE(again->size(), QSize(40, 30));
    QCOMPARE(fileRequests(QStringLiteral("/oss/im/fifo.png")), 2);
    // False for a FIFO, so the new download must have replaced it at the same path and not just
    // been shown from memory.
    QVERIFY(QFileInfo(path).isFile());
}

void MediaCacheTest::stickerSources_data()
{
    // HTTP and HTTP404 are markers that the test turns into server addresses; other values are
    // passed on as they stand.
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("own");
    QTest::addColumn<QString>("expected"); // "=" for the source itself, "cache" for a cached file
    QTest::newRow("empty") << "" << true << "";
    // The user's own path comes back unchanged even though no such file exists, while a peer's
    // local path yields nothing even where the file does exist.
    QTest::newRow("own missing local path") << "/nonexistent/sticker.webp" << true << "=";
    QTest::newRow("peer local path") << "/etc/passwd" << false << "";
    QTest::newRow("http") << "HTTP" << false << "cache";
    QTest::newRow("http 404") << "HTTP404" << false << "";
}

void MediaCacheTest::stickerSources()
{
    QFETCH(QString, source);
    QFETCH(bool, own);
    QFETCH(QString, expected);
    auto &cache = GlobalStickerCache::instance();
    cache.disk().setDirectory(m_dir->path());
    if (source == QLatin1String("HTTP"))
        source = url(QStringLiteral("/oss/im/sticker/webp/file_1.webp"));
    else if (source == QLatin1String("HTTP404"))
        source = url(QStringLiteral("/oss/im/sticker/missing.webp"));
    const QString got = QCoro::waitFor(cache.getLocalFile(source, own ? SourceTrust::Own : SourceTrust::Peer));
    if (expected == QLatin1String("="))
        QCOMPARE(got, source);
    else if (expected == QLatin1String("cache"))
        QCOMPARE(got, cache.disk().cachedFile(source));
    else
        QCOMPARE(got, QString());
    if (expected == QLatin1String("cache"))
        QVERIFY(got.endsWith(QLatin1String(".webp")));
}

void MediaCacheTest::avatarGuard()
{
    // The guard remembers addresses across calls without an instance: the first question about one
    // says yes, later ones say no. These addresses must not be put to it earlier in the run, or
    // this first check fails.
    QVERIFY(AvatarPreloadGuard::need(QStringLiteral("https://h/a.png")));
    QVERIFY(!AvatarPreloadGuard::need(QStringLiteral("https://h/a.png")));
    QVERIFY(!AvatarPreloadGuard::need(QStringLiteral("https://h/a.png")));
    QVERIFY(AvatarPreloadGuard::need(QStringLiteral("https://h/b.png")));
}

JIXUN_TEST_MAIN(MediaCacheTest)
#include "media_cache_test.moc"
