// Videos sent from the phone interface are compressed first: long side at most 1280 (never
// enlarged), H.264 and AAC in MP4 with the index first, on a worker; anything that yields
// no smaller copy (no encoder, a broken file, a copy no smaller) sends the original. The
// message shows at once and its progress runs through the compression and then the upload.
// The clips are made here with GStreamer.
#include <gst/gst.h>

#include "build_speed.h"
#include "../../bench/proc_status.h"
#include "chat_store_fixture.h"

#include "core/api/oss_uploader.h"
#include "core/audio/media_probe.h"
#include "core/sender/media_senders.h"
#include "features/chat/attach/attach_panel.h"
#include "features/chat/bubble/bubble_media.h"
#include "features/chat/chat_input_bar.h"
#include "features/chat/chat_room_page.h"
#include "features/chat/message_list.h"
#include "platform/media_library.h"
#include "platform/ui/open_file_dialog.h"
#include "platform/video_compressor.h"
#include "widgets/app_navigator.h"
#include "utils/logged_task.h"
#include "utils/private_dir.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QToolButton>
#include <QTemporaryDir>
#include <ctime>
#include <QThread>
#include <QDir>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

using namespace chattest;

namespace {

struct Clip
{
    int width = 0;
    int height = 0;
    int frames = 30; // at 30 fps
    bool sound = true;
    int quantizer = 30; // x264's: low is large
    // A moving zone plate: fine detail everywhere, which a 2 Mbit/s copy cannot keep.
    const char *pattern = "zone-plate kx2=20 ky2=20 kt=1";
    int audioBitrate = 128000;
};

// Small clips keep the program quick: a quarter of a second, a little beyond the long-side
// limit, is enough to scale, encode and mux. The long one is cheap to make (still bars)
// and takes seconds to compress.
constexpr int kFrames = 8;
const Clip kLongClip{1344, 756, 120, true, 45, "smpte"};
// The sent one, and the same as the first row of the limits.
const Clip kSendClip{1600, 900, kFrames, true};

// Pictures with a tone, as a camera's file: H.264 and AAC in MP4.
bool makeClip(const QString &path, const Clip &c)
{
    gst_init(nullptr, nullptr);
    QString description = QStringLiteral(
                              "videotestsrc num-buffers=%1 pattern=%6 ! video/x-raw,width=%2,height=%3,framerate=30/1 ! "
                              "x264enc pass=quant quantizer=%4 speed-preset=ultrafast tune=zerolatency threads=2 ! h264parse ! mp4mux name=mux ! "
                              "filesink location=\"%5\"")
                              .arg(c.frames)
                              .arg(c.width)
                              .arg(c.height)
                              .arg(c.quantizer)
                              .arg(path, QLatin1String(c.pattern));
    if (c.sound)
        description += QStringLiteral(" audiotestsrc num-buffers=%1 samplesperbuffer=1470 ! "
                                      "audio/x-raw,rate=44100,channels=2 ! avenc_aac bitrate=%2 ! aacparse ! mux.")
                           .arg(c.frames)
                           .arg(c.audioBitrate);
    GError *err = nullptr;
    GstElement *pipeline = gst_parse_launch(description.toUtf8().constData(), &err);
    if (err) {
        qWarning() << err->message;
        g_error_free(err);
        return false;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *m = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
    if (m)
        gst_message_unref(m);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    return ok && QFileInfo(path).size() > 0;
}

// Marks the (only) track of an MP4 as turned a quarter clockwise in its header, as phones
// store portrait videos: the pictures stay landscape, players turn them.
bool turnQuarter(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    QByteArray mp4 = f.readAll();
    const qsizetype box = mp4.indexOf("tkhd") - 4;
    if (box < 0 || mp4.indexOf("tkhd", box + 8) >= 0)
        return false;
    const int version = mp4.at(box + 8);
    const qsizetype matrix = box + (version == 1 ? 60 : 48);
    const qint32 m[9] = {0, 0x10000, 0, -0x10000, 0, 0, 0, 0, 0x40000000};
    for (int i = 0; i < 9; ++i)
        qToBigEndian<qint32>(m[i], mp4.data() + matrix + 4 * i);
    return f.seek(0) && f.write(mp4) == mp4.size();
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The top-level boxes of an MP4 file, in order.
QStringList boxes(const QByteArray &mp4)
{
    QStringList out;
    qint64 at = 0;
    while (at + 8 <= mp4.size()) {
        const quint32 size = qFromBigEndian<quint32>(mp4.constData() + at);
        out << QString::fromLatin1(mp4.mid(at + 4, 4));
        if (size < 8)
            break;
        at += size;
    }
    return out;
}

// Files the compression left beside `target` (its index, its streams between two runs).
QStringList sideFiles(const QString &target)
{
    const QFileInfo t(target);
    return t.dir().entryList({t.fileName() + QStringLiteral(".*")}, QDir::Files);
}

// The most threads the process had beyond `before` while `work` ran, sampled every
// millisecond on a thread of its own (not counted).
template<typename Work>
qint64 peakAddedThreads(Work work)
{
    const auto threads = [] { return benchutil::statusKiB("Threads:"); };
    const qint64 before = threads();
    std::atomic<bool> stop{false};
    std::atomic<qint64> peak{before};
    std::thread sampler([&] {
        while (!stop.load()) {
            peak.store(std::max(peak.load(), threads() - 1));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    work();
    stop.store(true);
    sampler.join();
    return peak.load() - before;
}

// The CPU time (in clock ticks) and niceness of each thread of the process, by its id.
struct ThreadUse
{
    qint64 ticks = 0;
    int nice = 0;
};
QHash<qint64, ThreadUse> threadUse()
{
    QHash<qint64, ThreadUse> out;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!f.open(QIODevice::ReadOnly))
            continue; // ended meanwhile
        const QByteArray stat = f.readAll();
        // After the name in brackets: the state (field 3), … utime (14), stime (15), nice (19).
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 16)
            out.insert(tid.toLongLong(), {fields[11].toLongLong() + fields[12].toLongLong(), fields[16].toInt()});
    }
    return out;
}

// The phone's album: answers with the file picked.
class AlbumDialog : public OpenFileDialog
{
public:
    QString pick;
    QCoro::Task<QStringList> getOpenPaths(QWidget *, QString, QString) override
    {
        const QStringList chosen{pick};
        co_return chosen;
    }
};

VideoCompressor::Result compress(const QString &source, const QString &target, QList<double> *progress = nullptr,
                                 VideoCompressor::Settings settings = {})
{
    VideoCompressor::Progress report;
    if (progress)
        report = [progress](double p) {
            QVERIFY(QThread::currentThread() == qApp->thread());
            progress->append(p);
        };
    return *QCoro::waitFor([](QString s, QString t, VideoCompressor::Progress r,
                              VideoCompressor::Settings k) -> QCoro::Task<std::optional<VideoCompressor::Result>> {
        co_return co_await VideoCompressor::compress(s, t, k, r);
    }(source, target, report, settings));
}

// "At once" in work done, not in time passed (a loaded machine stretches the latter): the
// process's CPU time, all threads together.
qint64 processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}
// After a cancel, each encoding thread (one per core at most) ends the picture it holds, some
// 60 ms of CPU time on a busy machine; the rest of the clip would be tens of seconds.
qint64 cancelledCpuBoundMs()
{
    return qint64(std::max<qint64>(500, 100 * QThread::idealThreadCount()) * testsupport::slowdown());
}

} // namespace

class VideoCompressionTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Asked on a worker: the encoders live in the media module, which the program opens
        // there; FFmpeg, which reads back what came out, is loaded there too.
        bool available = false;
        std::thread([&available] {
            available = VideoCompressor::available();
            (void)medialib::av();
        }).join();
        QVERIFY2(available, "x264enc or openh264enc, and mp4mux, are needed");
        start();
    }
    void init() { reset(); }

    void scaledSizes_data();
    void scaledSizes();
    void compressesToTheLimit_data();
    void compressesToTheLimit();
    void sidewaysVideoComesOutUpright();
    void noCopyWhenNothingIsGained_data();
    void noCopyWhenNothingIsGained();
    void cancelStopsAtOnce();
    void holdsTheCoresAndAFewThreadsAtMost();
    void encodingGivesWayToTheWindow();
    void sendingCompressesThenUploads();
    void roomCircleCountsUpWhileCompressing();
    void sendingFallsBackToTheOriginal();
    void sentVideoAnnouncesWhatWentUp_data();
    void sentVideoAnnouncesWhatWentUp();
    void cancellingWhileCompressingSendsNothing();

private:
    QString clip(const QString &name, const Clip &c)
    {
        const QString path = m_dir.filePath(name);
        if (!QFileInfo::exists(path) && !makeClip(path, c))
            return {};
        return path;
    }
    QList<MessageModel> videos() const
    {
        QList<MessageModel> out;
        for (const MessageModel &m : store.getMessagesSync(kBobConv))
            if (m.msgType == QLatin1String("video"))
                out.append(m);
        return out;
    }
    Json sentPayload() const
    {
        const QList<LoggedFrame> frames = m_server.framesOfType(QStringLiteral("PRIVATE"));
        return frames.isEmpty() ? Json() : frames.last().frame["data"]["payload"];
    }
    QString fetched(const QString &url)
    {
        QNetworkAccessManager nam;
        QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(url)));
        (void)QTest::qWaitFor([reply] { return reply->isFinished(); }, 20000);
        const QString path = m_dir.filePath(QStringLiteral("fetched.mp4"));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            return {};
        out.write(reply->readAll());
        delete reply;
        return path;
    }
    int uploads() const
    {
        int n = 0;
        for (const LoggedRequest &r : m_server.requests())
            n += r.path.startsWith(QLatin1String("/api/upload/"));
        return n;
    }

    QTemporaryDir m_dir;
};

void VideoCompressionTest::scaledSizes_data()
{
    QTest::addColumn<QSize>("in");
    QTest::addColumn<QSize>("out");
    QTest::newRow("1080p landscape") << QSize(1920, 1080) << QSize(1280, 720);
    QTest::newRow("1080p portrait") << QSize(1080, 1920) << QSize(720, 1280);
    QTest::newRow("4K square") << QSize(4000, 4000) << QSize(1280, 1280);
    QTest::newRow("odd source") << QSize(1921, 1081) << QSize(1280, 720);
    QTest::newRow("odd sides made even") << QSize(2561, 1443) << QSize(1280, 720);
    QTest::newRow("at the limit") << QSize(1280, 720) << QSize(1280, 720);
    QTest::newRow("small: never enlarged") << QSize(641, 479) << QSize(640, 478);
    QTest::newRow("a line") << QSize(6000, 1) << QSize(1280, 2);
    QTest::newRow("nothing") << QSize(0, 100) << QSize();
}

void VideoCompressionTest::scaledSizes()
{
    QFETCH(QSize, in);
    QFETCH(QSize, out);
    QCOMPARE(VideoCompressor::scaledSize(in, 1280), out);
}

void VideoCompressionTest::compressesToTheLimit_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<bool>("sound");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("landscape with sound") << 1600 << 900 << true << QSize(1280, 720);
    QTest::newRow("portrait with sound") << 900 << 1600 << true << QSize(720, 1280);
    QTest::newRow("small and silent") << 640 << 480 << false << QSize(640, 480);
}

// Smaller, at most 1280 on its long side, H.264 (and AAC when there was sound) with the
// index before the pictures; progress reported on this thread, rising to the end.
void VideoCompressionTest::compressesToTheLimit()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(bool, sound);
    QFETCH(QSize, expected);
    const QString source = clip(QStringLiteral("src_%1x%2.mp4").arg(w).arg(h), {w, h, kFrames, sound});
    QVERIFY(!source.isEmpty());
    const QString target = m_dir.filePath(QStringLiteral("out.mp4"));
    QList<double> progress;
    const VideoCompressor::Result r = compress(source, target, &progress);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QVERIFY(QFileInfo(target).size() < QFileInfo(source).size());
    QCOMPARE(MediaProbe::videoSize(target), std::optional<QSize>(expected));
    const QByteArray mp4 = bytesOf(target);
    const QStringList top = boxes(mp4);
    QVERIFY2(top.indexOf(QStringLiteral("moov")) >= 0 && top.indexOf(QStringLiteral("moov")) < top.indexOf(QStringLiteral("mdat")),
             qPrintable(top.join(u' ')));
    QVERIFY(mp4.contains("avc1"));
    QCOMPARE(mp4.contains("mp4a"), sound);
    QVERIFY(!progress.isEmpty());
    QVERIFY(std::is_sorted(progress.cbegin(), progress.cend()));
    QCOMPARE(progress.last(), 1.0);
    QCOMPARE(sideFiles(target), QStringList());
}

// A portrait video stored sideways comes out upright (the copy has no turn in its header):
// 720 wide, 1280 high, its colour bars across.
void VideoCompressionTest::sidewaysVideoComesOutUpright()
{
    const QString source = m_dir.filePath(QStringLiteral("sideways.mp4"));
    QVERIFY(makeClip(source, {1600, 900, kFrames, false, 18, "smpte"}));
    QVERIFY(turnQuarter(source));
    const QString target = m_dir.filePath(QStringLiteral("out.mp4"));
    const VideoCompressor::Result r = compress(source, target);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(MediaProbe::videoSize(target), std::optional<QSize>(QSize(720, 1280)));
    // The bars run down the source's top two thirds: across the copy, on its right.
    const QImage frame = MediaProbe::firstFrame(target, 1280);
    QCOMPARE(frame.size(), QSize(720, 1280));
    const auto at = [&frame](double x, double y) { return frame.pixelColor(int(x * frame.width()), int(y * frame.height())); };
    const auto far = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 120;
    };
    QVERIFY(far(at(0.8, 0.05), at(0.8, 0.95)));
    QVERIFY(!far(at(0.7, 0.05), at(0.95, 0.05)));
}

void VideoCompressionTest::noCopyWhenNothingIsGained_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    QTest::newRow("already small") << "small" << int(VideoCompressor::Status::NotSmaller);
    QTest::newRow("larger once made") << "larger" << int(VideoCompressor::Status::NotSmaller);
    QTest::newRow("not a video") << "garbage" << int(VideoCompressor::Status::Failed);
    QTest::newRow("missing") << "missing" << int(VideoCompressor::Status::Failed);
}

// Whatever yields no smaller copy leaves no file behind: the caller sends the original.
void VideoCompressionTest::noCopyWhenNothingIsGained()
{
    QFETCH(QString, kind);
    QFETCH(int, status);
    QString source;
    VideoCompressor::Settings settings;
    if (kind == QLatin1String("small")) {
        // Still pictures and sound at a sixth of the copy's rate.
        source = clip(QStringLiteral("thin.mp4"), {320, 240, 60, true, 30, "black", 20000});
    } else if (kind == QLatin1String("larger")) {
        // Too large to skip, yet the copy's sound alone outweighs the whole source.
        source = clip(QStringLiteral("thin_hd.mp4"), {1600, 900, 20, true, 30, "black", 20000});
    } else if (kind == QLatin1String("garbage")) {
        source = m_dir.filePath(QStringLiteral("garbage.mp4"));
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100000, '\x17'));
    } else {
        source = m_dir.filePath(QStringLiteral("none.mp4"));
    }
    QVERIFY(!source.isEmpty());
    const QString target = m_dir.filePath(QStringLiteral("out.mp4"));
    const VideoCompressor::Result r = compress(source, target, nullptr, settings);
    QCOMPARE(int(r.status), status);
    QVERIFY(!QFileInfo::exists(target));
    QCOMPARE(sideFiles(target), QStringList());
}

void VideoCompressionTest::cancelStopsAtOnce()
{
    const QString source = clip(QStringLiteral("long.mp4"), kLongClip);
    QVERIFY(!source.isEmpty());
    const QString target = m_dir.filePath(QStringLiteral("out.mp4"));
    VideoCompressor::CancelFlag cancel;
    QList<double> progress;
    std::optional<qint64> cpuAtCancel;
    VideoCompressor::Progress report = [&progress, cancel, &cpuAtCancel](double p) {
        progress.append(p);
        if (!cancel.isCancelled()) {
            cancel.cancel();
            cpuAtCancel = processCpuMs();
        }
    };
    auto task = VideoCompressor::compress(source, target, {}, report, cancel);
    const VideoCompressor::Result r = *QCoro::waitFor([](QCoro::Task<VideoCompressor::Result> t)
                                                          -> QCoro::Task<std::optional<VideoCompressor::Result>> {
        co_return co_await std::move(t);
    }(std::move(task)));
    QCOMPARE(int(r.status), int(VideoCompressor::Status::Cancelled));
    QVERIFY(cpuAtCancel);
    const qint64 spent = processCpuMs() - *cpuAtCancel;
    QVERIFY2(spent < cancelledCpuBoundMs(), qPrintable(QStringLiteral("%1 ms of CPU time after the cancel").arg(spent)));
    QVERIFY(progress.last() < 1.0);
    QVERIFY(!QFileInfo::exists(target));
    QCOMPARE(sideFiles(target), QStringList());
}

// The encoder and the decoder would each start a thread per core or more, and every queue
// and stream one of its own: all together stay within one per core and a few of
// the pipeline's own (the decoder's, the demuxer's, the queues'; 11 seen on 8 cores). The progress, told as pictures are handed to the encoder, reaches the
// caller's thread ten times a second at most, not once a picture.
void VideoCompressionTest::holdsTheCoresAndAFewThreadsAtMost()
{
    const QString source = clip(QStringLiteral("long.mp4"), kLongClip);
    QVERIFY(!source.isEmpty());
    const QString target = m_dir.filePath(QStringLiteral("out.mp4"));
    VideoCompressor::Result r;
    QList<double> progress;
    QElapsedTimer clock;
    clock.start();
    const qint64 added = peakAddedThreads([&] { r = compress(source, target, &progress); });
    const qint64 ms = clock.elapsed();
    QVERIFY2(r.ok(), qPrintable(r.error));
    QVERIFY2(added <= QThread::idealThreadCount() + 6, qPrintable(QString::number(added)));
    QVERIFY2(progress.size() <= ms / 100 + 2,
             qPrintable(QStringLiteral("%1 reports in %2 ms").arg(progress.size()).arg(ms)));
}

// The threads that do a compression's work (the worker, GStreamer's streaming threads, the
// encoder's own) run below the window's thread, whatever niceness the program has: nearly
// all the CPU time they take is taken at a lower priority.
void VideoCompressionTest::encodingGivesWayToTheWindow()
{
    const QString source = clip(QStringLiteral("long.mp4"), kLongClip);
    QVERIFY(!source.isEmpty());
    const qint64 window = ::getpid();
    const QHash<qint64, ThreadUse> before = threadUse();
    QHash<qint64, ThreadUse> seen; // the last look at each thread
    std::atomic<bool> stop{false};
    std::atomic<qint64> sampler{0};
    std::mutex guard;
    std::thread look([&] {
        sampler.store(::gettid());
        while (!stop.load()) {
            const QHash<qint64, ThreadUse> now = threadUse();
            {
                const std::lock_guard lock(guard);
                seen.insert(now);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const VideoCompressor::Result r = compress(source, m_dir.filePath(QStringLiteral("out.mp4")));
    stop.store(true);
    look.join();
    QVERIFY2(r.ok(), qPrintable(r.error));
    const int windowNice = threadUse().value(window).nice;
    qint64 lowered = 0, level = 0;
    for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
        if (it.key() == window || it.key() == sampler.load())
            continue;
        const qint64 spent = it->ticks - before.value(it.key()).ticks;
        (it->nice > windowNice ? lowered : level) += spent;
    }
    QVERIFY2(lowered > 0 && level * 10 < lowered + level,
             qPrintable(QStringLiteral("%1 ticks below the window, %2 level with it (niceness %3)")
                            .arg(lowered)
                            .arg(level)
                            .arg(windowNice)));
}

// The message shows at once from the original; its progress stays within the first half
// while the video compresses; the smaller copy goes up and the original stays where it was.
void VideoCompressionTest::sendingCompressesThenUploads()
{
    const QString source = clip(QStringLiteral("src_1600x900.mp4"), kSendClip);
    QVERIFY(!source.isEmpty());
    const qint64 original = QFileInfo(source).size();
    wait(store.setMessages(kBobConv, {}));
    QList<double> seen;
    bool shownAtOnce = false;
    const auto watch = connect(&store, &ChatStore::changed, this, [&] {
        for (const MessageModel &m : videos()) {
            const Json p = json::parse(m.payload).value_or(Json());
            if (json::str(p, "content") == source && p.value("uploading", false))
                seen.append(p.value("progress", 0.0));
        }
    });
    auto send = VideoSender::sendAnnounced(kBobConv, kBob, false, source, 0, QStringLiteral("1.mp4"), QSize(1600, 900));
    // Stored before the compression has ended.
    QTRY_VERIFY(!videos().isEmpty());
    shownAtOnce = uploads() == 0;
    const Json local = json::parse(videos().first().payload).value_or(Json());
    QCOMPARE(json::str(local, "content"), source);
    QCOMPARE(json::int64(local, "size"), original);
    wait(std::move(send));
    disconnect(watch);
    QVERIFY(shownAtOnce);

    QTRY_VERIFY(!sentPayload().is_null());
    const Json sent = sentPayload();
    QVERIFY2(json::int64(sent, "size") < original, qPrintable(QString::number(json::int64(sent, "size"))));
    QCOMPARE(MediaProbe::videoSize(fetched(json::str(sent, "content"))), std::optional<QSize>(QSize(1280, 720)));
    QCOMPARE(QSize(json::int64(sent, "width"), json::int64(sent, "height")), QSize(1280, 720));
    QVERIFY(QFileInfo::exists(source));
    QVERIFY(QDir(privatedir::temporary()).entryList({QStringLiteral("*_compressed.mp4*")}, QDir::Files).isEmpty());

    // Compression fills the first half, the upload the second, never going back.
    QVERIFY(!seen.isEmpty());
    QVERIFY(std::is_sorted(seen.cbegin(), seen.cend()));
    QVERIFY(std::any_of(seen.cbegin(), seen.cend(), [](double p) { return p > 0 && p <= 0.5; }));
}

// A clip picked in a phone room: while it is compressed (nothing has gone up yet) the circle
// of its bubble in the room's list counts up, several steps within the compression's half.
void VideoCompressionTest::roomCircleCountsUpWhileCompressing()
{
    const QString source = clip(QStringLiteral("long.mp4"), kLongClip);
    QVERIFY(!source.isEmpty());
    wait(store.setMessages(kBobConv, {}));
    AlbumDialog album;
    album.pick = source;
    OpenFileDialog::setInstance(&album);
    const auto unset = qScopeGuard([] { OpenFileDialog::setInstance(nullptr); });
    AppNavigator nav;
    nav.resize(390, 844);
    auto *room = new mobile::ChatRoomPage(kBob, false);
    nav.push(room);
    nav.show();
    QTRY_VERIFY(room->isFirstScreenLoaded());
    const mobile::MessageList *list = room->messageList();
    QList<double> shown; // what the circle showed while nothing had gone up
    const auto watch = connect(&store, &ChatStore::changed, this, [&] {
        for (const MessageModel &m : list->messages()) {
            if (m.msgType != QLatin1String("video") || uploads() > 0)
                continue;
            const std::optional<double> p = mobile::BubbleVideo(m, true, nav.width()).uploadProgress();
            if (p && (shown.isEmpty() || shown.last() != *p))
                shown << *p;
        }
    });
    const auto unwatch = qScopeGuard([watch] { disconnect(watch); });
    room->inputBar()->attachToggle()->click();
    QTRY_VERIFY(room->inputBar()->attachShown());
    QTest::mouseClick(room->inputBar()->attachPanel()->item(QStringLiteral("相册")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!sentPayload().is_null(), int(120000 * testsupport::slowdown()));
    QVERIFY2(std::is_sorted(shown.cbegin(), shown.cend()), qPrintable(QString::number(shown.size())));
    const qsizetype counting = std::count_if(shown.cbegin(), shown.cend(), [](double p) { return p > 0 && p <= 0.5; });
    QVERIFY2(counting >= 3, qPrintable(QStringLiteral("%1 steps while compressing").arg(counting)));
}

// A file that cannot be compressed goes as it is, announced with its own size.
void VideoCompressionTest::sendingFallsBackToTheOriginal()
{
    const QString fake = m_dir.filePath(QStringLiteral("fake.mp4"));
    QFile f(fake);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4000, 'v'));
    f.close();
    wait(VideoSender::sendAnnounced(kBobConv, kBob, false, fake, 0, QStringLiteral("2.mp4"), QSize(720, 1280)));
    QTRY_VERIFY(!sentPayload().is_null());
    const Json sent = sentPayload();
    QCOMPARE(json::int64(sent, "size"), 4000);
    QCOMPARE(bytesOf(fetched(json::str(sent, "content"))), QByteArray(4000, 'v'));
}

void VideoCompressionTest::sentVideoAnnouncesWhatWentUp_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<bool>("sideways");
    QTest::addColumn<QSize>("shown");
    QTest::newRow("scaled down") << 1600 << 900 << false << QSize(1280, 720);
    QTest::newRow("stored sideways, turned upright") << 1600 << 900 << true << QSize(720, 1280);
    // Small and thin: no copy is made, the file goes as it is, its turn kept in the header.
    QTest::newRow("stored sideways, sent as it is") << 320 << 240 << true << QSize(240, 320);
}

// A video picked in the album goes out with the size of the file uploaded, as a player
// shows it (a turn in its header applied).
void VideoCompressionTest::sentVideoAnnouncesWhatWentUp()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(bool, sideways);
    QFETCH(QSize, shown);
    const bool small = w < 1280;
    const QString source = m_dir.filePath(QStringLiteral("picked_%1x%2_%3.mp4").arg(w).arg(h).arg(sideways));
    QVERIFY(makeClip(source, small ? Clip{w, h, 60, false, 30, "black"} : Clip{w, h, kFrames, !sideways}));
    if (sideways)
        QVERIFY(turnQuarter(source));
    wait(store.setMessages(kBobConv, {}));
    AlbumDialog album;
    album.pick = source;
    OpenFileDialog::setInstance(&album);
    AppNavigator nav;
    nav.resize(390, 844);
    auto *bar = new mobile::ChatInputBar(kBobConv, kBob, false);
    nav.push(bar);
    nav.show();
    QTest::mouseClick(bar->attachPanel()->item(QStringLiteral("相册")), Qt::LeftButton);
    // Compressed and sent: on a loaded machine that alone took past 20 s.
    QTRY_VERIFY_WITH_TIMEOUT(!sentPayload().is_null(), int(120000 * testsupport::slowdown()));
    OpenFileDialog::setInstance(nullptr);

    const Json sent = sentPayload();
    const QString upload = fetched(json::str(sent, "content"));
    QCOMPARE(MediaProbe::videoSize(upload), std::optional<QSize>(shown));
    QCOMPARE(bytesOf(upload) == bytesOf(source), small);
    QCOMPARE(QSize(json::int64(sent, "width"), json::int64(sent, "height")), shown);
    // The sender's own message keeps the picked file's size: its shape is the same.
    const Json own = json::parse(videos().first().payload).value_or(Json());
    QCOMPARE(json::int64(own, "width") * shown.height(), json::int64(own, "height") * shown.width());
}

// "取消上传" (the phone's message menu) while the video is still being compressed: the
// compression stops at once, the message stays failed, and nothing is uploaded or sent.
void VideoCompressionTest::cancellingWhileCompressingSendsNothing()
{
    const QString source = clip(QStringLiteral("long.mp4"), kLongClip);
    QVERIFY(!source.isEmpty());
    wait(store.setMessages(kBobConv, {}));
    auto send = VideoSender::sendAnnounced(kBobConv, kBob, false, source, 0, QStringLiteral("3.mp4"), QSize(1600, 900));
    QTRY_VERIFY(!videos().isEmpty());
    const QString msgId = videos().first().msgId;
    // Under way first: its progress has moved.
    QTRY_VERIFY_WITH_TIMEOUT(json::parse(videos().first().payload).value_or(Json()).value("progress", 0.0) > 0, 20000);
    const qint64 cpuAtCancel = processCpuMs();
    wait(OssUploader::cancelUpload(msgId));
    wait(store.updateFileUploadStatus(kBobConv, msgId));
    wait(std::move(send));
    const qint64 spent = processCpuMs() - cpuAtCancel;
    qInfo().noquote() << QStringLiteral("%1 ms of CPU time after the cancel").arg(spent);
    QVERIFY2(spent < cancelledCpuBoundMs(), qPrintable(QString::number(spent)));
    const Json after = json::parse(videos().first().payload).value_or(Json());
    QVERIFY(!after.value("uploading", true));
    QCOMPARE(uploads(), 0);
    QVERIFY(m_server.framesOfType(QStringLiteral("PRIVATE")).isEmpty());
    QCOMPARE(stored(msgId)->status, QStringLiteral("failed"));
    QVERIFY(QDir(privatedir::temporary()).entryList({QStringLiteral("*_compressed.mp4*")}, QDir::Files).isEmpty());
}

JIXUN_TEST_MAIN(VideoCompressionTest)
#include "video_compression_test.moc"
