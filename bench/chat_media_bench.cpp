// The chat pane's media rows, measured against references from the same run:
// 1. scrolling 10 000 loaded messages of a 200 000-message conversation in which every
//    fifth message is an image (pictures fetched from the local test server and decoded
//    as they come) against the same scroll through text only: worst and mean frame;
// 1b. the phone chat page left open with an animated sticker in view against the same
//    page with text only: the UI thread's share of a core while nothing else happens;
// 2. a 200 MiB file message downloaded by the file bubble's routine against curl's time
//    for the same file from the same server, with the client's memory growth.
// The server runs as a separate process, so only the client is measured. Prints; asserts
// nothing.
#include "bench_env.h"
#include "proc_status.h"
#include "core/app/server_config.h"
#include "core/auth/auth_store.h"
#include "core/auth/token_storage.h"
#include "core/db/db_helper.h"
#include "core/db/message_dao.h"
#include "core/media/image_decoder.h"
#include "core/media/message_files.h"
#include "core/models/im_constants.h"
#include "core/store/chat_store.h"
#include "features/chat/bubble/sticker_player.h"
#include "features/chat/chat_room_page.h"
#include "features_desktop/chat/chat_desktop_page.h"
#include "features_desktop/chat/chat_media_controller.h"
#include "features_desktop/chat/desktop_message_list.h"
#include "utils/json.h"
#include "widgets/app_navigator.h"
#include "widgets/placeholder_page.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

constexpr int kStored = 200000;
constexpr int kLoaded = 10000;
constexpr qint64 kMe = 7;
constexpr qint64 kDownloadBytes = 200LL * 1024 * 1024;

struct Scroll {
    double worstMs = 0;
    double meanMs = 0;
    double p99Ms = 0;
    int frames = 0;
    // Frames over 16 ms, by what ran in them: an older page loaded, pictures arrived from
    // the decoder (and no page), neither.
    int slow = 0;
    int slowPaging = 0;
    int slowPictures = 0;
    int slowOther = 0;
    // Of the frames over 16 ms, those in which the UI thread itself ran under 16 ms: it
    // waited for the CPU (other processes of a loaded machine), it did not work that long.
    int slowWaiting = 0;
};


// JIXUN_BENCH_FRAMES=1 prints every frame over 16 ms with what ran in it.
const bool kPrintFrames = qEnvironmentVariableIntValue("JIXUN_BENCH_FRAMES") > 0;

void seed(qint64 convId, qint64 peer, bool images, const QString &mediaBase)
{
    QSqlDatabase db = DBHelper::instance().database();
    db.transaction();
    MessageDAO dao;
    const qint64 base = 1700000000000;
    for (int i = 0; i < kStored; ++i) {
        const bool own = i % 3 == 0;
        const bool image = images && i % 5 == 0;
        // Fifty different pictures of different shapes, each its own download and decode.
        const QString payload = image
            ? json::dumpString(Json{{"content", json::toStd(mediaBase + QStringLiteral("photo.png?v=%1").arg(i % 50))},
                                    {"width", 800 + (i % 7) * 100},
                                    {"height", 600 + (i % 3) * 150}})
            : MessageModel::textPayload(QStringLiteral("今天下午三点开会，记得带上资料 https://example.com/%1").arg(i));
        dao.insert(MessageModel(QStringLiteral("m%1_%2").arg(convId).arg(i), convId, own ? kMe : peer, own ? peer : kMe,
                                image ? QStringLiteral("image") : QStringLiteral("text"), payload,
                                base + qint64(i) * 20000, QStringLiteral("read")));
    }
    db.commit();
}

// The UI thread's share of a core (%) over `ms` with the phone chat page of `peer` open
// and left alone, after its first screen and any sticker's frames have come.
double idleShare(qint64 peer, bool sticker, int ms)
{
    AppNavigator nav;
    nav.resize(390, 844);
    nav.push(new PlaceholderPage(QStringLiteral("消息"), false));
    nav.show();
    auto *room = new mobile::ChatRoomPage(peer, false);
    nav.push(room);
    QElapsedTimer wait;
    wait.start();
    while ((!room->isFirstScreenLoaded() || (sticker && !StickerPlayer::instance().isTicking())) && wait.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (sticker && !StickerPlayer::instance().isTicking())
        std::printf("  (the sticker did not start)\n");
    // Settled: the page's own start-up is not measured. The loop sleeps between events.
    const auto idle = [](int forMs) {
        QEventLoop loop;
        QTimer::singleShot(forMs, &loop, &QEventLoop::quit);
        loop.exec();
    };
    idle(1000);
    const double before = benchutil::threadCpuMs();
    wait.restart();
    idle(ms);
    return 100.0 * (benchutil::threadCpuMs() - before) / double(wait.elapsed());
}

void stickerRow(const QString &mediaBase)
{
    constexpr qint64 kSticker = 77, kPlain = 78;
    for (const qint64 peer : {kSticker, kPlain}) {
        const qint64 conv = PrivateConvId(kMe, peer);
        QCoro::waitFor(ChatStore::instance().ensureConvExists(conv, peer));
        for (int i = 0; i < 8; ++i)
            MessageDAO().insert(MessageModel(QStringLiteral("s%1_%2").arg(peer).arg(i), conv, peer, kMe,
                                             QStringLiteral("text"),
                                             MessageModel::textPayload(QStringLiteral("今天下午三点开会，记得带上资料 %1").arg(i)),
                                             1700000000000 + i * 1000, QStringLiteral("read")));
    }
    const QString url = mediaBase + QStringLiteral("sticker.gif");
    MessageDAO().insert(MessageModel(QStringLiteral("sticker"), PrivateConvId(kMe, kSticker), kSticker, kMe,
                                     QStringLiteral("sticker"),
                                     json::dumpString(Json{{"url", json::toStd(url)}, {"width", 128}, {"height", 128}}),
                                     1700000009000, QStringLiteral("read")));
    constexpr int kMs = 4000;
    const double plain = idleShare(kPlain, false, kMs);
    const double withSticker = idleShare(kSticker, true, kMs);
    std::printf("phone chat page left open %d s: UI thread %.2f %% of a core with an animated sticker in view, %.2f %% "
                "with text only (goal: sticker <= text + 2 points; now +%.2f)\n",
                kMs / 1000, withSticker, plain, withSticker - plain);
}

// Opens the pane, pages up to 10 000 messages, then scrolls from the top to the end,
// half a view per frame; a frame is the jump, the paint and the events that came
// meanwhile (pictures arriving from the decoder).
Scroll scroll(qint64 convId, qint64 peer)
{
    ChatDesktopPage page(convId, peer, false);
    page.resize(700, 720);
    page.show();
    while (page.isFirstScreenPending())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    DesktopMessageList *list = page.messageList();
    while (ChatStore::instance().getMessagesSync(convId).size() < kLoaded && page.hasMore()) {
        list->jumpToOffset(0);
        bool done = false;
        page.loadMoreHistory([&done](bool) { done = true; });
        while (!done)
            QCoreApplication::processEvents();
    }
    list->jumpToOffset(0);
    list->viewport()->repaint();
    QCoreApplication::processEvents();
    Scroll s;
    double total = 0;
    QList<double> times;
    const int step = list->viewport()->height() / 2;
    QElapsedTimer frame, pace;
    int pictures = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&ImageDecoder::instance(), &ImageDecoder::ready, [&pictures] { ++pictures; });
    for (double off = 0; off <= list->maxExtent(); off += step) {
        const qsizetype rowsBefore = list->messages().size();
        pictures = 0;
        const double cpuBefore = benchutil::threadCpuMs();
        const double waitBefore = benchutil::threadRunDelayMs();
        // For lining a slow frame up with a profile taken with the same clock.
        QElapsedTimer startedAt;
        startedAt.start();
        const qint64 frameStartMs = startedAt.msecsSinceReference();
        frame.start();
        list->jumpToOffset(off);
        list->viewport()->repaint();
        const double paintMs = frame.nsecsElapsed() / 1e6;
        const int picturesInPaint = pictures;
        QCoreApplication::processEvents();
        const double ms = frame.nsecsElapsed() / 1e6;
        if (ms > 16) {
            const double cpuMs = benchutil::threadCpuMs() - cpuBefore;
            s.slowWaiting += cpuMs < 16 ? 1 : 0;
            const bool paged = list->messages().size() != rowsBefore;
            ++s.slow;
            ++(paged ? s.slowPaging : pictures > 0 ? s.slowPictures : s.slowOther);
            if (kPrintFrames)
                std::printf("  frame %d at %.0f px, monotonic clock %.3f s: %.2f ms (UI thread on the CPU %.2f, waiting "
                            "for it %.2f; paint %.2f, events %.2f), rows %lld -> %lld, pictures arrived %d (%d before "
                            "the paint)\n",
                            s.frames, off, double(frameStartMs) / 1e3, ms, cpuMs, benchutil::threadRunDelayMs() - waitBefore, paintMs, ms - paintMs, qlonglong(rowsBefore),
                            qlonglong(list->messages().size()), pictures, picturesInPaint);
        }
        s.worstMs = std::max(s.worstMs, ms);
        times.append(ms);
        total += ms;
        ++s.frames;
        // About 60 frames a second, as a wheel would scroll: decodes run meanwhile.
        pace.start();
        while (pace.elapsed() < 16)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 16 - int(pace.elapsed()));
    }
    QObject::disconnect(counting);
    s.meanMs = s.frames ? total / s.frames : 0;
    std::sort(times.begin(), times.end());
    s.p99Ms = times.isEmpty() ? 0 : times[qsizetype(std::min<double>(times.size() - 1, times.size() * 0.99))];
    ChatStore::instance().clearMessages(convId);
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QTemporaryDir home;
    benchutil::isolateHome(home);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("jixun-chat-media-bench"));
    qSetMessagePattern(QStringLiteral("%{if-critical}%{message}%{endif}"));

    QProcess server;
    ServerConfig::baseUrl = benchutil::startTestServer(server);
    const QString mediaBase = ServerConfig::baseUrl + QStringLiteral("/media/");

    TokenStorage::install(std::make_unique<MemoryTokenStorage>());
    AuthStore::Session session;
    session.uid = kMe;
    session.token = QStringLiteral("token-alice-7");
    session.username = QStringLiteral("alice");
    QCoro::waitFor(AuthStore::instance().save(session));
    DBHelper::instance().switchUser(kMe);

    const qint64 textConv = PrivateConvId(kMe, 42), imageConv = PrivateConvId(kMe, 99);
    QCoro::waitFor(ChatStore::instance().ensureConvExists(textConv, 42));
    QCoro::waitFor(ChatStore::instance().ensureConvExists(imageConv, 99));
    QElapsedTimer clock;

    // `chat_media_bench scroll`: the scroll alone; `chat_media_bench sticker`: the sticker row alone.
    const bool scrollOnly = argc > 1 && QByteArray(argv[1]) == "scroll";
    const bool stickerOnly = argc > 1 && QByteArray(argv[1]) == "sticker";
    if (!scrollOnly)
        stickerRow(mediaBase);
    if (stickerOnly) {
        server.terminate();
        server.waitForFinished(5000);
        return 0;
    }
    // ---- A 200 MiB file ----
    if (!scrollOnly) {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("big.bin"));
        {
            QFile f(file);
            f.open(QIODevice::WriteOnly);
            QByteArray chunk(1 << 20, 'x');
            for (int i = 0; i < int(kDownloadBytes >> 20); ++i) {
                chunk[0] = char(i);
                f.write(chunk);
            }
        }
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-H"),
                                            QStringLiteral("Authorization: Bearer token-alice-7"), QStringLiteral("-F"),
                                            QStringLiteral("file=@") + file, QStringLiteral("-F"), QStringLiteral("type=file"),
                                            ServerConfig::baseUrl + QStringLiteral("/api/upload/direct")});
        curl.waitForFinished(600000);
        const Json reply = json::parse(curl.readAllStandardOutput()).value_or(Json());
        const QString url = ServerConfig::baseUrl + json::str(reply.value("data", Json()), "url");
        QFile::remove(file);

        // curl writes its copy into the same folder, as the client does.
        const QString curlCopy = MessageFiles::downloadFolder() + QStringLiteral("/curl.bin");
        QDir().mkpath(MessageFiles::downloadFolder());
        clock.start();
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), curlCopy, url});
        curl.waitForFinished(600000);
        const qint64 curlMs = clock.elapsed();
        QFile::remove(curlCopy);

        const qint64 peer = 42;
        MessageModel message(QStringLiteral("bigfile"), textConv, peer, kMe, QStringLiteral("file"),
                             json::dumpString(Json{{"content", json::toStd(url)}, {"name", "big.bin"}, {"size", kDownloadBytes}}),
                             1700000000000, QStringLiteral("read"));
        MessageDAO().insert(message);
        QWidget context;
        ChatMediaController media(&context);
        // The network stack's own start-up is not the download's.
        {
            MessageModel small = message;
            small.msgId = QStringLiteral("warmup");
            small.payload = json::dumpString(Json{{"content", json::toStd(mediaBase + QStringLiteral("report.pdf"))}, {"name", "warm.pdf"}});
            MessageDAO().insert(small);
            QCoro::waitFor(media.download(small, BubbleData::of(small, false)));
        }
        // The peak is measured from here on.
        {
            QFile reset(QStringLiteral("/proc/self/clear_refs"));
            if (reset.open(QIODevice::WriteOnly))
                reset.write("5");
        }
        const qint64 before = benchutil::statusKiB("VmRSS:");
        clock.restart();
        const bool ok = QCoro::waitFor(media.download(message, BubbleData::of(message, false)));
        const qint64 ourMs = clock.elapsed();
        const qint64 peak = benchutil::statusKiB("VmHWM:");
        const QString saved = MessageFiles::downloadFolder() + QStringLiteral("/big.bin");
        std::printf("200 MiB file: curl %lld ms, file bubble %lld ms (%.2fx; goal <= 1.5x), %s, %lld bytes\n", curlMs, ourMs,
                    double(ourMs) / double(std::max<qint64>(1, curlMs)), ok ? "complete" : "FAILED",
                    QFileInfo(saved).size());
        std::printf("client RSS before the download %lld KiB, peak %lld KiB, growth %.1f MiB (goal < 20)\n", before, peak,
                    double(peak - before) / 1024.0);
    }
    // ---- Scrolling ----
    clock.restart();
    seed(textConv, 42, false, mediaBase);
    seed(imageConv, 99, true, mediaBase);
    std::printf("seeded 2 x %d messages in %lld ms\n", kStored, clock.elapsed());
    // One warm-up pass so that fonts and shaping are set up for both; then three rounds,
    // text and images alternating, so that a load spike of the machine shows in one round
    // and not as the figure (the median round is compared).
    (void)scroll(textConv, 42);
    QList<Scroll> texts, imageRuns;
    const int rounds = std::max(1, qEnvironmentVariableIntValue("JIXUN_BENCH_ROUNDS"));
    for (int round = 0; round < (qEnvironmentVariableIsSet("JIXUN_BENCH_ROUNDS") ? rounds : 3); ++round) {
        texts.append(scroll(textConv, 42));
        imageRuns.append(scroll(imageConv, 99));
        const Scroll &t = texts.last(), &i = imageRuns.last();
        std::printf("round %d: text only worst %.2f ms (p99 %.2f, mean %.2f, %d frames over 16 ms: %d paging, %d "
                    "other; %d of them with the UI thread under 16 ms on the CPU); every fifth an image worst %.2f ms (p99 "
                    "%.2f, mean %.2f, %d frames over 16 ms: %d paging, %d pictures arriving, %d other; %d with the UI "
                    "thread under 16 ms on the CPU)\n",
                    round + 1, t.worstMs, t.p99Ms, t.meanMs, t.slow, t.slowPaging, t.slowPictures + t.slowOther,
                    t.slowWaiting, i.worstMs, i.p99Ms, i.meanMs, i.slow, i.slowPaging, i.slowPictures, i.slowOther,
                    i.slowWaiting);
    }
    const auto median = [](QList<Scroll> runs, double Scroll::*field) {
        std::sort(runs.begin(), runs.end(), [field](const Scroll &a, const Scroll &b) { return a.*field < b.*field; });
        return runs[runs.size() / 2].*field;
    };
    const double textWorst = median(texts, &Scroll::worstMs), imageWorst = median(imageRuns, &Scroll::worstMs);
    std::printf("scroll %d / %d frames, median of 3 rounds: worst frame text only %.2f ms, every fifth an image %.2f ms "
                "(goal <= 16 ms each; images / text %.2fx); mean %.2f / %.2f ms\n",
                texts.first().frames, imageRuns.first().frames, textWorst, imageWorst,
                imageWorst / std::max(0.01, textWorst), median(texts, &Scroll::meanMs), median(imageRuns, &Scroll::meanMs));
    server.terminate();
    if (!server.waitForFinished(5000))
        server.kill();
    server.waitForFinished();
    return 0;
}
