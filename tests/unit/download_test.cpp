// The streamed download-to-file routine against the local test server: caps, statuses,
// redirects, stalls and cancellation, and what each leaves on disk.
#include "streamed_replies.h"
#include "test_server.h"
#include "test_support.h"

#include "core/media/plain_http.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <sys/mount.h>

using plainhttp::DownloadStatus;

// Runs plainhttp::download against routes of a local server and checks the reported status
// together with the files it leaves. The routes are registered once in initTestCase, while init
// gives each test and each data row an empty request log and a new folder. The table in outcomes
// covers what depends on the server's answer, its cap and its pace; the other tests cover
// addresses that must be refused, cancelling and a full disk.
class DownloadTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void outcomes_data();
    void outcomes();
    void refusesOtherSchemesWithoutARequest();
    void cancelStopsARunningDownload();
    void cancelBeforeStartSendsNothing();
    void fullDiskIsNamed();

private:
    QString url(const QString &path) const { return m_server.baseUrl() + path; }
    // Lies in a folder that does not exist until someone makes it; here only writeOldTarget does.
    // Valid only after init has set m_dir.
    QString target() const { return m_dir->filePath(QStringLiteral("sub/file.bin")); }
    void writeOldTarget();
    QByteArray read(const QString &path) const;

    TestServer m_server;
    // Replaced before each run, which deletes the previous folder with everything in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void DownloadTest::initTestCase()
{
    QVERIFY(m_server.start(loadFixture(testsupport::fixturePath(QStringLiteral("minimal.json")))) != 0);
    m_server.route(QStringLiteral("GET"), QStringLiteral("/dl/small"),
                   [](const HttpRequest &) { return HttpReply::raw(200, QByteArray(1000, 'a'), "application/octet-stream"); });
    m_server.route(QStringLiteral("GET"), QStringLiteral("/dl/missing"),
                   [](const HttpRequest &) { return HttpReply::raw(404, "no such object", "text/plain"); });
    // Builds a route handler that answers 302. The location is captured by value because the
    // handler outlives this function; the flag adds a body to the redirect.
    const auto redirect = [](QByteArray location, bool page = false) {
        return [location, page](const HttpRequest &) { return HttpReply::redirect(302, location, page); };
    };
    m_server.route(QStringLiteral("GET"), QStringLiteral("/dl/moved"), redirect("/dl/small"));
    // A relative location: resolved against /dl/moved-with-page it gives /dl/small.
    m_server.route(QStringLiteral("GET"), QStringLiteral("/dl/moved-with-page"), redirect("small", true));
    m_server.route(QStringLiteral("GET"), QStringLiteral("/dl/to-file"), redirect("file:///etc/passwd"));
    m_server.route(QStringLiteral("GET"), QStringLiteral("/dl/loop"), redirect("/dl/loop", true));
    serveStreamed(m_server, QStringLiteral("/dl/unannounced"), {300 * 1024, false});
    // The same 1.5 GiB is served twice, here with its length announced and on the next route
    // without, since the two are found to be too large in different ways.
    serveStreamed(m_server, QStringLiteral("/dl/huge"), {1536 * plainhttp::kMiB, true});
    serveStreamed(m_server, QStringLiteral("/dl/huge-unannounced"), {1536 * plainhttp::kMiB, false});
    serveStreamed(m_server, QStringLiteral("/dl/error-page"), {50 * plainhttp::kMiB, false, 500});
    serveStreamed(m_server, QStringLiteral("/dl/stalls"), {1000, true, 200, 100, 5000});
    serveStreamed(m_server, QStringLiteral("/dl/slow"), {10 * plainhttp::kMiB, true, 200, 16 * 1024, 20});
}

void DownloadTest::init()
{
    m_server.clearLogs();
    m_dir = std::make_unique<QTemporaryDir>();
}

// Plants an earlier file at the target, so a test can tell whether a download replaced it or left
// it alone. A failed open is recorded as a test failure but returns only from this helper.
void DownloadTest::writeOldTarget()
{
    QDir().mkpath(QFileInfo(target()).absolutePath());
    QFile f(target());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("old");
}

// A missing file reads as empty, so a comparison with "old" fails both when the file was replaced
// and when it was deleted.
QByteArray DownloadTest::read(const QString &path) const
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void DownloadTest::outcomes_data()
{
    QTest::addColumn<QString>("path");
    // 0 sets no limit: the 1000-byte file is stored in full with it.
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<int>("stallMs");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("size"); // of the stored file on success
    const qint64 mib = plainhttp::kMiB;
    const auto row = [](const char *name, const char *path, qint64 cap, int stallMs, DownloadStatus st, qint64 size) {
        QTest::newRow(name) << QString::fromLatin1(path) << cap << stallMs << int(st) << size;
    };
    row("announced length", "/dl/small", 0, 60000, DownloadStatus::Ok, 1000);
    row("no length, under the cap", "/dl/unannounced", mib, 60000, DownloadStatus::Ok, 300 * 1024);
    row("followed redirect", "/dl/moved", mib, 60000, DownloadStatus::Ok, 1000);
    row("redirect with a page of its own", "/dl/moved-with-page", mib, 60000, DownloadStatus::Ok, 1000);
    // A redirect must not lead from HTTP to the local disk; it ends as an HTTP error and nothing
    // is stored.
    row("redirect to a local file", "/dl/to-file", mib, 60000, DownloadStatus::HttpError, 0);
    row("a loop of redirects", "/dl/loop", mib, 60000, DownloadStatus::HttpError, 0);
    row("404", "/dl/missing", 0, 60000, DownloadStatus::HttpError, 0);
    row("huge error page", "/dl/error-page", 0, 60000, DownloadStatus::HttpError, 0);
    row("announced 1.5 GiB over the cap", "/dl/huge", 40 * mib, 60000, DownloadStatus::TooLarge, 0);
    // Without an announced length the excess can show only while the body is coming in.
    row("unannounced 1.5 GiB over the cap", "/dl/huge-unannounced", 40 * mib, 60000, DownloadStatus::TooLarge, 0);
    row("exactly at the cap", "/dl/small", 1000, 60000, DownloadStatus::Ok, 1000);
    // The cap is inclusive: 1000 bytes pass a cap of 1000 in the row above and fail a cap of 999
    // here.
    row("one byte over the cap", "/dl/small", 999, 60000, DownloadStatus::TooLarge, 0);
    // The only row with a short stall limit, 500 ms; the others allow 60 s so that a slow machine
    // does not time out.
    row("stalled server", "/dl/stalls", 0, 500, DownloadStatus::TimedOut, 0);
}

void DownloadTest::outcomes()
{
    QFETCH(QString, path);
    QFETCH(qint64, cap);
    QFETCH(int, stallMs);
    QFETCH(int, status);
    QFETCH(qint64, size);
    // The old file is there in every row: success has to replace it, failure has to keep it.
    writeOldTarget();
    QList<QPair<qint64, qint64>> progress;
    plainhttp::DownloadOptions options;
    options.maxBytes = cap;
    options.stallTimeoutMs = stallMs;
    // Capturing the local list by reference works because waitFor does not return before the
    // download has ended.
    options.progress = [&progress](qint64 received, qint64 total) { progress.append({received, total}); };
    const plainhttp::DownloadResult r = QCoro::waitFor(plainhttp::download(QUrl(url(path)), target(), options));

    QCOMPARE(int(r.status), status);
    // Success and an error text exclude each other, so no failure may come without a word for the
    // user.
    QCOMPARE(r.ok(), r.error.isEmpty());
    // The part file must be gone in both cases, renamed or removed.
    QVERIFY(!QFileInfo::exists(target() + QStringLiteral(".part")));
    // Never more than the cap is taken in (a chunk of slack at most).
    if (cap > 0)
        QVERIFY2(r.bytes <= cap, qPrintable(QString::number(r.bytes)));
    if (r.ok()) {
        QCOMPARE(r.path, target());
        QCOMPARE(QFileInfo(target()).size(), size);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().first, size);
        // A total of -1 stands for an unknown length. The unannounced route may end with 307200
        // received and -1 as the total.
        QVERIFY(progress.last().second == size || progress.last().second == -1);
        // The stored file may not be readable by group or others.
        QCOMPARE(QFileInfo(target()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
    } else {
        QVERIFY(r.path.isEmpty());
        QCOMPARE(read(target()), QByteArray("old")); // a failure leaves the earlier file alone
    }
    // Covers each hop of a redirect too: no download request may carry an Authorization header.
    for (const LoggedRequest &req : m_server.requests())
        QVERIFY(req.headers.value("authorization").isEmpty());
}

void DownloadTest::refusesOtherSchemesWithoutARequest()
{
    // A real, readable file, so the refusal of its address cannot be put down to a missing file.
    QFile secret(m_dir->filePath(QStringLiteral("secret.txt")));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();
    // The last address has an accepted scheme but no host, and must be refused in the same way as
    // the foreign schemes.
    const QStringList urls{QUrl::fromLocalFile(secret.fileName()).toString(), QStringLiteral("data:text/plain,hi"),
                           QStringLiteral("qrc:/assets/app_icon.svg"), QStringLiteral("ftp://127.0.0.1/x"),
                           QStringLiteral("http:///nohost")};
    for (const QString &u : urls) {
        const auto r = QCoro::waitFor(plainhttp::download(QUrl(u), target(), {}));
        QCOMPARE(int(r.status), int(DownloadStatus::BadUrl));
        QVERIFY(!QFileInfo::exists(target()));
    }
    QVERIFY(m_server.requests().isEmpty());
}

void DownloadTest::cancelStopsARunningDownload()
{
    writeOldTarget();
    plainhttp::DownloadOptions options;
    int calls = 0;
    // The copy shares its state with the token in options, so cancelling it from the callback
    // stops the download that was given those options.
    const plainhttp::CancelToken token = options.cancel;
    // The first bytes arrive, then the asker goes away (a conversation closes).
    options.progress = [&calls, token](qint64, qint64) {
        // Cancels from inside the download's own progress call, and only on the first one.
        if (++calls == 1)
            token.cancel();
    };
    const auto r = QCoro::waitFor(plainhttp::download(QUrl(url(QStringLiteral("/dl/slow"))), target(), options));
    QCOMPARE(int(r.status), int(DownloadStatus::Cancelled));
    QVERIFY(token.isCancelled());
    // Less than the full 10 MiB shows that the download broke off early and was not just
    // relabelled at the end.
    QVERIFY(r.bytes < 10 * plainhttp::kMiB);
    QVERIFY(!QFileInfo::exists(target() + QStringLiteral(".part")));
    QCOMPARE(read(target()), QByteArray("old"));
}

void DownloadTest::cancelBeforeStartSendsNothing()
{
    plainhttp::DownloadOptions options;
    // Cancelled before the call, so the status must come back without a request reaching the
    // server.
    options.cancel.cancel();
    const auto r = QCoro::waitFor(plainhttp::download(QUrl(url(QStringLiteral("/dl/small"))), target(), options));
    QCOMPARE(int(r.status), int(DownloadStatus::Cancelled));
    QVERIFY(!QFileInfo::exists(target()));
    QVERIFY(m_server.requests().isEmpty());
}

// A disk that fills while the body is written (a real small file system, no margin asked)
// is said as such, not as a broken file, and the part file goes.
void DownloadTest::fullDiskIsNamed()
{
    const QString small = m_dir->filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkpath(small));
    // A 1 MiB file system cannot hold the 10 MiB body, so the write fails partway. Mounting needs
    // rights the test may lack; it is then skipped, not failed.
    if (::mount("tmpfs", small.toLocal8Bit().constData(), "tmpfs", 0, "size=1m") != 0)
        QSKIP("mounting a small file system needs root");
    // Runs on every way out, so the temporary folder can be removed later. MNT_DETACH lets the
    // unmount go through even while something in it is still in use.
    const auto unmount = qScopeGuard([&small] { ::umount2(small.toLocal8Bit().constData(), MNT_DETACH); });
    const QString into = small + QStringLiteral("/file.bin");
    const auto r = QCoro::waitFor(plainhttp::download(QUrl(url(QStringLiteral("/dl/slow"))), into, {}));
    QCOMPARE(int(r.status), int(DownloadStatus::NoSpace));
    QCOMPARE(r.error, QStringLiteral("存储空间不足"));
    // Hidden files are listed too, so neither the target nor a part file can go unnoticed.
    QVERIFY(QDir(small).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// The moc file is included after this line because the Q_OBJECT class is defined in a source file,
// not in a header.
JIXUN_TEST_MAIN(DownloadTest)
#include "download_test.moc"
