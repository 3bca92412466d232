// Media message senders against the local test server: the payload each type stores and
// sends, burn times, group peers, voice durations and the file guard's table.
#include "chat_store_fixture.h"

#include "core/sender/media_senders.h"
#include "core/update/file_send_guard.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

using namespace chattest;

// Sends each kind of media through its sender into the test server and compares both ends: the
// frame the server received and the row left in the store. The helpers make input files in a
// shared temporary folder, and the data tables pair each input with the exact payload or message
// expected. The remaining tests call the senders' and the guard's static functions directly,
// except for one that expects a send to throw. Qt Test runs init() before every data row, so
// counts and emptiness checks rely on the reset done there.
class MediaSendersTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { start(); }
    void init() { reset(); }

    void payloadPerType_data();
    void payloadPerType();
    void voiceDuration_data();
    void voiceDuration();
    void pastedContentType();
    void undecodableImageStoresNothing();
    void guard_data();
    void guard();

private:
    // Opening for writing truncates, so a row that reuses a name replaces the earlier content. The
    // file is flushed and closed when f goes out of scope, before the caller sees the path.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        // QVERIFY returns without a value, so it can't be used in a function that returns a
        // string; qFatal aborts the run instead.
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write");
        f.write(bytes);
        return path;
    }
    static QByteArray png(int w, int h)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::red);
        QByteArray out;
        QBuffer buf(&out);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        return out;
    }
    // Keeps the object's own iteration order, so the comparison also pins the order of the fields.
    static QStringList keys(const Json &o)
    {
        QStringList out;
        for (auto it = o.begin(); it != o.end(); ++it)
            out << json::toQString(it.key());
        return out;
    }
    // Turns a throwing send into a bool that QCoro::waitFor can hand back. The path is taken by
    // value so that the coroutine frame owns it across suspension.
    static QCoro::Task<bool> raises(QString path)
    {
        // The call and the await are both inside the try, so it doesn't matter which of them
        // throws. Only std::runtime_error counts; another exception type passes through to the
        // caller.
        try {
            auto task = ImageSender::send(kBobConv, kBob, false, path, 0);
            co_await std::move(task);
        } catch (const std::runtime_error &) {
            co_return true;
        }
        co_return false;
    }
    QTemporaryDir m_dir;
};

// sentKeys is the whole key list, so an extra, missing or reordered field fails the row.
// burnSeconds is expected only where burn is not 0, and the pasted image has no type although the
// picked one has.
void MediaSendersTest::payloadPerType_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("group");
    QTest::addColumn<int>("burn");
    QTest::addColumn<QString>("sentKeys");
    QTest::newRow("image") << "image" << false << 0 << "content,name,size,type,width,height";
    QTest::newRow("video in a group, burning") << "video" << true << 10
                                              << "content,name,size,type,width,height,burnSeconds";
    QTest::newRow("voice") << "voice" << false << 0 << "content,name,size,type,duration";
    QTest::newRow("file, burning") << "file" << false << 10 << "content,name,size,type,burnSeconds";
    QTest::newRow("sticker in a group") << "sticker" << true << 0
                                        << "url,format,width,height,packId,stickerId,animated";
    QTest::newRow("pasted image, burning") << "pasted" << false << 10
                                           << "content,name,size,width,height,burnSeconds";
}

// The video, voice and file bytes are filler, so those rows also show that undecodable content is
// still sent.
void MediaSendersTest::payloadPerType()
{
    QFETCH(QString, kind);
    QFETCH(bool, group);
    QFETCH(int, burn);
    QFETCH(QString, sentKeys);
    const qint64 conv = group ? kGroup : kBobConv;
    if (kind == "image")
        wait(ImageSender::send(conv, kBob, group, write("pic.png", png(30, 20)), burn));
    else if (kind == "video")
        wait(VideoSender::send(conv, kBob, group, write("clip.mp4", QByteArray(5000, 'v')), burn));
    else if (kind == "voice")
        wait(VoiceSender::send(conv, kBob, group, write("clip.m4a", QByteArray(3000, 'a')), burn));
    else if (kind == "file")
        wait(FileSender::send(conv, kBob, group, write("报告.pdf", QByteArray(1234, 'f')), burn));
    else if (kind == "sticker")
        wait(StickerSender::sendSticker(burn, conv, group, StickerItem{"p1", "s1", "https://x/s.webp"}, kBob));
    else
        wait(ImageSender::sendBytes(conv, kBob, group, png(30, 20), burn, "paste.png", 0, 0));

    const QString frameType = group ? "GROUP" : "PRIVATE";
    // Waits for the frame to reach the server; a failed comparison returns here, before [0] could
    // index an empty list.
    QTRY_COMPARE(m_server.framesOfType(frameType).size(), 1);
    const Json data = m_server.framesOfType(frameType)[0].frame["data"];
    // kBob is passed to the sender even for a group, yet the frame and the stored row must both
    // carry 0 there.
    QCOMPARE(data["toUid"].get<qint64>(), group ? 0 : kBob);
    QCOMPARE(data["convId"].get<qint64>(), conv);
    const Json sent = data["payload"];
    QCOMPARE(keys(sent).join(','), sentKeys);
    if (burn)
        QCOMPARE(sent["burnSeconds"].get<int>(), burn);
    // Only the two image rows have a known picture size, the 30 by 20 given to png().
    if (sent.contains("width") && kind != "video" && kind != "sticker") {
        QCOMPARE(sent["width"].get<int>(), 30);
        QCOMPARE(sent["height"].get<int>(), 20);
    }
    if (kind == "voice")
        QCOMPARE(sent["duration"].get<int>(), 1); // unreadable clip

    const auto row = stored(json::str(data, "msgId"));
    QVERIFY(row);
    QCOMPARE(row->toUid, group ? 0 : kBob);
    const Json local = *json::parse(row->payload);
    // A sticker's payload has a url and no content, so these upload checks leave it out.
    if (kind != "sticker") {
        QCOMPARE(row->status, QStringLiteral("sent"));
        QCOMPARE(json::str(local, "content"), json::str(sent, "content"));
        QVERIFY(local["uploading"] == Json(false));
        QCOMPARE(local.contains("burnSeconds"), burn > 0);
        QVERIFY(!local.contains("type")); // the stored payload does not take the upload's type
    }
}

// Whole seconds, rounded down but at least 1: 2900 ms gives 2 and 400 ms gives 1. An unknown
// length also gives 1, and its ms column is ignored.
void MediaSendersTest::voiceDuration_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<bool>("known");
    QTest::addColumn<qint64>("seconds");
    QTest::newRow("0.4 s") << qint64(400) << true << qint64(1);
    QTest::newRow("2.9 s") << qint64(2900) << true << qint64(2);
    QTest::newRow("unknown") << qint64(0) << false << qint64(1);
}

void MediaSendersTest::voiceDuration()
{
    QFETCH(qint64, ms);
    QFETCH(bool, known);
    QFETCH(qint64, seconds);
    QCOMPARE(VoiceSender::durationSeconds(known ? std::optional<qint64>(ms) : std::nullopt), seconds);
}

void MediaSendersTest::pastedContentType()
{
    QCOMPARE(ImageSender::contentTypeFor("Shot.JPEG"), QStringLiteral("image/jpeg"));
    QCOMPARE(ImageSender::contentTypeFor("a.jpg"), QStringLiteral("image/jpeg"));
    QCOMPARE(ImageSender::contentTypeFor("paste.png"), QStringLiteral("image/png"));
}

// The send must fail before anything is written, so no message for the broken picture remains in
// the conversation.
void MediaSendersTest::undecodableImageStoresNothing()
{
    const QString path = write("broken.png", "not an image");
    QVERIFY(QCoro::waitFor(raises(path)));
    QVERIFY(store.getMessages(kBobConv).isEmpty());
}

// An empty result means the file may be sent, and a size of -1 means it is never created. The
// limit is inclusive: 10485760 bytes is exactly 10 MB and passes, while 12582912 is 12.0 MB and is
// refused. The john.doe rows check that a dot in a folder name isn't taken for the start of an
// extension.
void MediaSendersTest::guard_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("result");
    QTest::newRow("no extension") << "report" << qint64(10) << "无法识别文件类型（缺少扩展名）";
    QTest::newRow("no extension, dotted folder") << "john.doe/report" << qint64(10) << "无法识别文件类型（缺少扩展名）";
    QTest::newRow("dotted folder") << "john.doe/a.txt" << qint64(10) << "";
    QTest::newRow("not allowed") << "a.bmp" << qint64(10) << "不支持发送该类型：.bmp";
    QTest::newRow("too large") << "a.png" << qint64(12582912) << "文件过大：12.0 MB，最大允许：10 MB";
    QTest::newRow("exactly at the limit") << "b.PNG" << qint64(10485760) << "";
    QTest::newRow("missing file") << "gone.zip" << qint64(-1) << "读取文件大小失败";
}

void MediaSendersTest::guard()
{
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(QString, result);
    QString path = m_dir.filePath(name);
    if (size >= 0) {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Sets the length without writing the content, which is enough for a check on name and
        // size.
        QVERIFY(f.resize(size));
    }
    QCOMPARE(FileSendGuard::check(path).value_or(QString()), result);
    // These two don't depend on the row. The dot in v1.2 gives no extension, and of A.Tar.GZ only
    // the last part counts, in lower case.
    QCOMPARE(FileSendGuard::extOf(QStringLiteral(" /tmp/v1.2/README ")), QString());
    QCOMPARE(FileSendGuard::extOf(QStringLiteral("C:\\v1.2\\A.Tar.GZ")), QStringLiteral(".gz"));
}

JIXUN_TEST_MAIN(MediaSendersTest)
#include "media_senders_test.moc"
