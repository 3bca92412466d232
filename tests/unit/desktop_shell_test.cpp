// The desktop shell: QR sign-in against the local server, the root page, search and my QR card.
#include "core/app/desktop_root_controller.h"
#include "core/app/server_config.h"
#include "core/app/ui_bridge.h"
#include "core/auth/auth_service.h"
#include "core/auth/auth_store.h"
#include "core/auth/token_storage.h"
#include "core/db/db_helper.h"
#include "core/db/db_schema.h"
#include "core/ws/ws_client.h"
#include "features_desktop/auth/scan_login_page.h"
#include "features_desktop/chat/chat_desktop_page.h"
#include "features_desktop/root/desktop_my_qr_dialog.h"
#include "features_desktop/root/desktop_nav_rail.h"
#include "features_desktop/chat/chat_list_page.h"
#include "features_desktop/root/desktop_root_page.h"
#include "features_desktop/root/desktop_second_column_header.h"
#include "features_desktop/root/global_search.h"
#include "features_desktop/root/profile_menu.h"
#include "platform/ui/save_file_dialog.h"
#include "test_server.h"
#include "widgets/app_navigator.h"
#include "widgets/pc/desktop_title_bar.h"

#include "fake_window_manager.h"
#include "turn_probe.h"
#include "utils/shown_text.h"
#include "test_support.h"

#include <QCoroTask>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
// Drives the sign-in page, root page, search field and QR dialog the way a user would, with
// clicks, keys and waits, and checks both the widgets and the server's request log. One TestServer
// serves the whole run, so initTestCase must start it and set the URLs before a page is created.
// Sessions, the local database, the search sources and the controller's callback are shared by the
// whole process, so the tests that set them put them back at the end. Sign-in tests other than the
// first go through confirmedOn, which shows a page and confirms its code as user 7.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace {

// True only when the file opens and takes every byte; earlier content is truncated, not appended
// to.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty, so comparing with non-empty bytes also fails when
// the file is missing. A symbolic link is followed: the bytes are those of its target.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Answers the save prompt with a preset path and no window, and counts how often it was asked. It
// is handed over by address, so it must be unregistered before it goes out of scope.
class FakeSaveDialog : public SaveFileDialog
{
public:
    QString path;
    int asked = 0;
    QCoro::Task<QString> getSavePath(QWidget *, QString, QString, QString) override
    {
        ++asked;
        const QString chosen = path; // GCC 12 moves a co_returned member
        co_return chosen;
    }
};

// Counts exact path matches over the whole request log. No test here clears that log, so a check
// on new requests has to compare with a count taken earlier.
int countRequests(TestServer &s, const QString &path)
{
    int n = 0;
    for (const auto &r : s.requests())
        if (r.path == path)
            ++n;
    return n;
}

// The toasts the core shows while it lives, in place of the window's.
struct ToastsShown : UiBridge {
    QStringList shown;
    ToastsShown() { UiBridge::set(this); }
    // Leaves no bridge registered, so this object is never called after its end; a bridge set
    // before it is not put back.
    ~ToastsShown() override { UiBridge::set(nullptr); }
    void showToast(const QString &text) override { shown.append(text); }
};

} // namespace

class DesktopShellTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_port = m_server.start(loadFixture(testsupport::fixturePath(QStringLiteral("minimal.json"))), 0);
        QVERIFY(m_port);
        // The URLs are read only after the start, since they depend on the port the server got.
        ServerConfig::baseUrl = m_server.baseUrl();
        ServerConfig::wsUrl = m_server.wsUrl();
        // Polling every 40 ms lets status changes show up quickly and makes the 300 ms wait in
        // qrSignIn long enough for about seven ticks.
        ScanLoginPage::setPollIntervalMs(40);
    }

    // The server's image may come as bare base64 or as a data URI; both rows must decode to the
    // same bytes.
    void qrImageDecoding_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::newRow("plain") << QString();
        QTest::newRow("data uri") << QStringLiteral("data:image/png;base64,");
    }
    void qrImageDecoding()
    {
        QFETCH(QString, prefix);
        // These bytes are not a real picture, so only the base64 step is tested. The first one
        // lies outside ASCII, which shows that the result is raw bytes and not text.
        const QByteArray bytes("\x89PNG-bytes");
        QCOMPARE(ScanLoginPage::decodeQrImage(prefix + QString::fromLatin1(bytes.toBase64())), bytes);
        // A character outside the base64 alphabet must refuse the whole input. Qt's default
        // decoding would skip it and return bytes made from the rest.
        QVERIFY(ScanLoginPage::decodeQrImage(prefix + QStringLiteral("not*base64")).isEmpty());
    }

    // waiting -> scanned (pcPrepare) -> confirmed -> one sign-in -> the root page.
    void qrSignIn()
    {
        AppNavigator nav;
        nav.resize(980, 720);
        nav.show();
        auto *page = new ScanLoginPage();
        nav.replaceAll(page);
        // Turns null when the page is deleted, which is how the end of the sign-in page is noticed
        // below without touching a dangling pointer.
        QPointer<ScanLoginPage> guard(page);
        QTRY_VERIFY(page->hasImage());
        QCOMPARE(page->status(), QStringLiteral("waiting"));
        const QString qrId = latestScanId(m_server);
        QCOMPARE(page->qrId(), qrId);

        setScanStatus(m_server, qrId, QStringLiteral("SCANNED"));
        QTRY_COMPARE(page->status(), QStringLiteral("scanned"));
        QTRY_VERIFY(countRequests(m_server, QStringLiteral("/api/scan/pcPrepare")) > 0);
        // A copy of the server's own record of this code: platform and device id can be checked
        // only after the prepare request has arrived.
        const Json entry = m_server.state()["_scans"][json::toStd(qrId)];
        QCOMPARE(json::str(entry, "platform"), QStringLiteral("pc"));
        QVERIFY(!json::str(entry, "deviceId").isEmpty());

        // A slow reply: no tick overlaps the one in flight.
        m_server.setSilent(true);
        // Taken once the server has gone silent. The next tick sends one request that stays
        // unanswered; the later ticks within 300 ms must send none, so the count grows by exactly
        // 1.
        const int before = countRequests(m_server, QStringLiteral("/api/scan/status"));
        QTest::qWait(300);
        QCOMPARE(countRequests(m_server, QStringLiteral("/api/scan/status")), before + 1);
        m_server.setSilent(false);

        confirmScan(m_server, qrId, 7);
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 20000);
        QTRY_VERIFY(qobject_cast<DesktopRootPage *>(nav.currentPage()));
        // Depth 1 means the root page replaced the sign-in page and was not pushed on top of it,
        // so there is no way back to a used code.
        QCOMPARE(nav.depth(), 1);
        QCOMPARE(AuthStore::instance().uid(), 7);
        QCOMPARE(AuthStore::instance().token(), QStringLiteral("token-alice-7"));
        auto logout = AuthService::instance().logout();
        // Runs the event loop until the logout is done, so the next test starts without a session.
        QCoro::waitFor(std::move(logout));
    }

    // A database file that cannot be used is kept aside, a fresh one takes its place, the
    // sign-in goes on and one toast says so. A link is never followed.
    void qrSignInWithUnreadableDatabase_data()
    {
        // Each kind is a different thing planted at user 7's database path before the sign-in; all
        // of them must end in the same way, with the planted file moved and a new one made.
        QTest::addColumn<QString>("kind");
        QTest::newRow("garbage bytes") << "garbage";
        QTest::newRow("another program's database") << "foreign";
        // A valid file of an unknown version with a message table of its own and none of
        // the others: used as it is, every statement failed and arrivals were lost.
        QTest::newRow("another shape") << "shape";
        QTest::newRow("symbolic link") << "link";
    }
    void qrSignInWithUnreadableDatabase()
    {
        QFETCH(QString, kind);
        const QString path = DBHelper::databasePath(7);
        const QDir dir(DBHelper::databasesDir());
        // The files are planted before the sign-in opens a database, so the folder may not exist
        // yet.
        QVERIFY(dir.mkpath(QStringLiteral(".")));
        // The wildcard takes in the database, its side files and the copies set aside.
        // QDir::System is needed to list a link whose target is gone, and QFile::remove deletes a
        // link, not what it points to.
        const auto removeFiles = [&dir] {
            for (const QString &name : dir.entryList({QStringLiteral("im_velmora_local_7*")}, QDir::System | QDir::Files | QDir::Hidden))
                QFile::remove(dir.filePath(name));
        };
        // Sign out before deleting, so that files are not removed under a session left open by an
        // earlier test.
        auto signOut = AuthService::instance().logout();
        QCoro::waitFor(std::move(signOut));
        removeFiles();
        ToastsShown toasts;
        const QByteArray garbage = testsupport::patternBytes(5000);
        QTemporaryDir outside;
        const QString target = outside.filePath(QStringLiteral("elsewhere.txt"));
        if (kind == QLatin1String("garbage")) {
            QVERIFY(writeFile(path, garbage));
            // A log beside the broken file must move with it; left behind, it would sit next to
            // the fresh database under the name SQLite looks for.
            QVERIFY(writeFile(path + QStringLiteral("-wal"), garbage.left(100)));
        } else if (kind == QLatin1String("foreign") || kind == QLatin1String("shape")) {
            // A named connection of its own keeps this setup apart from the connection the
            // application uses.
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            other.setDatabaseName(path);
            QVERIFY(other.open());
            QSqlQuery q(other);
            if (kind == QLatin1String("foreign")) {
                QVERIFY(q.exec(QStringLiteral("CREATE TABLE bookmarks (url TEXT)")));
            } else {
                QVERIFY(q.exec(QStringLiteral("CREATE TABLE im_message_local (id INTEGER PRIMARY KEY, body TEXT)")));
                QVERIFY(q.exec(QStringLiteral("CREATE TABLE im_settings (k TEXT, v TEXT)")));
                QVERIFY(q.exec(QStringLiteral("PRAGMA user_version = 7")));
            }
            q.finish();
            other.close();
            // Dropping the handle comes before removeDatabase, which expects no QSqlDatabase to be
            // using the connection any more. The file is closed by then, so the sign-in finds it
            // without a user.
            other = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("other"));
        } else {
            QVERIFY(writeFile(target, "someone else's file"));
            // Readable by group and others on purpose: if the sign-in tightened the permissions
            // through the link, these bits would be lost and the check further down would see it.
            QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                      | QFileDevice::ReadOther));
            QVERIFY(QFile::link(target, path));
        }
        // In the link case this is the target's content. The kept link still points there, so the
        // same comparison works for all four kinds.
        const QByteArray before = readFile(path);

        AppNavigator nav;
        ScanLoginPage *page = confirmedOn(nav);
        // Null means that no QR image arrived, so nothing was confirmed.
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<DesktopRootPage *>(nav.currentPage()), 20000);
        QCOMPARE(AuthStore::instance().uid(), 7);
        // (This machine may keep no keychain: that the sign-in is not remembered is told too.)
        toasts.shown.removeAll(TokenStorage::notKeptText());
        QCOMPARE(toasts.shown, QStringList{QStringLiteral("本地数据库已损坏，已重新创建")});

        // The old file is kept beside the new one under a time-stamped name, with its log.
        const QStringList kept = dir.entryList({QStringLiteral("im_velmora_local_7.unreadable-*.db")}, QDir::System
                                                   | QDir::Files | QDir::Hidden);
        // The pattern ends in .db, so a log kept as .db-wal is not counted and the garbage case
        // also gives 1.
        QCOMPARE(kept.size(), 1);
        const QString keptPath = dir.filePath(kept.first());
        // The link itself is renamed: the kept entry is a link in that case only, and no copy of
        // the target is made.
        QCOMPARE(QFileInfo(keptPath).isSymLink(), kind == QLatin1String("link"));
        QCOMPARE(readFile(keptPath), before);
        if (kind == QLatin1String("garbage"))
            QCOMPARE(readFile(keptPath + QStringLiteral("-wal")), garbage.left(100));
        if (kind == QLatin1String("link")) {
            // The mask 0x0077 keeps the group and other bits. What was set above is ReadGroup
            // 0x0040 and ReadOther 0x0004, so 0x0044 must still be there.
            QCOMPARE(QFile::permissions(target) & 0x0077, QFileDevice::ReadGroup | QFileDevice::ReadOther);
            QCOMPARE(readFile(target), QByteArray("someone else's file"));
        }
        // A fresh database of ours, a regular file.
        QVERIFY(!QFileInfo(path).isSymLink());
        // Selecting every listed column from every listed table fails if one of them is missing,
        // so this checks the whole schema without needing any rows.
        QSqlQuery q(DBHelper::instance().database());
        for (const auto &[table, columns] : dbschema::columns())
            QVERIFY2(q.exec(QStringLiteral("SELECT %1 FROM %2").arg(columns.join(u','), table)), qPrintable(table));

        auto logout = AuthService::instance().logout();
        QCoro::waitFor(std::move(logout));
        // After the logout, so the database is no longer in use; the copy set aside goes too and
        // cannot be counted by the next row.
        removeFiles();
    }

    // No database can be opened at all: the confirmed sign-in fails with a word and a fresh
    // code on offer; nothing of the session is kept and no link is opened.
    void qrSignInWithoutADatabase()
    {
        auto signOut = AuthService::instance().logout();
        QCoro::waitFor(std::move(signOut));
        testsupport::BadDatabase bad(7, testsupport::BadDatabase::Kind::NoFolder);
        // Without the broken folder in place the sign-in could succeed, so the test stops here if
        // the setup failed.
        QVERIFY(bad.isReady());
        ToastsShown toasts;

        AppNavigator nav;
        ScanLoginPage *page = confirmedOn(nav);
        QVERIFY(page);
        QTRY_COMPARE_WITH_TIMEOUT(page->status(), QStringLiteral("failed"), 20000);
        // The page was not replaced, so the pointer is still valid for the checks on its button.
        QCOMPARE(nav.currentPage(), page);
        QVERIFY(page->refreshButton()->isEnabled());
        toasts.shown.removeAll(TokenStorage::notKeptText());
        QCOMPARE(toasts.shown, QStringList{QStringLiteral("无法打开本地数据库，请检查磁盘空间和文件权限")});
        QVERIFY(!AuthStore::instance().isLogin());
        QVERIFY(!DBHelper::instance().isOpen());
        // Checking for a connection attempt as well matters, since one under way would not yet
        // count as connected.
        QVERIFY(!WSClient::instance().isConnected() && !WSClient::instance().isConnecting());
    }

    // An expired code stops the page until the user asks for a new one; the refresh button then
    // starts the whole cycle again with another id. The page runs without a navigator, as no
    // sign-in follows.
    void expiredThenRefresh()
    {
        ScanLoginPage page;
        page.show();
        QTRY_VERIFY(page.hasImage());
        const QString first = page.qrId();
        expireScan(m_server, first);
        QTRY_COMPARE(page.status(), QStringLiteral("expired"));
        // Polling stops with the expiry and starts again only with the new code, checked at the
        // end.
        QVERIFY(!page.isPolling());
        QVERIFY(page.expiredCover()->isVisible());
        QVERIFY(page.refreshButton()->isEnabled());
        page.refreshButton()->click();
        // Checked right after the click, with no wait: the old image goes before the server has
        // replied, so a dead code is not left on show while the new one loads.
        QVERIFY(!page.hasImage());
        QCOMPARE(page.qrBox()->text(), QStringLiteral("加载中..."));
        QTRY_VERIFY(page.hasImage());
        QVERIFY(page.qrId() != first);
        QCOMPARE(page.status(), QStringLiteral("waiting"));
        QVERIFY(page.isPolling());
    }

    // A confirmation without a token falls back to a fresh-code offer instead of spinning,
    // and does not call the code expired.
    void confirmedWithoutToken()
    {
        ScanLoginPage page;
        page.show();
        QTRY_VERIFY(page.hasImage());
        // Queued only once the image is there, so the page is already polling with a valid code
        // when it is told of a confirmation that carries no token.
        m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/scan/status"),
                            HttpReply::ok(Json{{"status", "confirmed"}}));
        QTRY_COMPARE(page.status(), QStringLiteral("failed"));
        QCOMPARE(page.expiredCover()->text(), QStringLiteral("登录失败"));
        QVERIFY(page.refreshButton()->isEnabled());
        QVERIFY(!AuthStore::instance().isLogin());
    }

    // The rows sit on the edges: 0 hides the badge and empties its text, 99 is the last number
    // shown as it is, and 100 turns into 99+.
    void unreadBadge_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << QString();
        QTest::newRow("1") << 1 << QStringLiteral("1");
        QTest::newRow("99") << 99 << QStringLiteral("99");
        QTest::newRow("100") << 100 << QStringLiteral("99+");
    }
    void unreadBadge()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        UnreadBadge b;
        b.setCount(count);
        QCOMPARE(b.text(), text);
        QCOMPARE(b.isVisibleTo(nullptr), count > 0);
    }

    // With only the second flag set there is nothing to report and the text is empty. The first
    // flag wins over the second, and with neither set the badge says offline.
    void connectionBadge()
    {
        ConnectionBadge b;
        b.setState(false, true);
        QCOMPARE(b.text(), QString());
        b.setState(true, true);
        QCOMPARE(b.text(), QStringLiteral("连接中"));
        b.setState(false, false);
        QCOMPARE(b.text(), QStringLiteral("离线"));
    }

    void titleButtons()
    {
        // Records the window calls in place of carrying them out. It is declared first so that it
        // outlives the windows that use it.
        FakeWindowManager wm;
        AppNavigator nav;
        auto *root = new DesktopRootPage();
        nav.replaceAll(root);
        nav.show();
        // The third button has two jobs: with no chat open it minimizes the window, with one open
        // it closes the chat and leaves the window alone.
        root->thirdButton()->click();
        QCOMPARE(wm.calls, QStringList{QStringLiteral("minimize")});
        wm.calls.clear();

        root->openConversation(42, 42, true);
        QVERIFY(root->chatPage());
        // Tells a deleted pane from a hidden one: it must be null after the chat is closed.
        QPointer<ChatDesktopPage> pane = root->chatPage();
        root->openConversation(42, 42, true);
        QCOMPARE(root->chatPage(), pane.data()); // same key keeps the pane
        root->thirdButton()->click();
        QVERIFY(wm.calls.isEmpty());
        QVERIFY(!root->openConvId());
        QVERIFY(!pane);

        // Deleting the open conversation from the list closes its pane; another one does not.
        root->openConversation(42, 42, true);
        auto *list = qobject_cast<ChatListPage *>(root->secondColumnPage());
        QVERIFY(list);
        // The signal is emitted in the list's place, so no real deletion is needed. Id 43 is not
        // the open one and must change nothing; 42 must close the pane.
        emit list->conversationDeleted(43);
        QCOMPARE(root->openConvId(), std::optional<qint64>(42));
        emit list->conversationDeleted(42);
        QVERIFY(!root->openConvId());

        root->maximizeButton()->click();
        // The second click undoes the first, so one button gives maximize and then unmaximize.
        root->maximizeButton()->click();
        QCOMPARE(wm.calls, (QStringList{QStringLiteral("maximize"), QStringLiteral("unmaximize")}));

        // A title bar outside the root page must reach the same window manager; only the last call
        // is compared, since the list still holds the two from above.
        DesktopTitleBar bar(QStringLiteral("澄话"));
        bar.closeButton()->click();
        QCOMPARE(wm.calls.last(), QStringLiteral("close"));
    }

    void tabShortcuts()
    {
        AppNavigator nav;
        auto *root = new DesktopRootPage();
        nav.replaceAll(root);
        nav.show();
        // The window has to be on screen before the search field can take the focus.
        QVERIFY(QTest::qWaitForWindowExposed(&nav));
        auto *field = root->secondColumnPage()->findChild<QLineEdit *>();
        QVERIFY(field);
        field->setFocus();
        // Sent to the focused search field, not to the page, to show that the shortcut works while
        // the user is typing. Tabs count from 0, so Ctrl+2 selects index 1.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_2, Qt::ControlModifier, QStringLiteral("2"));
        QApplication::sendEvent(field, &press);
        QCOMPARE(root->selectedTab(), 1);
        // The last argument marks an auto-repeat, as from a key held down; it must not switch
        // tabs.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_3, Qt::ControlModifier, QStringLiteral("3"), true);
        QApplication::sendEvent(root, &repeat);
        QCOMPARE(root->selectedTab(), 1);
        // A digit from the keypad is ignored too. The plain Ctrl+3 that follows does reach index
        // 2, so it was the repeat and the keypad flag that held the others back.
        QKeyEvent keypad(QEvent::KeyPress, Qt::Key_3, Qt::ControlModifier | Qt::KeypadModifier);
        QApplication::sendEvent(root, &keypad);
        QCOMPARE(root->selectedTab(), 1);
        QKeyEvent three(QEvent::KeyPress, Qt::Key_3, Qt::ControlModifier);
        QApplication::sendEvent(root, &three);
        QCOMPARE(root->selectedTab(), 2);

        // The controller opens a chat on the chats tab.
        desktopRootController().onOpenChat(300000007, 7, false);
        // The tab was 2 before the call, so opening the chat is what brought the page back to 0.
        QCOMPARE(root->selectedTab(), 0);
        QCOMPARE(*root->openConvId(), 300000007);
    }

    void searchMatching()
    {
        std::vector<Json> friends, groups;
        for (int i = 1; i <= 25; ++i)
            friends.push_back(Json{{"friend_id", 100 + i}, {"name", "Ann" + std::to_string(i)}, {"remark", ""}});
        friends.push_back(Json{{"name", "Anna without id"}});
        for (int i = 1; i <= 3; ++i)
            groups.push_back(Json{{"groupId", 3000 + i}, {"name", "an group"}});
        const SearchResults r = searchRecords(friends, groups, QStringLiteral("AN"), 7);
        // All 25 numbered friends match, but only 20 are taken; the 3 groups come after them,
        // which makes 23. The query is in capitals and the group names are not, so case is
        // ignored.
        QCOMPARE(r.hits.size(), 23);
        QCOMPARE(r.hits[0].title, QStringLiteral("Ann1"));
        // With an empty remark both lines fall back to the name.
        QCOMPARE(r.hits[0].subtitle, QStringLiteral("Ann1"));
        // The private conversation id is built from the two user ids, here 7 * 100000000 + 101 =
        // 700000101.
        QCOMPARE(r.hits[0].convId, 700000101);
        QVERIFY(r.hits[20].isGroup);
        // Index 20 is the first place after the friends, and a group's conversation id is the
        // group id itself.
        QCOMPARE(r.hits[20].convId, 3001);
        // Numbers match by their decimal text.
        QCOMPARE(searchRecords({Json{{"friend_id", 3120}}}, {}, QStringLiteral("12"), 7).hits.size(), 1);
        // Chinese names also match by pinyin and initials; Latin names only by their text.
        const std::vector<Json> named{Json{{"friend_id", 8}, {"name", "张三"}}, Json{{"friend_id", 9}, {"name", "Zsolt"}}};
        const std::vector<Json> teams{Json{{"groupId", 6}, {"name", "周末群"}}};
        // The two hits come by different ways: 张三 by the initials z and s, Zsolt because its text
        // starts with them.
        QCOMPARE(searchRecords(named, teams, QStringLiteral("zs"), 7).hits.size(), 2);
        QCOMPARE(searchRecords(named, teams, QStringLiteral("zhangsan"), 7).hits[0].targetId, 8);
        QCOMPARE(searchRecords(named, teams, QStringLiteral("zmq"), 7).hits[0].targetId, 6);
        // The match ignores case, but the marked letters are taken from the name: "an" stays small
        // although the query was "AN".
        QCOMPARE(SearchPanel::highlightHtml(QStringLiteral("Joan"), QStringLiteral("AN")),
                 QStringLiteral("Jo<span style=\"color:#07C160;font-weight:600;\">an</span>"));
    }

    void searchKeys()
    {
        std::vector<Json> friends;
        for (int i = 1; i <= 25; ++i)
            friends.push_back(Json{{"friend_id", 100 + i}, {"nickname", "Bob" + std::to_string(i)}});
        std::vector<Json> groups{Json{{"groupId", 5}, {"name", "Bobs"}}};
        // The sources are static and serve every header, so they are set before this one is made
        // and cleared at the end. The lists are captured by value.
        DesktopSecondColumnHeader::setRecordSources([friends] { return friends; }, [groups] { return groups; });
        AppNavigator nav;
        nav.resize(980, 720);
        auto *host = new QWidget();
        auto *header = new DesktopSecondColumnHeader(host);
        header->setFixedWidth(270);
        nav.replaceAll(host);
        nav.show();
        QVERIFY(QTest::qWaitForWindowExposed(&nav));
        QList<std::tuple<qint64, qint64, bool>> opened;
        // Takes the place of the opening of a chat and notes the arguments. It refers to a local
        // list, so it must be cleared before this test returns.
        desktopRootController().onOpenChat = [&opened](qint64 c, qint64 t, bool g) { opened.append({c, t, g}); };

        header->field()->setFocus();
        QTest::keyClicks(header->field(), QStringLiteral("bo"));
        QVERIFY(!header->panel()); // the 120 ms debounce
        QTRY_VERIFY(header->panel());
        // 20 of the 25 friends, the limit for people, and the one group.
        QCOMPARE(header->panel()->results().hits.size(), 21);
        QTest::keyClick(header->field(), Qt::Key_Up);
        // Up goes round to the last of the 21 hits, index 20, and Down from there goes round to 0.
        QCOMPARE(header->panel()->hoverIndex(), 20);
        QTest::keyClick(header->field(), Qt::Key_Down);
        QCOMPARE(header->panel()->hoverIndex(), 0);
        // Escape works in two steps: the first closes the panel and keeps the text, the second
        // clears the text.
        QTest::keyClick(header->field(), Qt::Key_Escape);
        QVERIFY(!header->panel());
        QCOMPARE(header->field()->text(), QStringLiteral("bo"));
        QTest::keyClick(header->field(), Qt::Key_Escape);
        QCOMPARE(header->field()->text(), QString());

        // No friend has an s after Bob, so the group is the only hit and Return opens it. Its id 5
        // serves as both conversation and target.
        QTest::keyClicks(header->field(), QStringLiteral("bobs"));
        QTRY_VERIFY(header->panel());
        QTest::keyClick(header->field(), Qt::Key_Return);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0], std::make_tuple(qint64(5), qint64(5), true));
        QCOMPARE(header->field()->text(), QString());
        desktopRootController().onOpenChat = nullptr;
        DesktopSecondColumnHeader::setRecordSources(nullptr, nullptr);
    }

    void myQrDecodes()
    {
        AuthStore::Session s;
        s.uid = 5;
        s.token = QStringLiteral("t");
        s.username = QStringLiteral("five");
        // An empty nickname must give the placeholder text on the card, not a blank line.
        s.nickname = QString();
        auto save = AuthStore::instance().save(s);
        QCoro::waitFor(std::move(save));
        DesktopMyQrDialog dlg;
        dlg.show();
        QCOMPARE(dlg.findChild<QLabel *>(QStringLiteral("qrNickname"))->text(), QStringLiteral("未设置昵称"));
        QCOMPARE(dlg.findChild<QLabel *>(QStringLiteral("qrUsername"))->text(), QStringLiteral("ID：five"));

        FakeSaveDialog fake;
        SaveFileDialog::setInstance(&fake);
        fake.path = QDir::temp().filePath(QStringLiteral("qr.png"));
        auto task = dlg.saveToFile();
        QCoro::waitFor(std::move(task));
        // Unregistered as soon as the save is done, because the fake lives only in this function.
        SaveFileDialog::setInstance(nullptr);
        QCOMPARE(fake.asked, 1);
        QVERIFY2(QFile::exists(fake.path), qPrintable(fake.path));
        QImage img(fake.path);
        QVERIFY(!img.isNull());
        // ZXing's Lum format wants one byte of brightness per pixel. QImage may pad its rows, so
        // the real row length is passed as well and not assumed to equal the width.
        img = img.convertToFormat(QImage::Format_Grayscale8);
        const ZXing::ImageView view(img.constBits(), img.width(), img.height(), ZXing::ImageFormat::Lum,
                                    int(img.bytesPerLine()));
        const ZXing::Result result = ZXing::ReadBarcode(view);
        QVERIFY(result.isValid());
        // fromStdString needs text() to return a std::string, which the define above the ZXing
        // include selects.
        QCOMPARE(QString::fromStdString(result.text()), QStringLiteral("im-velmora://user?uid=5"));
        auto clear = AuthStore::instance().clear();
        QCoro::waitFor(std::move(clear));
    }

    // The user signs in with a megabyte nickname and user name from the server: the rail's
    // name and its tooltip, and 我的二维码 from the "+" menu, show them cut to their room,
    // and nothing of it holds the window past 50 ms of CPU in a turn.
    void megabyteOwnFields()
    {
        // A reference into the server's live data, so the changes below are what the next sign-in
        // receives.
        Json &alice = *m_server.userById(7);
        const Json was = alice;
        alice["nickname"] = QStringLiteral("爱").repeated(512 * 1024).toStdString();
        alice["username"] = "alice" + std::string(1024 * 1024, 'x');
        // Runs even when a check returns early. Other tests sign in as the same user, and the
        // lookup is done again at that time instead of relying on the reference.
        const auto restore = qScopeGuard([this, was] { *m_server.userById(7) = was; });
        AppNavigator nav;
        QVERIFY(confirmedOn(nav));
        QTRY_VERIFY(qobject_cast<DesktopRootPage *>(nav.currentPage()));
        auto *root = qobject_cast<DesktopRootPage *>(nav.currentPage());
        // The name is already cut in the store, before a widget reads it.
        QVERIFY(AuthStore::instance().nickname().size() <= showntext::kLine.weight + 1);

        // Started after the sign-in, so the time limit covers the menu, the tooltips and the
        // dialog but not the loading of the huge fields.
        testsupport::TurnProbe probe;
        ProfileMenu *menu = root->rail()->profileMenu();
        QVERIFY(menu->nicknameText().startsWith(QStringLiteral("爱爱")));
        QVERIFY(menu->nicknameText().size() <= showntext::kLine.weight + 1);
        for (QLabel *l : menu->findChildren<QLabel *>())
            QVERIFY(l->toolTip().size() <= showntext::kName.weight + 1);
        auto *header = root->findChild<DesktopSecondColumnHeader *>();
        QVERIFY(header);
        // The second round opens the dialog again after Escape has closed it.
        for (int round = 0; round < 2; ++round) {
            QTest::mouseClick(header->plusButton(), Qt::LeftButton);
            QTRY_VERIFY(header->menu());
            auto *item = header->menu()->findChild<QToolButton *>(QStringLiteral("plusItem2"));
            QVERIFY(item);
            QTest::mouseClick(item, Qt::LeftButton);
            DesktopMyQrDialog *dialog = nullptr;
            // The lookup is part of the retried condition, so each pass finds the dialog afresh
            // until it is there and visible.
            QTRY_VERIFY((dialog = nav.findChild<DesktopMyQrDialog *>()) && dialog->isVisible());
            for (const char *name : {"qrNickname", "qrUsername"}) {
                auto *label = dialog->findChild<QLabel *>(QLatin1String(name));
                QVERIFY(label->text().endsWith(QChar(0x2026)));
                QVERIFY2(label->sizeHint().width() <= 300, name);
                QVERIFY(label->toolTip().size() <= showntext::kName.weight + 1);
            }
            // The key goes where a real one would go; with no focused widget the dialog gets it,
            // since keyClick needs a target.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog, Qt::Key_Escape);
            // Closing may delete the dialog or only hide it; both count as closed.
            QTRY_VERIFY(!nav.findChild<DesktopMyQrDialog *>() || !nav.findChild<DesktopMyQrDialog *>()->isVisible());
        }
        JIXUN_VERIFY_TURNS(probe, 50);
        auto logout = AuthService::instance().logout();
        QCoro::waitFor(std::move(logout));
    }

private:
    // The QR sign-in page shown on `nav`, its code confirmed by user 7's phone.
    ScanLoginPage *confirmedOn(AppNavigator &nav)
    {
        nav.resize(980, 720);
        nav.show();
        auto *page = new ScanLoginPage();
        nav.replaceAll(page);
        // Null reports the failure to the caller: QVERIFY returns without a value and so cannot be
        // used in a function with a result.
        if (!QTest::qWaitFor([page] { return page->hasImage(); }))
            return nullptr;
        confirmScan(m_server, latestScanId(m_server), 7);
        // Returns while the sign-in may still be running, so callers wait for its outcome. Once
        // the root page takes over, the page is deleted and this pointer must not be used.
        return page;
    }

    TestServer m_server;
    quint16 m_port = 0;
};

JIXUN_TEST_MAIN(DesktopShellTest)
#include "desktop_shell_test.moc"
