// Texts from outside of a megabyte in every field (names, remarks, a group's name and notice,
// members' names, moments and their comments, notices, friend requests, a system notice), on
// every layer of both interfaces as the catalogue lists them (pages, dialogs, sheets, popups,
// menus, opened as the program opens them): each opens and scrolls without holding the window
// and without holding much memory, and no such text makes it wider than the room it is given.
// Every widget class of the sources is shown by the walk or listed as not walked. Stalls are
// the UI thread's own CPU time per turn of the event loop, so a busy machine does not change
// them.
#include "build_speed.h"
#include "mobile_fixture.h"
#include "moments_routes.h"
#include "page_catalog.h"
#include "turn_probe.h"

#include "core/models/im_constants.h"
#include "core/store/chat_store.h"
#include "core/store/friend_store.h"
#include "core/store/group_store.h"
#include "features/auth/auth_form.h"
#include "features/root/root_tab_page.h"
#include "features_desktop/chat/chat_desktop_page.h"
#include "features_desktop/chat/system_notify_page_pc.h"
#include "features_desktop/root/desktop_root_page.h"
#include "utils/background_pool.h"
#include "utils/logged_task.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDebug>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QHash>
#include <QSet>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QWheelEvent>
#include <ctime>
#include <functional>
#include <limits>
#include <utility>
#include <memory>
#include <optional>

using namespace mobiletest;

namespace {

constexpr qint64 kMe = 7, kBob = 42, kCarol = 99, kStranger = 120, kDave = 130, kGroup = 3001;
constexpr qint64 kFirstMember = 200, kMoreMembers = 12;
constexpr qint64 kOpenBoundMs = 50;
constexpr qint64 kFrameBoundMs = 16;
constexpr qint64 kGrowthBoundMb = 50;

// A megabyte without a blank, with a direction override at its start.
QString hugeText(char letter) { return QStringLiteral("\u202E") + QString(1 << 20, QLatin1Char(letter)); }
std::string huge(char letter) { return json::toStd(hugeText(letter)); }


// The longest time a step measured by cpuMs was blocked (off the CPU without waiting for it)
// since it was last reset: a layer that sleeps, reads a pipe or waits on another process holds
// the window as surely as one that computes.
double g_longestBlockedMs = 0;

// The UI thread's CPU time for `step`, in ms of a plain build (as the turn probe's figures).
qint64 cpuMs(const std::function<void()> &step)
{
    const testsupport::StepTimes t = testsupport::stepTimesOf(step);
    g_longestBlockedMs = std::max(g_longestBlockedMs, t.blockedMs);
    return qint64(t.cpuMs);
}

// The longest turn of the event loop, in the UI thread's CPU ms, while `wallMs` pass.
qint64 longestTurn(int wallMs)
{
    QTimer wake; // a turn ends at least this often
    wake.start(5);
    QElapsedTimer wall;
    wall.start();
    qint64 worst = 0;
    while (wall.elapsed() < wallMs)
        worst = std::max(worst, cpuMs([] { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); }));
    return worst;
}


// Whether a reply of the client is still on its way: read, or its body still parsed (or
// any other work of the program's own still running) on the background pool.
bool clientWaiting()
{
    if (backgroundPool()->activeThreadCount() > 0)
        return true;
    for (QNetworkAccessManager *nam : QCoreApplication::instance()->findChildren<QNetworkAccessManager *>())
        for (QNetworkReply *reply : nam->findChildren<QNetworkReply *>())
            if (reply->isRunning())
                return true;
    return false;
}

// The program at rest: no reply on its way, and the memory held unchanged over a few turns of
// the event loop (a reply still read or parsed is no page's figure).
struct Rest {
    qint64 heldMb = 0;
    qint64 longestTurnMs = 0; // on the way there
};
Rest settle(const std::function<bool()> &ready = [] { return true; })
{
    constexpr qint64 kSteady = 256 * 1024;
    QElapsedTimer wall;
    wall.start();
    Rest rest;
    qint64 last = -1;
    int steady = 0;
    while (wall.elapsed() < 3000 * testsupport::slowdown() && steady < 3) {
        rest.longestTurnMs = std::max(rest.longestTurnMs, longestTurn(10));
        const qint64 now = testsupport::heapInUse();
        steady = ready() && !clientWaiting() && last >= 0 && std::abs(now - last) < kSteady ? steady + 1 : 0;
        last = now;
    }
    rest.heldMb = last >> 20;
    return rest;
}

// The program at rest down to its last timer: no turn of the event loop does anything much.
void quiet()
{
    for (int i = 0; i < 40 && settle().longestTurnMs > 2; ++i) {
    }
}

// Wheel notches down and back up over the middle of every scrolling area of `layer`: the
// longest frame (the notch and the turn that paints it, or any turn of what it started).
qint64 longestScrollFrame(QWidget *layer)
{
    qint64 worst = 0;
    for (QAbstractScrollArea *area : layer->findChildren<QAbstractScrollArea *>()) {
        if (!area->isVisible())
            continue;
        const QPointF at = area->viewport()->rect().center();
        for (const int dy : {-120, -120, -120, -120, 120, 120, 120, 120}) {
            QWheelEvent notch(at, area->viewport()->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            worst = std::max(worst, cpuMs([&] {
                                 QCoreApplication::sendEvent(area->viewport(), &notch);
                                 QCoreApplication::processEvents();
                             }));
        }
    }
    // What the notches asked for (an older page of a list) is theirs too.
    return std::max(worst, settle().longestTurnMs);
}

// The widgets painted while it lives, with every widget they are in: a layer has painted once
// it is among them.
class PaintWatch : public QObject
{
public:
    PaintWatch() { qApp->installEventFilter(this); }
    // Compared, never followed: a widget painted may be gone.
    bool painted(const QWidget *w) const { return m_painted.contains(w); }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            for (auto *w = static_cast<const QWidget *>(o); w; w = w->parentWidget())
                m_painted.insert(w);
        return false;
    }

private:
    QSet<const QWidget *> m_painted;
};

// The catalogue's layer of that name.
std::optional<pagecatalog::Layer> layerNamed(const QString &name)
{
    for (const pagecatalog::Layer &l : pagecatalog::layers())
        if (l.name == name)
            return l;
    return std::nullopt;
}

// Pages found holding the window that no change has mended yet: their stalls are reported,
// and a page a long text widens or that holds too much memory shows as an expected failure
// until it is mended (then the row
// fails as unexpectedly passing, and its line here goes).
enum class Check { Open, Width, Sideways, Memory };
struct KnownFault {
    QList<Check> checks;
    const char *why;
};
const QHash<QString, KnownFault> &knownFaults()
{
    static const QHash<QString, KnownFault> faults; // none at present
    return faults;
}
void expectFault(const QString &page, Check check)
{
    const auto it = knownFaults().constFind(page);
    if (it != knownFaults().constEnd() && it->checks.contains(check))
        QEXPECT_FAIL("", it->why, Continue);
}

} // namespace

class OutsideTextsTest : public MobileFixture
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void privateChatThroughTheWindow();
    void layers_data();
    void layers();
    void openedTimeAfterTime_data();
    void openedTimeAfterTime();
    void noticeArrives_data();
    void noticeArrives();
    void signInAgain_data();
    void signInAgain();
    // Last: it reads what the walk showed.
    void everyWidgetClassIsWalked();

private:
    pagecatalog::Subject m_subject;
    // The widget classes the walk showed, and how many layers it walked.
    QSet<QString> m_shown;
    int m_walked = 0;
    QTemporaryDir m_dir;
    QProcess m_serverProcess;
};

void OutsideTextsTest::initTestCase()
{
    start();
    // The signed-in user's own fields too, in the sign-in reply and in every later reply.
    Json &me = *m_server.userById(kMe);
    me["nickname"] = huge('u');
    me["username"] = huge('i');
    me["phone"] = huge('9');
    me["signature"] = huge('z');
    (*m_server.userById(kBob))["nickname"] = huge('b');
    (*m_server.userById(kCarol))["nickname"] = huge('c');
    m_server.state()["users"].push_back(Json{{"userId", kStranger},
                                             {"username", "stranger"},
                                             {"nickname", huge('s')},
                                             {"avatar", ""},
                                             {"phone", "13900000120"},
                                             {"password", "pw120"},
                                             {"token", "token-stranger-120"}});
    m_server.state()["users"].push_back(Json{{"userId", kDave},
                                             {"username", "dave"},
                                             {"nickname", "大卫"},
                                             {"avatar", ""},
                                             {"phone", "13900000130"},
                                             {"password", "pw130"},
                                             {"token", "token-dave-130"}});
    m_server.state()["friendRequests"] = Json::array({Json{{"requestId", 5001},
                                                           {"fromUserId", kStranger},
                                                           {"toUserId", kMe},
                                                           {"content", huge('r')},
                                                           {"status", 0}}});
    // More members of megabyte names, none of them a friend.
    for (qint64 uid = kFirstMember; uid < kFirstMember + kMoreMembers; ++uid) {
        m_server.state()["users"].push_back(Json{{"userId", uid},
                                                 {"username", "member" + std::to_string(uid)},
                                                 {"nickname", huge(char('A' + uid - kFirstMember))},
                                                 {"avatar", ""},
                                                 {"password", "pw"},
                                                 {"token", "token-member-" + std::to_string(uid)}});
        (*m_server.groupById(kGroup))["members"].push_back(uid);
    }
    Json *group = m_server.groupById(kGroup);
    (*group)["name"] = huge('g');
    (*group)["notice"] = huge('n');
    (*group)["admins"] = Json::array({kCarol});
    // One moment with a megabyte in each text, one with 200 comments of 100 KB. The many
    // comments are of someone with a short name: each comment of a reply carries its writer's
    // name, and 200 megabyte names would pass the largest reply the client takes in, leaving
    // the feed empty.
    Json comments = Json::array();
    for (int i = 0; i < 200; ++i)
        comments.push_back(Json{{"userId", kDave}, {"text", json::toStd(QString(100 * 1024, QLatin1Char('x')))}});
    moments::seed(m_server,
                  Json{{"moments", Json::array({Json{{"id", 9001},
                                                     {"userId", kBob},
                                                     {"content", huge('m')},
                                                     {"images", Json::array()},
                                                     {"video", ""},
                                                     {"agoMinutes", 3},
                                                     {"likes", Json::array({kCarol, kBob})},
                                                     {"comments", Json::array({Json{{"userId", kCarol}, {"text", huge('t')}}})}},
                                                Json{{"id", 9002},
                                                     {"userId", kBob},
                                                     {"content", "评论很多"},
                                                     {"images", Json::array()},
                                                     {"video", ""},
                                                     {"agoMinutes", 4},
                                                     {"likes", Json::array()},
                                                     {"comments", comments}}})},
                       {"notices", Json::array({Json{{"toUid", kMe},
                                                     {"momentId", 9001},
                                                     {"fromUid", kCarol},
                                                     {"action", "评论了你的动态"},
                                                     {"type", "comment"},
                                                     {"commentText", huge('k')},
                                                     {"agoMinutes", 2}}})}});
    // The server answers from a process of its own, on this state: making and writing its
    // megabyte replies is neither the client's work nor its memory.
    QVERIFY(m_dir.isValid());
    QFile state(m_dir.filePath(QStringLiteral("state.json")));
    QVERIFY(state.open(QIODevice::WriteOnly) && state.write(json::dump(m_server.state())) > 0);
    state.close();
    m_serverProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_serverProcess.start(testsupport::builtProgram(QStringLiteral("tests/server/jixun-testserver")),
                          {QStringLiteral("--fixture"), state.fileName()});
    QVERIFY(m_serverProcess.waitForStarted());
    QByteArray announced;
    // Loading megabyte records takes the server a while on a busy machine.
    while (!announced.contains('\n') && m_serverProcess.waitForReadyRead(120000))
        announced += m_serverProcess.readAllStandardOutput();
    QVERIFY2(announced.startsWith("PORT "), announced.constData());
    const QString port = QString::fromLatin1(announced.mid(5).trimmed());
    ServerConfig::baseUrl = QStringLiteral("http://127.0.0.1:") + port;
    ServerConfig::wsUrl = QStringLiteral("ws://127.0.0.1:%1/ws").arg(port);

    QVERIFY(QCoro::waitFor(AuthService::instance().loginByQr(QStringLiteral("token-alice-7"), *m_server.userById(kMe))));
    QCoro::waitFor(FriendStore::instance().preload());
    QCoro::waitFor(GroupStore::instance().ensureGroupCached(kGroup, true));
    QTRY_COMPARE(GroupStore::instance().getMembers(kGroup).size(), 3 + kMoreMembers);
    // A group conversation whose last message is Carol's: her name heads its preview.
    QCoro::waitFor(ChatStore::instance().ensureConvExists(kGroup, 0));
    QCoro::waitFor(ChatStore::instance().onGroupMessage(Json{{"convId", kGroup},
                                                             {"fromUid", kCarol},
                                                             {"toUid", 0},
                                                             {"msgType", "text"},
                                                             {"msgId", "8200001"},
                                                             {"payload", Json{{"content", huge('p')}}},
                                                             {"timestamp", 1700000000000},
                                                             {"replyTo", nullptr}}));
    // A private conversation of Bob's messages: his name is every row's avatar.
    for (int i = 0; i < 40; ++i)
        QCoro::waitFor(ChatStore::instance().onMessage(Json{{"convId", PrivateConvId(kMe, kBob)},
                                                            {"fromUid", kBob},
                                                            {"toUid", kMe},
                                                            {"msgType", "text"},
                                                            {"msgId", std::to_string(8300000 + i)},
                                                            {"payload", Json{{"content", "你好"}}},
                                                            {"timestamp", 1700000001000 + i},
                                                            {"replyTo", nullptr}}));
    QCoro::waitFor(ChatStore::instance().handleSystemGlobal(
        Json{{"title", huge('h')}, {"content", huge('o')}, {"images", Json::array()}, {"timestamp", 1700000000000}}));

    m_subject.me = kMe;
    m_subject.friendUid = kBob;
    m_subject.strangerUid = kStranger;
    m_subject.strangerKeyword = QStringLiteral("stranger");
    m_subject.groupId = kGroup;
    m_subject.systemConvId = SystemConvId;
    m_subject.text = hugeText('x');
    m_subject.members = GroupStore::instance().getMembers(kGroup);

    // What the first page of a program pays once (fonts, styles, the media module) is no page's.
    for (const pagecatalog::Layer &l : pagecatalog::layers())
        if (l.name == QLatin1String("phone: about") || l.name == QLatin1String("desktop: group avatar")) {
            l.open(freshNavigator(new QWidget), m_subject);
            settle();
        }
}

void OutsideTextsTest::cleanupTestCase()
{
    finish();
    m_serverProcess.terminate();
    m_serverProcess.waitForFinished();
}

void OutsideTextsTest::privateChatThroughTheWindow()
{
    // As a user gets there: the window opens Bob's chat, Carol's, Bob's again, then the
    // drawer, while the friend list is fetched anew; no turn holds the window.
    AppNavigator *nav = freshNavigator(new QWidget);
    nav->resize(980, 760);
    auto *root = new DesktopRootPage;
    nav->push(root);
    // The window's start (the stores read and fetched again) is not the chat's: it ends first.
    quiet();
    qint64 worst = 0;
    QStringList turns;
    g_longestBlockedMs = 0;
    for (const qint64 peer : {kBob, kCarol, kBob}) {
        const qint64 open = std::max(cpuMs([&] { root->openConversation(PrivateConvId(kMe, peer), peer, false); }),
                                     settle().longestTurnMs);
        turns.append(QString::number(open));
        worst = std::max(worst, open);
    }
    QTRY_VERIFY(root->chatPage() && !root->chatPage()->isFirstScreenPending());
    const qint64 drawer = std::max(cpuMs([&] {
                                       root->chatPage()->setDetailShown(true);
                                       detachedLogged(FriendStore::instance().syncFromServer(), "friends");
                                   }),
                                   settle().longestTurnMs);
    turns.append(QString::number(drawer));
    worst = std::max(worst, drawer);
    qInfo().noquote() << "turns (ms):" << turns.join(u' ');
    QVERIFY2(worst <= kOpenBoundMs, qPrintable(turns.join(u' ')));
    QVERIFY2(g_longestBlockedMs <= testsupport::kBlockedBoundMs,
             qPrintable(QStringLiteral("a turn blocked %1 ms").arg(g_longestBlockedMs)));
    QVERIFY(root->minimumSizeHint().width() <= nav->width());
}

void OutsideTextsTest::layers_data()
{
    QTest::addColumn<int>("index");
    const QList<pagecatalog::Layer> all = pagecatalog::layers();
    for (int i = 0; i < all.size(); ++i)
        QTest::newRow(qPrintable(all[i].name)) << i;
}

void OutsideTextsTest::layers()
{
    QFETCH(int, index);
    const pagecatalog::Layer entry = pagecatalog::layers().at(index);
    const QSize size = entry.ui == pagecatalog::Ui::Phone ? QSize(390, 844) : QSize(980, 760);
    // Opened twice, as a user does, the better of the two kept: a real stall repeats, a turn
    // that a busy machine made slower rarely does.
    qint64 opening = std::numeric_limits<qint64>::max();
    qint64 scrolling = std::numeric_limits<qint64>::max();
    double blocked = std::numeric_limits<double>::max();
    qint64 memoryBefore = 0;
    QPointer<QWidget> layer;
    bool fleeting = false;
    // A layer with a known stall (reported, not bounded) once: its stall is the walk's longest.
    const bool known = knownFaults().contains(entry.name);
    for (int attempt = 0; attempt < (known ? 1 : 2); ++attempt) {
        AppNavigator *nav = freshNavigator(new QWidget);
        nav->resize(size);
        // The page a layer is opened from is no part of the layer's opening: it comes to rest first.
        if (entry.host) {
            entry.host(nav, m_subject);
            quiet();
        }
        memoryBefore = settle().heldMb;
        g_longestBlockedMs = 0;
        const pagecatalog::Shown before = pagecatalog::shownOn(nav);
        const PaintWatch paints;
        qint64 open = cpuMs([&] { entry.open(nav, m_subject); });
        // Until the layer shows and painted, and what it asked for has come and been read: on a
        // busy machine a reply lands later, and its turn is still the opening's, not a scroll
        // frame's. A panel a page opens within itself leaves the page the layer.
        open = std::max(open, settle([&] {
                                  layer = pagecatalog::openedSince(nav, before);
                                  if (!layer && entry.host)
                                      layer = nav->currentPage();
                                  return layer && paints.painted(layer);
                              }).longestTurnMs);
        QVERIFY2(layer, "nothing opened");
        opening = std::min(opening, open);
        m_shown += pagecatalog::classesIn(nav);
        m_walked += attempt == 0;
        // A toast goes by itself after a second: its opening is all it costs, its width all it
        // shows.
        fleeting = layer->objectName() == QLatin1String("TopToast");
        if (fleeting) {
            QVERIFY2(layer->width() <= size.width(), qPrintable(QStringLiteral("%1 px wide").arg(layer->width())));
            blocked = std::min(blocked, g_longestBlockedMs);
            continue;
        }
        scrolling = std::min(scrolling, longestScrollFrame(layer));
        blocked = std::min(blocked, g_longestBlockedMs);
    }
    // Opening, painting and scrolling the layer never wait on anything outside the thread.
    const auto checkBlocked = [&] {
        QVERIFY2(blocked <= testsupport::kBlockedBoundMs, qPrintable(QStringLiteral("a turn blocked %1 ms").arg(blocked)));
    };
    if (fleeting) {
        qInfo().noquote() << entry.name << "open" << opening << "ms";
        QVERIFY2(opening <= kOpenBoundMs, qPrintable(QStringLiteral("opening took %1 ms").arg(opening)));
        checkBlocked();
        return;
    }
    const qint64 growth = settle().heldMb - memoryBefore;
    QVERIFY2(layer, "the layer closed by itself");
    qInfo().noquote() << entry.name << "open" << opening << "ms, scroll frame" << scrolling << "ms, blocked"
                      << blocked << "ms, memory +" << growth << "MB";
    // A layer with a known stall is reported, not bounded: how long it holds the window varies
    // with the replies that land while it opens.
    if (!known) {
        QVERIFY2(opening <= kOpenBoundMs, qPrintable(QStringLiteral("opening took %1 ms").arg(opening)));
        QVERIFY2(scrolling <= kFrameBoundMs, qPrintable(QStringLiteral("a scroll frame took %1 ms").arg(scrolling)));
        checkBlocked();
        if (QTest::currentTestFailed())
            return;
    }
    // Nothing wider than the room it is given (a page the window, a popup's body its panel),
    // nothing scrolling sideways.
    QWidget *content = pagecatalog::contentOf(layer);
    const int room = content == layer ? size.width() : content->width();
    expectFault(entry.name, Check::Width);
    QVERIFY2(content->minimumSizeHint().width() <= room,
             qPrintable(QStringLiteral("%1 needs %2 px of %3").arg(pagecatalog::classOf(content)).arg(content->minimumSizeHint().width()).arg(room)));
    // (A strip of one row scrolls sideways by design.)
    QStringList sideways;
    for (QAbstractScrollArea *area : layer->findChildren<QAbstractScrollArea *>()) {
        const auto *strip = qobject_cast<QScrollArea *>(area);
        if (strip && strip->widget() && qobject_cast<QHBoxLayout *>(strip->widget()->layout()))
            continue;
        if (area->isVisible() && area->horizontalScrollBar()->maximum() > 0)
            sideways.append(pagecatalog::classOf(area) + u'/' + area->objectName());
    }
    expectFault(entry.name, Check::Sideways);
    QVERIFY2(sideways.isEmpty(), qPrintable(sideways.join(u' ')));
    // A layer known to hold too much is reported, not bounded: what it still holds when the
    // walk measures varies from run to run.
    const auto fault = knownFaults().constFind(entry.name);
    if (fault == knownFaults().constEnd() || !fault->checks.contains(Check::Memory))
        QVERIFY2(growth <= kGrowthBoundMb, qPrintable(QStringLiteral("the layer holds %1 MB more").arg(growth)));
}

void OutsideTextsTest::openedTimeAfterTime_data()
{
    QTest::addColumn<QString>("layer");
    // The group's pages with its megabyte name, notice and members, and the friend requests
    // with a megabyte greeting: what one opening costs, each later opening costs again.
    for (const char *name : {"phone: group chat", "phone: group information", "phone: group members",
                             "phone: group management", "phone: new friends", "desktop: group chat",
                             "desktop: group drawer", "desktop: group members", "desktop: group management",
                             "desktop: 新的朋友"})
        QTest::newRow(name) << QString::fromUtf8(name);
}

void OutsideTextsTest::openedTimeAfterTime()
{
    QFETCH(QString, layer);
    const std::optional<pagecatalog::Layer> entry = layerNamed(layer);
    QVERIFY2(entry, "not in the catalogue");
    // Not the better of a few openings: a stall that repeats at the visits after the first
    // fails, though a busy machine may slow one of them.
    QStringList turns;
    QList<qint64> costs;
    for (int visit = 0; visit < 4; ++visit) {
        AppNavigator *nav = freshNavigator(new QWidget);
        nav->resize(entry->ui == pagecatalog::Ui::Phone ? QSize(390, 844) : QSize(980, 760));
        if (entry->host)
            entry->host(nav, m_subject);
        quiet();
        const qint64 open = std::max(cpuMs([&] { entry->open(nav, m_subject); }), settle().longestTurnMs);
        turns.append(QString::number(open));
        costs.append(open);
    }
    qInfo().noquote() << layer << "openings (ms):" << turns.join(u' ');
    std::sort(costs.begin(), costs.end());
    QVERIFY2(costs.at(costs.size() - 2) <= kOpenBoundMs, qPrintable(turns.join(u' ')));
}

void OutsideTextsTest::noticeArrives_data()
{
    QTest::addColumn<QString>("layer");
    // The notices' own pages and the conversation lists, showing as it lands.
    for (const char *name : {"phone: system notices", "phone: conversations", "desktop: conversations", "desktop: window"})
        QTest::newRow(name) << QString::fromUtf8(name);
    QTest::newRow("desktop: system notices") << QString();
}

void OutsideTextsTest::noticeArrives()
{
    QFETCH(QString, layer);
    const std::optional<pagecatalog::Layer> entry = layerNamed(layer);
    // Twice, the better kept, as the walk does: a real stall repeats.
    double cpu = std::numeric_limits<double>::max(), blocked = cpu;
    QStringList figures;
    for (int attempt = 0; attempt < 2; ++attempt) {
        AppNavigator *nav = freshNavigator(new QWidget);
        nav->resize(entry && entry->ui == pagecatalog::Ui::Phone ? QSize(390, 844) : QSize(980, 760));
        if (entry)
            entry->open(nav, m_subject);
        else
            nav->push(new SystemNotifyPagePC(SystemConvId));
        quiet();
        // A notice of megabytes pushed by the server, as the link hands it over.
        const QByteArray frame = json::dump(Json{{"type", "SYSTEM_GLOBAL"},
                                                 {"data", Json{{"title", huge('T')},
                                                               {"content", json::toStd(QString(3 << 20, QLatin1Char('O')))},
                                                               {"images", Json::array()},
                                                               {"timestamp", QDateTime::currentMSecsSinceEpoch()}}}});
        const QString before = ChatStore::instance().conversation(SystemConvId).value_or(Conversation::empty()).lastMsgAt;
        QNetworkAccessManager control;
        QNetworkRequest push(QUrl(ServerConfig::baseUrl + QStringLiteral("/control/pushRaw?uid=%1").arg(kMe)));
        push.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        const testsupport::TurnProbe probe;
        std::unique_ptr<QNetworkReply> sent(control.post(push, frame));
        QTRY_VERIFY_WITH_TIMEOUT(sent->isFinished(), 30000);
        QCOMPARE(sent->error(), QNetworkReply::NoError);
        QTRY_VERIFY_WITH_TIMEOUT(
            ChatStore::instance().conversation(SystemConvId).value_or(Conversation::empty()).lastMsgAt != before, 30000);
        settle();
        figures.append(probe.figures());
        cpu = std::min(cpu, probe.longestMs());
        blocked = std::min(blocked, probe.longestBlockedMs());
    }
    qInfo().noquote() << (layer.isEmpty() ? QStringLiteral("desktop: system notices") : layer) << figures.join(QStringLiteral("; "));
    QVERIFY2(cpu <= kOpenBoundMs && blocked <= testsupport::kBlockedBoundMs, qPrintable(figures.join(QStringLiteral("; "))));
}

namespace {

// Signs in as the program does on the phone (the sign-in, the stores filled, the tabs) or on
// the desktop (the scanned sign-in, the window); `done` once the signed-in page shows.
QCoro::Task<void> signIn(QPointer<AppNavigator> nav, Json me, bool phone, std::shared_ptr<bool> done)
{
    auto login = AuthService::instance().loginByQr(QStringLiteral("token-alice-7"), std::move(me));
    if (!co_await std::move(login) || !nav)
        co_return;
    if (phone) {
        auto preload = authform::preloadAfterSignIn(nav->currentPage());
        if (!co_await std::move(preload) || !nav)
            co_return;
        nav->replaceAll(new RootTabPage);
    } else {
        nav->replace(new DesktopRootPage);
    }
    *done = true;
}

} // namespace

void OutsideTextsTest::signInAgain_data()
{
    QTest::addColumn<bool>("phone");
    QTest::newRow("phone") << true;
    QTest::newRow("desktop") << false;
}

void OutsideTextsTest::signInAgain()
{
    QFETCH(bool, phone);
    // The stores read the megabyte rows of the tables, then the server's megabyte replies.
    // Twice, the better kept, as the walk does: a real stall repeats.
    double cpu = std::numeric_limits<double>::max(), blocked = cpu;
    QStringList figures;
    for (int attempt = 0; attempt < 2; ++attempt) {
        AppNavigator *nav = freshNavigator(new QWidget);
        nav->resize(phone ? QSize(390, 844) : QSize(980, 760));
        signOut();
        quiet();
        const auto signedIn = std::make_shared<bool>(false);
        Json me = *m_server.userById(kMe); // the server's reply: the test's own copy is no part of the sign-in
        const testsupport::TurnProbe probe;
        detachedLogged(signIn(nav, std::move(me), phone, signedIn), "sign-in");
        QTRY_VERIFY_WITH_TIMEOUT(*signedIn, 60000);
        settle();
        quiet();
        figures.append(probe.figures());
        cpu = std::min(cpu, probe.longestMs());
        blocked = std::min(blocked, probe.longestBlockedMs());
    }
    qInfo().noquote() << (phone ? "phone" : "desktop") << "sign-in:" << figures.join(QStringLiteral("; "));
    QVERIFY2(cpu <= kOpenBoundMs && blocked <= testsupport::kBlockedBoundMs, qPrintable(figures.join(QStringLiteral("; "))));
    // The group's members as the rows after this one find them.
    QCoro::waitFor(GroupStore::instance().ensureGroupCached(kGroup, true));
    QTRY_COMPARE(GroupStore::instance().getMembers(kGroup).size(), 3 + kMoreMembers);
}

void OutsideTextsTest::everyWidgetClassIsWalked()
{
    if (m_walked < pagecatalog::layers().size())
        QSKIP("reads what the walk of every layer showed");
    // Every widget class of the program is shown by a layer of the catalogue (as the layer, a
    // part of one, or the base of either), or named as one no walk shows; and a class so
    // named is not shown.
    const QHash<QString, QString> declared = pagecatalog::widgetClasses();
    QVERIFY(declared.size() > 200);
    QSet<QString> walked;
    for (QString name : m_shown)
        for (; declared.contains(name) && !walked.contains(name); name = declared.value(name))
            walked.insert(name);
    QStringList missing, listedButShown;
    QSet<QString> listed;
    for (const auto &left : pagecatalog::notWalked()) {
        listed.insert(left.first);
        if (walked.contains(left.first))
            listedButShown.append(left.first);
    }
    for (auto it = declared.cbegin(); it != declared.cend(); ++it)
        if (!walked.contains(it.key()) && !listed.contains(it.key()))
            missing.append(it.key());
    missing.sort();
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not shown by any layer of the catalogue: ") + missing.join(u' ')));
    QVERIFY2(listedButShown.isEmpty(),
             qPrintable(QStringLiteral("listed as not walked, yet shown: ") + listedButShown.join(u' ')));
}

JIXUN_TEST_MAIN(OutsideTextsTest)
#include "outside_texts_test.moc"
