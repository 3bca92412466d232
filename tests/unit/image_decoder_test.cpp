// The worker image decoder: sizes and fits, the caps, and requests with their cached answers.
#include "test_support.h"

#include "core/media/image_decoder.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtEndian>

namespace {

QByteArray encode(const QImage &img, const char *format)
{
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return out;
}

QByteArray picture(int w, int h, const char *format = "PNG")
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::red);
    return encode(img, format);
}

// A BMP whose header claims `w`×`h` pixels with no pixel data behind it.
QByteArray bmpHeader(qint32 w, qint32 h)
{
    QByteArray b(54, '\0');
    b[0] = 'B';
    b[1] = 'M';
    qToLittleEndian<quint32>(54, b.data() + 10);
    qToLittleEndian<quint32>(40, b.data() + 14);
    qToLittleEndian<qint32>(w, b.data() + 18);
    qToLittleEndian<qint32>(h, b.data() + 22);
    qToLittleEndian<quint16>(1, b.data() + 26);
    qToLittleEndian<quint16>(24, b.data() + 28);
    return b;
}

QImage decodeBytesNow(const QByteArray &bytes, QSize box, ImageFit fit, QString *error = nullptr)
{
    QBuffer buf;
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    return ImageDecoder::decode(&buf, box, fit, error);
}

} // namespace

class ImageDecoderTest : public QObject
{
    Q_OBJECT
private slots:
    void init() { ImageDecoder::instance().clear(); }
    void sizesAndFits_data();
    void sizesAndFits();
    void refusesWhatIsOverTheCaps_data();
    void refusesWhatIsOverTheCaps();
    void requestsAreAnsweredOnTheUiThreadAndCached();
    void failuresAreRemembered();
    void manyAwaitersAtOnce();
};

void ImageDecoderTest::sizesAndFits_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<int>("fit");
    QTest::addColumn<QSize>("expected");
    const QByteArray wide = picture(600, 300);
    QTest::newRow("fit keeps the aspect") << wide << QSize(100, 100) << int(ImageFit::Fit) << QSize(100, 50);
    QTest::newRow("crop fills the box") << wide << QSize(100, 100) << int(ImageFit::Crop) << QSize(100, 100);
    QTest::newRow("circle fills the box") << wide << QSize(64, 64) << int(ImageFit::Circle) << QSize(64, 64);
    QTest::newRow("jpeg scaled while read") << picture(2000, 1000, "JPEG") << QSize(200, 200) << int(ImageFit::Fit)
                                            << QSize(200, 100);
    // Never scaled up: a small picture keeps its pixels, cut to the box's aspect.
    QTest::newRow("small fit") << picture(40, 30) << QSize(100, 100) << int(ImageFit::Fit) << QSize(40, 30);
    QTest::newRow("small crop") << picture(40, 30) << QSize(100, 100) << int(ImageFit::Crop) << QSize(30, 30);
}

void ImageDecoderTest::sizesAndFits()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, box);
    QFETCH(int, fit);
    QFETCH(QSize, expected);
    const QImage img = decodeBytesNow(bytes, box, ImageFit(fit));
    QCOMPARE(img.size(), expected);
    const QColor mid = img.pixelColor(img.width() / 2, img.height() / 2); // JPEG is lossy: nearly red
    QVERIFY2(mid.red() > 240 && mid.green() < 16 && mid.blue() < 16, qPrintable(mid.name()));
    if (ImageFit(fit) == ImageFit::Circle)
        QCOMPARE(img.pixelColor(0, 0).alpha(), 0); // corners are cut away
}

void ImageDecoderTest::refusesWhatIsOverTheCaps_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("garbage") << QByteArray("not a picture at all, just text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("truncated png") << picture(300, 300).left(60);
    // 20000 × 20000 claimed in the header: refused before anything is allocated.
    QTest::newRow("too many pixels") << bmpHeader(20000, 20000);
    QTest::newRow("too many bytes") << (picture(10, 10) + QByteArray(ImageDecoder::kMaxBytes, '\0'));
}

void ImageDecoderTest::refusesWhatIsOverTheCaps()
{
    QFETCH(QByteArray, bytes);
    QString error;
    QVERIFY(decodeBytesNow(bytes, QSize(100, 100), ImageFit::Crop, &error).isNull());
    QVERIFY(!error.isEmpty());
}

void ImageDecoderTest::requestsAreAnsweredOnTheUiThreadAndCached()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("own.png"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(picture(800, 400));
    f.close();

    auto &decoder = ImageDecoder::instance();
    QSignalSpy ready(&decoder, &ImageDecoder::ready);
    // While the workers are held busy the first answer cannot be there yet.
    QSemaphore hold;
    const auto holdWorkers = [&] {
        for (int i = 0; i < decoder.pool().maxThreadCount(); ++i)
            decoder.pool().start([&hold] { hold.acquire(); });
    };
    holdWorkers();
    QVERIFY(decoder.request(path, QSize(80, 80), ImageFit::Fit, SourceTrust::Own).isNull());
    hold.release(decoder.pool().maxThreadCount());
    QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 10000);
    QCOMPARE(ready.first().first().toString(), path);
    QCOMPARE(decoder.request(path, QSize(80, 80), ImageFit::Fit, SourceTrust::Own).size(), QSize(80, 40));

    // Another size is another decode; the callback runs on this thread with the picture.
    QImage got;
    QThread *ranOn = nullptr;
    QObject context;
    decoder.request(path, QSize(40, 40), ImageFit::Crop, SourceTrust::Own, &context, [&](const QImage &img) {
        got = img;
        ranOn = QThread::currentThread();
    });
    QTRY_COMPARE_WITH_TIMEOUT(got.size(), QSize(40, 40), 10000);
    QCOMPARE(ranOn, QThread::currentThread());
    // Known answers come at once; the awaitable form gives the same picture.
    QCOMPARE(QCoro::waitFor(decoder.load(path, QSize(40, 40), ImageFit::Crop, SourceTrust::Own)).size(), QSize(40, 40));
    QCOMPARE(ready.size(), 2);

    // A callback whose context is gone is not run. The workers are held busy meanwhile,
    // so the answer cannot come before the context goes.
    bool called = false;
    holdWorkers();
    {
        QObject gone;
        decoder.request(path, QSize(20, 20), ImageFit::Crop, SourceTrust::Own, &gone, [&](const QImage &) { called = true; });
    }
    hold.release(decoder.pool().maxThreadCount());
    QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 3, 10000);
    QVERIFY(!called);
}

void ImageDecoderTest::failuresAreRemembered()
{
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("broken.png"));
    QFile f(broken);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("\x89PNG but not really");
    f.close();

    auto &decoder = ImageDecoder::instance();
    QSignalSpy ready(&decoder, &ImageDecoder::ready);
    QVERIFY(QCoro::waitFor(decoder.load(broken, QSize(50, 50), ImageFit::Crop, SourceTrust::Own)).isNull());
    QVERIFY(decoder.hasFailed(broken));
    // Asked again at any size: answered from memory, no new decode.
    QVERIFY(decoder.request(broken, QSize(60, 60), ImageFit::Crop, SourceTrust::Own).isNull());
    QCOMPARE(ready.size(), 1);

    // A peer naming a file on this machine gets nothing, even for a good picture.
    const QString good = dir.filePath(QStringLiteral("good.png"));
    QFile g(good);
    QVERIFY(g.open(QIODevice::WriteOnly));
    g.write(picture(10, 10));
    g.close();
    QVERIFY(QCoro::waitFor(decoder.load(good, QSize(10, 10), ImageFit::Crop, SourceTrust::Peer)).isNull());

    // Bytes the caller holds go the same way; a second ask for the same bytes is cached.
    const QImage a = QCoro::waitFor(decoder.decodeBytes(QStringLiteral("https://cdn.example.cn/a.png"),
                                                        picture(90, 90), QSize(30, 30), ImageFit::Circle));
    QCOMPARE(a.size(), QSize(30, 30));
    QCOMPARE(decoder.cached(QStringLiteral("https://cdn.example.cn/a.png"), QSize(30, 30), ImageFit::Circle), a);
}

JIXUN_TEST_MAIN(ImageDecoderTest)
#include "image_decoder_test.moc"

// Several awaiters of one picture at several sizes, their decodes finishing close together:
// each gets its own answer once (awaiting through queued signal calls crashed here).
void ImageDecoderTest::manyAwaitersAtOnce()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("many.png"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(picture(300, 300));
    f.close();
    auto &decoder = ImageDecoder::instance();
    const QList<int> sizes{10, 20, 30, 10, 20, 30, 40, 40};
    QList<QSize> got(sizes.size());
    int answered = 0;
    auto await = [](ImageDecoder *d, QString p, int side, QSize *out, int *count) -> QCoro::Task<void> {
        const QImage img = co_await d->load(p, QSize(side, side), ImageFit::Crop, SourceTrust::Own);
        *out = img.size();
        ++*count;
    };
    for (int i = 0; i < sizes.size(); ++i)
        await(&decoder, path, sizes[i], &got[i], &answered);
    QTRY_COMPARE_WITH_TIMEOUT(answered, sizes.size(), 10000);
    QTest::qWait(50); // nothing arrives twice
    QCOMPARE(answered, sizes.size());
    for (int i = 0; i < sizes.size(); ++i)
        QCOMPARE(got[i], QSize(sizes[i], sizes[i]));
}
