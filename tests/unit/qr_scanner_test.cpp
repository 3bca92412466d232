// The QR scanner and the own code: what a scanned text means, the album, the fake camera
// against a desktop sign-in waiting on the test server, and the own card's code.
#include "mobile_fixture.h"

#include "core/api/api_client.h"
#include "core/models/qr_links.h"
#include "features/auth/pc_login_confirm_page.h"
#include "features/discover/scan_qr_code_page.h"
#include "features/friend/friend_detail_page.h"
#include "features/profile/my_qr_code_page.h"
#include "platform/photo_gallery.h"
#include "platform/qr_camera.h"
#include "platform/qr_decoder.h"
#include "widgets/mobile_button.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QCameraDevice>
#include <QMediaDevices>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

using namespace mobiletest;

namespace {

// Stores the bytes as given, without checking that they are a picture, so album() can also make an
// unreadable file with a .png name. The file is closed as the function returns, so its content is
// on hand before the caller passes the path to a decoder.
QString writePng(const QDir &dir, const QString &name, const QByteArray &png)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(png);
    return path;
}

// Downloads one address while the caller waits; the wait runs the event loop, without which the
// reply would make no progress. The manager is declared before the reply so that the reply is
// destroyed first: the other way round the manager would delete its child and the pointer would
// delete it again.
QByteArray fetch(const QString &url)
{
    QNetworkAccessManager nam;
    std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(QUrl(url))));
    QSignalSpy done(reply.get(), &QNetworkReply::finished);
    // The spy waits for a new signal, so a reply that has already finished would cost the full ten
    // seconds.
    if (!reply->isFinished())
        done.wait(10000);
    return reply->readAll();
}

} // namespace

// The temporary folder, the dialog and the gallery serve the whole run, while m_nav lasts for one
// test: a test that shows pages calls freshNavigator() before it uses m_nav, and cleanup() deletes
// it. Counters and lists in the fakes carry over between tests, so compare with an earlier value
// or look at the last entry.
class QrScannerTest : public MobileFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        start();
        QVERIFY(m_dir.isValid());
        // The fakes are members of this object, so cleanupTestCase() has to take them out again
        // before they are destroyed.
        OpenFileDialog::setInstance(&m_dialog);
        PhotoGallery::setInstance(&m_gallery);
        signInAsAlice();
    }
    // Runs after each test and after each row of classify(), which makes no navigator: m_nav is
    // set to null so that a later call deletes nothing twice.
    void cleanup()
    {
        // The environment belongs to the whole process; left set, the picture would also be seen
        // by the scanners of the following tests.
        qunsetenv(QrCamera::kFakeCameraVariable);
        delete m_nav;
        m_nav = nullptr;
    }
    void cleanupTestCase()
    {
        signOut();
        OpenFileDialog::setInstance(nullptr);
        PhotoGallery::setInstance(nullptr);
        finish();
    }

    // The value column counts only for the two recognised kinds; in the rejected rows it is empty
    // and classify() does not compare it.
    void classify_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("value");
        using K = qrlinks::Scanned::Kind;
        QTest::newRow("desktop code") << "velmora://scan?qrId=abc-1" << int(K::PcLogin) << "abc-1";
        // The value is percent-decoded, so q%201 gives "q 1", and the code is accepted although
        // more than "scan" stands before the query.
        QTest::newRow("longer path") << "velmora://scanner/x?qrId=q%201" << int(K::PcLogin) << "q 1";
        QTest::newRow("desktop without qrId") << "velmora://scan?id=1" << int(K::Unrecognised) << "";
        QTest::newRow("empty qrId") << "velmora://scan?qrId=" << int(K::Unrecognised) << "";
        // %0A decodes to a line break inside the id, which must reject the whole code and not just
        // drop the character.
        QTest::newRow("control character") << "velmora://scan?qrId=a%0Ab" << int(K::Unrecognised) << "";
        QTest::newRow("user card") << "im-velmora://user?uid=42" << int(K::User) << "42";
        // Leading digits are not enough: 4x must not be read as user 4.
        QTest::newRow("uid not a number") << "im-velmora://user?uid=4x" << int(K::Unrecognised) << "";
        QTest::newRow("uid missing") << "im-velmora://user" << int(K::Unrecognised) << "";
        QTest::newRow("uid not positive") << "im-velmora://user?uid=-5" << int(K::Unrecognised) << "";
        QTest::newRow("group invitation") << "https://im.velmora.cn/joinGroup?groupId=3001" << int(K::Unrecognised) << "";
        // A valid desktop link follows the first letter, so this row fails if the scheme is
        // searched for anywhere in the text.
        QTest::newRow("prefix only") << "xvelmora://scan?qrId=a" << int(K::Unrecognised) << "";
        // Apart from its length of 8020 characters this has the form of a valid desktop code, so
        // only the length can reject it.
        QTest::newRow("too long") << QStringLiteral("velmora://scan?qrId=") + QString(8000, u'a') << int(K::Unrecognised) << "";
    }
    void classify()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(QString, value);
        const qrlinks::Scanned s = qrlinks::classify(text);
        QCOMPARE(int(s.kind), kind);
        if (s.kind == qrlinks::Scanned::Kind::PcLogin)
            QCOMPARE(s.qrId, value);
        if (s.kind == qrlinks::Scanned::Kind::User)
            QCOMPARE(QString::number(s.uid), value);
    }

    // The own card's code reads back as the user link, avatar in the middle and all.
    void myCodeReadsBack()
    {
        auto *page = new MyQRCodePage();
        freshNavigator(page);
        QCOMPARE(page->nicknameLabel()->text(), QStringLiteral("爱丽丝"));
        QVERIFY(page->showsDefaultAvatar()); // "/uploads/a.png" is not a web address
        // The whole card is decoded, not the bare code, so a layout or avatar that hides too much
        // of the code fails here.
        const QString path = writePng(QDir(m_dir.path()), QStringLiteral("mine.png"), page->cardPng());
        const auto text = QCoro::waitFor(qrdecoder::decodeFile(path));
        // Stops the test when no code was found, before the result is dereferenced below.
        QVERIFY(text);
        QCOMPARE(*text, QStringLiteral("im-velmora://user?uid=7"));

        page->saveButton()->click();
        // Compared without waiting: the result of the save has to be reported within the click
        // itself.
        QCOMPARE(lastToast(), QStringLiteral("二维码已保存到相册"));
        QCOMPARE(m_gallery.albums.last(), QStringLiteral("Velmora"));
        QVERIFY(QFileInfo(m_gallery.files.last()).fileName().startsWith(QLatin1String("my_qrcode_")));
        m_gallery.fail = true;
        page->saveButton()->click();
        QCOMPARE(lastToast(), QStringLiteral("保存失败: 无法写入相册"));
        m_gallery.fail = false;
        // A failed save must leave the button usable for another try.
        QVERIFY(page->saveButton()->isEnabled());
    }

    // From the album only a user card counts; it replaces the scanner.
    void album()
    {
        const QDir dir(m_dir.path());
        MyQRCodePage card;
        // This card never enters a navigator, so it gets its size here.
        card.resize(390, 700);
        const QString user = writePng(dir, QStringLiteral("user.png"), card.cardPng());
        // A code that classify() accepts as a desktop sign-in, yet from the album it must be
        // refused.
        const QString desktop = writePng(dir, QStringLiteral("desktop.png"), scanQrPng(QStringLiteral("velmora://scan?qrId=x1")));
        QImage blank(200, 200, QImage::Format_RGB32);
        blank.fill(Qt::white);
        const QString none = dir.filePath(QStringLiteral("blank.png"));
        blank.save(none);
        const QString broken = writePng(dir, QStringLiteral("broken.png"), "not a picture");

        auto *scanner = new ScanQRCodePage();
        freshNavigator(new QWidget());
        m_nav->push(scanner);
        // Each expected toast differs from the one before it, so the wait below cannot be
        // satisfied by a toast left from the previous case. The empty path stands for a cancelled
        // dialog and expects no toast.
        const struct {
            QString path;
            QString toast;
        } cases[] = {{desktop, QStringLiteral("无法识别此二维码")},
                     {none, QStringLiteral("未检测到二维码")},
                     {broken, QStringLiteral("无法读取图片文件")},
                     {QString(), QString()}};
        for (const auto &c : cases) {
            m_dialog.path = c.path;
            // Taken before the click, so that the wait sees this dialog and not an earlier one.
            const int asked = m_dialog.asked;
            QTest::mouseClick(scanner->albumAction(), Qt::LeftButton);
            QTRY_COMPARE(m_dialog.asked, asked + 1);
            QCOMPARE(m_dialog.title, QStringLiteral("选择二维码图片"));
            if (!c.toast.isEmpty())
                QTRY_COMPARE(lastToast(), c.toast);
            if (c.path.isEmpty()) // a cancelled dialog leaves the picker page to the back arrow
                m_nav->userBack();
            // The scanner has to be on top again before the next round clicks its album button.
            QTRY_COMPARE(m_nav->currentPage(), static_cast<QWidget *>(scanner));
        }
        m_dialog.path = user;
        QTest::mouseClick(scanner->albumAction(), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<FriendDetailPage *>(m_nav->currentPage()));
        // The card is that of the signed-in user, whose id is 7, so scanning it opens the own
        // details.
        QCOMPARE(qobject_cast<FriendDetailPage *>(m_nav->currentPage())->userId(), 7);
        // The root page and the details make two; a scanner left underneath would make three.
        QCOMPARE(m_nav->depth(), 2); // in the scanner's place
    }

    // A desktop sign-in code seen by the fake camera: the confirmation page, then the
    // server marks the code confirmed; scanning resumes afterwards.
    void fakeCameraConfirmsDesktop()
    {
        // Asking for a desktop code makes the server hold a waiting sign-in, whose id is read
        // next.
        QCoro::waitFor(ApiClient::instance().get(QStringLiteral("/scan/qrcode")));
        const QString qrId = latestScanId(m_server);
        // The test server's control shows the waiting code as a picture, as the demo uses it.
        const QString path = writePng(QDir(m_dir.path()), QStringLiteral("camera.png"), fetch(m_server.baseUrl() + QStringLiteral("/control/latest-scan-qr.png")));
        // Set before the scanner is made, so that its camera finds the picture from the start.
        qputenv(QrCamera::kFakeCameraVariable, path.toUtf8());

        auto *scanner = new ScanQRCodePage();
        freshNavigator(new QWidget());
        m_nav->push(scanner);
        QVERIFY(scanner->camera()->isAvailable());
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<PcLoginConfirmPage *>(m_nav->currentPage()), 10000);
        auto *confirm = qobject_cast<PcLoginConfirmPage *>(m_nav->currentPage());
        QCOMPARE(confirm->qrId(), qrId);
        QVERIFY(scanner->isHandling());
        // Opening the confirmation already reports the code as scanned; only the button below
        // moves it on to confirmed.
        QTRY_COMPARE(json::str(m_server.state()["_scans"][json::toStd(qrId)], "status"), QStringLiteral("scanned"));
        confirm->allowButton()->click();
        QTRY_COMPARE(json::str(m_server.state()["_scans"][json::toStd(qrId)], "status"), QStringLiteral("confirmed"));
        QTRY_COMPARE(m_nav->currentPage(), static_cast<QWidget *>(scanner));
        QTRY_VERIFY(!scanner->isHandling());
        QVERIFY(scanner->camera()->isRunning());
        // The camera still sees the answered code: it does not open the confirmation again.
        QTest::qWait(4 * QrCamera::kDetectIntervalMs);
        QCOMPARE(m_nav->currentPage(), static_cast<QWidget *>(scanner));
        // Counts what reached the server, so a second confirmation sent without a page change
        // would show as well.
        QCOMPARE(bodiesOf(m_server, QStringLiteral("/api/scan/confirm")).size(), 1);
    }

    // Camera codes: a user card replaces the scanner; anything else closes it a second later.
    void cameraCodes()
    {
        auto *scanner = new ScanQRCodePage();
        freshNavigator(new QWidget());
        m_nav->push(scanner);
        // onDetect() is called directly, so this test needs neither a camera nor a picture.
        scanner->onDetect(QStringLiteral("https://im.velmora.cn/joinGroup?groupId=1"));
        QCOMPARE(lastToast(), QStringLiteral("无法识别此二维码"));
        QVERIFY(!scanner->isHandling());
        QCOMPARE(m_nav->currentPage(), static_cast<QWidget *>(scanner));
        QTRY_COMPARE_WITH_TIMEOUT(m_nav->depth(), 1, 3000);

        // The first scanner has closed itself, so a new one goes onto the same navigator, above
        // the root page.
        auto *again = new ScanQRCodePage();
        m_nav->push(again);
        again->onDetect(QStringLiteral("im-velmora://user?uid=42"));
        // No event loop runs between the two calls, and the second one still uses the replaced
        // scanner: its removal must not free it at once.
        again->onDetect(QStringLiteral("im-velmora://user?uid=99")); // gone already: acts once
        auto *profile = qobject_cast<FriendDetailPage *>(m_nav->currentPage());
        QVERIFY(profile);
        QCOMPARE(profile->userId(), 42);
        QCOMPARE(m_nav->depth(), 2);
    }

    // The torch label flips even without a torch; the own code and back are offered without a camera.
    void controls()
    {
        auto *scanner = new ScanQRCodePage();
        freshNavigator(new QWidget());
        m_nav->push(scanner);
        // On a machine with a camera nothing is claimed about its availability.
        if (QMediaDevices::videoInputs().isEmpty())
            QTRY_VERIFY(!scanner->camera()->isAvailable()); // once the media module opened
        // The label names what a tap will do, not the present state: 开灯 while the torch is off, 关灯
        // once it is on.
        QCOMPARE(scanner->torchAction()->accessibleName(), QStringLiteral("开灯"));
        QTest::mouseClick(scanner->torchAction(), Qt::LeftButton);
        QTRY_VERIFY(scanner->torchOn());
        QCOMPARE(scanner->torchAction()->accessibleName(), QStringLiteral("关灯"));
        // The second round shows that coming back leaves the button working.
        for (int round = 0; round < 2; ++round) {
            QTest::mouseClick(scanner->myQrAction(), Qt::LeftButton);
            QVERIFY(qobject_cast<MyQRCodePage *>(m_nav->currentPage()));
            QTest::keyClick(m_nav->currentPage(), Qt::Key_Left, Qt::AltModifier);
            QCOMPARE(m_nav->currentPage(), static_cast<QWidget *>(scanner));
        }
        // A centred square of 0.7 of the width: 390 × 0.7 = 273. The left edge is (390 − 273) / 2
        // = 58.5 and the top (844 − 273) / 2 = 285.5, both with the half dropped.
        const QRect win = ScanQRCodePage::scanWindow(QSize(390, 844));
        QCOMPARE(win, QRect(58, 285, 273, 273));
        scanner->backButton()->click();
        QCOMPARE(m_nav->depth(), 1);
    }

private:
    // Reads the toasts of the current navigator, so it needs one; with no toast yet it gives an
    // empty string, as last() must not be called on an empty list.
    QString lastToast()
    {
        const QStringList all = toasts(m_nav);
        return all.isEmpty() ? QString() : all.last();
    }

    // Shared by the tests, which therefore give their pictures different names.
    QTemporaryDir m_dir;
    FakeOpenDialog m_dialog;
    FakePhotoGallery m_gallery;
};

JIXUN_TEST_MAIN(QrScannerTest)
#include "qr_scanner_test.moc"
