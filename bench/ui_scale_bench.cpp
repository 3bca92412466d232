// The desktop window at scale: 2 000 friends with Chinese names, 500 groups and 200 000
// stored messages in a real database behind the local test server, real windows offscreen.
// For each action it prints the longest stall of the UI thread (the action's own call, or
// how late a 1 ms timer fired while its work went on) beside references of the same run:
// the idle stall of this machine over the same time, and where there is one, the old way
// of doing the same work on the UI thread in one go. Prints; asserts nothing.
#include "bench_support.h"
#include "proc_status.h"
#include "core/app/server_config.h"
#include "core/auth/auth_service.h"
#include "core/auth/auth_store.h"
#include "core/auth/token_storage.h"
#include "core/backup/im_backup_service.h"
#include "core/db/db_helper.h"
#include "core/db/message_dao.h"
#include "core/media/disk_file_cache.h"
#include "core/media/global_image_cache.h"
#include "core/media/image_decoder.h"
#include "core/models/im_constants.h"
#include "core/notify/notification_service.h"
#include "core/notify/taskbar_badge_service.h"
#include "core/store/chat_store.h"
#include "core/store/friend_store.h"
#include "core/store/group_store.h"
#include "core/store/name_keys_warmer.h"
#include "core/store/store_registration.h"
#include "core/ws/ws_client.h"
#include "features_desktop/root/desktop_create_group_dialog.h"
#include "features_desktop/root/desktop_second_column_header.h"
#include "features_desktop/root/friend_picker_list.h"
#include "features_desktop/root/popup_dialog.h"
#include "test_server.h"
#include "widgets/app_navigator.h"
#include "widgets/avatar_image_source.h"
#include "widgets/cached_avatar_source.h"
#include "widgets/letter_avatar.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace {

using benchutil::residentMb;

// Fills a test server and the local database, signs in, opens a window and then drives one user
// action after another through a single StallProbe, printing a line for each with row(). The
// server runs on its own thread, so its work does not count as a stall of the UI thread. The order
// of the steps matters: messages are committed before the stores load them, the READ step names
// ids made while seeding, and the restore steps read the files that the export steps wrote. The
// idle figure is taken once, before the first action, and stands beside all the rows.
constexpr int kFriends = 2000;
constexpr int kGroups = 500;
constexpr int kMessages = 200000;
// Half of kMessages, because every second seeded message is ours: the ids r0 to r99999 name all of
// them. Change the two together.
constexpr int kReadIds = 100000;
// kPeer is also the first friend's uid: the friends made by fixture() run from 10000 to 11999.
constexpr qint64 kMe = 7, kPeer = 10000;

// The same index gives the same name in each run, so runs stay comparable. With 30 surnames and 30
// given characters, i = 31 takes surname 1, given character 31 / 30 = 1 and given character (4 +
// 31) % 30 = 5: 李芳敏. The first two characters repeat after 900 names, and there the third one
// differs.
QString chineseName(int i)
{
    static const QString surnames = QStringLiteral("王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹");
    static const QString given = QStringLiteral("伟芳娜秀英敏静丽强磊军洋勇艳杰娟涛明超兰霞平刚桂华玉萍红鹏飞");
    return QString(surnames[i % surnames.size()]) + given[(i / surnames.size()) % given.size()]
           + given[(i / 7 + i) % given.size()];
}

// The longest stall while `action` and what it started run: the call itself, and the
// lateness of a 1 ms timer until `done` says the work is over (or `settleMs` passed).
class StallProbe
{
public:
    StallProbe()
    {
        // A precise timer keeps the timer's own rounding out of the lateness that is measured.
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // The 1 ms interval is taken off, so what remains is lateness: a tick that comes 17 ms
            // after the last one counts as 16 ms.
            m_worst = std::max(m_worst, m_tick.elapsed() - 1);
            m_tick.restart();
        });
    }
    // Must run on the thread of the probe's event loop, which it turns itself. A blocking action
    // shows up in `direct` and in the first late tick; work that the action leaves queued shows up
    // only in later ticks. If `done` does not come true, the wait ends after settleMs with no sign
    // of it in the result.
    qint64 measure(const std::function<void()> &action, int settleMs, const std::function<bool()> &done = {})
    {
        m_worst = 0;
        QElapsedTimer call;
        call.start();
        // Started before the action, so the first tick's gap reaches back over the action's own
        // call.
        m_tick.start();
        m_timer.start();
        action();
        // Kept beside the ticks because an action that turns a nested event loop would let the
        // timer fire inside it, and no single gap would then show the whole call.
        const qint64 direct = call.elapsed();
        QElapsedTimer settle;
        settle.start();
        // Without `done` the loop lasts the full settleMs. With it, it still turns for more than
        // 20 ms, so that events queued by a quick action are seen. `done` runs on this same thread
        // between turns, so a slow check adds to the gaps it is meant to watch.
        while (settle.elapsed() < settleMs && !(done && done() && settle.elapsed() > 20))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        m_timer.stop();
        // Action and settling together: a real duration where `done` ended the wait, otherwise
        // about settleMs.
        m_lastTotal = call.elapsed();
        return std::max(direct, m_worst);
    }
    qint64 lastTotalMs() const { return m_lastTotal; }

private:
    QTimer m_timer;
    QElapsedTimer m_tick;
    qint64 m_worst = 0;
    qint64 m_lastTotal = 0;
};

using benchutil::spin;

// The goal is chosen by the label's wording: one that contains "open" gets 50 ms, any other 16 ms.
// Mind this when renaming a row.
void row(const char *what, qint64 stallMs, qint64 idleMs, const QString &extra = {})
{
    std::printf("%-44s longest stall %5lld ms | idle reference %3lld ms | goal <= %s%s\n", what,
                static_cast<long long>(stallMs), static_cast<long long>(idleMs),
                QByteArray(std::strstr(what, "open") ? "50" : "16").constData(),
                extra.isEmpty() ? "" : qPrintable(QStringLiteral(" | ") + extra));
}

// Adds to the users, friendships and groups of minimal.json. The signed-in user kMe is not added
// here and has to come from that file. Group i is owned by kMe and has friend i as its other
// member, so kGroups must not exceed kFriends.
Json fixture()
{
    Json f = loadFixture(QStringLiteral(JIXUN_FIXTURE_DIR "/minimal.json"));
    Json &users = f["users"];
    Json &friendships = f["friendships"];
    for (int i = 0; i < kFriends; ++i) {
        const qint64 uid = kPeer + i;
        users.push_back(Json{{"userId", uid},
                             {"username", benchutil::key("u", uid)},
                             {"nickname", json::toStd(chineseName(i))},
                             {"avatar", ""},
                             {"phone", benchutil::key("138", 10000000 + uid)},
                             {"password", "pw"},
                             {"token", benchutil::key("token-", uid)}});
        friendships.push_back(Json::array({kMe, uid}));
    }
    for (int i = 0; i < kGroups; ++i)
        f["groups"].push_back(Json{{"groupId", 5000 + i},
                                   {"name", json::toStd(chineseName(i * 7 + 3) + QStringLiteral("的群"))},
                                   {"ownerId", kMe},
                                   {"notice", ""},
                                   {"avatar", ""},
                                   {"members", Json::array({kMe, kPeer + i})},
                                   {"admins", Json::array()}});
    return f;
}

QByteArray bigAvatarPng()
{
    // At 4 bytes a pixel this takes about 125 MB decoded, while the flat colours compress to a far
    // smaller PNG. That makes decoding, not reading the file, the heavy part.
    QImage img(5600, 5600, QImage::Format_RGB32);
    img.fill(QColor(0x2F, 0x80, 0xED));
    QPainter p(&img);
    p.setBrush(QColor(0xFF, 0xB7, 0x4D));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRect(1400, 1400, 2800, 2800));
    p.end();
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QTemporaryDir home;
    benchutil::isolateHome(home);
    // Has to be set before the application object below is constructed, which is when Qt picks its
    // platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    benchutil::TimedApp<QApplication> app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("jixun-ui-scale-bench"));
    qSetMessagePattern(QStringLiteral("%{if-critical}%{message}%{endif}"));

    benchutil::ServerThread serverThread;
    if (!serverThread.start(fixture())) {
        std::printf("test server did not start\n");
        return 1;
    }
    TestServer *server = serverThread.server();
    ChatStore::install();
    registerFriendAndGroupStores();
    CachedAvatarSource avatarSource;
    // Set by address, so avatarSource must outlive the widgets that draw avatars. It is declared
    // before the navigator and is therefore destroyed after it.
    AvatarImageSource::set(&avatarSource);
    if (!benchutil::signIn(kMe, QStringLiteral("token-alice-7"),
                           Json{{"userId", kMe}, {"username", "alice"}, {"nickname", "爱丽丝"}}))
        return 1;

    // 200 000 messages with one friend: every other one ours and not yet read.
    const qint64 convId = PrivateConvId(kMe, kPeer);
    QElapsedTimer clock;
    clock.start();
    QCoro::waitFor(ChatStore::instance().ensureConvExists(convId, kPeer));
    {
        QSqlDatabase db = DBHelper::instance().database();
        // One transaction around all the inserts, so that they do not commit one by one.
        db.transaction();
        MessageDAO dao;
        const qint64 base = 1700000000000;
        for (int i = 0; i < kMessages; ++i) {
            const bool own = i % 2 == 0;
            // Ids come in pairs: i = 4 gives our "r2" and i = 5 the friend's "r2p". The READ step
            // below counts on our ids being "r" and a plain number. The time base + i rises with
            // each message, so no two share a timestamp.
            dao.insert(MessageModel(QStringLiteral("r%1").arg(i / 2) + (own ? QString() : QStringLiteral("p")), convId,
                                    own ? kMe : kPeer, own ? kPeer : kMe, QStringLiteral("text"),
                                    MessageModel::textPayload(QStringLiteral("消息 %1").arg(i)), base + i,
                                    own ? QStringLiteral("sent") : QStringLiteral("read")));
        }
        db.commit();
    }
    QCoro::waitFor(ChatStore::instance().loadLocalCache());
    QCoro::waitFor(FriendStore::instance().preload());
    QCoro::waitFor(GroupStore::instance().preload());
    // The clock has run since before the seeding, so the 60 s include the inserts. If they run
    // out, the bench goes on, and the line printed below shows how many groups arrived.
    while (GroupStore::instance().groups().size() < kGroups && clock.elapsed() < 60000)
        spin(20);
    // Names are converted on a worker after the stores change; wait for that as a user
    // would wait the first seconds after sign-in.
    while ((NameKeysWarmer::instance().isBusy() || !NameKeysWarmer::coldNames().isEmpty()) && clock.elapsed() < 120000)
        spin(20);
    std::printf("seeded %d friends, %d groups, %d messages in %lld ms; resident %.1f MB\n",
                int(FriendStore::instance().friends().size()), int(GroupStore::instance().groups().size()), kMessages,
                static_cast<long long>(clock.elapsed()), residentMb());

    AppNavigator nav;
    nav.resize(980, 720);
    auto *host = new QWidget();
    auto *header = new DesktopSecondColumnHeader(host);
    header->setFixedWidth(270);
    nav.replaceAll(host);
    nav.show();
    if (!QTest::qWaitForWindowExposed(&nav))
        std::printf("the window was not shown\n");
    // Lets the window's first layout and painting finish, so that they do not end up in the idle
    // figure.
    spin(200);

    StallProbe probe;
    const qint64 idle = probe.measure([] {}, 300);
    std::printf("\n%lld ms: longest stall of an idle event loop over 300 ms on this machine now\n\n",
                static_cast<long long>(idle));

    // The create-group dialog.
    QPointer<DesktopCreateGroupDialog> dlg;
    // The 300 ms after the call take in the dialog's first layout and painting, which happen once
    // the event loop turns.
    const qint64 open = probe.measure(
        [&] {
            dlg = new DesktopCreateGroupDialog([](qint64) {});
            showPopupDialog(host, dlg, {820, 640});
        },
        300);
    row("open the create-group dialog", open, idle,
        QStringLiteral("%1 friends listed").arg(dlg ? dlg->allFriends().size() : 0));
    qint64 clicks = 0;
    FriendPickerList *list = dlg->friendList();
    VirtualListView *rows = list;
    for (int r = 0, clicked = 0; r < rows->rowCount() && clicked < 10; ++r) {
        // Header rows are told apart by their height alone, so a friend's row must have another
        // height or it would be skipped. Skipped rows do not count towards the ten.
        if (list->rowHeight(r) == FriendPickerList::kHeaderHeight)
            continue;
        // Scrolling is kept out of the timed call. The row's rectangle is asked for afterwards,
        // because its place in the viewport depends on the scroll position.
        list->jumpToIndex(r, 0);
        const QPoint at = list->rowRect(r).center();
        clicks = std::max(clicks, probe.measure([&] { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at); }, 60));
        ++clicked;
    }
    row("click 10 rows", clicks, idle, QStringLiteral("%1 selected").arg(dlg->selected().size()));
    qint64 typing = 0;
    const QString filterKeys = QStringLiteral("王伟芳娜秀");
    for (QChar c : filterKeys) {
        // Emptied before each key, so every filter is a single character; the clearing call itself
        // is not timed.
        dlg->searchField()->clear();
        typing = std::max(typing, probe.measure(
                                      [&] {
                                          // These characters have no key code of their own, so the
                                          // event carries the character as text with an unknown
                                          // key.
                                          QTest::sendKeyEvent(QTest::Click, dlg->searchField(), Qt::Key_unknown, QString(c),
                                                              Qt::NoModifier);
                                      },
                                      60));
    }
    row("type 5 keys in the dialog's filter", typing, idle,
        QStringLiteral("%1 shown for the last").arg(dlg->shownFriends().size()));
    ModalOverlay::closeWith(dlg);
    // Time for the dialog to go away, so that its closing is not charged to the search.
    spin(300);

    // The global search: pinyin typed into the second column's field.
    qint64 search = 0;
    header->field()->setFocus();
    for (QChar c : QStringLiteral("zhang")) {
        // Here the keys add up: z, zh, zha and so on. Waiting longer than the debounce time lets
        // the search for each prefix start within its own measurement instead of being replaced by
        // the next key.
        search = std::max(search, probe.measure([&] { QTest::keyClick(header->field(), c.toLatin1()); },
                                                DesktopSecondColumnHeader::kDebounceMs + 150));
    }
    row("type 5 keys in the global search", search, idle,
        QStringLiteral("%1 rows").arg(header->panel() ? header->panel()->results().hits.size() : 0));
    header->clearSearch();
    spin(200);

    // A peer's 5600 × 5600 avatar, drawn at 40 px.
    const QByteArray png = bigAvatarPng();
    const QString url = QStringLiteral("https://cdn.example.cn/avatars/huge.png");
    // Put in the disk cache under the URL the avatar is given below, so the picture can come from
    // disk without a download.
    GlobalImageCache::instance().disk().putFile(url, png, QStringLiteral("png"));
    QElapsedTimer oldWay;
    oldWay.start();
    {
        QImage full;
        full.loadFromData(png);
        // Scaling belongs to the reference too. The bytes are already in memory, so reading the
        // file does not.
        const QImage scaled = full.scaled(40, 40, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        Q_UNUSED(scaled);
    }
    const qint64 wholeDecode = oldWay.elapsed();
    LetterAvatar *avatar = nullptr;
    const qint64 shown = probe.measure(
        [&] {
            avatar = new LetterAvatar(QStringLiteral("巨图"), 40, url, host);
            avatar->show();
        },
        10000, [&] { return avatar && avatar->showsPicture(); });
    row("show a 5600x5600 avatar (PNG)", shown, idle,
        QStringLiteral("shown after %1 ms; reference: whole decode on the UI thread %2 ms; %3 KB file")
            .arg(probe.lastTotalMs())
            .arg(wholeDecode)
            .arg(png.size() / 1024));

    // A READ receipt naming 100 000 of our messages, through the link, with the chat's
    // newest page in memory (as when it has been opened).
    QCoro::waitFor(ChatStore::instance().setMessages(convId, MessageDAO().loadTail(convId)));
    Json ids = Json::array();
    for (int i = 0; i < kReadIds; ++i)
        ids.push_back(benchutil::key("r", i));
    const Json readFrame{{"type", "READ"}, {"data", Json{{"convId", convId}, {"readerId", kPeer}, {"msgIds", ids}}}};
    // Looks at the last id of the receipt, r99999. It was seeded as "sent", so it cannot read
    // "read" before the receipt has reached the database. The query runs between turns of the
    // probe's loop and is part of what is measured.
    const auto lastRead = [] {
        QSqlQuery q = DBHelper::instance().runOnce(
            QStringLiteral("SELECT status FROM im_message_local WHERE msg_id = ?"), {QStringLiteral("r%1").arg(kReadIds - 1)});
        return q.next() && q.value(0).toString() == QLatin1String("read");
    };
    // Copied before the clock starts: the push itself runs on the server's thread.
    auto pushed = std::make_shared<const Json>(readFrame);
    app.restartTiming();
    const qint64 read = probe.measure(
        [&] {
            // The lambda holds its own share of the frame, which keeps it alive on the server's
            // thread however long the push takes.
            serverThread.run([server, pushed] { server->pushFrame(kMe, *pushed); });
        },
        60000, lastRead);
    row("apply a READ of 100 000 ids", read, idle,
        QStringLiteral("applied in %1 ms; %2 MB frame").arg(probe.lastTotalMs()).arg(json::dump(readFrame).size() / 1e6, 0, 'f', 1));
    app.timing = false;
    app.printLongest(3);

    // Backup export and restore of the whole history.
    std::optional<QString> path;
    const qint64 exported = probe.measure(
        [&] {
            // The coroutine takes its target as a parameter and captures nothing: parameters are
            // copied into its frame, while captures would be lost with the temporary lambda at the
            // end of this statement, before the coroutine resumes.
            [](std::optional<QString> *out) -> QCoro::Task<void> {
                *out = co_await IMBackupService::backupInBackground();
            }(&path);
        },
        120000, [&] { return path.has_value(); });
    const qint64 exportMs = probe.lastTotalMs();
    QElapsedTimer onUi;
    onUi.start();
    // This second export gives the reference time and also the file for the reference restore
    // further down.
    const std::optional<QString> syncPath = IMBackupService::backup();
    const qint64 exportOnUi = onUi.elapsed();
    row("export a backup of 200 000 messages", exported, idle,
        QStringLiteral("done in %1 ms; reference: the same export on the UI thread %2 ms").arg(exportMs).arg(exportOnUi));
    // Two flags, so that a restore that fails still ends the wait and is printed as FAILED instead
    // of running into the time limit.
    bool restored = false, restoreDone = false;
    const double residentBefore = residentMb();
    auto peak = std::make_unique<benchutil::PeakResident>();
    const qint64 restoring = probe.measure(
        [&] {
            [](QString file, bool *ok, bool *done) -> QCoro::Task<void> {
                *ok = co_await IMBackupService::restoreFromFileInBackground(file);
                *done = true;
            }(path.value_or(QString()), &restored, &restoreDone);
        },
        300000, [&] { return restoreDone; });
    const qint64 restoreMs = probe.lastTotalMs();
    const double residentPeak = peak->stop();
    const double residentAfter = residentMb();
    // A new sampler for the second restore, so that its peak does not include the first one's.
    peak = std::make_unique<benchutil::PeakResident>();
    onUi.restart();
    // Without a file from the export on the UI thread nothing is restored here; the row then says
    // "failed" and its time means nothing.
    const bool restoredOnUi = syncPath && IMBackupService::restoreFromFile(*syncPath);
    const qint64 restoreOnUi = onUi.elapsed();
    const double residentPeakOnUi = peak->stop();
    row("restore that backup", restoring, idle,
        QStringLiteral("%1 in %2 ms; reference: the same restore on the UI thread %3 ms (%4)")
            .arg(restored ? QStringLiteral("restored") : QStringLiteral("FAILED"))
            .arg(restoreMs)
            .arg(restoreOnUi)
            .arg(restoredOnUi ? QStringLiteral("restored") : QStringLiteral("failed")));
    // Both restores are set against the memory held before the first one, so whatever the first
    // keeps is also in the figures of the second.
    std::printf("%-44s resident %.1f MB before, peak %+.1f MB, %+.1f MB after | goal: peak <= +150, given back | "
                "on the UI thread: peak %+.1f MB, %+.1f MB after | %.1f MB file\n",
                "restore that backup: memory", residentBefore, residentPeak - residentBefore, residentAfter - residentBefore,
                residentPeakOnUi - residentBefore, residentMb() - residentBefore,
                syncPath ? double(QFileInfo(*syncPath).size()) / (1024.0 * 1024.0) : 0.0);

    std::printf("\nresident at the end: %.1f MB\n", residentMb());
    // Closes the link while the server thread and the application still exist; both are destroyed
    // when main returns.
    WSClient::instance().close();
    return 0;
}
