// The mobile chat room's attachments on a real database and the local test server: the
// sizes announced and the files uploaded for album pictures and camera photos, the
// batch order and its end at a broken picture, video sizes, burn extras, and the tiles.
#include "chat_store_fixture.h"
#include "widgets/pixel_font.h"

#include "core/sender/media_senders.h"
#include "features/chat/attach/attach_panel.h"
#include "features/chat/attach/camera_capture_page.h"
#include "features/chat/attach/room_attachments.h"
#include "core/audio/media_probe.h"
#include "platform/camera_capture.h"
#include "features/chat/bubble/bubble_media.h"
#include "features/chat/chat_input_bar.h"
#include "platform/ui/open_file_dialog.h"
#include "widgets/app_navigator.h"
#include "utils/private_dir.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include "core/media/image_decoder.h"
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <numbers>

using namespace chattest;
using namespace mobile;

namespace {

class CountingDialog : public OpenFileDialog
{
public:
    int asked = 0;
    QString title;
    QCoro::Task<QString> getOpenPath(QWidget *, QString t, QString) override
    {
        ++asked;
        title = t;
        co_return QString();
    }
};

// The system picker of the album: answers with `picks`, remembers the filter it was given.
class AlbumDialog : public OpenFileDialog
{
public:
    QStringList picks;
    QString filter;
    int asked = 0;
    QCoro::Task<QStringList> getOpenPaths(QWidget *, QString, QString f) override
    {
        ++asked;
        filter = f;
        const QStringList chosen = picks;
        co_return chosen;
    }
};

// The picture inside a multipart upload body and the file name it was sent under.
struct Uploaded {
    QImage image;
    QByteArray format;
    QString fileName;
};

Uploaded uploadedPicture(const QByteArray &body)
{
    Uploaded u;
    const QRegularExpression name(QStringLiteral("filename=\"([^\"]*)\""));
    const auto m = name.match(QString::fromUtf8(body));
    if (m.hasMatch())
        u.fileName = m.captured(1);
    qsizetype at = body.indexOf("\x89PNG");
    u.format = "PNG";
    if (at < 0) {
        at = body.indexOf("\xFF\xD8\xFF");
        u.format = "JPEG";
    }
    if (at >= 0)
        u.image = QImage::fromData(body.mid(at), u.format.constData());
    return u;
}

} // namespace

class MobileAttachmentsTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { start(); }
    void init() { reset(); }

    void pictureSizes_data();
    void pictureSizes();
    void batchOrderAndBurn();
    void albumRoutesByExtension_data();
    void albumRoutesByExtension();
    void brokenPictureEndsTheBatch();
    void tilesAndCameraFallback();
    void cameraPageMakesPhotoAndClip();
    void cameraControlsShowOnALightPicture();
    void imageSizes_data();
    void imageSizes();
    void videoSizes_data();
    void videoSizes();
    void peerLocalPathShowsGreyBox();
    void hostileSidesKeepABoundedBox_data();
    void hostileSidesKeepABoundedBox();
    void videoCircleFollowsItsProgress_data();
    void videoCircleFollowsItsProgress();

private:
    QString write(const QString &name, const QImage &img, const char *format)
    {
        const QString path = m_dir.filePath(name);
        if (!img.save(path, format))
            qFatal("cannot write");
        return path;
    }
    static QImage picture(int w, int h)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(QColor(0x33, 0x99, 0xCC));
        return img;
    }
    static Json sentPayload(const LoggedFrame &f) { return f.frame["data"]["payload"]; }
    // Bob's room on a shown phone-sized navigator: its attachment tiles push their pages there.
    static ChatInputBar *roomOn(AppNavigator &nav)
    {
        nav.resize(390, 844);
        auto *bar = new ChatInputBar(kBobConv, kBob, false);
        nav.push(bar);
        nav.show();
        return bar;
    }
    QList<QByteArray> uploads() const
    {
        QList<QByteArray> out;
        for (const auto &r : m_server.requests())
            if (r.path == QLatin1String("/api/upload/direct"))
                out << r.body;
        return out;
    }
    static QCoro::Task<bool> raises(RoomAttachments *att, QStringList files)
    {
        try {
            auto task = att->sendFiles(files);
            co_await std::move(task);
        } catch (const std::runtime_error &) {
            co_return true;
        }
        co_return false;
    }
    QTemporaryDir m_dir;
};

void MobileAttachmentsTest::pictureSizes_data()
{
    QTest::addColumn<bool>("camera");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("announced");
    QTest::addColumn<QSize>("uploaded");
    QTest::addColumn<QByteArray>("uploadedFormat");
    // Album: the picture's own size is announced, a 1080-wide PNG under a ".jpg" name goes up.
    QTest::newRow("album 4000x3000") << false << QSize(4000, 3000) << QSize(4000, 3000) << QSize(1080, 810)
                                     << QByteArray("PNG");
    // Small pictures are enlarged to 1080 as well.
    QTest::newRow("album 200x100") << false << QSize(200, 100) << QSize(200, 100) << QSize(1080, 540)
                                   << QByteArray("PNG");
    // Camera: the copy's size is announced, the photo goes up as it is.
    QTest::newRow("camera 3000x4000") << true << QSize(3000, 4000) << QSize(1080, 1440) << QSize(3000, 4000)
                                      << QByteArray("JPEG");
}

void MobileAttachmentsTest::pictureSizes()
{
    QFETCH(bool, camera);
    QFETCH(QSize, picture);
    QFETCH(QSize, announced);
    QFETCH(QSize, uploaded);
    QFETCH(QByteArray, uploadedFormat);
    const QString file = write(QStringLiteral("IMG_1.jpg"), MobileAttachmentsTest::picture(picture.width(), picture.height()),
                               "JPEG");
    const auto source = camera ? ImageSender::PickedSource::Camera : ImageSender::PickedSource::Album;
    wait(ImageSender::sendPicked(kBobConv, kBob, false, file, 0, source));

    // Stored at once, before the upload ends, with the picture's bytes held in memory.
    std::optional<MessageModel> shown;
    for (const MessageModel &m : store.getMessagesSync(kBobConv))
        if (json::str(*json::parse(m.payload), "content") == file)
            shown = m;
    QVERIFY(shown);
    const QString msgId = shown->msgId;
    const Json local = *json::parse(shown->payload);
    QCOMPARE(local["width"].get<int>(), announced.width());
    QCOMPARE(local["height"].get<int>(), announced.height());

    const auto frameOf = [&]() -> std::optional<Json> {
        for (const LoggedFrame &f : m_server.framesOfType("PRIVATE"))
            if (json::str(f.frame["data"], "msgId") == msgId)
                return sentPayload(f);
        return std::nullopt;
    };
    QTRY_VERIFY_WITH_TIMEOUT(frameOf(), 20000);
    const Json sent = *frameOf();
    QCOMPARE(sent["width"].get<int>(), announced.width());
    QCOMPARE(sent["height"].get<int>(), announced.height());
    QVERIFY(!sent.contains("burnSeconds"));

    QVERIFY(!uploads().isEmpty());
    const Uploaded up = uploadedPicture(uploads().last());
    QCOMPARE(up.format, uploadedFormat);
    QCOMPARE(up.image.size(), uploaded);
    QVERIFY2(up.fileName.endsWith(QLatin1String(".jpg")), qPrintable(up.fileName));
    if (!camera)
        QVERIFY(up.fileName.startsWith(QLatin1String("IMG_1.jpg_")));

    // The upload's end lets go of the bytes and of the copy; the picked file stays.
    QTRY_VERIFY(!store.localImageBytes().contains(msgId));
    QVERIFY(QFileInfo::exists(file));
    QVERIFY(!QFileInfo::exists(privatedir::temporary() + u'/' + up.fileName));
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files).size(), 1); // nothing written next to the pick
    QFile::remove(file);
}

void MobileAttachmentsTest::batchOrderAndBurn()
{
    const QString pic = write(QStringLiteral("a.png"), picture(30, 20), "PNG");
    const QString mov = m_dir.filePath(QStringLiteral("X.MOV"));
    {
        QFile f(mov);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4000, 'v')); // no readable header: 720 x 1280
    }
    QWidget room;
    RoomAttachments att(kGroup, kGroup, true, [] { return qint64(5); }, &room);
    wait(att.sendFiles({pic, mov}));

    QTRY_COMPARE_WITH_TIMEOUT(m_server.framesOfType("GROUP").size(), 2, 20000);
    const QList<LoggedFrame> frames = m_server.framesOfType("GROUP");
    QStringList types;
    for (const auto &f : frames)
        types << json::str(f.frame["data"], "msgType");
    QCOMPARE(types.join(','), QStringLiteral("image,video"));

    const Json video = sentPayload(frames[1]);
    QCOMPARE(video["width"].get<int>(), 720);
    QCOMPARE(video["height"].get<int>(), 1280);
    QCOMPARE(video["size"].get<qint64>(), 4000);
    QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.mp4$")).match(json::str(video, "name")).hasMatch());
    QVERIFY(!video.contains("duration"));
    QVERIFY(!video.contains("cover"));
    for (const auto &f : frames) {
        QCOMPARE(sentPayload(f)["burnSeconds"].get<int>(), 5);
        QCOMPARE(f.frame["data"]["toUid"].get<qint64>(), 0);
    }
    // The stored payloads carry no burn time of their own until the upload writes it.
    const QList<MessageModel> rows = store.getMessagesSync(kGroup);
    QCOMPARE(rows.size(), 2);
}

void MobileAttachmentsTest::albumRoutesByExtension_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("types");
    QTest::newRow("image") << QStringList{"a.png"} << "image";
    QTest::newRow("video") << QStringList{"v.mp4"} << "video";
    QTest::newRow("upper-case extensions") << QStringList{"B.JPG", "C.MOV", "D.MKV"} << "image,video,video";
    QTest::newRow("mixed, in the order picked") << QStringList{"v.m4v", "a.png", "w.3gp", "b.jpeg"}
                                                << "video,image,video,image";
}

void MobileAttachmentsTest::albumRoutesByExtension()
{
    QFETCH(QStringList, names);
    QFETCH(QString, types);
    AlbumDialog dialog;
    for (const QString &name : names) {
        const QString path = m_dir.filePath(name);
        if (VideoSender::isVideoName(name)) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(3000, 'v'));
        } else {
            QVERIFY(picture(40, 30).save(path, "PNG"));
        }
        dialog.picks << path;
    }
    OpenFileDialog::setInstance(&dialog);
    AppNavigator nav;
    ChatInputBar *bar = roomOn(nav);
    QTest::mouseClick(bar->attachPanel()->item(QStringLiteral("相册")), Qt::LeftButton);
    QTRY_COMPARE(dialog.asked, 1);
    // The album offers videos beside pictures, in either letter case.
    for (const char *glob : {"*.png", "*.jpg", "*.mp4", "*.MOV", "*.mkv", "*.3gp"})
        QVERIFY2(dialog.filter.contains(QLatin1String(glob)), glob);

    // Stored one after another in the order picked; every one goes out.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.framesOfType("PRIVATE").size(), names.size(), 20000);
    QStringList stored;
    for (const MessageModel &m : store.getMessagesSync(kBobConv))
        stored << m.msgType;
    QCOMPARE(stored.join(u','), types);
    OpenFileDialog::setInstance(nullptr);
}

void MobileAttachmentsTest::brokenPictureEndsTheBatch()
{
    const QString a = write(QStringLiteral("a.png"), picture(30, 20), "PNG");
    const QString broken = m_dir.filePath(QStringLiteral("broken.png"));
    {
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    const QString b = write(QStringLiteral("b.png"), picture(30, 20), "PNG");
    QWidget room;
    RoomAttachments att(kBobConv, kBob, false, [] { return qint64(0); }, &room);
    QVERIFY(QCoro::waitFor(raises(&att, {a, broken, b})));
    QTRY_COMPARE_WITH_TIMEOUT(m_server.framesOfType("PRIVATE").size(), 1, 20000);
    QCOMPARE(store.getMessagesSync(kBobConv).size(), 1);
}

void MobileAttachmentsTest::tilesAndCameraFallback()
{
    CountingDialog dialog;
    OpenFileDialog::setInstance(&dialog);
    for (bool group : {true, false}) {
        ChatInputBar bar(group ? kGroup : kBobConv, group ? kGroup : kBob, group);
        QStringList labels;
        for (auto *item : bar.attachPanel()->findChildren<AttachItem *>())
            labels << item->label();
        QCOMPARE(labels.join(','), group ? QStringLiteral("拍照,相册,小视频,文件,阅后即焚")
                                         : QStringLiteral("拍照,相册,小视频,文件,阅后即焚,语音通话"));
    }
    // No camera here: the photo and video tiles ask the file dialog; cancelling sends nothing.
    const qsizetype before = uploads().size();
    ChatInputBar bar(kBobConv, kBob, false);
    bar.resize(400, 300);
    bar.show();
    QTest::mouseClick(bar.attachPanel()->item(QStringLiteral("拍照")), Qt::LeftButton);
    QTRY_COMPARE(dialog.asked, 1);
    QCOMPARE(dialog.title, QStringLiteral("拍照"));
    QTest::mouseClick(bar.attachPanel()->item(QStringLiteral("小视频")), Qt::LeftButton);
    QTRY_COMPARE(dialog.asked, 2);
    QTest::qWait(50);
    QCOMPARE(uploads().size(), before);
    QVERIFY(store.localImageBytes().isEmpty());
    OpenFileDialog::setInstance(nullptr);
}

void MobileAttachmentsTest::cameraPageMakesPhotoAndClip()
{
    // The stand-in camera looks at this picture.
    const QString scene = write(QStringLiteral("scene.png"), picture(640, 480), "PNG");
    qputenv("JIXUN_FAKE_CAMERA", QFile::encodeName(scene));
    QVERIFY(QCoro::waitFor(CameraCapture::available()));
    CountingDialog dialog;
    OpenFileDialog::setInstance(&dialog);
    AppNavigator nav;
    ChatInputBar *bar = roomOn(nav);
    const auto page = [&nav] { return nav.findChild<CameraCapturePage *>(); };

    // 拍照: the camera page, its shutter, an image message.
    QTest::mouseClick(bar->attachPanel()->item(QStringLiteral("拍照")), Qt::LeftButton);
    QTRY_VERIFY(page() && page()->isVisible());
    QCOMPARE(page()->mode(), CameraCapturePage::Mode::Photo);
    QTRY_VERIFY(!page()->camera()->frame().isNull());
    QTest::mouseClick(page()->shutter(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_server.framesOfType("PRIVATE").size(), 1, 20000);
    QTRY_VERIFY(!page());
    QCOMPARE(json::str(m_server.framesOfType("PRIVATE")[0].frame["data"], "msgType"), QStringLiteral("image"));
    const Json photo = sentPayload(m_server.framesOfType("PRIVATE")[0]);
    QCOMPARE(photo["width"].get<int>(), 1080); // the 1080-wide copy's size is announced
    QCOMPARE(photo["height"].get<int>(), 810);

    // 小视频: a clip of about as long as it was recorded, with a picture track.
    QTest::mouseClick(bar->attachPanel()->item(QStringLiteral("小视频")), Qt::LeftButton);
    QTRY_VERIFY(page() && page()->isVisible());
    QCOMPARE(page()->mode(), CameraCapturePage::Mode::Video);
    QTest::mouseClick(page()->shutter(), Qt::LeftButton);
    CameraCapture *camera = page()->camera();
    QVERIFY(camera->isRecording());
    // The label follows the recorder's own time (whatever the clock of a loaded machine did).
    auto *shown = page()->findChild<QLabel *>(QStringLiteral("captureTime"));
    QVERIFY(shown);
    const auto mmss = [](qint64 ms) { return QStringLiteral("00:%1").arg(ms / 1000, 2, 10, QChar(u'0')); };
    QTRY_VERIFY_WITH_TIMEOUT(camera->recordedMs() >= 1000 && shown->text() == mmss(camera->recordedMs()), 10000);
    // The clip is as long as the recorder had recorded when the button was pressed.
    QElapsedTimer pressing;
    pressing.start();
    const qint64 recorded = camera->recordedMs();
    QTest::mouseClick(page()->shutter(), Qt::LeftButton);
    const qint64 recordedAtMost = recorded + pressing.elapsed();
    QTRY_COMPARE_WITH_TIMEOUT(m_server.framesOfType("PRIVATE").size(), 2, 20000);
    QCOMPARE(json::str(m_server.framesOfType("PRIVATE")[1].frame["data"], "msgType"), QStringLiteral("video"));
    const Json clip = sentPayload(m_server.framesOfType("PRIVATE")[1]);
    QCOMPARE(clip["width"].get<int>(), 640);
    QCOMPARE(clip["height"].get<int>(), 480);
    QCOMPARE(dialog.asked, 0); // the file dialog is only for a machine without a camera
    qunsetenv("JIXUN_FAKE_CAMERA");
    OpenFileDialog::setInstance(nullptr);
    const QStringList clips = QDir(privatedir::temporary()).entryList({QStringLiteral("VID_*.mp4")}, QDir::Files);
    QCOMPARE(clips.size(), 1);
    const QString local = privatedir::temporary() + u'/' + clips.first();
    QCOMPARE(MediaProbe::videoSize(local), std::optional<QSize>(QSize(640, 480)));
    // Whole frames of 40 ms: at most one short of the time recorded, none beyond it.
    const qint64 ms = MediaProbe::durationOf(local).durationMs;
    QVERIFY2(ms >= recorded - 80 && ms <= recordedAtMost + 80,
             qPrintable(QStringLiteral("%1 ms for %2-%3 ms recorded").arg(ms).arg(recorded).arg(recordedAtMost)));
}

// The camera's white ×, time and hint stay readable over a white picture: each sits on a dark
// backing (the page's pixels around the white strokes are darker than the picture).
void MobileAttachmentsTest::cameraControlsShowOnALightPicture()
{
    QImage white(640, 480, QImage::Format_RGB32);
    white.fill(Qt::white);
    qputenv("JIXUN_FAKE_CAMERA", QFile::encodeName(write(QStringLiteral("white.png"), white, "PNG")));
    CameraCapturePage page(CameraCapturePage::Mode::Video, 80);
    page.resize(390, 844);
    page.show();
    QTRY_VERIFY(!page.camera()->frame().isNull());
    auto *hint = page.findChild<QLabel *>(QStringLiteral("captureTime"));
    QVERIFY(hint && hint->isVisible());
    QCOMPARE(hint->text(), QStringLiteral("点击开始录制"));
    const QImage shot = page.grab().toImage();
    // Mean brightness of a control's box: a white picture behind bare white strokes gives ~255.
    const auto brightness = [&shot](const QRect &box) {
        qint64 sum = 0, n = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x, ++n)
                sum += qGray(shot.pixel(x * shot.width() / 390, y * shot.height() / 844));
        return n ? int(sum / n) : 255;
    };
    QVERIFY2(brightness(page.closeButton()->geometry()) < 200, "the × has no backing");
    QVERIFY2(brightness(hint->geometry()) < 200, "the hint has no backing");
    // The photo page's white shutter too: its darkest pixel is the backing between ring and disc.
    {
        CameraCapturePage photo(CameraCapturePage::Mode::Photo, 80);
        photo.resize(390, 844);
        photo.show();
        QTRY_VERIFY(!photo.camera()->frame().isNull());
        const QImage ring = photo.grab().toImage().copy(photo.shutter()->geometry());
        int darkest = 255;
        for (int y = 0; y < ring.height(); ++y)
            for (int x = 0; x < ring.width(); ++x)
                darkest = std::min(darkest, qGray(ring.pixel(x, y)));
        QVERIFY2(darkest < 200, qPrintable(QString::number(darkest)));
    }
    QTest::mouseClick(page.shutter(), Qt::LeftButton);
    QTRY_COMPARE(hint->text(), QStringLiteral("00:00"));
    QVERIFY2(brightness(hint->geometry()) < 200, "the time has no backing");
    QTest::mouseClick(page.shutter(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!page.camera()->isRecording(), 20000);
    qunsetenv("JIXUN_FAKE_CAMERA");
}

void MobileAttachmentsTest::imageSizes_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<QSizeF>("expected");
    QTest::newRow("wide") << 1000 << 500 << QSizeF(180, 90);
    QTest::newRow("tall") << 500 << 1000 << QSizeF(90, 180);
    QTest::newRow("very tall") << 100 << 1000 << QSizeF(72, 720);
    QTest::newRow("very wide") << 1000 << 10 << QSizeF(4000, 40);
    QTest::newRow("absent") << -1 << -1 << QSizeF(120, 120);
    QTest::newRow("zero") << 0 << 0 << QSizeF(120, 120);
}

void MobileAttachmentsTest::imageSizes()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(QSizeF, expected);
    const auto opt = [](int v) { return v < 0 ? std::nullopt : std::optional<qint64>(v); };
    const QSizeF got = BubbleImage::calcSize(opt(w), opt(h), 400);
    QVERIFY2(qAbs(got.width() - expected.width()) < 1e-6 && qAbs(got.height() - expected.height()) < 1e-6,
             qPrintable(QStringLiteral("%1 x %2").arg(got.width()).arg(got.height())));
}

void MobileAttachmentsTest::videoSizes_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<QSizeF>("expected");
    QTest::newRow("landscape") << 1920 << 1080 << QSizeF(168, 94.5);
    QTest::newRow("portrait, capped") << 1080 << 1920 << QSizeF(103.95, 184.8);
    QTest::newRow("zero sides") << 0 << 0 << QSizeF(103.95, 184.8); // 720 x 1280
}

void MobileAttachmentsTest::videoSizes()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(QSizeF, expected);
    const QSizeF got = BubbleVideo::calcSize(w, h, 400);
    QVERIFY2(qAbs(got.width() - expected.width()) < 1e-6 && qAbs(got.height() - expected.height()) < 1e-6,
             qPrintable(QStringLiteral("%1 x %2").arg(got.width()).arg(got.height())));
}

void MobileAttachmentsTest::peerLocalPathShowsGreyBox()
{
    // A readable picture at a local path: the user's own message shows it, a peer's does not.
    const QString file = write(QStringLiteral("own.png"), picture(60, 60), "PNG");
    for (bool isMe : {true, false}) {
        const MessageModel m(isMe ? QStringLiteral("own-pic") : QStringLiteral("peer-pic"), kBobConv,
                             isMe ? kMe : kBob, isMe ? kBob : kMe, MessageType::Image,
                             json::dumpString(Json{{"content", json::toStd(file)}, {"width", 60}, {"height", 60}}),
                             1, QStringLiteral("sent"));
        BubbleImage bubble(m, isMe, 400, 300);
        if (isMe) {
            QTRY_VERIFY(!bubble.picture(QSize(60, 60)).isNull());
        } else {
            QVERIFY(bubble.picture(QSize(60, 60)).isNull());
            QVERIFY(!ImageDecoder::instance().hasFailed(file)); // nothing was even tried
            QImage canvas(60, 60, QImage::Format_ARGB32);
            canvas.fill(Qt::transparent);
            QPainter p(&canvas);
            bubble.paint(p, QPoint(0, 0));
            p.end();
            QCOMPARE(canvas.pixelColor(30, 30), QColor(0xEE, 0xEE, 0xEE));
        }
    }
}

void MobileAttachmentsTest::hostileSidesKeepABoundedBox_data()
{
    QTest::addColumn<QByteArray>("sides"); // the payload's "width" and "height", as JSON
    QTest::newRow("1 x 10^18") << QByteArray(R"("width": 1, "height": 1000000000000000000)");
    QTest::newRow("10^18 x 1") << QByteArray(R"("width": 1000000000000000000, "height": 1)");
    QTest::newRow("1 x 10^8 as text") << QByteArray(R"("width": "1", "height": "100000000")");
    QTest::newRow("max x max") << QByteArray(R"("width": 9223372036854775807, "height": 9223372036854775807)");
    QTest::newRow("wrong types") << QByteArray(R"("width": [1], "height": {"h": 2})");
}

void MobileAttachmentsTest::hostileSidesKeepABoundedBox()
{
    // A peer's picture or video of any announced size gets a box that can be seen, tapped and
    // laid out: no negative or overflowing side.
    QFETCH(QByteArray, sides);
    const QByteArray payload = R"({"content": "https://example.invalid/x.png", )" + sides + "}";
    for (bool image : {true, false}) {
        const MessageModel m(QStringLiteral("hostile"), kBobConv, kBob, kMe,
                             image ? MessageType::Image : MessageType::Video, QString::fromUtf8(payload), 1,
                             QStringLiteral("sent"));
        const QSize box = image ? BubbleImage(m, false, 400, 300).size() : BubbleVideo(m, false, 400).size();
        QVERIFY2(box.width() >= 40 && box.width() <= 300 && box.height() >= 40 && box.height() <= 2000,
                 qPrintable(QStringLiteral("%1 x %2").arg(box.width()).arg(box.height())));
    }
}

void MobileAttachmentsTest::videoCircleFollowsItsProgress_data()
{
    QTest::addColumn<QByteArray>("state"); // payload members
    QTest::addColumn<QList<bool>>("filled"); // the circle at 3/8, 5/8 and 7/8 of a turn
    QTest::addColumn<QString>("figure"); // the percent in the lower right corner, "" for none
    QTest::newRow("compressing, a tenth") << QByteArray(R"("uploading": true, "progress": 0.1)") << QList<bool>{false, false, false} << QStringLiteral("10%");
    QTest::newRow("half way") << QByteArray(R"("uploading": true, "progress": 0.5)") << QList<bool>{true, false, false} << QStringLiteral("50%");
    QTest::newRow("nearly sent") << QByteArray(R"("uploading": true, "progress": 0.95)") << QList<bool>{true, true, true} << QStringLiteral("95%");
    QTest::newRow("beyond the end") << QByteArray(R"("uploading": true, "progress": 7)") << QList<bool>{true, true, true} << QStringLiteral("100%");
    QTest::newRow("no figure") << QByteArray(R"("uploading": true, "progress": "x")") << QList<bool>{false, false, false} << QString();
}

// The circle of a video being sent shows how far its compression and upload got, and so does
// the percent in its corner.
void MobileAttachmentsTest::videoCircleFollowsItsProgress()
{
    QFETCH(QByteArray, state);
    QFETCH(QList<bool>, filled);
    QFETCH(QString, figure);
    const auto paint = [](const QByteArray &state, const QString &text = {}) {
        const QByteArray payload = R"({"content": "/nowhere/clip.mp4", "width": 720, "height": 1280, )" + state + "}";
        const MessageModel m(QStringLiteral("v"), kBobConv, kMe, kBob, MessageType::Video, QString::fromUtf8(payload), 1,
                             QStringLiteral("sending"));
        const BubbleVideo bubble(m, true, 400);
        QImage canvas(bubble.size(), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::black);
        QPainter p(&canvas);
        bubble.paint(p, QPoint(0, 0));
        p.setFont(pixelFont(12));
        p.setPen(Qt::white);
        p.drawText(QRectF(QPointF(0, 0), bubble.displaySize()).adjusted(0, 0, -8, -6), Qt::AlignRight | Qt::AlignBottom, text);
        return canvas;
    };
    const QImage canvas = paint(state);
    const QPointF c = QRectF(canvas.rect()).center();
    for (int i = 0; i < 3; ++i) {
        const double turn = (3 + 2 * i) / 8.0 * 2 * std::numbers::pi; // clockwise from the top
        const QColor at = canvas.pixelColor(QPointF(c.x() + 18 * std::sin(turn), c.y() - 18 * std::cos(turn)).toPoint());
        QVERIFY2((at.lightness() > 240) == filled[i], qPrintable(QStringLiteral("point %1: lightness %2").arg(i).arg(at.lightness())));
    }
    // The corner shows the figure: the pixels of a bubble without one with that text written
    // there, or nothing light at all.
    const QRect corner(canvas.width() - 60, canvas.height() - 30, 60, 30);
    const QImage shown = canvas.copy(corner);
    int lit = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            lit += shown.pixelColor(x, y).lightness() > 200;
    if (figure.isEmpty())
        QVERIFY2(lit == 0, qPrintable(QStringLiteral("%1 light pixels").arg(lit)));
    else
        QVERIFY2(lit > 10 && shown == paint(R"("uploading": true, "progress": "x")", figure).copy(corner),
                 qPrintable(QStringLiteral("%1 light pixels").arg(lit)));
}

JIXUN_TEST_MAIN(MobileAttachmentsTest)
#include "mobile_attachments_test.moc"
