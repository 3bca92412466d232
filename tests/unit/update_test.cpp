// Client update: the version check and its red dot, installer names, the download that
// is verified (Authenticode, signed at test time) before anything opens it, the mobile
// flow on a desktop, and the popups that only their own buttons close.
#include "signed_in_server.h"
#include "test_support.h"

#include "core/app/server_config.h"
#include "core/auth/auth_store.h"
#include "core/auth/token_storage.h"
#include "core/update/installer_file.h"
#include "core/update/installer_verifier.h"
#include "core/update/update_service.h"
#include "core/update/update_service_pc.h"
#include "platform/system_shell.h"
#include "test_server.h"
#include "widgets/app_navigator.h"
#include "widgets/desktop_popup.h"
#include "widgets/pc/update_popup_pc.h"
#include "widgets/wrapped_text.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QtEndian>

namespace {

// Keeps no results of its own: the service owns the view through a unique_ptr and may destroy it
// before a test looks. The numbers go through the pointers into FakeUpdateUi, which must outlive
// the view.
struct FakeProgress : UpdateProgressView {
    QList<double> *values;
    int *closed;
    FakeProgress(QList<double> *v, int *c) : values(v), closed(c) {}
    void setProgress(double p) override { values->append(p); }
    void close() override { ++*closed; }
};

// Stands in for the dialogs and toasts: it answers at once and records what it was asked to show,
// so a whole update flow runs without a window.
struct FakeUpdateUi : UpdateUi {
    // The answer to each offer. With false the flow ends as if the user had declined; a test that
    // wants the download to follow sets it first.
    bool accept = false;
    QList<UpdateOffer> offers;
    QStringList toasts;
    QList<double> progress;
    int progressShown = 0;
    int progressClosed = 0;
    // The offer is taken by value, so the coroutine holds its own copy.
    QCoro::Task<bool> showOffer(QObject *, UpdateOffer offer, bool) override
    {
        offers.append(offer);
        co_return accept;
    }
    std::unique_ptr<UpdateProgressView> showProgress(QObject *, QString, bool) override
    {
        ++progressShown;
        return std::make_unique<FakeProgress>(&progress, &progressClosed);
    }
    void toast(QObject *, const QString &text) override { toasts.append(text); }
};

// The smallest PE image osslsigncode accepts: headers and one section holding "ret".
QByteArray tinyPe()
{
    // 0x400 bytes: the first 0x200 hold the headers, the rest the section's data. Fields not set
    // below stay zero.
    QByteArray pe(0x400, '\0');
    char *d = pe.data();
    // PE fields are little-endian whatever the host is, and these helpers also write to addresses
    // that are not aligned.
    const auto u16 = [d](int at, quint16 v) { qToLittleEndian(v, d + at); };
    const auto u32 = [d](int at, quint32 v) { qToLittleEndian(v, d + at); };
    d[0] = 'M';
    d[1] = 'Z';
    // The field at 0x3C tells a reader where the PE signature starts, here directly behind the
    // 64-byte DOS header.
    u32(0x3C, 0x40);
    // The length is given because the signature contains zero bytes, where a string copy would
    // stop.
    memcpy(d + 0x40, "PE\0\0", 4);
    // The file header follows the 4-byte signature and is 20 bytes long, so the optional header
    // starts at 0x58.
    const int coff = 0x44, opt = coff + 20;
    u16(coff, 0x14C);     // i386
    u16(coff + 2, 1);     // one section
    u16(coff + 16, 224);  // optional header size
    u16(coff + 18, 0x102);
    u16(opt, 0x10B);      // PE32
    u32(opt + 16, 0x1000); // entry point
    u32(opt + 28, 0x400000);
    u32(opt + 32, 0x1000);
    u32(opt + 36, 0x200);
    u16(opt + 40, 4);
    u32(opt + 56, 0x2000); // image size
    u32(opt + 60, 0x200);  // header size
    u16(opt + 68, 2);
    // The fixed part of a PE32 optional header is 96 bytes and each directory takes 8, so 96 + 16
    // * 8 gives the 224 declared above.
    u32(opt + 92, 16);     // data directories
    // 0x58 + 224 is 0x138; with its 40 bytes the section header ends at 0x160, well inside the
    // 0x200 bytes of headers.
    const int sec = opt + 224;
    memcpy(d + sec, ".text", 5);
    // Virtual size and address, then raw size and file offset. Address 0x1000 maps to offset
    // 0x200, so the entry point lands on the byte written below. The image size of 0x2000 is this
    // address plus this size.
    u32(sec + 8, 0x1000);
    u32(sec + 12, 0x1000);
    u32(sec + 16, 0x200);
    u32(sec + 20, 0x200);
    u32(sec + 36, 0x60000020);
    d[0x200] = char(0xC3);
    return pe;
}

// Runs a tool to its end and returns true for a normal exit with code 0. A program that cannot be
// started, crashes or takes over 60 seconds gives false, and its output goes to the log.
bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    // With the channels merged, the warning below also carries what the tool wrote to its error
    // stream.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << program << args.join(u' ') << QString::fromUtf8(p.readAll());
        return false;
    }
    return true;
}

// A file that cannot be opened gives an empty array, so a comparison with expected bytes fails
// instead of the test crashing.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Asks the service for the folder, so the tests look exactly where it saves.
QString docs() { return UpdateServicePc::downloadDir(); }

} // namespace

// initTestCase prepares the keys, the signed installers and the fakes once; init puts settings,
// logs and fakes back before each test. The update services are singletons, so their own state,
// such as the red dot, carries over from one test to the next.
class UpdateTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void checkReplies_data();
    void checkReplies();
    void requestParameters();
    void fileNames_data();
    void fileNames();
    void verifiedDownload_data();
    void verifiedDownload();
    void subjectMatching();
    void mobileFlowEndsInFailure();
    void popups();

private:
    TestServer m_server;
    FakeUpdateUi m_ui;
    // Not owned: SystemShell holds the object after install, and this pointer is kept to read what
    // was opened and which exit codes were requested.
    FakeSystemShell *m_shell = nullptr;
    QString m_keys;
    // Installer bytes by variant; verifiedDownload uses the same keys in its rows and in the
    // download path.
    QHash<QString, QByteArray> m_installers;
};

void UpdateTest::initTestCase()
{
    // Being signed in matters for verifiedDownload, which checks that the download request carries
    // no authorization header.
    QVERIFY(testsupport::startSignedInAsAlice(m_server));

    // A publisher and an impostor, each with a self-signed code-signing certificate.
    m_keys = testsupport::homeDir() + QStringLiteral("/keys");
    QDir().mkpath(m_keys);
    // The impostor puts the publisher's name into O while its CN is Mallory, so a check that
    // searched the whole subject for the name would be fooled.
    for (const auto &[name, subject] : {std::pair{"trusted", "/CN=Jixun Test Publisher/O=Jixun"},
                                        std::pair{"other", "/CN=Mallory/O=Jixun Test Publisher"}}) {
        // -nodes leaves the key without a passphrase, so signing cannot stop at a prompt. -x509
        // makes the certificate self-signed, which lets the same file serve as the trusted
        // certificate later.
        QVERIFY(run(QStringLiteral("openssl"),
                    {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                     QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                     QLatin1String(subject), QStringLiteral("-keyout"), m_keys + u'/' + QLatin1String(name) + QStringLiteral(".key"),
                     QStringLiteral("-out"), m_keys + u'/' + QLatin1String(name) + QStringLiteral(".pem")}));
    }
    QFile unsignedFile(m_keys + QStringLiteral("/unsigned.exe"));
    QVERIFY(unsignedFile.open(QIODevice::WriteOnly));
    unsignedFile.write(tinyPe());
    // Closing flushes the buffered bytes to disk, where osslsigncode reads them next.
    unsignedFile.close();
    // Both keys sign the same image, so the two installers differ in their signature and not in
    // their program.
    for (const char *name : {"trusted", "other"}) {
        QVERIFY(run(QStringLiteral("osslsigncode"),
                    {QStringLiteral("sign"), QStringLiteral("-certs"), m_keys + u'/' + QLatin1String(name) + QStringLiteral(".pem"),
                     QStringLiteral("-key"), m_keys + u'/' + QLatin1String(name) + QStringLiteral(".key"), QStringLiteral("-in"),
                     unsignedFile.fileName(), QStringLiteral("-out"), m_keys + u'/' + QLatin1String(name) + QStringLiteral(".exe")}));
    }
    m_installers.insert(QStringLiteral("good"), readAll(m_keys + QStringLiteral("/trusted.exe")));
    m_installers.insert(QStringLiteral("other"), readAll(m_keys + QStringLiteral("/other.exe")));
    m_installers.insert(QStringLiteral("unsigned"), tinyPe());
    QByteArray tampered = m_installers.value(QStringLiteral("good"));
    // The byte right after the "ret" in the section. It is covered by the signed hash, so the
    // signature is still attached but no longer matches. The change detaches the copy and leaves
    // the good installer as it was.
    tampered[0x201] = char(0x90);
    m_installers.insert(QStringLiteral("tampered"), tampered);

    auto shell = std::make_unique<FakeSystemShell>();
    // Taken before the move, which leaves the unique_ptr empty.
    m_shell = shell.get();
    SystemShell::install(std::move(shell));
    UpdateUi::set(&m_ui);
}

// Qt Test calls this before each data row as well as before each plain test function, so rows
// cannot see each other's settings or records.
void UpdateTest::init()
{
    m_server.clearLogs();
    // mobileFlowEndsInFailure sets this reply; left in place it could answer the version checks of
    // a later test.
    m_server.state().erase("versionReply");
    // Assigned in place and not replaced by a new object, because UpdateUi::set was given the
    // address of this member.
    m_ui = FakeUpdateUi();
    m_shell->opened.clear();
    m_shell->exitCodes.clear();
    QSettings s;
    // Also drops the platform that requestParameters stores and the publisher and certificate that
    // verifiedDownload changes.
    s.clear();
    s.setValue(InstallerVerifier::kTrustedCertificateKey, m_keys + QStringLiteral("/trusted.pem"));
    s.setValue(InstallerVerifier::kPublisherKey, QStringLiteral("Jixun Test Publisher"));
    // The part after the plus is the build, which the PC check sends as the current version.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.4.0+57"));
}

void UpdateTest::checkReplies_data()
{
    QTest::addColumn<QByteArray>("reply"); // the whole body; "" = HTTP 500
    QTest::addColumn<bool>("manual");
    QTest::addColumn<bool>("dotBefore");
    QTest::addColumn<bool>("dotAfter");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<bool>("offered");
    const QByteArray none = R"({"code":200,"data":{"needUpdate":false}})";
    const QByteArray offer = R"({"code":500,"data":{"needUpdate":true,"latest":{"downloadUrl":"https://x/a.exe"}}})";
    const QByteArray emptyUrl = R"({"code":200,"data":{"needUpdate":true,"latest":{"downloadUrl":""}}})";
    const QByteArray noData = R"({"code":200,"message":"ok"})";
    const QByteArray truthyText = R"({"code":200,"data":{"needUpdate":"true","latest":{"downloadUrl":"https://x/a.exe"}}})";
    const QByteArray badShape = R"({"code":200,"data":{"needUpdate":true,"latest":"https://x/a.exe"}})";
    const QByteArray badUrl = R"({"code":200,"data":{"needUpdate":true,"latest":{"downloadUrl":42}}})";
    // Rows that expect the dot to go out start with it lit, so a check that never touched the dot
    // would fail them.
    QTest::newRow("latest, manual") << none << true << true << false << "当前已是最新版本" << false;
    QTest::newRow("latest, automatic") << none << false << true << false << "" << false;
    QTest::newRow("no data") << noData << true << true << false << "当前已是最新版本" << false;
    // The text "true" does not count as the boolean: there is no offer and the dot goes out.
    QTest::newRow("needUpdate as text") << truthyText << false << true << false << "" << false;
    // The body says code 500 but arrives with HTTP status 200, and needUpdate alone decides.
    QTest::newRow("update, code ignored") << offer << false << false << true << "" << true;
    // From here on the reply is unusable, and each row expects the dot to stay as it was: an
    // answer that cannot be acted on neither lights it nor puts it out.
    QTest::newRow("empty address, automatic") << emptyUrl << false << false << false << "更新地址为空" << false;
    QTest::newRow("empty address keeps dot") << emptyUrl << true << true << true << "更新地址为空" << false;
    QTest::newRow("http error") << QByteArray() << true << true << true << "" << false;
    QTest::newRow("latest not an object") << badShape << true << false << false << "" << false;
    QTest::newRow("address not text") << badUrl << true << true << true << "" << false;
}

void UpdateTest::checkReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, manual);
    QFETCH(bool, dotBefore);
    QFETCH(bool, dotAfter);
    QFETCH(QString, toast);
    QFETCH(bool, offered);
    UpdateServicePc &svc = UpdateServicePc::instance();
    // Set the dot through a silent check first.
    m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/version/latest"),
                        HttpReply::ok(Json{{"needUpdate", dotBefore}, {"latest", Json{{"downloadUrl", "https://x/y.exe"}}}}));
    // The service outlives the rows, so the dot may still hold the previous row's value; this
    // check brings it to a known one.
    QCOMPARE(QCoro::waitFor(svc.hasUpdateSilent()), dotBefore);
    QCOMPARE(svc.redDot(), dotBefore);

    // The error reply still has a valid JSON body, so the row tests the status and not a parse
    // failure.
    m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/version/latest"),
                        reply.isEmpty() ? HttpReply::raw(500, "{}") : HttpReply::raw(200, reply));
    // No parent widget is needed, as the fake UI ignores that argument.
    QCoro::waitFor(svc.check(nullptr, manual));
    QCOMPARE(svc.redDot(), dotAfter);
    QCOMPARE(m_ui.toasts, toast.isEmpty() ? QStringList() : QStringList{toast});
    QCOMPARE(m_ui.offers.size(), offered ? 1 : 0);
    // The fake declines by default, so even an offered update must not get as far as opening an
    // installer.
    QVERIFY(m_shell->opened.isEmpty());
}

void UpdateTest::requestParameters()
{
    QCoro::waitFor(UpdateServicePc::instance().refreshDot());
    // The version is 1.4.0+57, so the build 57 is sent; with no platform stored the default is
    // windows.
    QCOMPARE(m_server.requests().last().query, QByteArray("platform=windows&currentVersion=57"));

    QSettings().setValue(UpdateServicePc::kPlatformKey, QStringLiteral("windows-arm64"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.4.0+beta"));
    QCoro::waitFor(UpdateServicePc::instance().hasUpdateSilent());
    // "beta" is not a number, so the PC check falls back to build 1.
    QCOMPARE(m_server.requests().last().query, QByteArray("platform=windows-arm64&currentVersion=1"));

    // The mobile silent check sends the build text as it is.
    QCOMPARE(QCoro::waitFor(UpdateService::instance().hasUpdateSilent()), false);
    // The platform stays ios although windows-arm64 is still stored: that setting applies to the
    // PC service alone.
    QCOMPARE(m_server.requests().last().query, QByteArray("platform=ios&currentVersion=beta"));
}

void UpdateTest::fileNames_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    // The query is cut off before the name is taken from the last path segment.
    QTest::newRow("file name") << "https://cdn.example/v2/Jixun_Setup_2.1.exe?sig=abc" << "Jixun_Setup_2.1.exe";
    // A name without a dot has no extension to go by, so the fixed default name is used.
    QTest::newRow("no dot") << "https://cdn.example/download/setup" << "Corvo_Setup.exe";
    QTest::newRow("trailing slash") << "https://cdn.example/download/" << "Corvo_Setup.exe";
    QTest::newRow("query only") << "https://cdn.example/get?file=a.exe" << "Corvo_Setup.exe";
    // The segment is decoded first and then cut at the separators that appear: "../../evil.exe" is
    // reduced to "evil.exe", so a link cannot choose a folder.
    QTest::newRow("encoded traversal") << "https://cdn.example/%2e%2e%2f%2e%2e%2fevil.exe" << "evil.exe";
    // A decoded backslash separates folders too, as it does on Windows.
    QTest::newRow("encoded backslash") << "https://cdn.example/x/..%5C..%5Cwin.exe" << "win.exe";
    // ".." contains dots but names a folder, so it must not pass as a file name.
    QTest::newRow("dot dot") << "https://cdn.example/a/%2e%2e" << "Corvo_Setup.exe";
    QTest::newRow("hidden name") << "https://cdn.example/.bashrc" << "Corvo_Setup.exe";
    QTest::newRow("control character") << "https://cdn.example/a%0Ab.exe" << "Corvo_Setup.exe";
    QTest::newRow("chinese") << "https://cdn.example/%E9%9C%81%E8%AE%AF.exe" << "霁讯.exe";
    QTest::newRow("not a url") << "::::" << "Corvo_Setup.exe";
    QTest::newRow("empty") << "" << "Corvo_Setup.exe";
}

void UpdateTest::fileNames()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(installerfile::guessFileName(url), expected);
}

void UpdateTest::verifiedDownload_data()
{
    QTest::addColumn<QString>("installer");
    QTest::addColumn<QString>("publisher");   // "-" = not configured
    QTest::addColumn<QString>("certificate"); // key name of the trusted certificate; "-" = none
    QTest::addColumn<QString>("error");       // "" = opened
    QTest::newRow("good") << "good" << "Jixun Test Publisher" << "trusted" << "";
    // The setting may hold either the common name or the complete subject.
    QTest::newRow("good, whole subject") << "good" << "/CN=Jixun Test Publisher/O=Jixun" << "trusted" << "";
    // Trust is decided before the publisher: this certificate is not the trusted one, so the
    // signature already fails and the name is not what gets reported.
    QTest::newRow("another publisher") << "other" << "Jixun Test Publisher" << "trusted" << "安装包签名无效";
    // With the impostor's own certificate trusted, the signature passes and the publisher check
    // has to refuse it: a match in O is not enough when the CN is Mallory.
    QTest::newRow("another publisher, trusted too") << "other" << "Jixun Test Publisher" << "other" << "安装包发布者不符";
    QTest::newRow("unsigned") << "unsigned" << "Jixun Test Publisher" << "trusted" << "安装包签名无效";
    QTest::newRow("tampered") << "tampered" << "Jixun Test Publisher" << "trusted" << "安装包签名无效";
    QTest::newRow("publisher differs") << "good" << "Jixun Ltd" << "trusted" << "安装包发布者不符";
    // Missing settings refuse the installer, even one that is properly signed, and do not skip the
    // check.
    QTest::newRow("nothing configured") << "good" << "-" << "-" << "未配置安装包签名校验";
}

void UpdateTest::verifiedDownload()
{
    QFETCH(QString, installer);
    QFETCH(QString, publisher);
    QFETCH(QString, certificate);
    QFETCH(QString, error);
    // QSettings objects on the same store within one process share their changes at once, so the
    // service sees these values without a sync.
    QSettings s;
    s.setValue(InstallerVerifier::kPublisherKey, publisher == u"-" ? QString() : publisher);
    s.setValue(InstallerVerifier::kTrustedCertificateKey,
               certificate == u"-" ? QString() : m_keys + u'/' + certificate + QStringLiteral(".pem"));

    // An older installer of the same name stays untouched.
    QDir(docs()).removeRecursively();
    // The folder was removed with its contents, so files from an earlier row cannot enter the
    // listing compared at the end.
    QDir().mkpath(docs());
    QFile old(docs() + QStringLiteral("/Jixun_Setup.exe"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old build");
    old.close();

    const QString path = QStringLiteral("/downloads/%1/Jixun_Setup.exe").arg(installer);
    putDownload(m_server, path, m_installers.value(installer));
    // The file is registered under the path without the query, and the query must not end up in
    // the saved name either.
    const bool opened = QCoro::waitFor(
        UpdateServicePc::instance().downloadInstaller(nullptr, m_server.baseUrl() + path + QStringLiteral("?token=t")));

    QCOMPARE(opened, error.isEmpty());
    // The progress view is opened once and closed once in each row, so a refused installer does
    // not leave it on screen.
    QCOMPARE(m_ui.progressShown, 1);
    QCOMPARE(m_ui.progressClosed, 1);
    QCOMPARE(readAll(old.fileName()), QByteArray("old build"));
    // The download comes from the same server as the API, yet the session's token must not be sent
    // along with it.
    QVERIFY(!m_server.requests().last().headers.contains("authorization"));
    QStringList expectedFiles{QStringLiteral("Jixun_Setup.exe")};
    if (error.isEmpty()) {
        // The name is taken by the older installer, so the new one gets a number before its
        // extension and nothing is overwritten.
        const QString saved = docs() + QStringLiteral("/Jixun_Setup (1).exe");
        QCOMPARE(m_shell->opened, QStringList{saved});
        // One exit with code 0 is requested once the installer has been handed to the shell.
        QCOMPARE(m_shell->exitCodes, QList<int>{0});
        QCOMPARE(readAll(saved), m_installers.value(installer));
        QCOMPARE(m_ui.toasts, QStringList{QStringLiteral("下载完成，正在打开安装包…")});
        QVERIFY(!m_ui.progress.isEmpty());
        QCOMPARE(m_ui.progress.last(), 1.0);
        expectedFiles.append(QStringLiteral("Jixun_Setup (1).exe"));
    } else {
        // Not opened, the client keeps running, and the download is gone.
        QVERIFY(m_shell->opened.isEmpty());
        QVERIFY(m_shell->exitCodes.isEmpty());
        QCOMPARE(m_ui.toasts, QStringList{QStringLiteral("下载失败：") + error});
    }
    // Hidden files are listed too, so a leftover partial download under a dot name would show up
    // here.
    QStringList files = QDir(docs()).entryList(QDir::Files | QDir::Hidden);
    files.sort();
    // Both lists are sorted because a space sorts before a dot: "Jixun_Setup (1).exe" comes ahead
    // of "Jixun_Setup.exe", although it was appended last.
    expectedFiles.sort();
    QCOMPARE(files, expectedFiles);
}

void UpdateTest::subjectMatching()
{
    QVERIFY(InstallerVerifier::subjectNames(QStringLiteral("/CN=Jixun/O=Jixun Ltd"), QStringLiteral("Jixun")));
    // The CN need not be the first attribute of the subject.
    QVERIFY(InstallerVerifier::subjectNames(QStringLiteral("/C=CN/CN=Jixun"), QStringLiteral("Jixun")));
    // The name has to match completely; a CN that merely begins with it belongs to someone else.
    QVERIFY(!InstallerVerifier::subjectNames(QStringLiteral("/CN=Jixun Evil"), QStringLiteral("Jixun")));
    // A CN further along does not count. In this notation it could just as well be part of an OU
    // whose value is "x/CN=Jixun", which the applicant chooses freely.
    QVERIFY(!InstallerVerifier::subjectNames(QStringLiteral("/CN=Mallory/OU=x/CN=Jixun"), QStringLiteral("Jixun")));
    // An empty publisher matches nothing, so a missing setting cannot turn into a match for
    // everyone.
    QVERIFY(!InstallerVerifier::subjectNames(QStringLiteral("/CN=Jixun"), QString()));
    const QString report = QStringLiteral("Signer's certificate:\n\t------\n\tSigner #0:\n\t\tSubject: /CN=A\n\t\tIssuer : /CN=B\n"
                                          "Number of certificates: 1\n\tSigner #0:\n\t\tSubject: /CN=C\n");
    // The issuer is left out, and so is the subject listed after "Number of certificates": a
    // certificate that merely travels in the file says nothing about who signed it.
    QCOMPARE(InstallerVerifier::signerSubjects(report), QStringList{QStringLiteral("/CN=A")});
}

// Runs the mobile update up to the point where a desktop has to give up: the offer is accepted and
// the file fetched, but it can be neither verified nor installed here, so it must not stay on
// disk.
void UpdateTest::mobileFlowEndsInFailure()
{
    putDownload(m_server, QStringLiteral("/downloads/app/update.apk"), QByteArray("PK\x03\x04 package"));
    m_server.state()["versionReply"] =
        Json{{"needUpdate", true},
             {"latest", Json{{"downloadUrl", json::toStd(m_server.baseUrl() + QStringLiteral("/downloads/app/update.apk"))},
                             {"forceUpdate", true}}}};
    // Must be set before the check, because the fake answers as soon as the offer is shown.
    m_ui.accept = true;
    QCoro::waitFor(UpdateService::instance().check(nullptr));
    QCOMPARE(m_ui.offers.size(), 1);
    QVERIFY(m_ui.offers.first().forceUpdate);
    QCOMPARE(m_ui.toasts, QStringList{QStringLiteral("下载失败：当前平台不支持安装包校验与安装")});
    QCOMPARE(m_ui.progressClosed, 1);
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/documents");
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(m_shell->exitCodes.isEmpty());

    // A failed check says so.
    m_ui.toasts.clear();
    m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/version/latest"), HttpReply::raw(503, ""));
    QCoro::waitFor(UpdateService::instance().check(nullptr));
    // The PC check stays silent on an HTTP error, as the "http error" row in checkReplies_data
    // shows; the mobile one tells the user.
    QCOMPARE(m_ui.toasts, QStringList{QStringLiteral("检查更新失败，请稍后重试")});
}

// Uses the real WidgetUpdateUi in a window of its own and drives it with key presses and clicks,
// so the fake registered for the other tests plays no part.
void UpdateTest::popups()
{
    DialogOverlay::setAnimationsEnabled(false);
    AppNavigator nav;
    nav.push(new QWidget());
    nav.resize(980, 720);
    nav.show();
    QVERIFY(QTest::qWaitForWindowExposed(&nav));
    WidgetUpdateUi ui;
    // Gives null when nothing is open or the newest overlay is not a DesktopPopup.
    const auto top = [&nav] { return nav.overlays().isEmpty() ? nullptr : qobject_cast<DesktopPopup *>(nav.overlays().last()); };

    // Forced: no close button, Esc and a click outside do nothing, one button.
    UpdateOffer forced;
    forced.versionName = QStringLiteral("2.0");
    forced.forceUpdate = true;
    forced.updateLog = QStringLiteral("  <b>修复</b>  ");
    // A QCoro task starts running when it is called, so the popup is already open here and the
    // task is waiting for an answer.
    auto task = ui.showOffer(&nav, forced, false);
    DesktopPopup *popup = top();
    QVERIFY(popup);
    QCOMPARE(popup->titleLabel()->text(), QStringLiteral("发现新版本 2.0"));
    QVERIFY(!popup->closeButton());
    auto *body = qobject_cast<UpdatePopupBody *>(popup->body());
    QVERIFY(body);
    QVERIFY(!body->laterButton());
    QCOMPARE(body->updateButton()->text(), QStringLiteral("立即更新（必须）"));
    // The blanks around the notes are trimmed, while the tags remain in the text as they were
    // sent.
    QCOMPARE(body->notes()->text(), QStringLiteral("<b>修复</b>"));
    QTest::keyClick(popup, Qt::Key_Escape);
    // The popup covers the area around its card too, so a point 3 px from its corner is a click
    // outside the card.
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(3, 3));
    QVERIFY(!popup->isFinished());
    QTest::mouseClick(body->updateButton(), Qt::LeftButton);
    // The click has already answered the offer, so this merely collects the result. A task can be
    // moved but not copied.
    QVERIFY(QCoro::waitFor(std::move(task)));

    // Not forced: "稍后" declines; blank notes read "有新版本可用".
    UpdateOffer optional;
    optional.updateLog = QStringLiteral("  ");
    auto later = ui.showOffer(&nav, optional, false);
    popup = top();
    body = qobject_cast<UpdatePopupBody *>(popup->body());
    QVERIFY(popup->closeButton());
    QCOMPARE(body->notes()->text(), QStringLiteral("有新版本可用"));
    QCOMPARE(body->updateButton()->text(), QStringLiteral("立即更新"));
    QTest::mouseClick(body->laterButton(), Qt::LeftButton);
    // Declining resolves the offer to false, where the forced one above gave true.
    QVERIFY(!QCoro::waitFor(std::move(later)));

    // A note without blanks (a link, a hash) wraps inside the box, read by scrolling down.
    UpdateOffer unbroken;
    unbroken.updateLog = QString(3000, u'a');
    auto wrapped = ui.showOffer(&nav, unbroken, false);
    popup = top();
    body = qobject_cast<UpdatePopupBody *>(popup->body());
    // The scroll range is known only after the layout has run, so it is polled and not read once.
    QTRY_VERIFY(body->notesBox()->verticalScrollBar()->maximum() > 0);
    QVERIFY(body->notes()->width() <= body->notesBox()->viewport()->width());
    // No horizontal range means the 3,000 characters were broken into lines and not laid out as
    // one long line.
    QCOMPARE(body->notesBox()->horizontalScrollBar()->maximum(), 0);
    QVERIFY(popup->width() <= nav.width());
    QTest::mouseClick(body->laterButton(), Qt::LeftButton);
    QVERIFY(!QCoro::waitFor(std::move(wrapped)));

    // The progress popup stays until its handle closes it.
    std::unique_ptr<UpdateProgressView> progress = ui.showProgress(&nav, QStringLiteral("Jixun_Setup.exe"), false);
    popup = top();
    QVERIFY(popup);
    QVERIFY(!popup->closeButton());
    QTest::keyClick(popup, Qt::Key_Escape);
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(3, 3));
    QVERIFY(!popup->isFinished());
    auto *bar = qobject_cast<UpdateProgressBody *>(popup->body());
    QCOMPARE(bar->fileLabel()->text(), QStringLiteral("Jixun_Setup.exe"));
    progress->setProgress(0.426);
    // 0.426 is 42.6 %, shown rounded and not cut off.
    QCOMPARE(bar->percentLabel()->text(), QStringLiteral("43%"));
    progress->setProgress(1.7);
    // Values above 1 are held at the full mark: 1.7 must not read 170%, nor push the bar past its
    // maximum.
    QCOMPARE(bar->percentLabel()->text(), QStringLiteral("100%"));
    QCOMPARE(bar->bar()->value(), bar->bar()->maximum());
    // Becomes null when the popup is deleted, after which the plain pointer must not be used.
    QPointer<DesktopPopup> guard(popup);
    progress->close();
    // The popup is finished as soon as close returns, but it is deleted later from the event loop,
    // which is why the next line waits.
    QVERIFY(popup->isFinished());
    QTRY_VERIFY(!guard);
    progress->close(); // closing twice is harmless
}

JIXUN_TEST_MAIN(UpdateTest)
#include "update_test.moc"
