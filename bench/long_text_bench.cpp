// Long and heavy texts in both interfaces, each figure beside the same step with a short text
// in the same run (the reference): a paste of 300 000 letters, 1 MB and 8 MiB into the chat
// inputs, the next key, the send, and all of it selected and deleted; the opening of a group
// chat whose name, notice and members' names are hundreds of kilobytes (its refresh from the
// server included) beside a plain group; the whole-text view of 1 MB and 8 MiB; a chat of 50
// messages of 1 MB (arrival through the link, opening, scrolling through it, memory after
// closing); one message at the link's limit (8 MiB); and the heavy scripts (100 000 emoji ZWJ
// sequences, 300 000 combining marks on one letter, 1 MB of mixed right-to-left text with
// direction controls and links) on arrival, opening and scrolling. A stall is the longest
// event the UI thread dispatched; a frame is a scroll step with its paint and the events it
// caused. Each step runs in a child process of its own, so that what one freed or cached
// flatters no other. Prints; asserts nothing.
//   long_text_bench                      every step, then the table
//   long_text_bench chat|input|group|view ...  one step in this process (the children)
//   JIXUN_BENCH_ONLY=inputs|groups|views|chats  one table only
#include "bench_support.h"
#include "proc_status.h"
#include "core/db/message_dao.h"
#include "core/models/im_constants.h"
#include "core/store/chat_store.h"
#include "core/store/group_store.h"
#include "core/app/ui_bridge.h"
#include "core/ws/ws_client.h"
#include "features/chat/chat_input_bar.h"
#include "features/chat/chat_room_page.h"
#include "features/chat/full_text_page.h"
#include "features/chat/message_list.h"
#include "features_desktop/chat/chat_desktop_page.h"
#include "features_desktop/chat/desktop_chat_input.h"
#include "features_desktop/chat/desktop_chat_input_parts.h"
#include "features_desktop/chat/desktop_message_list.h"
#include "features_desktop/chat/full_text_popup.h"
#include "platform/allocator.h"
#include "utils/logged_task.h"
#include "widgets/app_navigator.h"
#include "widgets/dialog_overlay.h"
#include "widgets/full_text_view.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <optional>

namespace {

using benchutil::residentMb;
using benchutil::spin;
using App = benchutil::TimedApp<QApplication>;

constexpr qint64 kMe = 7, kPeer = 42;
const qint64 kConv = PrivateConvId(kMe, kPeer);
constexpr int kMb = 1 << 20;
// The longest text of letters the link takes, the keys typed after the paste included.
constexpr int kLongestSent = int(WSClient::kMaxOwnFrameBytes) - 1024;

App *app() { return static_cast<App *>(QCoreApplication::instance()); }

QString letters(int n) { return QStringLiteral("abcdefghijklmnopqrstuvwxyz").repeated(n / 26 + 1).left(n); }

QString zwjEmoji(int sequences)
{
    // A family: man, ZWJ, woman, ZWJ, girl, ZWJ, boy (11 UTF-16 units).
    return QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466").repeated(sequences);
}

QString combining(int marks) { return QStringLiteral("a") + QString(marks, QChar(0x0301)); }

QString mixedRtl(int units)
{
    const QString unit = QStringLiteral("\u202Eשלום עולם\u202C مرحبا https://example.com/\u05D0?q=1 \u2067עברית\u2069 abc "
                                        "\u200F123 456\u200E العربية ");
    return unit.repeated(units / unit.size() + 1).left(units);
}

struct Case
{
    const char *name;
    const char *what;
    int count;
    std::function<QString()> text;
};

const QList<Case> &cases()
{
    static const QList<Case> all{
        {"short", "50 short texts (reference)", 50,
         [] { return QStringLiteral("今天下午三点开会，记得带上资料 https://example.com/a 13800138000"); }},
        {"50x1MB", "50 texts of 1 MB", 50, [] { return letters(kMb); }},
        // At the link's limit: the frame around it takes the last kilobyte.
        {"8MiB", "one text of 8 MiB", 1, [] { return letters(8 * kMb - 1024); }},
        // Past the link's limit: only a restored backup holds such a text.
        {"16MiB", "one restored text of 16 MiB", 1, [] { return letters(16 * kMb); }},
        {"zwj", "100 000 emoji ZWJ sequences", 1, [] { return zwjEmoji(100000); }},
        {"marks", "300 000 marks on one letter", 1, [] { return combining(300000); }},
        {"rtl", "1 MB of mixed right-to-left", 1, [] { return mixedRtl(kMb); }},
    };
    return all;
}

const Case *caseNamed(const QString &name)
{
    for (const Case &c : cases())
        if (QLatin1String(c.name) == name)
            return &c;
    return nullptr;
}

// Runs `start` as an event of its own, then the event loop until `done` holds and `settleMs`
// more; the longest event dispatched meanwhile, in ms.
double longestEvent(const std::function<void()> &start, const std::function<bool()> &done, int settleMs = 300)
{
    app()->restartTiming();
    QTimer::singleShot(0, app(), start);
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    spin(settleMs);
    app()->timing = false;
    if (qEnvironmentVariableIsSet("JIXUN_BENCH_EVENTS"))
        app()->printLongest(4);
    return app()->longestMs();
}

// One scroll step a third of a view up per frame, from the end to the top, with its paint and
// the events it caused; the worst.
template <class List> double worstFrame(List *list)
{
    double worst = 0;
    const int step = std::max(1, list->viewport()->height() / 3);
    list->jumpToOffset(list->maxExtent());
    QCoreApplication::processEvents();
    for (double off = list->maxExtent(); off >= -step; off -= step) {
        QElapsedTimer frame;
        frame.start();
        list->jumpToOffset(std::max(0.0, off));
        list->viewport()->repaint();
        QCoreApplication::processEvents();
        worst = std::max(worst, frame.nsecsElapsed() / 1e6);
    }
    return worst;
}

bool startSignedIn(benchutil::ServerThread &server)
{
    if (!server.start(loadFixture(QStringLiteral(JIXUN_FIXTURE_DIR "/minimal.json")))) {
        std::printf("test server did not start\n");
        return false;
    }
    ChatStore::install();
    if (!benchutil::signIn(kMe, QStringLiteral("token-alice-7"),
                           Json{{"userId", kMe}, {"username", "alice"}, {"nickname", "爱丽丝"}}))
        return false;
    QCoro::waitFor(ChatStore::instance().loadLocalCache());
    return true;
}

// ---- a chat of long texts: arrival, opening, scrolling, memory ----

int runChat(const Case &c, bool desktop)
{
    benchutil::ServerThread server;
    if (!startSignedIn(server))
        return 1;
    // The first pane of a process pays for fonts and shaping set-up that the window has done
    // before any chat opens: one pane of another conversation first.
    auto *nav = new AppNavigator();
    nav->resize(desktop ? 980 : 390, desktop ? 720 : 844);
    nav->push(new QWidget());
    nav->show();
    if (desktop) {
        auto warm = std::make_unique<ChatDesktopPage>(PrivateConvId(kMe, 99), 99, false);
        warm->resize(700, 720);
        warm->show();
        spin(300);
    } else {
        nav->push(new mobile::ChatRoomPage(99, false));
        spin(300);
        nav->pop();
        spin(300);
    }
    const QString text = c.text();
    int stored = 0;
    QObject::connect(&ChatStore::instance(), &ChatStore::chatEvent, app(), [&stored](const ChatEvent &e) {
        if (e.type == QLatin1String("append") && e.convId == kConv)
            ++stored;
    });
    // Arrival through the link, the chat closed; a text past the link's limit is written
    // into the database as a restore does.
    TestServer *srv = server.server();
    if (text.size() > 8 * kMb) {
        QCoro::waitFor(ChatStore::instance().ensureConvExists(kConv, kPeer));
        MessageDAO().insert(MessageModel(QStringLiteral("900000000"), kConv, kPeer, kMe, QStringLiteral("text"),
                                         MessageModel::textPayload(text), 1700000000000, QStringLiteral("received")));
        stored = c.count;
    }
    const double arrival = longestEvent(
        [&server, srv, &c, &text, &stored] {
            if (stored >= c.count)
                return;
            server.run([srv, count = c.count, text] {
                const qint64 base = 1700000000000;
                for (int i = 0; i < count; ++i) {
                    Json data{{"convId", kConv},
                              {"msgId", json::toStd(QString::number(800000000 + i))},
                              {"fromUid", kPeer},
                              {"toUid", kMe},
                              {"msgType", "text"},
                              {"payload", Json{{"content", json::toStd(text)}}},
                              {"timestamp", base + i * 1000},
                              {"replyTo", nullptr}};
                    srv->pushFrame(kMe, Json{{"type", "PRIVATE"}, {"data", std::move(data)}});
                }
            });
        },
        [&stored, &c] { return stored >= c.count; }, 500);
    // A user opens the chat a moment later.
    spin(1000);
    const double rssBefore = residentMb();

    double opening = 0, frame = 0, rssOpen = 0;
    bool shown = false;
    if (desktop) {
        std::unique_ptr<ChatDesktopPage> page;
        opening = longestEvent(
            [&page, &shown] {
                page = std::make_unique<ChatDesktopPage>(kConv, kPeer, false);
                page->resize(700, 720);
                page->show();
                QObject::connect(page->messageList(), &VirtualListView::painted, page.get(),
                                 [&shown, &page] { shown = shown || !page->messageList()->messages().isEmpty(); });
            },
            [&shown, &page] { return shown && page && !page->isFirstScreenPending(); });
        rssOpen = residentMb();
        frame = worstFrame(page->messageList());
        // As the root page closes the pane.
        ChatStore::instance().setCurrentConv(std::nullopt);
        page.reset();
    } else {
        mobile::ChatRoomPage *room = nullptr;
        opening = longestEvent(
            [&room, &shown, nav] {
                room = new mobile::ChatRoomPage(kPeer, false);
                nav->push(room);
                QObject::connect(room->messageList(), &VirtualListView::painted, room,
                                 [&shown, room] { shown = shown || !room->messageList()->messages().isEmpty(); });
            },
            [&shown, &room] { return shown && room->isFirstScreenLoaded(); });
        rssOpen = residentMb();
        frame = worstFrame(room->messageList());
        nav->pop();
    }
    spin(1500);
    const double rssClosed = residentMb();
    std::printf("RESULT arrival=%.1f open=%.1f frame=%.1f rss_before=%.1f rss_open=%.1f rss_closed=%.1f\n", arrival,
                opening, frame, rssBefore, rssOpen, rssClosed);
    delete nav;
    WSClient::instance().close();
    return 0;
}

// ---- a group whose name, notice and members' names come from a hostile admin ----

constexpr qint64 kGroup = 3001;

// Opens the group's chat twice (the second opening is the one measured: it refreshes the
// group from the server as every opening does).
int runGroup(bool hostile, bool desktop)
{
    benchutil::ServerThread server;
    if (!startSignedIn(server))
        return 1;
    TestServer *srv = server.server();
    server.run(
        [srv, hostile] {
            Json *group = srv->groupById(kGroup);
            for (qint64 uid = 500; uid < 510; ++uid) {
                srv->state()["users"].push_back(Json{{"userId", uid},
                                                     {"username", json::toStd(QStringLiteral("u%1").arg(uid))},
                                                     {"nickname", "m"},
                                                     {"token", json::toStd(QStringLiteral("token-%1").arg(uid))}});
                (*group)["members"].push_back(uid);
            }
            if (!hostile)
                return;
            (*group)["name"] = json::toStd(letters(kMb));
            (*group)["notice"] = json::toStd(letters(kMb));
            int n = 0;
            for (const Json &m : (*group)["members"]) {
                if (Json *u = srv->userById(json::intOpt(m).value_or(0)); u && json::intOpt(m) != kMe)
                    (*u)["nickname"] = json::toStd(letters(100000 + 10000 * (n++ % 11)));
            }
        },
        true);
    QCoro::waitFor(GroupStore::instance().preload());
    QCoro::waitFor(ChatStore::instance().ensureConvExists(kGroup, 0));
    auto *nav = new AppNavigator();
    nav->resize(desktop ? 980 : 390, desktop ? 720 : 844);
    nav->push(new QWidget());
    nav->show();
    int refreshed = 0;
    QObject::connect(&GroupStore::instance(), &GroupStore::changed, app(), [&refreshed] { ++refreshed; });
    double opening = 0;
    for (int round = 0; round < 2; ++round) {
        spin(500);
        const int before = refreshed;
        std::unique_ptr<ChatDesktopPage> page;
        mobile::ChatRoomPage *room = nullptr;
        opening = longestEvent(
            [&] {
                if (desktop) {
                    page = std::make_unique<ChatDesktopPage>(kGroup, kGroup, true);
                    page->resize(700, 720);
                    page->show();
                } else {
                    room = new mobile::ChatRoomPage(kGroup, true);
                    nav->push(room);
                }
            },
            [&refreshed, before] { return refreshed > before; }, 800);
        if (desktop) {
            ChatStore::instance().setCurrentConv(std::nullopt);
            page.reset();
        } else {
            nav->pop();
        }
    }
    std::printf("RESULT open=%.1f\n", opening);
    delete nav;
    WSClient::instance().close();
    return 0;
}

// ---- a paste into a chat input, the next key, the send ----

void keyTo(QWidget *w, int key, const QString &text, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QCoreApplication::sendEvent(w, &release);
}

// Counts the toasts: a text too long for the link is refused with one.
struct ToastCount : UiBridge {
    int toasts = 0;
    void showToast(const QString &) override { ++toasts; }
};

int runInput(int units, bool desktop)
{
    ToastCount ui;
    UiBridge::set(&ui);
    benchutil::ServerThread server;
    if (!startSignedIn(server))
        return 1;
    QCoro::waitFor(ChatStore::instance().ensureConvExists(kConv, kPeer));
    std::unique_ptr<DesktopChatInput1> input;
    std::unique_ptr<mobile::ChatInputBar> bar;
    LongTextEdit *field = nullptr;
    if (desktop) {
        input = std::make_unique<DesktopChatInput1>(kConv, kPeer, false, [] {});
        input->resize(700, 240);
        input->show();
        field = input->textEdit();
    } else {
        bar = std::make_unique<mobile::ChatInputBar>(kConv, kPeer, false);
        bar->resize(390, 120);
        bar->show();
        field = bar->field();
    }
    spin(300);
    field->setFocus();
    // A first key, so that the field's first layout is not the paste's.
    keyTo(field, Qt::Key_A, QStringLiteral("a"));
    keyTo(field, Qt::Key_Backspace, QString());
    spin(100);
    const QString text = letters(units);
    QApplication::clipboard()->setText(text);
    const double paste = longestEvent(
        [field] { keyTo(field, Qt::Key_V, QStringLiteral("v"), Qt::ControlModifier); },
        [field, units] { return field->textLength() >= units; });
    // The next keys: each from its press until its paint is done.
    double key = 0;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        keyTo(field, Qt::Key_X, QStringLiteral("x"));
        field->viewport()->repaint();
        (desktop ? static_cast<QWidget *>(input.get()) : bar.get())->repaint();
        key = std::max(key, t.nsecsElapsed() / 1e6);
        spin(40); // the mobile send button follows the text after 30 ms
    }
    const double afterKeys = longestEvent([] {}, [] { return true; }, 100);
    const double send = longestEvent(
        [desktop, field, &bar] {
            if (desktop)
                keyTo(field, Qt::Key_Return, QStringLiteral("\r"));
            else
                bar->sendButton()->click();
        },
        [field, &ui] { return field->textLength() == 0 || ui.toasts > 0; }, 600);
    const bool refused = ui.toasts > 0 && field->textLength() == units + 5;
    const bool whole = !refused && ChatStore::instance().getMessages(kConv).constLast().contentText().size() == units + 5;
    if (refused)
        field->setText(QString());
    // Pasted again, then all of it selected and taken away.
    longestEvent([field] { keyTo(field, Qt::Key_V, QStringLiteral("v"), Qt::ControlModifier); },
                 [field, units] { return field->textLength() >= units; });
    keyTo(field, Qt::Key_A, QStringLiteral("a"), Qt::ControlModifier);
    const double clear = longestEvent([field] { keyTo(field, Qt::Key_Backspace, QString()); },
                                      [field] { return field->textLength() == 0; });
    std::printf("RESULT paste=%.1f key=%.2f after_keys=%.1f send=%.1f whole=%d clear=%.1f\n", paste, key, afterKeys, send,
                refused ? -1 : whole ? 1 : 0, clear);
    WSClient::instance().close();
    UiBridge::set(nullptr);
    return 0;
}

// ---- the whole-text view ----

int runView(int units, bool desktop)
{
    DialogOverlay::setAnimationsEnabled(false);
    auto *nav = new AppNavigator();
    nav->resize(desktop ? 980 : 390, desktop ? 720 : 844);
    auto *page = new QWidget();
    nav->push(page);
    nav->show();
    spin(300);
    const QString text = letters(units);
    // A short text first: fonts and the popup's own set-up.
    if (desktop) {
        detachedLogged(fulltextpopup::show(page, QStringLiteral("short")), "warm-up");
        spin(300);
        nav->topModal()->close();
        spin(300);
    } else {
        nav->push(new mobile::FullTextPage(QStringLiteral("short")));
        spin(300);
        nav->pop();
        spin(300);
    }
    FullTextView *view = nullptr;
    bool painted = false;
    QElapsedTimer shownAt;
    qint64 firstPaintMs = -1;
    const auto find = [&] {
        if (!view)
            for (FullTextView *v : nav->findChildren<FullTextView *>())
                if (v->fullText().size() == text.size())
                    view = v;
        return view;
    };
    struct PaintWatch : QObject
    {
        std::function<void()> onPaint;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint && onPaint)
                onPaint();
            return false;
        }
    } watch;
    watch.onPaint = [&] {
        if (!painted && view && view->isComplete()) {
            painted = true;
            firstPaintMs = shownAt.elapsed();
        }
    };
    const double open = longestEvent(
        [&] {
            shownAt.start();
            if (desktop)
                detachedLogged(fulltextpopup::show(page, text), "full text");
            else
                nav->push(new mobile::FullTextPage(text));
            if (find())
                view->viewport()->installEventFilter(&watch);
        },
        [&] {
            if (find() && !painted)
                view->viewport()->update();
            return painted;
        });
    // To the end of it, with the keys.
    QElapsedTimer end;
    end.start();
    keyTo(view, Qt::Key_End, QString(), Qt::ControlModifier);
    view->viewport()->repaint();
    const double toEnd = end.nsecsElapsed() / 1e6;
    const bool last = view->textCursor().block().text().endsWith(text.right(8));
    std::printf("RESULT open=%.1f shown=%lld end=%.1f last=%d\n", open, firstPaintMs, toEnd, last ? 1 : 0);
    delete nav;
    return 0;
}

// ---- the parent: every step in its own process, then the table ----

std::optional<QHash<QString, double>> child(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), args);
    if (!p.waitForFinished(30 * 60 * 1000))
        return std::nullopt;
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    if (qEnvironmentVariableIsSet("JIXUN_BENCH_EVENTS"))
        std::printf("%s", qPrintable(out));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^RESULT (.*)$"), QRegularExpression::MultilineOption).match(out);
    if (!m.hasMatch()) {
        std::printf("  (%s failed)\n", qPrintable(args.join(u' ')));
        return std::nullopt;
    }
    QHash<QString, double> values;
    for (const QString &pair : m.captured(1).split(u' ', Qt::SkipEmptyParts))
        values.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1).toDouble());
    return values;
}

void printInputs()
{
    std::printf("paste into the chat input, then keys and the send (ms of the UI thread):\n");
    std::printf("  %-8s %-26s %8s %8s %8s %8s %8s\n", "", "", "paste", "key", "send", "sent", "clear");
    std::printf("  %-8s %-26s %8s %8s %8s %8s %8s\n", "", "goal", "<= 100", "<= 16", "<= 50", "", "<= 100");
    std::printf("  %-8s %-26s %8s %8s %8s %8s %8s\n", "", "goal (8 MiB)", "<= 100", "<= 16", "<= 100", "", "<= 100");
    for (const bool desktop : {true, false}) {
        for (const int units : {100, 300000, kMb, kLongestSent, 8 * kMb}) {
            const auto r = child({QStringLiteral("input"), QString::number(units),
                                  desktop ? QStringLiteral("desktop") : QStringLiteral("mobile")});
            if (!r)
                continue;
            const QString what = units == 100            ? QStringLiteral("100 letters (reference)")
                                 : units == kLongestSent ? QStringLiteral("8 MiB - 65 KiB, sent")
                                 : units == 8 * kMb      ? QStringLiteral("8 MiB, too long for link")
                                                         : QStringLiteral("%1 letters").arg(units);
            const double whole = (*r)["whole"];
            std::printf("  %-8s %-26s %8.1f %8.2f %8.1f %8s %8.1f\n", desktop ? "desktop" : "mobile", qPrintable(what),
                        (*r)["paste"], std::max((*r)["key"], 0.0), (*r)["send"],
                        whole > 0 ? "whole" : whole < 0 ? "REFUSED" : "CUT",
                        (*r)["clear"]);
        }
    }
}

void printViews()
{
    std::printf("opening the whole-text view (longest event until its first paint; ms):\n");
    std::printf("  %-8s %-26s %8s %10s %10s\n", "", "", "stall", "to paint", "to end");
    std::printf("  %-8s %-26s %8s\n", "", "goal: 1 MB <= 50, 8 MiB <= 100", "");
    for (const bool desktop : {true, false}) {
        for (const int units : {1000, kMb, 8 * kMb}) {
            const auto r = child({QStringLiteral("view"), QString::number(units),
                                  desktop ? QStringLiteral("desktop") : QStringLiteral("mobile")});
            if (!r)
                continue;
            const QString what = units == 1000 ? QStringLiteral("1 000 letters (reference)")
                                               : units == kMb ? QStringLiteral("1 MB") : QStringLiteral("8 MiB");
            std::printf("  %-8s %-26s %8.1f %10.0f %10.1f%s\n", desktop ? "desktop" : "mobile", qPrintable(what),
                        (*r)["open"], (*r)["shown"], (*r)["end"], (*r)["last"] > 0 ? "" : "  (end not shown)");
        }
    }
}

void printChats()
{
    std::printf("a chat of long texts (ms of the UI thread; memory in MB):\n");
    std::printf("  %-8s %-32s %8s %8s %8s %22s\n", "", "", "arrival", "opening", "frame", "memory before/open/closed");
    std::printf("  %-8s %-32s %8s %8s %8s %22s\n", "", "goal", "<= 50", "<= 50", "<= 16", "closed <= before + 50");
    std::printf("  %-8s %-32s %8s %8s %8s\n", "", "goal (8 MiB)", "", "<= 100", "");
    for (const bool desktop : {true, false}) {
        for (const Case &c : cases()) {
            const auto r = child({QStringLiteral("chat"), QLatin1String(c.name),
                                  desktop ? QStringLiteral("desktop") : QStringLiteral("mobile")});
            if (!r)
                continue;
            std::printf("  %-8s %-32s %8.1f %8.1f %8.1f %8.1f/%5.1f/%5.1f\n", desktop ? "desktop" : "mobile", c.what,
                        (*r)["arrival"], (*r)["open"], (*r)["frame"], (*r)["rss_before"], (*r)["rss_open"],
                        (*r)["rss_closed"]);
        }
    }
}

void printGroups()
{
    std::printf("opening a group chat, its refresh included (longest event; ms):\n");
    std::printf("  %-8s %-48s %8s\n", "", "", "open");
    std::printf("  %-8s %-48s %8s\n", "", "goal", "<= 50");
    for (const bool desktop : {true, false}) {
        for (const bool hostile : {false, true}) {
            const auto r = child({QStringLiteral("group"), hostile ? QStringLiteral("hostile") : QStringLiteral("plain"),
                                  desktop ? QStringLiteral("desktop") : QStringLiteral("mobile")});
            if (!r)
                continue;
            std::printf("  %-8s %-48s %8.1f\n", desktop ? "desktop" : "mobile",
                        hostile ? "1 MB name and notice, members of 100-200 k" : "12 members, short names (reference)",
                        (*r)["open"]);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    platform::returnLargeBlocksOnFree(); // as the client's main() does
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    // The parent makes a private home; each child gets its own inside it.
    std::unique_ptr<QTemporaryDir> home;
    QTemporaryDir childHome;
    if (mode.isEmpty()) {
        home = std::make_unique<QTemporaryDir>();
        benchutil::isolateHome(*home);
    } else {
        benchutil::isolateHome(childHome);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("JIXUN_BENCH_LOG"))
        qSetMessagePattern(QStringLiteral("%{if-critical}%{message}%{endif}"));
    App application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("jixun-long-text-bench"));
    const bool desktop = argc > 3 && QLatin1String(argv[3]) == QLatin1String("desktop");
    if (mode == QLatin1String("chat") && argc > 3) {
        const Case *c = caseNamed(QString::fromLatin1(argv[2]));
        return c ? runChat(*c, desktop) : 2;
    }
    if (mode == QLatin1String("input") && argc > 3)
        return runInput(QString::fromLatin1(argv[2]).toInt(), desktop);
    if (mode == QLatin1String("group") && argc > 3)
        return runGroup(QLatin1String(argv[2]) == QLatin1String("hostile"), desktop);
    if (mode == QLatin1String("view") && argc > 3)
        return runView(QString::fromLatin1(argv[2]).toInt(), desktop);
    if (!mode.isEmpty())
        return 2;
    std::printf("long texts; load when started: ");
    std::fflush(stdout);
    (void)QProcess::execute(QStringLiteral("uptime"), {});
    const QString only = qEnvironmentVariable("JIXUN_BENCH_ONLY");
    if (only.isEmpty() || only == QLatin1String("inputs"))
        printInputs();
    if (only.isEmpty() || only == QLatin1String("groups"))
        printGroups();
    if (only.isEmpty() || only == QLatin1String("views"))
        printViews();
    if (only.isEmpty() || only == QLatin1String("chats"))
        printChats();
    return 0;
}
