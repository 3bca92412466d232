// Downloads of file messages on both interfaces against hostile and slow servers: bounded by
// the size the message announced; kept running by the download service across a chat
// switch or a closed chat; stopped by the user, by deleting or clearing what they belong
// to, by a sign-out and by quitting, without leaving a ".part"; saved names cut to the file
// system's limit and cleaned of direction marks; a downloaded (or own) file stays "已下载"
// across a restart and a restore.
#include "chat_store_fixture.h"
#include "fake_window_manager.h"
#include "mobile_fixture.h"

#include "app/im_app.h"
#include "app/main_window.h"
#include "core/backup/chat_backup_service.h"
#include "core/media/file_downloads.h"
#include "core/media/message_files.h"
#include "core/media/part_journal.h"
#include "features/chat/bubble/bubble_voice_file.h"
#include "features/chat/bubble/voice_file_state.h"
#include "features/chat/chat_room_page.h"
#include "features/chat/message_list.h"
#include "features_desktop/chat/bubble_metrics.h"
#include "features_desktop/chat/chat_desktop_page.h"
#include "features_desktop/chat/chat_media_controller.h"
#include "features_desktop/chat/desktop_message_list.h"
#include "features_desktop/chat/message_bubbles_desktop.h"
#include "features_desktop/root/desktop_root_page.h"
#include "platform/system_opener.h"
#include "platform/system_shell.h"
#include "streamed_replies.h"
#include "utils/logged_task.h"
#include "widgets/app_navigator.h"
#include "widgets/confirm_dialog.h"
#include "widgets/dialog_overlay.h"
#include "widgets/hover_button.h"
#include "widgets/pc/desktop_title_bar.h"
#include "widgets/pc/desktop_context_menu.h"
#include "widgets/pc/pc_confirm_dialog.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace chattest;

namespace {

const qint64 kBase = 1700000000000;

QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

MessageModel stored(const QString &id, qint64 from, const Json &payload)
{
    wait(ChatStore::instance().ensureConvExists(kBobConv, kBob));
    return storeMessage(MessageModel(id, kBobConv, from, from == kMe ? kBob : kMe, QStringLiteral("file"),
                                     json::dumpString(payload), kBase, QStringLiteral("sent")));
}

QString utf8Name(const QString &path) { return QFileInfo(path).fileName(); }

// Root passes every permission check: while this lives the thread gives that up, so that a
// read-only folder refuses the test as it refuses a user.
class PermissionsHold
{
public:
    PermissionsHold()
    {
        if (::geteuid() != 0 || ::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        m_dropped = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~PermissionsHold()
    {
        if (m_dropped)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    PermissionsHold(const PermissionsHold &) = delete;
    PermissionsHold &operator=(const PermissionsHold &) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
};

} // namespace

class FileDownloadsTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        start();
        DialogOverlay::setAnimationsEnabled(false);
        m_shell = new FakeSystemShell;
        SystemShell::install(std::unique_ptr<SystemShell>(m_shell));
        StreamedBody slow;
        slow.size = 50LL * 1024 * 1024;
        slow.chunkBytes = 16 * 1024;
        slow.pauseMs = 20;
        serveStreamed(m_server, QStringLiteral("/media/slow.bin"), slow);
        serveStreamed(m_server, QStringLiteral("/media/unsized.bin"), {300 * 1024, false});
        // 3 MiB that stop after the first one until the test lets them through.
        StreamedBody held;
        held.size = 3 * 1024 * 1024;
        held.hold = m_hold;
        held.holdAfter = 1024 * 1024;
        serveStreamed(m_server, QStringLiteral("/media/held.bin"), held);
    }
    void init()
    {
        // A test that failed while signed out must not take the next one down with it.
        if (AuthStore::instance().uid() != kMe)
            signIn();
        reset();
        *m_hold = true;
        QDir(MessageFiles::downloadFolder()).removeRecursively();
        m_shell->opened.clear();
    }
    void cleanup()
    {
        if (DesktopContextMenu *menu = DesktopContextMenu::current())
            menu->dismiss();
        // Checked before anything is stopped here: a download a test expected to stop and
        // that still runs is that test's failure, not something to tidy away.
        const QStringList running = plainhttp::partFiles();
        FileDownloads::instance().cancelAll();
        QTRY_VERIFY(plainhttp::partFiles().isEmpty());
        plainhttp::setFreeSpaceProbe({});
        m_nav.reset();
        QVERIFY2(running.isEmpty(), qPrintable(running.join(u' ')));
    }

    void hostileBodies_data();
    void hostileBodies();
    void progressCountsAgainstTheAnnouncedSize();
    void cancelledDownloadsLeaveNothing();
    void downloadOutlivesItsChat();
    void stopsWithWhatItBelongsTo_data();
    void stopsWithWhatItBelongsTo();
    void secondTapKeepsTheDownload_data();
    void secondTapKeepsTheDownload();
    void noRoomLeavesNothing_data();
    void noRoomLeavesNothing();
    void failureSaysWhy_data();
    void failureSaysWhy();
    void staleSweepKeepsWhatIsHeld();
    void noApplicationIsSaid_data();
    void noApplicationIsSaid();
    void longNamesFit_data();
    void longNamesFit();
    void downloadedSurvivesARestart();
    void restoreFindsDownloadedFiles();
    // Last: it ends the application's event loop.
    void quitRemovesThePartFile();

private:
    ChatDesktopPage *open()
    {
        m_nav = std::make_unique<AppNavigator>();
        m_nav->resize(980, 720);
        auto *page = new ChatDesktopPage(kBobConv, kBob, false);
        m_nav->replaceAll(page);
        m_nav->show();
        (void)QTest::qWaitFor([page] { return !page->isFirstScreenPending(); }, 5000);
        return page;
    }
    MessageModel held(const QString &id) const
    {
        for (const MessageModel &m : ChatStore::instance().getMessagesSync(kBobConv))
            if (m.msgId == id)
                return m;
        return MessageModel::empty();
    }
    QString url(const QString &path) const { return m_server.baseUrl() + path; }
    // Clicks the file body of `id` and confirms the download when asked.
    void clickBody(DesktopMessageList *list, const QString &id, bool confirm)
    {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->bodyRectOf(list->rowOf(id)).center());
        if (!confirm)
            return;
        PcConfirmDialog *ask = nullptr;
        QTRY_VERIFY((ask = m_nav->findChild<PcConfirmDialog *>()));
        ask->confirmButton()->click();
    }

    // A held download of `id` in bob's chat (sent by `from`), under way (its first MiB written).
    MessageModel startHeld(const QString &id, qint64 from = kBob)
    {
        const MessageModel m = stored(id, from, heldPayload());
        wait(store.setMessages(kBobConv, MessageDAO().loadTail(kBobConv)));
        FileDownloads::instance().run({id, kBobConv, url(QStringLiteral("/media/held.bin")), QStringLiteral("held.bin"),
                                       3 * 1024 * 1024});
        return m;
    }
    Json heldPayload() const
    {
        return Json{{"content", json::toStd(url(QStringLiteral("/media/held.bin")))}, {"name", "held.bin"},
                    {"size", 3 * 1024 * 1024}};
    }
    QString heldPart() const { return MessageFiles::downloadFolder() + QStringLiteral("/held.bin.part"); }
    // Its first MiB received, as the service counts it: the part file's size on disk lags
    // behind by what its write buffer still holds, and the body holds right there.
    static bool heldUnderWay(const QString &id) { return FileDownloads::instance().state(id).progress >= 0.33; }

    std::unique_ptr<AppNavigator> m_nav;
    FakeSystemShell *m_shell = nullptr;
    std::shared_ptr<bool> m_hold = std::make_shared<bool>(true);
};

void FileDownloadsTest::hostileBodies_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("endless body") << "/media/endless/report.pdf";
    QTest::newRow("64 MiB under a 286 B announcement") << "/media/overlong/report.pdf";
}

// A message that announces 286 bytes takes no more than that and a small margin, whatever the
// server sends, and leaves nothing on disk: on the desktop, on the phone, and in the service.
void FileDownloadsTest::hostileBodies()
{
    QFETCH(QString, path);
    const QString folder = MessageFiles::downloadFolder();
    const Json payload{{"content", json::toStd(url(path))}, {"name", "report.pdf"}, {"size", 286}};

    const plainhttp::DownloadResult r =
        wait(FileDownloads::instance().run({QStringLiteral("core"), kBobConv, url(path), QStringLiteral("report.pdf"), 286}, {}));
    QCOMPARE(int(r.status), int(plainhttp::DownloadStatus::TooLarge));
    QVERIFY2(r.bytes <= FileDownloads::capFor(286), qPrintable(QString::number(r.bytes)));
    QVERIFY(FileDownloads::capFor(286) < 286 + 100 * 1024);
    QCOMPARE(FileDownloads::capFor(0), 2048 * plainhttp::kMiB);
    QCOMPARE(filesIn(folder), QStringList());

    // The desktop bubble, clicked as a user would.
    stored(QStringLiteral("pc"), kBob, payload);
    ChatDesktopPage *page = open();
    DesktopMessageList *list = page->messageList();
    QTRY_COMPARE(int(list->messages().size()), 1);
    clickBody(list, QStringLiteral("pc"), true);
    QTRY_VERIFY_WITH_TIMEOUT(list->media()->state(QStringLiteral("pc"))
                                 && list->media()->state(QStringLiteral("pc"))->downloadFailed, 10000);
    QCOMPARE(MessageBubbles::fileStateText(BubbleData::of(held(QStringLiteral("pc")), false),
                                           list->media()->state(QStringLiteral("pc"))),
             QStringLiteral("286 B · 下载失败，点击重试"));
    QCOMPARE(filesIn(folder), QStringList());
    QVERIFY(m_shell->opened.isEmpty());
    m_nav.reset();

    // The phone's bubble.
    const MessageModel phone = stored(QStringLiteral("phone"), kBob, payload);
    auto *host = new QWidget;
    QVERIFY(!wait(mobile::VoiceFileState::instance().downloadFile(phone, url(path), QStringLiteral("report.pdf"), 286)));
    QCOMPARE(mobile::BubbleFile(phone, false, 390, 390).statusText(), QStringLiteral("下载失败 · 点击重试"));
    QCOMPARE(filesIn(folder), QStringList());
    delete host;
}

// A reply without a length still shows how far it got, against the size the message named.
void FileDownloadsTest::progressCountsAgainstTheAnnouncedSize()
{
    QList<QPair<qint64, qint64>> seen;
    const auto progress = [&seen](qint64 received, qint64 total) { seen.append({received, total}); };
    const plainhttp::DownloadResult r = wait(FileDownloads::instance().run(
        {QStringLiteral("p"), kBobConv, url(QStringLiteral("/media/unsized.bin")), QStringLiteral("u.bin"), 300 * 1024},
        progress));
    QVERIFY(r.ok());
    QVERIFY(!seen.isEmpty());
    for (const auto &[received, total] : std::as_const(seen))
        QCOMPARE(total, qint64(300 * 1024));
    QCOMPARE(seen.last().first, qint64(300 * 1024));
}

// "取消下载" stops a running download; the bubble goes back to what it showed, and no ".part"
// stays.
void FileDownloadsTest::cancelledDownloadsLeaveNothing()
{
    const QString folder = MessageFiles::downloadFolder();
    const QString part = folder + QStringLiteral("/slow.bin.part");
    stored(QStringLiteral("slow"), kBob,
           Json{{"content", json::toStd(url(QStringLiteral("/media/slow.bin")))}, {"name", "slow.bin"}, {"size", 50 * 1024 * 1024}});
    ChatDesktopPage *page = open();
    DesktopMessageList *list = page->messageList();
    QTRY_COMPARE(int(list->messages().size()), 1);
    ChatMediaController *media = list->media();
    const QString id = QStringLiteral("slow");
    const auto stateText = [&] { return MessageBubbles::fileStateText(BubbleData::of(held(id), false), media->state(id)); };

    // "取消下载" in the message menu, offered only while it runs.
    const auto openMenu = [&] {
        const QPoint at = list->bodyRectOf(list->rowOf(id)).center();
        QTest::mousePress(list->viewport(), Qt::RightButton, {}, at);
        QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, at);
        return DesktopContextMenu::current();
    };
    const auto entryOf = [](DesktopContextMenu *menu, const QString &label) {
        for (int i = 0; i < menu->entries().size(); ++i)
            if (std::get<DesktopContextMenuItem>(menu->entries()[i]).label == label)
                return i;
        return -1;
    };
    DesktopContextMenu *menu = openMenu();
    QVERIFY(menu);
    QCOMPARE(entryOf(menu, QStringLiteral("取消下载")), -1);
    menu->dismiss();
    clickBody(list, id, true);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(part).size() > 0, 10000);
    QTRY_VERIFY(stateText().startsWith(QStringLiteral("50.00 MB · 下载中 ")));
    QTRY_VERIFY(stateText() != QStringLiteral("50.00 MB · 下载中 0%")); // counted against 50 MB
    menu = openMenu();
    QVERIFY(menu);
    const int cancel = entryOf(menu, QStringLiteral("取消下载"));
    QVERIFY(cancel >= 0);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->entryRect(cancel).center());
    QTRY_VERIFY(!media->isDownloading(id));
    QCOMPARE(stateText(), QStringLiteral("50.00 MB"));
    QCOMPARE(filesIn(folder), QStringList());
}

void FileDownloadsTest::secondTapKeepsTheDownload_data()
{
    QTest::addColumn<bool>("phone");
    QTest::newRow("desktop") << false;
    QTest::newRow("phone") << true;
}

// A second tap on a file bubble while its download runs does nothing: no question, no word,
// and the download goes on with its part file.
void FileDownloadsTest::secondTapKeepsTheDownload()
{
    QFETCH(bool, phone);
    const QString part = MessageFiles::downloadFolder() + QStringLiteral("/slow.bin.part");
    const QString id = QStringLiteral("slow");
    stored(id, kBob, Json{{"content", json::toStd(url(QStringLiteral("/media/slow.bin")))}, {"name", "slow.bin"},
                          {"size", 50 * 1024 * 1024}});
    std::function<void(bool confirm)> tap;
    std::function<QString()> stateText;
    std::function<bool()> asking;
    if (phone) {
        wait(store.loadLocalCache());
        m_nav = std::make_unique<AppNavigator>();
        m_nav->resize(390, 844);
        m_nav->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_nav.get()));
        auto *room = new mobile::ChatRoomPage(kBob, false);
        m_nav->push(room);
        QTRY_VERIFY(room->isFirstScreenLoaded());
        mobile::MessageList *list = room->messageList();
        QTRY_VERIFY(!list->messages().isEmpty() && list->itemAt(0));
        asking = [this] { return m_nav->findChild<ConfirmDialog *>() != nullptr; };
        tap = [this, list, asking](bool confirm) {
            const QRect f = list->itemAt(0)->frameRect().translated(list->rowRect(0).topLeft());
            QTest::mouseClick(m_nav->windowHandle(), Qt::LeftButton, {}, list->viewport()->mapTo(m_nav.get(), f.center()));
            if (!confirm)
                return;
            QTRY_VERIFY(asking());
            m_nav->findChild<ConfirmDialog *>()->confirmButton()->click();
        };
        stateText = [this, id] { return mobile::BubbleFile(held(id), false, 390, 390).statusText(); };
    } else {
        ChatDesktopPage *page = open();
        DesktopMessageList *list = page->messageList();
        QTRY_COMPARE(int(list->messages().size()), 1);
        asking = [this] { return m_nav->findChild<PcConfirmDialog *>() != nullptr; };
        tap = [this, list, id](bool confirm) { clickBody(list, id, confirm); };
        stateText = [this, list, id] {
            return MessageBubbles::fileStateText(BubbleData::of(held(id), false), list->media()->state(id));
        };
    }
    tap(true);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(part).size() > 0, 10000);
    QTRY_VERIFY(stateText().contains(QStringLiteral("下载中 ")));
    const qint64 before = QFileInfo(part).size();

    tap(false);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(part).size() > before, 10000); // it goes on
    QVERIFY(FileDownloads::instance().isRunning(id));
    QVERIFY(stateText().contains(QStringLiteral("下载中 ")));
    QVERIFY(!asking());
    QVERIFY(mobiletest::toasts(m_nav.get()).isEmpty());
    QVERIFY(m_ui.toasts.isEmpty());
    FileDownloads::instance().cancel(id);
    QTRY_VERIFY(!QFileInfo::exists(part));
}

void FileDownloadsTest::noRoomLeavesNothing_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("announced");
    QTest::addColumn<qint64>("freeAtStart"); // -1: the real disk
    QTest::addColumn<qint64>("freeAfter");   // what the disk has once bytes came
    QTest::addColumn<bool>("saved");
    const qint64 keep = FileDownloads::kKeepFreeBytes;
    const qint64 pdf = 0; // the PDF's own size, filled in by the test
    QTest::newRow("10^15 bytes announced") << "/media/endless/huge.bin" << qint64(1000000000000000) << qint64(-1)
                                           << qint64(-1) << false;
    QTest::newRow("the file and the margin do not fit")
        << "/media/report.pdf" << pdf << keep - 1 << keep - 1 << false;
    QTest::newRow("just fits") << "/media/report.pdf" << pdf << keep << keep << true;
    QTest::newRow("the disk fills meanwhile")
        << "/media/endless/filling.bin" << 100 * plainhttp::kMiB << 10 * keep << keep / 2 << false;
}

// A download that would leave less than the margin free does not start, or stops, says
// "存储空间不足" and leaves no ".part"; the other interface's figure of an absurd size is
// bounded too.
void FileDownloadsTest::noRoomLeavesNothing()
{
    QFETCH(QString, path);
    QFETCH(qint64, announced);
    QFETCH(qint64, freeAtStart);
    QFETCH(qint64, freeAfter);
    QFETCH(bool, saved);
    if (announced == 0)
        announced = mediaSize(m_server, QStringLiteral("report.pdf"));
    const QString folder = MessageFiles::downloadFolder();
    if (freeAtStart >= 0) {
        // Beyond the announced bytes, the disk has `freeAtStart` free when the download is
        // asked for and `freeAfter` at every later look.
        auto looks = std::make_shared<int>(0);
        plainhttp::setFreeSpaceProbe([looks, announced, freeAtStart, freeAfter](const QString &) {
            return ((*looks)++ == 0 ? freeAtStart : freeAfter) + announced;
        });
    }
    const qsizetype asked = m_server.requests().size();
    const QString name = QFileInfo(path).fileName();
    const plainhttp::DownloadResult r =
        wait(FileDownloads::instance().run({QStringLiteral("room"), kBobConv, url(path), name, announced}, {}));
    QCOMPARE(r.ok(), saved);
    QCOMPARE(filesIn(folder), saved ? QStringList{name} : QStringList());
    if (saved) {
        QVERIFY(m_ui.toasts.isEmpty());
        return;
    }
    QCOMPARE(int(r.status), int(plainhttp::DownloadStatus::NoSpace));
    QCOMPARE(m_ui.toasts, QStringList{QStringLiteral("存储空间不足")});
    QVERIFY(FileDownloads::instance().state(QStringLiteral("room")).failed);
    if (freeAfter == freeAtStart) // refused before anything was asked
        QCOMPARE(m_server.requests().size(), asked);
    else
        QVERIFY2(r.bytes >= 1 && r.bytes < 64 * plainhttp::kMiB, qPrintable(QString::number(r.bytes)));
    if (announced > MessageFiles::kMaxShownFileBytes) {
        QCOMPARE(BubbleMetrics::formatSize(announced), QStringLiteral("超过 1 TB"));
        QCOMPARE(mobile::BubbleFile::sizeText(announced), QStringLiteral("超过 1 TB"));
    }
}

void FileDownloadsTest::failureSaysWhy_data()
{
    QTest::addColumn<QString>("disk"); // "full", or which folder is read-only
    QTest::addColumn<QString>("why");
    QTest::newRow("the disk is full") << "full" << "存储空间不足";
    QTest::newRow("the folder is read-only") << "folder" << "下载文件夹无法写入";
    QTest::newRow("the folder cannot be made") << "parent" << "下载文件夹无法写入";
}

// A download that fails for a reason the user can mend says which, on both bubbles and once
// as a toast, instead of a bare "下载失败".
void FileDownloadsTest::failureSaysWhy()
{
    QFETCH(QString, disk);
    QFETCH(QString, why);
    const QString folder = MessageFiles::downloadFolder();
    const QString readOnly = disk == QLatin1String("parent") ? QFileInfo(folder).absolutePath() : folder;
    const qint64 size = mediaSize(m_server, QStringLiteral("report.pdf"));
    if (disk == QLatin1String("full")) {
        plainhttp::setFreeSpaceProbe([size](const QString &) { return size + FileDownloads::kKeepFreeBytes - 1; });
    } else {
        QVERIFY(QDir().mkpath(readOnly));
        QVERIFY(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    const auto restore = qScopeGuard([readOnly] {
        QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    const PermissionsHold hold;
    const Json payload{{"content", json::toStd(url(QStringLiteral("/media/report.pdf")))}, {"name", "report.pdf"},
                       {"size", size}};

    stored(QStringLiteral("pc"), kBob, payload);
    ChatDesktopPage *page = open();
    DesktopMessageList *list = page->messageList();
    QTRY_COMPARE(int(list->messages().size()), 1);
    clickBody(list, QStringLiteral("pc"), true);
    const auto state = [list] { return list->media()->state(QStringLiteral("pc")); };
    QTRY_VERIFY_WITH_TIMEOUT(state() && state()->downloadFailed, 10000);
    QCOMPARE(MessageBubbles::fileStateText(BubbleData::of(held(QStringLiteral("pc")), false), state()),
             BubbleMetrics::formatSize(size) + QStringLiteral(" · ") + why + QStringLiteral("，点击重试"));
    QCOMPARE(m_ui.toasts, QStringList{why});
    m_nav.reset();

    const MessageModel phone = stored(QStringLiteral("phone"), kBob, payload);
    QVERIFY(!wait(mobile::VoiceFileState::instance().downloadFile(phone, url(QStringLiteral("/media/report.pdf")),
                                                                 QStringLiteral("report.pdf"), size)));
    QCOMPARE(mobile::BubbleFile(phone, false, 390, 390).statusText(), why + QStringLiteral(" · 点击重试"));
    QCOMPARE(m_ui.toasts, (QStringList{why, why}));
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/report.pdf.part")));
}

// The sweep at start removes the parts an earlier run listed and left; one that a running
// download of ours holds, one another process holds and one written a moment ago stay, and
// stay listed for the next start. A file that was never listed stays whatever its name. The
// name a stale part held is free again.
void FileDownloadsTest::staleSweepKeepsWhatIsHeld()
{
    const QString folder = MessageFiles::downloadFolder();
    QVERIFY(QDir().mkpath(folder));
    const QDateTime old = QDateTime::currentDateTime().addSecs(-600);
    QFile journal(partjournal::file());
    QVERIFY(journal.open(QIODevice::Append));
    const auto put = [&](const QString &name, bool aged, bool listed) {
        QFile f(folder + u'/' + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("half a file");
        QVERIFY(f.flush()); // a later write would make it new again
        if (aged)
            QVERIFY(f.setFileTime(old, QFileDevice::FileModificationTime));
        if (listed) // as an earlier run's download listed it
            journal.write('+' + QUrl::toPercentEncoding(f.fileName(), "/ ()") + '\n');
    };
    put(QStringLiteral("left.bin.part"), true, true);
    put(QStringLiteral("just now.bin.part"), false, true);
    put(QStringLiteral("elsewhere.bin.part"), true, true);
    put(QStringLiteral("unlisted.bin.part"), true, false);
    put(QStringLiteral("kept.bin"), true, false);
    journal.close();
    // A process that still writes a listed part holds its lock.
    auto elsewhere = std::make_unique<QFile>(folder + QStringLiteral("/elsewhere.bin.part"));
    QVERIFY(elsewhere->open(QIODevice::ReadOnly));
    QCOMPARE(::flock(elsewhere->handle(), LOCK_EX | LOCK_NB), 0);
    // A download of ours, its part aged as if its server had paused.
    startHeld(QStringLiteral("running"));
    QTRY_VERIFY_WITH_TIMEOUT(heldUnderWay(QStringLiteral("running")), 10000);
    {
        QFile part(heldPart());
        QVERIFY(part.open(QIODevice::ReadOnly));
        QVERIFY(part.setFileTime(old, QFileDevice::FileModificationTime));
    }

    wait(FileDownloads::removeStaleParts());
    QCOMPARE(filesIn(folder), (QStringList{QStringLiteral("elsewhere.bin.part"), QStringLiteral("held.bin.part"),
                                           QStringLiteral("just now.bin.part"), QStringLiteral("kept.bin"),
                                           QStringLiteral("unlisted.bin.part")}));
    QVERIFY(FileDownloads::instance().isRunning(QStringLiteral("running")));
    // The name the stale part held is the next download's own, not "left (2).bin".
    QCOMPARE(QFileInfo(MessageFiles::freePath(QStringLiteral("left.bin"))).fileName(), QStringLiteral("left.bin"));

    // Let go, the held part goes at the next start.
    elsewhere.reset();
    wait(FileDownloads::removeStaleParts());
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/elsewhere.bin.part")));
    QVERIFY(QFileInfo::exists(heldPart()));
    FileDownloads::instance().cancel(QStringLiteral("running"));
    QTRY_VERIFY(!FileDownloads::instance().isRunning(QStringLiteral("running")));
}

void FileDownloadsTest::noApplicationIsSaid_data()
{
    QTest::addColumn<int>("exitCode"); // of the system's opener; -1: it cannot start
    QTest::newRow("an application opens it") << 0;
    QTest::newRow("no application for the type") << 3;
    QTest::newRow("the application fails") << 4;
    QTest::newRow("no opener at all") << -1;
}

// A downloaded file opens through the system's opener; when that finds nothing to open it
// with, the user is told so, from the desktop's bubble and from the phone's alike.
void FileDownloadsTest::noApplicationIsSaid()
{
    QFETCH(int, exitCode);
    const QString folder = MessageFiles::downloadFolder();
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/notes.xyz");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("notes");
    f.close();
    stored(QStringLiteral("got"), kBob,
           Json{{"content", json::toStd(url(QStringLiteral("/media/notes.xyz")))}, {"name", "notes.xyz"}, {"size", 5},
                {MessageFiles::kLocalPathKey, json::toStd(file)}});

    QTemporaryDir dir;
    const QString opener = dir.filePath(QStringLiteral("opener"));
    const QString asked = dir.filePath(QStringLiteral("asked"));
    QFile script(opener);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\nexit %2\n").arg(asked).arg(std::max(exitCode, 0)).toUtf8());
    script.close();
    QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    systemopener::setFileOpener(exitCode < 0 ? dir.filePath(QStringLiteral("missing")) : opener);
    SystemShell::install(std::make_unique<DesktopSystemShell>());
    const auto restore = qScopeGuard([this] {
        systemopener::setFileOpener({});
        m_shell = new FakeSystemShell;
        SystemShell::install(std::unique_ptr<SystemShell>(m_shell));
    });
    const QStringList said = exitCode == 0 ? QStringList() : QStringList{QStringLiteral("没有可打开此文件的应用")};
    const auto askedFor = [&asked] {
        QFile log(asked);
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                             : QStringList();
    };

    ChatDesktopPage *page = open();
    DesktopMessageList *list = page->messageList();
    QTRY_COMPARE(int(list->messages().size()), 1);
    clickBody(list, QStringLiteral("got"), false);
    if (exitCode >= 0)
        QTRY_COMPARE(askedFor(), QStringList{file});
    QTRY_COMPARE(m_ui.toasts, said);
    m_ui.toasts.clear();

    auto *host = new QWidget(m_nav.get());
    wait(mobile::BubbleFile::open(host, held(QStringLiteral("got")), false));
    if (exitCode >= 0)
        QTRY_COMPARE(askedFor(), (QStringList{file, file}));
    QTRY_COMPARE(m_ui.toasts, said);
}

void FileDownloadsTest::longNamesFit_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("start"); // of the saved name
    QTest::addColumn<QString>("end");
    QTest::newRow("5000 letters") << QString(5000, u'a') + ".pdf" << "aaaa" << "aaa.pdf";
    QTest::newRow("2000 CJK") << QString(2000, u'报') + ".docx" << "报报" << "报.docx";
    QTest::newRow("emoji not split") << QString::fromUtf8("x") + QString::fromUtf8("😀").repeated(100) + ".txt" << "x😀"
                                     << "😀.txt";
    QTest::newRow("no extension") << QString(600, u'b') << "bbb" << "bbb";
    QTest::newRow("an extension too long to be one") << "a." + QString(600, u'c') << "a.cc" << "ccc";
    QTest::newRow("bidi override") << QString::fromUtf8("evil\u202Efdp.exe") << "evilfdp" << "fdp.exe";
    QTest::newRow("every bidi control") << QString::fromUtf8("a\u200E\u200F\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069\u061Cb.txt")
                                        << "ab.txt" << "ab.txt";
    QTest::newRow("long with bidi") << QString(3000, u'z') + QString::fromUtf8("\u202Egnp.exe") << "zzz" << "zz.exe";
}

// Names are saved within 255 bytes with their ".part" and numbering, keeping the extension;
// a 5000-letter name is downloaded and saved.
void FileDownloadsTest::longNamesFit()
{
    QFETCH(QString, name);
    QFETCH(QString, start);
    QFETCH(QString, end);
    const QString base = MessageFiles::safeName(name);
    QVERIFY2(base.startsWith(start) && base.endsWith(end), qPrintable(base.left(40) + "…" + base.right(40)));
    QVERIFY(base.toUtf8().size() <= MessageFiles::kMaxNameBytes);
    for (const QChar c : base)
        QVERIFY(c.category() != QChar::Other_Format || c.unicode() == 0x200D);

    // The first download takes the name, the next numbers it, both within the limit.
    const QString body = url(QStringLiteral("/media/report.pdf"));
    const qint64 size = mediaSize(m_server, QStringLiteral("report.pdf"));
    QStringList saved;
    for (const char *id : {"n1", "n2"}) {
        const plainhttp::DownloadResult r =
            wait(FileDownloads::instance().run({QString::fromLatin1(id), kBobConv, body, name, size}, {}));
        QVERIFY2(r.ok(), qPrintable(r.error));
        QVERIFY(QFileInfo(r.path).isFile());
        QVERIFY((utf8Name(r.path) + ".part").toUtf8().size() <= 255);
        saved.append(utf8Name(r.path));
    }
    QCOMPARE(saved.first(), base);
    const QString tail = end.contains(u'.') ? " (2)" + end.mid(end.lastIndexOf(u'.')) : QStringLiteral(" (2)");
    QVERIFY2(saved.last().endsWith(tail), qPrintable(saved.last()));
}

// What a download leaves is remembered with the message: after the database closes and opens
// again (a restart) the bubble says "已下载" on both interfaces and opens the file without
// asking. The user's own file found in the download folder is "已下载" too.
void FileDownloadsTest::downloadedSurvivesARestart()
{
    const QString folder = MessageFiles::downloadFolder();
    const qint64 size = mediaSize(m_server, QStringLiteral("report.pdf"));
    stored(QStringLiteral("got"), kBob,
           Json{{"content", json::toStd(url(QStringLiteral("/media/report.pdf")))}, {"name", "report.pdf"}, {"size", size}});
    stored(QStringLiteral("mine"), kMe,
           Json{{"content", json::toStd(url(QStringLiteral("/media/mine.pdf")))}, {"name", "mine.pdf"}, {"size", 5}});
    stored(QStringLiteral("peer"), kBob,
           Json{{"content", json::toStd(url(QStringLiteral("/media/mine.pdf")))}, {"name", "mine.pdf"}, {"size", 5}});
    QDir().mkpath(folder);
    QFile own(folder + QStringLiteral("/mine.pdf"));
    QVERIFY(own.open(QIODevice::WriteOnly));
    own.write("mine!");
    own.close();

    ChatDesktopPage *page = open();
    DesktopMessageList *list = page->messageList();
    QTRY_COMPARE(int(list->messages().size()), 3);
    clickBody(list, QStringLiteral("got"), true);
    QTRY_COMPARE_WITH_TIMEOUT(m_shell->opened, QStringList{folder + "/report.pdf"}, 10000);

    // The restart: the pane, the store and the database go and come back.
    m_nav.reset();
    wait(store.clear());
    DBHelper::instance().switchUser(kMe); // closes the file and opens it again
    page = open();
    list = page->messageList();
    QTRY_COMPARE(int(list->messages().size()), 3);
    const auto text = [&](const char *id, bool mine) {
        return MessageBubbles::fileStateText(BubbleData::of(held(QString::fromLatin1(id)), mine),
                                             list->media()->state(QString::fromLatin1(id)));
    };
    const QString sizeText = BubbleMetrics::formatSize(size);
    QCOMPARE(text("got", false), "已下载 · " + sizeText);
    QCOMPARE(text("mine", true), QStringLiteral("已下载 · 5 B"));
    QCOMPARE(text("peer", false), QStringLiteral("5 B")); // another's file of that name is not this one
    QCOMPARE(mobile::BubbleFile(held(QStringLiteral("got")), false, 390, 390).statusText().left(6), QStringLiteral("已下载 · "));
    QCOMPARE(mobile::BubbleFile(held(QStringLiteral("mine")), true, 390, 390).statusText(), QStringLiteral("已下载 · 0.00 MB"));
    QVERIFY(!mobile::BubbleFile(held(QStringLiteral("peer")), false, 390, 390).statusText().startsWith(QStringLiteral("已下载")));

    // Clicks open the files without asking.
    m_shell->opened.clear();
    clickBody(list, QStringLiteral("got"), false);
    clickBody(list, QStringLiteral("mine"), false);
    QTRY_COMPARE(m_shell->opened, (QStringList{folder + "/report.pdf", folder + "/mine.pdf"}));
    QVERIFY(!m_nav->findChild<PcConfirmDialog *>());
}

// A download belongs to the download service: switching to another chat and back, or closing
// the phone's chat, leaves it running; the pane built again shows its progress, then
// "已下载" with the file remembered.
void FileDownloadsTest::downloadOutlivesItsChat()
{
    FakeWindowManager wm;
    const QString id = QStringLiteral("outlives");
    stored(id, kBob, heldPayload());
    wait(store.ensureConvExists(kCarolConv, kCarol));
    m_nav = std::make_unique<AppNavigator>();
    m_nav->resize(980, 720);
    auto *root = new DesktopRootPage();
    m_nav->replaceAll(root);
    m_nav->show();
    root->openConversation(kBobConv, kBob, false);
    const auto list = [root] { return root->chatPage()->messageList(); };
    QTRY_VERIFY(list()->rowOf(id) >= 0);
    clickBody(list(), id, true);
    QTRY_VERIFY_WITH_TIMEOUT(heldUnderWay(id), 10000);
    const auto text = [&] { return MessageBubbles::fileStateText(BubbleData::of(held(id), false), list()->media()->state(id)); };
    QTRY_COMPARE(text(), QStringLiteral("3.00 MB · 下载中 33%"));

    // Another chat, then back: still under way, and the new pane shows how far it got.
    root->openConversation(kCarolConv, kCarol, false);
    QTest::qWait(50);
    QVERIFY(FileDownloads::instance().isRunning(id));
    root->openConversation(kBobConv, kBob, false);
    QTRY_VERIFY(list()->rowOf(id) >= 0);
    QVERIFY(list()->media()->isDownloading(id));
    QTRY_COMPARE(text(), QStringLiteral("3.00 MB · 下载中 33%"));

    // Closing the chat (minimising closes it) does not stop it either; it ends on its own.
    root->thirdButton()->click();
    QVERIFY(!root->chatPage());
    QVERIFY(FileDownloads::instance().isRunning(id));
    *m_hold = false;
    QTRY_VERIFY_WITH_TIMEOUT(!FileDownloads::instance().isRunning(id), 20000);
    const QString file = MessageFiles::downloadFolder() + QStringLiteral("/held.bin");
    QCOMPARE(QFileInfo(file).size(), qint64(3 * 1024 * 1024));
    QCOMPARE(MessageFiles::ownPath(held(id).payload), file);
    root->openConversation(kBobConv, kBob, false);
    QTRY_VERIFY(list()->rowOf(id) >= 0);
    QCOMPARE(text(), QStringLiteral("已下载 · 3.00 MB"));
    QCOMPARE(MessageFiles::ownPath(MessageDAO().findByMsgId(id)->payload), file);

    // On the phone: the chat room goes while its file comes in.
    QFile::remove(file);
    *m_hold = true;
    const MessageModel phone = stored(QStringLiteral("phone"), kBob, heldPayload());
    wait(store.setMessages(kBobConv, MessageDAO().loadTail(kBobConv)));
    QPointer<QWidget> room = new QWidget;
    m_nav->push(room);
    detachedLogged(mobile::BubbleFile::open(room, phone, false), "test");
    ConfirmDialog *ask = nullptr;
    QTRY_VERIFY((ask = qobject_cast<ConfirmDialog *>(m_nav->topModal())));
    ask->confirmButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(heldUnderWay(phone.msgId), 10000);
    QVERIFY(m_nav->pop());
    QTRY_VERIFY(!room);
    QTest::qWait(50);
    QVERIFY(FileDownloads::instance().isRunning(phone.msgId));
    *m_hold = false;
    QTRY_VERIFY_WITH_TIMEOUT(!FileDownloads::instance().isRunning(phone.msgId), 20000);
    QCOMPARE(mobile::BubbleFile(held(phone.msgId), false, 390, 390).statusText(), QStringLiteral("已下载 · 3.00 MB"));
}

void FileDownloadsTest::stopsWithWhatItBelongsTo_data()
{
    QTest::addColumn<QString>("cause");
    for (const char *cause : {"delete the message", "delete it among others", "clear the history",
                              "delete the conversation", "the peer recalls it", "we recall our own", "sign out"})
        QTest::newRow(cause) << QString::fromLatin1(cause);
}

// Deleting the message (alone or with others), clearing the chat, deleting the chat, a
// recall (the peer's or our own) and signing out each stop the download and remove its
// ".part".
void FileDownloadsTest::stopsWithWhatItBelongsTo()
{
    QFETCH(QString, cause);
    const QString id = QStringLiteral("stops");
    const bool ours = cause == QLatin1String("we recall our own");
    startHeld(id, ours ? kMe : kBob);
    QTRY_VERIFY_WITH_TIMEOUT(heldUnderWay(id), 10000);
    const auto recall = [this, &id](qint64 convId, qint64 actor) {
        wait(store.handleSystemEvent(Json{{"event", "MEMBER_RECALL"}, {"convId", convId}, {"actorUid", actor},
                                          {"actorName", actor == kMe ? "爱丽丝" : "鲍勃"}, {"msgId", json::toStd(id)}}));
    };
    bool signedOut = false;
    if (cause.contains(QLatin1String("recall"))) {
        // A recall naming another conversation leaves it alone.
        wait(store.ensureConvExists(kCarolConv, kCarol));
        recall(kCarolConv, kCarol);
        QTest::qWait(50);
        QVERIFY(FileDownloads::instance().isRunning(id));
        recall(kBobConv, ours ? kMe : kBob);
        QCOMPARE(held(id).msgType, QStringLiteral("system"));
    } else if (cause == QLatin1String("delete the message")) {
        wait(store.deleteMessage(kBobConv, id));
    } else if (cause == QLatin1String("delete it among others")) {
        wait(store.deleteMessagesBatch(kBobConv, {QStringLiteral("other"), id}));
    } else if (cause == QLatin1String("clear the history")) {
        wait(store.clearHistory(kBobConv));
    } else if (cause == QLatin1String("delete the conversation")) {
        wait(store.deleteConversation(kBobConv));
    } else {
        wait(AuthService::instance().logout());
        signedOut = true;
    }
    QTRY_VERIFY(!FileDownloads::instance().isRunning(id));
    QCOMPARE(filesIn(MessageFiles::downloadFolder()), QStringList());
    QVERIFY(plainhttp::partFiles().isEmpty());
    if (signedOut)
        signIn();
}

// A restored history keeps no path of ours, yet a received file whose name and size match a
// file in the download folder (or one of its numbered copies) is that file: "已下载", opened
// without asking, and no second copy made. A name whose size matches nothing is not.
void FileDownloadsTest::restoreFindsDownloadedFiles()
{
    const QString folder = MessageFiles::downloadFolder();
    const qint64 size = mediaSize(m_server, QStringLiteral("report.pdf"));
    const QByteArray other(7000, 'r');
    putMedia(m_server, QStringLiteral("v2/report.pdf"), other, "application/pdf");
    const auto payload = [this](const char *path, qint64 bytes) {
        return Json{{"content", json::toStd(url(QString::fromLatin1(path)))}, {"name", "report.pdf"}, {"size", bytes}};
    };
    stored(QStringLiteral("first"), kBob, payload("/media/report.pdf", size));
    stored(QStringLiteral("second"), kBob, payload("/media/v2/report.pdf", other.size()));
    stored(QStringLiteral("never"), kBob, payload("/media/v3/report.pdf", 12345));
    for (const char *id : {"first", "second"}) {
        const Json p = json::parse(MessageDAO().findByMsgId(QString::fromLatin1(id))->payload).value_or(Json());
        QVERIFY(wait(FileDownloads::instance().run(
                         {QString::fromLatin1(id), kBobConv, json::str(p, "content"), QStringLiteral("report.pdf"), json::int64(p, "size")}))
                    .ok());
    }
    QCOMPARE(MessageFiles::ownPath(MessageDAO().findByMsgId(QStringLiteral("second"))->payload),
             folder + QStringLiteral("/report (2).pdf"));

    QVERIFY(wait(ChatBackupService::backup()).has_value());
    QVERIFY(wait(ChatBackupService::restore()));

    ChatDesktopPage *page = open();
    DesktopMessageList *list = page->messageList();
    QTRY_COMPARE(int(list->messages().size()), 3);
    const auto text = [&](const char *id) {
        return MessageBubbles::fileStateText(BubbleData::of(held(QString::fromLatin1(id)), false),
                                             list->media()->state(QString::fromLatin1(id)));
    };
    QCOMPARE(text("first"), "已下载 · " + BubbleMetrics::formatSize(size));
    QCOMPARE(text("second"), QStringLiteral("已下载 · 6.84 KB"));
    QCOMPARE(text("never"), QStringLiteral("12.06 KB"));
    QVERIFY(mobile::BubbleFile(held(QStringLiteral("second")), false, 390, 390).statusText().startsWith(QStringLiteral("已下载 · ")));

    clickBody(list, QStringLiteral("first"), false);
    clickBody(list, QStringLiteral("second"), false);
    QTRY_COMPARE(m_shell->opened, (QStringList{folder + "/report.pdf", folder + "/report (2).pdf"}));
    QVERIFY(!m_nav->findChild<PcConfirmDialog *>());
    QCOMPARE(filesIn(folder), (QStringList{QStringLiteral("report (2).pdf"), QStringLiteral("report.pdf")}));
}

// The user quits the client mid-download, the way the tray's "退出程序" does it: the main
// window closes, the application's event loop ends, and the ".part" goes with it.
void FileDownloadsTest::quitRemovesThePartFile()
{
    const QString id = QStringLiteral("quit");
    startHeld(id);
    QTRY_VERIFY_WITH_TIMEOUT(heldUnderWay(id), 10000);

    auto *window = new MainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    IMApp app(window, true);
    QApplication::setQuitOnLastWindowClosed(true);
    QTimer::singleShot(0, window, [&app] { app.closeMainWindow(); });
    // Bounded, should anything keep the loop from ending.
    QTimer::singleShot(20000, qApp, [] { QCoreApplication::exit(3); });
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!QFileInfo::exists(heldPart()));
    QVERIFY(plainhttp::partFiles().isEmpty() || !QFileInfo::exists(plainhttp::partFiles().first()));

    // The process would end here; the test stops the transfer itself.
    FileDownloads::instance().cancel(id);
    QTRY_VERIFY(!FileDownloads::instance().isRunning(id));
}

JIXUN_TEST_MAIN(FileDownloadsTest)
#include "file_downloads_test.moc"
