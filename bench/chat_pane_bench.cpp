// A conversation of 200 000 stored messages, opened in the desktop chat pane and in the
// mobile chat room: time from opening to the first painted frame, resident memory growth
// with 10 000 messages loaded by paging up, and the worst frame while scrolling through
// them. Each view runs in a child process of its own over the same database (so that one's
// freed memory does not flatter the other), and the mobile figures are printed beside the
// desktop ones. Prints; asserts nothing.
//   chat_pane_bench            seeds, runs both and compares
//   chat_pane_bench desktop|mobile   one view over an already seeded home (the children)
//   chat_pane_bench seed             seeds the home the environment names, for the above
#include "bench_env.h"
#include "child_run.h"
#include "proc_status.h"
#include "core/auth/auth_store.h"
#include "core/auth/token_storage.h"
#include "core/db/db_helper.h"
#include "core/db/message_dao.h"
#include "core/models/im_constants.h"
#include "core/store/chat_scroller_pc.h"
#include "core/store/chat_store.h"
#include "features/chat/chat_room_page.h"
#include "features/chat/message_list.h"
#include "features_desktop/chat/chat_desktop_page.h"
#include "features_desktop/chat/desktop_message_list.h"
#include "widgets/app_navigator.h"

#include <QApplication>
#include <algorithm>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <cstdio>
#include <optional>

namespace {

using benchutil::child;
using benchutil::residentMb;

constexpr int kStored = 200000;
constexpr int kLoaded = 10000;
constexpr qint64 kMe = 7, kPeer = 42;
const qint64 kConv = PrivateConvId(kMe, kPeer);

QString sentence(int i)
{
    static const QStringList parts{QStringLiteral("今天下午三点开会，记得带上资料。"),
                                   QStringLiteral("好的，收到"),
                                   QStringLiteral("看看这个 https://example.com/path/123 还有电话 13800138000"),
                                   QStringLiteral("A longer English line that wraps over more than one line in the bubble "
                                                  "so that heights differ from row to row."),
                                   QStringLiteral("👍")};
    return parts[i % parts.size()] + QStringLiteral(" #%1").arg(i);
}

void signIn()
{
    TokenStorage::install(std::make_unique<MemoryTokenStorage>());
    AuthStore::Session session;
    session.uid = kMe;
    session.token = QStringLiteral("bench");
    session.username = QStringLiteral("alice");
    QCoro::waitFor(AuthStore::instance().save(session));
    DBHelper::instance().switchUser(kMe);
}

void seed()
{
    QCoro::waitFor(ChatStore::instance().ensureConvExists(kConv, kPeer));
    QElapsedTimer clock;
    clock.start();
    QSqlDatabase db = DBHelper::instance().database();
    db.transaction();
    MessageDAO dao;
    const qint64 base = 1700000000000;
    for (int i = 0; i < kStored; ++i) {
        const bool own = i % 3 == 0;
        dao.insert(MessageModel(QStringLiteral("b%1").arg(i), kConv, own ? kMe : kPeer, own ? kPeer : kMe,
                                QStringLiteral("text"), MessageModel::textPayload(sentence(i)),
                                base + qint64(i) * 20000, QStringLiteral("read")));
    }
    db.commit();
    std::printf("seeded %d messages in %lld ms\n", kStored, clock.elapsed());
}

// What one view measured.
struct Figures
{
    qint64 openMs = -1;
    qint64 coldMs = -1;
    double rssMb = 0;
    double worstMs = 0;
    double meanMs = 0;
    // The same frames with the events that ran in them (the older pages a scroll near the
    // top loads): the figure a user sees.
    double worstFullMs = 0;
    double meanFullMs = 0;
    int slowFrames = 0;
    int frames = 0;
    qint64 held = 0;
    qint64 heldAfter = 0; // after the scroll: the pages it loaded
    // Scrolling up at the top, older pages loading.
    double upWorstMs = 0;
    double upMeanMs = 0;
    int upSlow = 0;
    int upWaiting = 0; // of upSlow: the UI thread ran under 16 ms, it waited for the CPU
    qint64 upLoaded = 0;
};


constexpr int kWarmOpens = 5;

qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values[values.size() / 2];
}

// Waits for the first paint of `list` with messages; milliseconds since `t` started.
template <class List>
qint64 firstFrame(List *list, const QElapsedTimer &t)
{
    qint64 ms = -1;
    QEventLoop opened;
    QObject::connect(list, &VirtualListView::painted, &opened, [&] {
        if (ms < 0 && !list->messages().isEmpty()) {
            ms = t.elapsed();
            opened.quit();
        }
    });
    QTimer::singleShot(10000, &opened, &QEventLoop::quit);
    opened.exec();
    return ms;
}

// One frame: the jump, the paint and the events posted meanwhile (near the top those load
// an older page, which belongs to the frame). The paint alone and the whole frame, in ns.
// With `wheel`, one notch of the wheel up instead of the jump (a pull at the top is reported
// too, as a reader's would be).
std::pair<qint64, qint64> frameAt(VirtualListView *list, double off, bool wheel = false)
{
    QElapsedTimer frame;
    frame.start();
    if (wheel) {
        const QPointF at = list->viewport()->rect().center();
        QWheelEvent notch(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(list->viewport(), &notch);
    } else {
        list->jumpToOffset(off);
    }
    list->viewport()->repaint();
    const qint64 paint = frame.nsecsElapsed();
    QCoreApplication::processEvents();
    return {paint, frame.nsecsElapsed()};
}

constexpr qint64 kFrameBudgetNs = 16000000;
// JIXUN_BENCH_FRAMES=1 prints each scroll-up frame over 8 ms (stderr).
const bool kPrintFrames = qEnvironmentVariableIntValue("JIXUN_BENCH_FRAMES") > 0;
constexpr qint64 kPrintFrameNs = 8000000;
constexpr int kPagingFrames = 300;

// Half a view per frame from the top to the bottom; then, back at the top, a wheel notch up
// per frame as a reader going back in history does, with every older page loaded in the
// frame that asked for it.
void scrollThrough(VirtualListView *list, Figures &f)
{
    qint64 worstNs = 0, totalNs = 0, worstFullNs = 0, totalFullNs = 0;
    int frames = 0, slow = 0;
    const int step = list->viewport()->height() / 2;
    list->jumpToOffset(0);
    for (double off = 0; off <= list->maxExtent(); off += step) {
        const auto [paint, full] = frameAt(list, off);
        worstNs = std::max(worstNs, paint);
        totalNs += paint;
        worstFullNs = std::max(worstFullNs, full);
        totalFullNs += full;
        slow += full > kFrameBudgetNs ? 1 : 0;
        ++frames;
    }
    f.worstMs = worstNs / 1e6;
    f.meanMs = frames ? totalNs / 1e6 / frames : 0.0;
    f.worstFullMs = worstFullNs / 1e6;
    f.meanFullMs = frames ? totalFullNs / 1e6 / frames : 0.0;
    f.slowFrames = slow;
    f.frames = frames;

    const qint64 before = ChatStore::instance().getMessagesSync(kConv).size();
    f.heldAfter = before;
    list->jumpToOffset(0);
    QCoreApplication::processEvents();
    qint64 worstUpNs = 0, totalUpNs = 0;
    int slowUp = 0;
    for (int i = 0; i < kPagingFrames; ++i) {
        const double cpuBefore = benchutil::threadCpuMs();
        const qint64 rowsBefore = list->rowCount();
        const auto [paint, full] = frameAt(list, 0, true);
        const double cpu = benchutil::threadCpuMs() - cpuBefore;
        if (full > kFrameBudgetNs && cpu < kFrameBudgetNs / 1e6)
            ++f.upWaiting;
        if (kPrintFrames && full > kPrintFrameNs)
            std::fprintf(stderr, "frame %d: %.2f ms (paint %.2f, cpu %.2f), rows %lld -> %d, offset %.0f\n", i,
                         full / 1e6, paint / 1e6, cpu, rowsBefore, list->rowCount(), list->offset());
        worstUpNs = std::max(worstUpNs, full);
        totalUpNs += full;
        slowUp += full > kFrameBudgetNs ? 1 : 0;
        // About 60 frames a second, as a wheel would scroll (timers such as the pause
        // between two page loads run meanwhile).
        QElapsedTimer pace;
        pace.start();
        while (pace.elapsed() < 16)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 16 - int(pace.elapsed()));
    }
    f.upWorstMs = worstUpNs / 1e6;
    f.upMeanMs = totalUpNs / 1e6 / kPagingFrames;
    f.upSlow = slowUp;
    f.upLoaded = ChatStore::instance().getMessagesSync(kConv).size() - before;
}

Figures runDesktop()
{
    Figures f;
    // The first pane of the process also pays for the font and text-shaping set-up that the
    // app's window has done before any chat opens; the second open is the one a user sees.
    const auto openPane = [&](std::unique_ptr<ChatDesktopPage> &page) {
        QElapsedTimer t;
        t.start();
        page = std::make_unique<ChatDesktopPage>(kConv, kPeer, false);
        page->resize(700, 720);
        page->show();
        const qint64 ms = firstFrame(page->messageList(), t);
        while (page->isFirstScreenPending())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return ms;
    };
    const double rssBefore = residentMb();
    std::unique_ptr<ChatDesktopPage> pagePtr;
    f.coldMs = openPane(pagePtr);
    // Single-digit milliseconds: the median of a few warm opens, not one.
    QList<qint64> warm;
    for (int i = 0; i < kWarmOpens; ++i) {
        pagePtr.reset();
        ChatStore::instance().clearMessages(kConv);
        warm.append(openPane(pagePtr));
    }
    f.openMs = median(warm);
    ChatDesktopPage &page = *pagePtr;
    DesktopMessageList *list = page.messageList();
    // Page up until 10 000 messages are held, painting after each page as scrolling would.
    while (ChatStore::instance().getMessagesSync(kConv).size() < kLoaded && page.hasMore()) {
        list->jumpToOffset(0);
        bool done = false;
        page.loadMoreHistory([&done](bool) { done = true; });
        while (!done)
            QCoreApplication::processEvents();
        list->viewport()->repaint();
        QCoreApplication::processEvents();
    }
    f.held = ChatStore::instance().getMessagesSync(kConv).size();
    QCoreApplication::processEvents();
    f.rssMb = residentMb() - rssBefore;
    scrollThrough(list, f);
    return f;
}

Figures runMobile()
{
    Figures f;
    auto *nav = new AppNavigator();
    nav->resize(390, 844);
    nav->push(new QWidget());
    nav->show();
    QCoreApplication::processEvents();
    const auto openRoom = [&] {
        QElapsedTimer t;
        t.start();
        auto *room = new mobile::ChatRoomPage(kPeer, false);
        nav->push(room);
        const qint64 ms = firstFrame(room->messageList(), t);
        while (!room->isFirstScreenLoaded())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return std::make_pair(ms, room);
    };
    const double rssBefore = residentMb();
    f.coldMs = openRoom().first;
    QList<qint64> warm;
    mobile::ChatRoomPage *room = nullptr;
    for (int i = 0; i < kWarmOpens; ++i) {
        nav->pop();
        QCoreApplication::processEvents();
        ChatStore::instance().clearMessages(kConv);
        const auto opened = openRoom();
        warm.append(opened.first);
        room = opened.second;
    }
    f.openMs = median(warm);
    mobile::MessageList *list = room->messageList();
    while (ChatStore::instance().getMessagesSync(kConv).size() < kLoaded && list->hasMore()) {
        QCoro::waitFor(list->loadMoreHistory());
        list->viewport()->repaint();
        QCoreApplication::processEvents();
    }
    f.held = ChatStore::instance().getMessagesSync(kConv).size();
    QCoreApplication::processEvents();
    f.rssMb = residentMb() - rssBefore;
    scrollThrough(list, f);
    return f;
}

void report(const char *mode, const Figures &f)
{
    std::printf("RESULT %s open_ms=%lld cold_ms=%lld rss_mb=%.1f worst_ms=%.2f mean_ms=%.2f worst_full_ms=%.2f "
                "mean_full_ms=%.2f slow=%d frames=%d held=%lld held_after=%lld up_worst_ms=%.2f up_mean_ms=%.2f up_slow=%d up_waiting=%d up_loaded=%lld\n",
                mode, f.openMs, f.coldMs, f.rssMb, f.worstMs, f.meanMs, f.worstFullMs, f.meanFullMs, f.slowFrames,
                f.frames, f.held, f.heldAfter, f.upWorstMs, f.upMeanMs, f.upSlow, f.upWaiting, f.upLoaded);
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    const auto home = benchutil::homeForRuns(mode);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("jixun-chat-pane-bench"));
    qSetMessagePattern(QStringLiteral("%{if-critical}%{message}%{endif}"));
    signIn();

    if (mode == QLatin1String("desktop")) {
        report("desktop", runDesktop());
        return 0;
    }
    if (mode == QLatin1String("mobile")) {
        report("mobile", runMobile());
        return 0;
    }
    seed();
    // `chat_pane_bench seed` with HOME and the XDG folders set: a home to run one view in
    // again (under a profiler).
    if (mode == QLatin1String("seed"))
        return 0;
    DBHelper::instance().close();
    const auto desktop = child(QStringLiteral("desktop"));
    const auto mobile = child(QStringLiteral("mobile"));
    if (!desktop || !mobile) {
        std::printf("a child run failed\n");
        return 1;
    }
    const auto &d = *desktop;
    const auto &m = *mobile;
    std::printf("desktop pane: open to first painted frame %.0f ms (goal <= 100), first pane of the process %.0f ms; "
                "resident growth with %.0f messages %.1f MB (goal <= 60); scrolled %.0f frames, worst %.2f ms "
                "(goal <= 16), mean %.2f ms\n",
                d["open_ms"], d["cold_ms"], d["held"], d["rss_mb"], d["frames"], d["worst_ms"], d["mean_ms"]);
    std::printf("mobile room:  open to first painted frame %.0f ms, first room of the process %.0f ms; resident "
                "growth with %.0f messages %.1f MB; scrolled %.0f frames, worst %.2f ms, mean %.2f ms\n",
                m["open_ms"], m["cold_ms"], m["held"], m["rss_mb"], m["frames"], m["worst_ms"], m["mean_ms"]);
    std::printf("with the events of each frame (older pages loaded near the top): desktop worst %.2f ms (goal <= 16), "
                "mean %.2f ms, %.0f of %.0f frames over 16 ms, %.0f messages loaded meanwhile; mobile room worst %.2f ms, "
                "mean %.2f ms, %.0f of %.0f frames over 16 ms, %.0f loaded meanwhile\n",
                d["worst_full_ms"], d["mean_full_ms"], d["slow"], d["frames"], d["held_after"] - d["held"],
                m["worst_full_ms"], m["mean_full_ms"], m["slow"], m["frames"], m["held_after"] - m["held"]);
    std::printf("scrolling up at the top, %d frames, older pages loading: desktop worst %.2f ms (goal <= 16), mean "
                "%.2f ms, %.0f frames over 16 ms (%.0f of them with the UI thread under 16 ms on the CPU), %.0f "
                "messages loaded; mobile room worst %.2f ms, mean %.2f ms, %.0f frames over 16 ms (%.0f), %.0f loaded\n",
                kPagingFrames, d["up_worst_ms"], d["up_mean_ms"], d["up_slow"], d["up_waiting"], d["up_loaded"],
                m["up_worst_ms"], m["up_mean_ms"], m["up_slow"], m["up_waiting"], m["up_loaded"]);
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("mobile / desktop: open %.2fx (goal <= 1.2), worst frame %.2fx (goal <= 1.2), memory %.2fx "
                "(goal <= 1)\n",
                ratio(m["open_ms"], d["open_ms"]), ratio(m["worst_ms"], d["worst_ms"]), ratio(m["rss_mb"], d["rss_mb"]));
    return 0;
}
