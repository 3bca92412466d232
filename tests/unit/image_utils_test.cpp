// Image size from headers, paste compression, avatar crop and clipboard images.
#include "test_support.h"
#include "test_server.h"

#include "utils/image_dimensions.h"
#include "utils/paste_image_compress.h"
#include "widgets/pc/clipboard_image_helper.h"
#include "widgets/square_compress.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {
// Encodes an image in memory and returns the bytes. A quality of -1 leaves the choice to the
// format's writer. The result of save() is not checked, so a format Qt cannot write gives an empty
// array; the GIF row in clipboardFormats() therefore brings its own bytes.
QByteArray encode(const QImage &img, const char *fmt, int quality = -1)
{
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, fmt, quality);
    return buf.data();
}

// A segment list that starts like a real JPEG: APP0, then a frame header of the given kind.
QByteArray jpegWithFrame(uchar sof, quint16 w, quint16 h, bool scanFirst = false)
{
    QByteArray b("\xFF\xD8", 2);
    // The explicit length keeps the embedded zero bytes, which would otherwise end the literal.
    // The segment length 0x0010 counts itself plus 14 payload bytes, so with the two marker bytes
    // the segment takes 18.
    b += QByteArray("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
    // A scan header placed before the frame header: 2 marker bytes and a segment of 8. The row
    // using it expects no size, although a valid frame header follows.
    if (scanFirst)
        b += QByteArray("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
    // The segment length 11 covers everything after the marker, and height comes before width,
    // both big-endian. For 640 x 480 the four size bytes are 01 E0 02 80.
    const char frame[] = {'\xFF', char(sof), 0, 11, 8, char(h >> 8), char(h & 0xFF), char(w >> 8), char(w & 0xFF), 1, 1, 0x11, 0};
    b += QByteArray(frame, sizeof frame);
    b += QByteArray("\xFF\xD9", 2);
    // Without a scan segment the result is 35 bytes: 2 for the start, 18 for APP0, 13 for the
    // frame header and 2 for the end marker. Rows that cut the data rely on these offsets.
    return b;
}

// A noisy image: large when encoded, whatever the size.
QImage noisy(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    // The global generator is not seeded here, so the pixels differ from run to run. Tests may
    // rely on the image's dimensions and on its poor compressibility, not on its exact encoded
    // size.
    auto *rng = QRandomGenerator::global();
    for (int y = 0; y < h; ++y) {
        // Format_RGB32 stores one 32-bit value per pixel with the top byte set to 0xFF, so a row
        // can be filled as an array of quint32.
        auto *line = reinterpret_cast<quint32 *>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = 0xFF000000u | (rng->generate() & 0xFFFFFFu);
    }
    return img;
}

// Returns the path so that calls can be nested, or an empty string when the file cannot be opened.
// An existing file is replaced. The QFile is closed on return, so the caller can read the complete
// content at once.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(bytes);
    return path;
}
} // namespace

// Each data-driven test is fed by its _data slot, which lists inputs and expected results as rows.
// initTestCase() runs once beforehand and starts the local server. The server and the temporary
// directory are shared by the rows, so files written under the same name replace each other.
class ImageUtilsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void dimensions_data();
    void dimensions();
    void pasteCompression_data();
    void pasteCompression();
    void squareCrop_data();
    void squareCrop();
    void clipboardFormats_data();
    void clipboardFormats();
    void clipboardPathRules_data();
    void clipboardPathRules();

private:
    QTemporaryDir m_dir;
    TestServer m_server;
    // Body returned by the /oss/ route. The handler reads it through this object when a request
    // arrives, so a test sets it before starting the copy.
    QByteArray m_served;
};

void ImageUtilsTest::initTestCase()
{
    // A server that does not start fails initTestCase(), and Qt Test then skips the test functions
    // instead of running them without it.
    QVERIFY(m_server.start(loadFixture(testsupport::fixturePath("minimal.json"))) != 0);
    m_server.route("GET", "/oss/*", [this](const HttpRequest &) { return HttpReply::raw(200, m_served, "image/png"); });
}

void ImageUtilsTest::dimensions_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size"); // invalid = none
    QImage img(300, 200, QImage::Format_RGB32);
    img.fill(Qt::blue);
    const QByteArray png = encode(img, "PNG");
    QTest::newRow("png") << png << QSize(300, 200);
    // A PNG keeps its width in bytes 16 to 19 and its height in bytes 20 to 23, so 23 bytes leave
    // the height one byte short.
    QTest::newRow("png 23 bytes") << png.left(23) << QSize();
    QByteArray zero = png;
    // Clears the four width bytes. Writing detaches the copy, so png itself is unchanged.
    zero[16] = zero[17] = zero[18] = zero[19] = 0;
    QTest::newRow("png width 0") << zero << QSize();
    QTest::newRow("jpeg encoded") << encode(img, "JPEG") << QSize(300, 200);
    QTest::newRow("jpeg baseline") << jpegWithFrame(0xC0, 640, 480) << QSize(640, 480);
    QTest::newRow("jpeg extended") << jpegWithFrame(0xC1, 17, 9) << QSize(17, 9);
    QTest::newRow("jpeg progressive") << jpegWithFrame(0xC2, 4000, 3000) << QSize(4000, 3000);
    QTest::newRow("jpeg scan first") << jpegWithFrame(0xC0, 640, 480, true) << QSize();
    QTest::newRow("jpeg zero height") << jpegWithFrame(0xC0, 640, 0) << QSize();
    // The frame header starts at byte 20, so 26 bytes end after the first height byte: the marker
    // is there, the size is not.
    QTest::newRow("jpeg truncated") << jpegWithFrame(0xC0, 640, 480).left(26) << QSize();
    // 36 bytes are more than the 24 a PNG size needs, so it is the format and not the length that
    // gives no size here.
    QTest::newRow("gif") << QByteArray("GIF89a").append(30, '\x01') << QSize();
    QTest::newRow("empty") << QByteArray() << QSize();
}

void ImageUtilsTest::dimensions()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    const auto got = ImageDimensions::fromBytes(bytes);
    // Presence is compared first, so the value is read only when there is one. QSize(0, 480) would
    // count as valid, which is why the zero-sized rows expect a default QSize().
    QCOMPARE(got.has_value(), size.isValid());
    if (got)
        QCOMPARE(*got, size);
}

void ImageUtilsTest::pasteCompression_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size"); // invalid = not compressed
    QTest::newRow("empty") << QByteArray() << QSize();
    QByteArray exact = encode(noisy(1200, 900), "PNG");
    // The noise is 1200 x 900 x 3 = 3,240,000 bytes before encoding and hardly shrinks as PNG. The
    // check makes sure the resize below cuts the data; growing it would add undefined bytes.
    QVERIFY(exact.size() > PasteImageCompress::kThresholdBytes);
    exact.resize(PasteImageCompress::kThresholdBytes); // a valid header, truncated body
    QTest::newRow("exactly 3 MiB") << exact << QSize();
    // One byte above the threshold, so the size limit alone cannot explain the missing result: the
    // data has to fail at decoding.
    QTest::newRow("undecodable") << QByteArray(PasteImageCompress::kThresholdBytes + 1, 'x') << QSize();
    // The longer side is brought down to 1920 and the other follows: 3000 x 1920 / 4000 = 1440. In
    // the next row the height is the longer side, and 1000 x 1920 / 3000 = 640.
    QTest::newRow("4000x3000") << encode(noisy(4000, 3000), "BMP") << QSize(1920, 1440);
    QTest::newRow("1000x3000") << encode(noisy(1000, 3000), "BMP") << QSize(640, 1920);
    // About 3.6 MB of pixels put this over the byte threshold while its longer side is under 1920.
    // It is still turned into a JPEG, only without scaling.
    QTest::newRow("1200x1000 kept") << encode(noisy(1200, 1000), "BMP") << QSize(1200, 1000);
}

void ImageUtilsTest::pasteCompression()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    const auto r = QCoro::waitFor(PasteImageCompress::compress(bytes));
    QCOMPARE(r.has_value(), size.isValid());
    if (!r)
        return;
    QCOMPARE(QSize(r->width, r->height), size);
    QCOMPARE(r->mime, QStringLiteral("image/jpeg"));
    // Reads the size back from the JPEG's own header, so the reported width and height must match
    // the bytes that go with them.
    QCOMPARE(ImageDimensions::fromBytes(r->bytes), std::optional<QSize>(size));
}

void ImageUtilsTest::squareCrop_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("png") << "pic.png" << "pic_avatar.jpg";
    QTest::newRow("upper JPEG") << "pic.JPEG" << "pic_avatar.jpg";
    QTest::newRow("jpg") << "pic.Jpg" << "pic_avatar.jpg";
    // Only the png, jpg and jpeg endings are replaced, in upper or lower case. Another ending
    // stays in the name and the suffix goes after it.
    QTest::newRow("webp") << "pic.webp" << "pic.webp_avatar.jpg";
    QTest::newRow("no extension") << "pic" << "pic_avatar.jpg";
}

void ImageUtilsTest::squareCrop()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    // 300 x 500: rows 0-99 red, 100-399 green, 400-499 blue.
    QImage img(300, 500, QImage::Format_RGB32);
    img.fill(Qt::red);
    for (int y = 100; y < 500; ++y)
        for (int x = 0; x < 300; ++x)
            img.setPixel(x, y, y < 400 ? qRgb(0, 255, 0) : qRgb(0, 0, 255));
    const QByteArray source = encode(img, name.endsWith(QLatin1String("webp")) ? "PNG" : "PNG");
    const QString src = writeFile(m_dir.filePath(name), source);
    // The output goes to a directory of its own, apart from the source, so the path check also
    // proves that the target directory is respected.
    QTemporaryDir into;
    const QString out = cropSquareAndCompressQuality(src, into.path());
    QCOMPARE(out, into.filePath(expected));
    const QImage got(out);
    // The square takes the shorter side, 300, from the middle: (500 - 300) / 2 = 100 rows are
    // dropped at each end, which leaves exactly the green ones.
    QCOMPARE(got.size(), QSize(300, 300));
    // Rows 2 and 297 lie close to the edges of the result. A crop starting too high would show red
    // at the top, one starting too low blue at the bottom. The limits are loose because JPEG is
    // lossy.
    QVERIFY(qGreen(got.pixel(150, 2)) > 200 && qRed(got.pixel(150, 2)) < 60);
    QVERIFY(qGreen(got.pixel(150, 297)) > 200 && qBlue(got.pixel(150, 297)) < 60);
    QFile f(src);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), source); // the source is never written

    // For a file that is no image the function hands back the source path, so the caller gets a
    // usable path but no new file.
    const QString broken = writeFile(m_dir.filePath(QStringLiteral("broken.png")), "not an image");
    QCOMPARE(cropSquareAndCompressQuality(broken, into.path()), broken);
}

void ImageUtilsTest::clipboardFormats_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("own");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("formats"); // sorted
    const QStringList fileRef{"text/uri-list", "x-special/gnome-copied-files"};
    QTest::newRow("3 MiB png: reference only") << "bigpng" << true << true << fileRef;
    QTest::newRow("small gif: png + reference")
        << "gif" << true << true << QStringList{"image/png", "text/uri-list", "x-special/gnome-copied-files"};
    QTest::newRow("small jpeg via file url")
        << "jpegurl" << true << true << QStringList{"image/jpeg", "text/uri-list", "x-special/gnome-copied-files"};
    // The same Peer trust that refuses a local path below is enough for a web address. There is no
    // file on disk to refer to, so only the picture is offered.
    QTest::newRow("http: image only") << "http" << false << true << QStringList{"image/png"};
    QTest::newRow("missing file url") << "missing" << true << false << QStringList{};
    QTest::newRow("peer local path refused") << "gif" << false << false << QStringList{};
    QTest::newRow("undecodable") << "junk" << true << false << QStringList{};
}

void ImageUtilsTest::clipboardFormats()
{
    QFETCH(QString, kind);
    QFETCH(bool, own);
    QFETCH(bool, ok);
    QFETCH(QStringList, formats);
    // A marker text: after a refused or failed copy it must still be there, which shows that the
    // clipboard was not cleared or half filled.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QImage small(20, 10, QImage::Format_RGB32);
    small.fill(Qt::green);
    QString source;
    if (kind == QLatin1String("bigpng")) {
        QByteArray big = encode(small, "PNG");
        // Zeros after the end of a small PNG bring the file to exactly 3,145,728 bytes. The
        // picture stays 20 x 10, so the row depends on the byte count and not on the pixels.
        big.append(3 * 1024 * 1024 - big.size(), '\0');
        source = writeFile(m_dir.filePath(QStringLiteral("big.png")), big);
    } else if (kind == QLatin1String("gif")) {
        // A 1 x 1 GIF89a (Qt reads GIF but has no GIF writer).
        static const char gif[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00"
                                  "\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;";
        // The length is given because the data contains zero bytes; subtracting 1 drops the
        // terminator the compiler adds to the literal.
        source = writeFile(m_dir.filePath(QStringLiteral("s.gif")), QByteArray(gif, sizeof gif - 1));
        // Fails here when Qt cannot read GIF at all, so that this is not mistaken for a copy that
        // went wrong.
        QVERIFY(!QImage(source).isNull());
    } else if (kind == QLatin1String("jpegurl")) {
        source = QUrl::fromLocalFile(writeFile(m_dir.filePath(QStringLiteral("s.jpg")), encode(small, "JPEG"))).toString();
    } else if (kind == QLatin1String("http")) {
        m_served = encode(small, "PNG");
        source = m_server.baseUrl() + QStringLiteral("/oss/x.png");
    } else if (kind == QLatin1String("missing")) {
        source = QStringLiteral("file:///nonexistent/x.png");
    } else {
        source = writeFile(m_dir.filePath(QStringLiteral("junk.bin")), QByteArray(100, 'j'));
    }
    const bool got = QCoro::waitFor(
        ClipboardImageHelper::copySmart(source, own ? SourceTrust::Own : SourceTrust::Peer));
    QCOMPARE(got, ok);
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    QVERIFY(mime);
    if (!ok) {
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        return;
    }
    QStringList have = mime->formats();
    // The order in which formats are reported is not part of the rule. The whole list is compared,
    // so an extra format fails as well as a missing one.
    have.sort();
    QCOMPARE(have, formats);
    // Decoding with "PNG" named explicitly makes sure that the GIF was really converted and not
    // just offered under another type.
    if (mime->hasFormat(QStringLiteral("image/png")))
        QCOMPARE(QImage::fromData(mime->data(QStringLiteral("image/png")), "PNG").size(),
                 kind == QLatin1String("gif") ? QSize(1, 1) : QSize(20, 10));
    if (mime->hasUrls()) {
        QCOMPARE(mime->urls().size(), 1);
        // This format is plain text: the word copy, a line break, then the file's URL.
        QVERIFY(mime->data(QStringLiteral("x-special/gnome-copied-files")).startsWith("copy\nfile:///"));
    }
    // A request for a picture must not carry the user's login along to the address it goes to.
    if (kind == QLatin1String("http"))
        QVERIFY(m_server.requests().last().headers.value("authorization").isEmpty());
}

void ImageUtilsTest::clipboardPathRules_data()
{
    QTest::addColumn<QString>("source");
    // An empty string means that the source does not name a local file.
    QTest::addColumn<QString>("local");
    QTest::addColumn<bool>("looksLikePath");
    // A file URL resolves to a path but does not itself look like one, so the two functions differ
    // in this row.
    QTest::newRow("file url") << "file:///home/a/b.png" << "/home/a/b.png" << false;
    QTest::newRow("absolute") << " /home/a/b.png " << "/home/a/b.png" << true;
    QTest::newRow("relative") << "./b.png" << "./b.png" << true;
    QTest::newRow("parent") << "../b.png" << "../b.png" << true;
    QTest::newRow("drive") << "C:\\x\\b.png" << "C:\\x\\b.png" << true;
    QTest::newRow("unc") << "\\\\host\\share" << "\\\\host\\share" << true;
    QTest::newRow("http") << "https://h/b.png" << "" << false;
    // A name without a leading slash, dot or drive is not taken for a path, since it could be any
    // text.
    QTest::newRow("bare name") << "b.png" << "" << false;
    QTest::newRow("empty") << "  " << "" << false;
}

void ImageUtilsTest::clipboardPathRules()
{
    QFETCH(QString, source);
    QFETCH(QString, local);
    QFETCH(bool, looksLikePath);
    QCOMPARE(ClipboardImageHelper::resolveToLocalPath(source), local);
    QCOMPARE(ClipboardImageHelper::looksLikePath(source), looksLikePath);
    using F = ClipboardImageHelper::ImgFmt;
    QCOMPARE(ClipboardImageHelper::detectFmt(QByteArray("\x89PNG\r\n\x1a\n", 8)), F::Png);
    // The first four bytes of the PNG signature are not enough; for JPEG, below, three bytes are.
    QCOMPARE(ClipboardImageHelper::detectFmt(QByteArray("\x89PNG", 4)), F::Unknown);
    QCOMPARE(ClipboardImageHelper::detectFmt(QByteArray("\xFF\xD8\xFF", 3)), F::Jpeg);
    QCOMPARE(ClipboardImageHelper::detectFmt(QByteArray("GIF89a")), F::Gif);
    QCOMPARE(ClipboardImageHelper::detectFmt(QByteArray("RIFF\0\0\0\0WEBP", 12)), F::Webp);
    // WebP shares its RIFF container with other formats, so the type in bytes 8 to 11 decides.
    QCOMPARE(ClipboardImageHelper::detectFmt(QByteArray("RIFF\0\0\0\0WAVE", 12)), F::Unknown);
}

JIXUN_TEST_MAIN(ImageUtilsTest)
#include "image_utils_test.moc"
