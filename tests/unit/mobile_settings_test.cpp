// The mobile settings pages (notifications, privacy, general, block list), account
// deletion and the about and legal pages, against the local test server and a real
// database file.
#include "mobile_fixture.h"

#include "core/backup/chat_backup_service.h"
#include "core/db/db_helper.h"
#include "core/db/message_dao.h"
#include "core/notify/notify_settings.h"
#include "features/auth/login_page.h"
#include "features/friend/friend_detail_page.h"
#include "features/profile/about_page.h"
#include "features/profile/black_list_page.h"
#include "features/profile/delete_account_page.h"
#include "features/profile/notification_setting_page.h"
#include "features/profile/privacy_policy_page.h"
#include "features/profile/privacy_setting_page.h"
#include "features/profile/profile_page.h"
#include "features/profile/setting_page.h"
#include "features/profile/user_agreement_page.h"
#include "widgets/confirm_dialog.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_button.h"
#include "widgets/setting_cell.h"
#include "widgets/switch_cell.h"
#include "widgets/toggle_switch.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSettings>
#include <QSqlQuery>
#include <QTextBlock>
#include <QTextBrowser>

using namespace mobiletest;

namespace {

// Returns -1 when the query yields no row, for instance when the table does not exist, so a failed
// count can't pass for the 0 that clearHistory() expects. The table name is joined into the SQL
// because an identifier can't be bound as a value; pass fixed names only.
qint64 rows(const QString &table)
{
    QSqlQuery q(DBHelper::instance().database());
    q.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table);
    return q.next() ? q.value(0).toLongLong() : -1;
}

// The confirm dialog showing on `nav`, once it is up.
ConfirmDialog *confirmDialog(AppNavigator *nav) { return qobject_cast<ConfirmDialog *>(nav->topModal()); }

// A keychain whose removal fails: the sign-out after a deletion stops half-way.
class FailingRemoveStorage : public MemoryTokenStorage
{
public:
    // Stands in for the in-memory storage in one row of deleteSucceeds(); everything except
    // removal is inherited, so signing in and storing the token work as usual.
    QCoro::Task<void> remove(QString) override
    {
        throw std::runtime_error("keychain locked");
        // Never reached, but its presence makes the function a coroutine. Without it the throw
        // would leave the plain call; with it the exception is kept in the task and comes out
        // where the caller awaits it.
        co_return;
    }
};

} // namespace

// The tests share one server, one QSettings store and one process, so each must leave behind
// nothing that init() and cleanup() don't reset. A test builds its page, puts it on a new
// navigator with freshNavigator(), drives it with taps, then checks the widgets, the requests the
// server logged and what was stored.
class MobileSettingsTest : public MobileFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        start();
        // Copied by value while the record is still untouched; init() writes this copy back, which
        // undoes what privacyToggles() changes on the server.
        m_alice = *m_server.userById(7);
    }
    // Qt Test runs this before every test function and again before each data row. The logs are
    // cleared last, so whatever signing in sent is not in the request counts the tests compare.
    void init()
    {
        *m_server.userById(7) = m_alice;
        m_server.state().erase("blocks");
        m_server.state().erase("versionReply");
        signInAsAlice();
        m_server.clearLogs();
    }
    void cleanup()
    {
        // A new storage goes in before signing out because deleteSucceeds() may have left one
        // whose remove() throws. This also runs after a failed test, so the replacement can't be
        // left to the test itself.
        TokenStorage::install(std::make_unique<MemoryTokenStorage>());
        signOut();
        delete m_nav;
        // Reset so that a later cleanup() deletes a null pointer, which does nothing, if a test
        // ends before it has made a navigator.
        m_nav = nullptr;
    }
    void cleanupTestCase() { finish(); }

    // All on without stored keys; the master switch hides the others and brings their
    // values back; every tap is stored.
    void notifications()
    {
        // Stored values outlive a single test, so the keys are removed to make the page show its
        // defaults.
        for (const QString &k : {notifysettings::kNotifyEnabled, notifysettings::kSoundEnabled,
                                 notifysettings::kVibrateEnabled, notifysettings::kBannerEnabled})
            QSettings().remove(k);
        auto *profile = new ProfilePage();
        freshNavigator(profile);
        tap(profile->entry(QStringLiteral("消息通知")));
        auto *page = qobject_cast<NotificationSettingPage *>(m_nav->currentPage());
        QVERIFY(page);
        for (const QString &k : {notifysettings::kNotifyEnabled, notifysettings::kSoundEnabled,
                                 notifysettings::kVibrateEnabled, notifysettings::kBannerEnabled})
            QVERIFY(page->row(k)->toggle()->value());
        QVERIFY(page->detailsShown());

        // Sound goes off before the master switch so that there is a value to lose: with
        // notifications off, the store must still read sound false and banner true, and the same
        // pair must show once the master is on again.
        tap(page->row(notifysettings::kSoundEnabled));
        QVERIFY(!page->row(notifysettings::kSoundEnabled)->toggle()->value());
        QCOMPARE(notifysettings::read(notifysettings::kSoundEnabled), false);
        tap(page->row(notifysettings::kNotifyEnabled));
        QVERIFY(!page->detailsShown());
        QCOMPARE(notifysettings::read(notifysettings::kNotifyEnabled), false);
        QCOMPARE(notifysettings::read(notifysettings::kSoundEnabled), false);
        QCOMPARE(notifysettings::read(notifysettings::kBannerEnabled), true);
        tap(page->row(notifysettings::kNotifyEnabled));
        QVERIFY(page->detailsShown());
        QVERIFY(!page->row(notifysettings::kSoundEnabled)->toggle()->value());
        QVERIFY(page->row(notifysettings::kBannerEnabled)->toggle()->value());

        // Stored off: opened again, only the master row shows.
        tap(page->row(notifysettings::kNotifyEnabled));
        // Leaving and opening again builds a new page from the stored values, so this checks the
        // store and not widget state. The old pointer must not be used after this, hence the new
        // lookup below.
        QTest::keyClick(page, Qt::Key_Escape);
        QCOMPARE(m_nav->currentPage(), profile);
        tap(profile->entry(QStringLiteral("消息通知")));
        page = qobject_cast<NotificationSettingPage *>(m_nav->currentPage());
        QVERIFY(!page->row(notifysettings::kNotifyEnabled)->toggle()->value());
        QVERIFY(!page->detailsShown());
    }

    // A reply without "allowIdSearch" leaves that switch on; a failed load leaves both on.
    void privacyLoad_data()
    {
        QTest::addColumn<QByteArray>("reply");
        // The "phone" and "id" columns hold the switch positions expected after the load, not what
        // the reply contains.
        QTest::addColumn<bool>("phone");
        QTest::addColumn<bool>("id");
        QTest::newRow("phone only") << QByteArray(R"({"code":200,"data":{"allowPhoneSearch":false}})") << false << true;
        QTest::newRow("both") << QByteArray(R"({"code":200,"data":{"allowPhoneSearch":false,"allowIdSearch":false}})")
                              << false << false;
        // The HTTP status is still 200 here, as for the other rows; the refusal is only in the
        // "code" field of the body, so the page has to look at that and not just at the transport.
        QTest::newRow("refused") << QByteArray(R"({"code":500,"message":"x"})") << true << true;
        QTest::newRow("not json") << QByteArray("<html>") << true << true;
    }
    void privacyLoad()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, phone);
        QFETCH(bool, id);
        // Queued before the page exists, since the page asks for the user info by itself and would
        // otherwise get the server's normal answer.
        m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/user/info"), HttpReply::raw(200, reply));
        auto *page = new PrivacySettingPage();
        freshNavigator(page);
        QTRY_COMPARE(requestCount(m_server, QStringLiteral("/api/user/info")), 1);
        // The count shows only that the server got the request, not that the page has handled the
        // reply. In the failing rows the switches stay as they were, so there is no change to poll
        // for and a short fixed wait is used.
        QTest::qWait(50);
        QCOMPARE(page->phoneSearch(), phone);
        QCOMPARE(page->idSearch(), id);
        QCOMPARE(page->phoneRow()->toggle()->value(), phone);
        QCOMPARE(page->idRow()->toggle()->value(), id);
    }

    // Both fields go with every change, one request at a time in the order of the taps; a
    // refusal puts the switch back and says so.
    void privacyToggles()
    {
        auto *profile = new ProfilePage();
        freshNavigator(profile);
        tap(profile->entry(QStringLiteral("隐私设置")));
        auto *page = qobject_cast<PrivacySettingPage *>(m_nav->currentPage());
        QVERIFY(page);
        // The first load is given time to finish before the taps, so that its reply can't arrive
        // among them and mix with the values under test.
        QTRY_COMPARE(requestCount(m_server, QStringLiteral("/api/user/info")), 1);
        QTest::qWait(50);

        // Three quick taps: phone off, ID off, phone on.
        tap(page->phoneRow());
        tap(page->idRow());
        tap(page->phoneRow());
        // The switches already show the result of the three taps here, before the updates are
        // waited for.
        QVERIFY(page->phoneSearch());
        QVERIFY(!page->idSearch());
        QTRY_VERIFY(!page->isUpdating());
        // The bodies show when each is built. Both switches start on; the first tap sends phone
        // false, ID true at once. The second and third taps wait, and by the time their turn comes
        // the page stands at phone true, ID false, so both carry that. The state right after the
        // second tap, with both off, is not sent.
        const QList<QByteArray> sent = bodiesOf(m_server, QStringLiteral("/api/user/update"));
        QCOMPARE(sent, (QList<QByteArray>{R"({"allowPhoneSearch":false,"allowIdSearch":true})",
                                          R"({"allowPhoneSearch":true,"allowIdSearch":false})",
                                          R"({"allowPhoneSearch":true,"allowIdSearch":false})"}));
        // The fallback passed to value() is the opposite of the expected result, so a field
        // missing from the record fails the check instead of passing by default.
        QCOMPARE(m_server.userById(7)->value("allowIdSearch", true), false);
        QCOMPARE(m_server.userById(7)->value("allowPhoneSearch", false), true);

        // Refused: the switch goes back to what the server keeps.
        m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/user/update"),
                            HttpReply::fail(403, QStringLiteral("操作太频繁")));
        tap(page->idRow());
        // The switch moves at the tap, ahead of the answer; only when the refusal is in does it go
        // back, which the checks after the wait confirm.
        QVERIFY(page->idSearch());
        QTRY_VERIFY(!page->isUpdating());
        QVERIFY(!page->idSearch());
        QVERIFY(!page->idRow()->toggle()->value());
        // The page's own fixed text is shown, not the message that came with the 403.
        QCOMPARE(lastToast(m_nav), QStringLiteral("设置失败，请稍后重试"));
        QCOMPARE(m_server.userById(7)->value("allowIdSearch", true), false);
    }

    // In the server's order: the remark, else the nickname; a row opens the user's page.
    void blackList()
    {
        // Each pair is the blocking user, then the blocked one, and a remark is keyed the same way
        // as "7:42". User 99 has no remark set here, so that row falls back to the nickname.
        m_server.state()["blocks"] = Json::array({Json::array({7, 42}), Json::array({7, 99})});
        m_server.state()["remarks"]["7:42"] = "老鲍";
        auto *privacy = new PrivacySettingPage();
        freshNavigator(privacy);
        // The second round opens the list anew and must go through loading again with the same
        // result, after a pop and an Escape have taken the earlier pages away.
        for (int round = 0; round < 2; ++round) {
            tap(privacy->blackListRow());
            auto *page = qobject_cast<BlackListPage *>(m_nav->currentPage());
            QVERIFY(page);
            QVERIFY(page->isLoading());
            QTRY_VERIFY(!page->isLoading());
            const QList<SettingCell *> rows = page->rows();
            QCOMPARE(rows.size(), 2);
            QCOMPARE(rows[0]->accessibleName(), QStringLiteral("老鲍"));
            QCOMPARE(rows[1]->accessibleName(), QStringLiteral("卡罗尔"));
            tap(rows[1]);
            auto *friendPage = qobject_cast<FriendDetailPage *>(m_nav->currentPage());
            QVERIFY(friendPage);
            QCOMPARE(friendPage->userId(), 99);
            m_nav->pop();
            QCOMPARE(m_nav->currentPage(), page);
            QTest::keyClick(page, Qt::Key_Escape);
            QCOMPARE(m_nav->currentPage(), privacy);
        }
        m_server.state().erase("blocks");
        // init() erases "blocks" but not the remarks, so this entry has to be taken out here or
        // later tests would see the changed name for user 42.
        m_server.state()["remarks"].erase("7:42");
    }

    void blackListEmpty_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("empty") << false;
        QTest::newRow("failed") << true;
    }
    void blackListEmpty()
    {
        QFETCH(bool, fails);
        // Only the failing row queues a reply; the other gets the server's own answer, which is
        // empty because init() erased the blocks. Both must end in the same empty view, with
        // loading over.
        if (fails)
            m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/friend/block-list"),
                                HttpReply::fail(500, QStringLiteral("错误"), 500));
        auto *page = new BlackListPage();
        freshNavigator(page);
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(page->showsEmpty());
        QVERIFY(page->rows().isEmpty());
    }

    // The message table empties after a confirmation; conversations keep their summary and
    // unread count, and the messages a chat had loaded are gone from memory too.
    void clearHistory()
    {
        ChatStore &store = ChatStore::instance();
        const qint64 conv = privateConvId(7, 42);
        // Three incoming messages go through the same entry point as live ones. Each has its own
        // id and a timestamp one millisecond after the last, so three rows are stored, the unread
        // count becomes 3 and "消息 2" is the newest, which the end of the test relies on.
        for (int i = 0; i < 3; ++i)
            QCoro::waitFor(store.onMessage(Json{{"convId", conv},
                                                {"fromUid", 42},
                                                {"toUid", 7},
                                                {"msgType", "text"},
                                                {"msgId", makeMsgId(42).toStdString()},
                                                {"payload", Json{{"content", "消息 " + std::to_string(i)}}},
                                                {"timestamp", 1700000000000LL + i}}));
        // The chat is open: its messages are loaded into the store.
        QCoro::waitFor(store.setMessages(conv, MessageDAO().loadTail(conv)));
        // Confirms that there is something in memory to lose; otherwise the isEmpty() check after
        // clearing would prove nothing.
        QCOMPARE(store.getMessages(conv).size(), 3);
        QCOMPARE(rows(QStringLiteral("im_message_local")), 3);
        // Remembered rather than fixed at 1, because what matters is that clearing leaves the
        // number of conversations as it was.
        const qint64 convRows = rows(QStringLiteral("im_conversation_local"));
        QVERIFY(convRows >= 1);

        auto *profile = new ProfilePage();
        freshNavigator(profile);
        tap(profile->entry(QStringLiteral("通用设置")));
        auto *page = qobject_cast<SettingPage *>(m_nav->currentPage());
        QVERIFY(page);
        // Cancelled, then dismissed by a tap outside: nothing goes.
        for (bool cancel : {true, false}) {
            tap(page->row(QStringLiteral("清空聊天记录")));
            ConfirmDialog *dlg = nullptr;
            // The assignment inside the condition is deliberate: the macro evaluates it again
            // until a dialog is on top, and dlg then holds it.
            QTRY_VERIFY((dlg = confirmDialog(m_nav)));
            if (cancel)
                dlg->cancelButton()->click();
            else
                QTest::mouseClick(dlg, Qt::LeftButton, {}, QPoint(5, 5));
            // Waits until the dialog is no longer the top modal, so the next round can't pick up
            // the one that is closing.
            QTRY_VERIFY(!confirmDialog(m_nav));
            QCOMPARE(rows(QStringLiteral("im_message_local")), 3);
        }
        tap(page->row(QStringLiteral("清空聊天记录")));
        ConfirmDialog *dlg = nullptr;
        QTRY_VERIFY((dlg = confirmDialog(m_nav)));
        dlg->confirmButton()->click();
        // The success toast is the signal that clearing has finished; the row counts are read only
        // after it.
        QTRY_COMPARE(lastToast(m_nav), QStringLiteral("聊天记录已清空"));
        QCOMPARE(rows(QStringLiteral("im_message_local")), 0);
        QCOMPARE(rows(QStringLiteral("im_conversation_local")), convRows);
        QVERIFY(store.getMessages(conv).isEmpty());
        const std::optional<Conversation> c = store.conversation(conv);
        QVERIFY(c);
        QCOMPARE(store.getUnread(conv), 3);
        QCOMPARE(c->lastMsg, QStringLiteral("消息 2"));
    }

    void clearCache()
    {
        auto *page = new SettingPage();
        freshNavigator(page);
        tap(page->row(QStringLiteral("清空缓存")));
        // Compared without waiting, so the toast has to be up by the time the tap returns.
        QCOMPARE(lastToast(m_nav), QStringLiteral("缓存已清理"));
    }

    // A second press, of either row, while a backup runs sends nothing; a restore that
    // succeeds closes the page.
    void backupOneAtATime()
    {
        auto *profile = new ProfilePage();
        freshNavigator(profile);
        tap(profile->entry(QStringLiteral("通用设置")));
        auto *page = qobject_cast<SettingPage *>(m_nav->currentPage());
        tap(page->row(QStringLiteral("聊天记录备份")));
        // Read straight after the tap, with no wait: the job must be marked as running before
        // control returns to the caller, or the next two taps could start another one.
        QCOMPARE(ChatBackupService::running(), ChatBackupService::Job::Backup);
        tap(page->row(QStringLiteral("聊天记录备份")));
        tap(page->row(QStringLiteral("聊天记录恢复")));
        QTRY_COMPARE(lastToast(m_nav), QStringLiteral("备份成功"));
        // One upload from three taps shows that the second backup press was dropped, and zero
        // "latest" requests that the restore press was dropped too, rather than queued for later.
        QCOMPARE(requestCount(m_server, QStringLiteral("/api/backup/upload")), 1);
        QCOMPARE(requestCount(m_server, QStringLiteral("/api/backup/latest")), 0);
        QCOMPARE(ChatBackupService::running(), ChatBackupService::Job::None);

        tap(page->row(QStringLiteral("聊天记录恢复")));
        QCOMPARE(ChatBackupService::running(), ChatBackupService::Job::Restore);
        tap(page->row(QStringLiteral("聊天记录恢复")));
        tap(page->row(QStringLiteral("聊天记录备份")));
        // A successful restore takes the settings page off the navigator, so `page` must not be
        // touched from here on.
        QTRY_COMPARE(m_nav->currentPage(), profile);
        QCOMPARE(lastToast(m_nav), QStringLiteral("恢复成功"));
        QCOMPARE(requestCount(m_server, QStringLiteral("/api/backup/latest")), 1);
        QCOMPARE(requestCount(m_server, QStringLiteral("/api/backup/upload")), 1);
    }

    // Not ticked: a message and no dialog; the text beside the box does not tick it.
    void deleteNeedsTick()
    {
        auto *page = new DeleteAccountPage();
        freshNavigator(page);
        // The tap lands on the label, which is a separate widget from the box, so the tick must be
        // given on the box itself.
        tap(page->confirmText());
        QVERIFY(!page->confirmBox()->isChecked());
        page->submitButton()->click();
        QCOMPARE(lastToast(m_nav), QStringLiteral("请先勾选确认已阅读注销风险"));
        // 80 px down, clear of the page's title bar and its title.
        const QWidget *toast = m_nav->overlays().last();
        const auto *bar = page->findChild<MobileAppBar *>();
        QVERIFY(bar && bar->isVisible());
        QCOMPARE(toast->y(), 80);
        // The bar's corner is mapped into the navigator's coordinates first, because a position
        // relative to the bar's own parent could not be compared with the toast's geometry.
        QVERIFY(!toast->geometry().intersects(QRect(bar->mapTo(m_nav, QPoint()), bar->size())));
        QVERIFY(!m_nav->topModal());
        QCOMPARE(requestCount(m_server, QStringLiteral("/api/auth/delete")), 0);
    }

    // Cancelled: idle and still ticked. Refused: exactly the server's message, nothing
    // local changes, the page stays.
    void deleteRefused()
    {
        auto *privacy = new PrivacySettingPage();
        freshNavigator(privacy);
        tap(privacy->deleteAccountRow());
        auto *page = qobject_cast<DeleteAccountPage *>(m_nav->currentPage());
        QVERIFY(page);
        tap(page->confirmBox());
        QVERIFY(page->confirmBox()->isChecked());
        page->submitButton()->click();
        ConfirmDialog *dlg = nullptr;
        QTRY_VERIFY((dlg = confirmDialog(m_nav)));
        dlg->cancelButton()->click();
        QTRY_VERIFY(!page->isSubmitting());
        QVERIFY(page->confirmBox()->isChecked());
        QCOMPARE(requestCount(m_server, QStringLiteral("/api/auth/delete")), 0);

        // Queued only after the cancelled attempt, which must send no request, so this refusal is
        // met by the second submit.
        m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/auth/delete"),
                            HttpReply::fail(400, QStringLiteral("账号存在未处理的群聊，请先转让群主")));
        page->submitButton()->click();
        QTRY_VERIFY((dlg = confirmDialog(m_nav)));
        dlg->confirmButton()->click();
        QTRY_VERIFY(!page->isSubmitting());
        QCOMPARE(lastToast(m_nav), QStringLiteral("账号存在未处理的群聊，请先转让群主"));
        QCOMPARE(m_nav->currentPage(), page);
        QVERIFY(page->confirmBox()->isChecked());
        // The form stays usable after a refusal: box ticked, button enabled and user 7 still
        // signed in, so the user can settle the matter and submit again.
        QVERIFY(page->submitButton()->isEnabled());
        QCOMPARE(AuthStore::instance().uid(), 7);
    }

    // Deleted: signed out, every preference of the user gone (the switches read on again),
    // the token gone, the shared configuration keys kept, the sign-in page alone. Twice
    // pressed, one request. With a sign-out that fails half-way, the same end.
    void deleteSucceeds_data()
    {
        QTest::addColumn<bool>("signOutFails");
        QTest::newRow("clean") << false;
        QTest::newRow("sign-out fails") << true;
    }
    void deleteSucceeds()
    {
        QFETCH(bool, signOutFails);
        if (signOutFails) {
            // init() has already signed in with the ordinary storage. Signing out, swapping the
            // storage and signing in again puts the token into the storage that can't remove it.
            signOut();
            TokenStorage::install(std::make_unique<FailingRemoveStorage>());
            signInAsAlice();
        }
        // Six keys go in: the sound switch, the last account and the device id must disappear with
        // the account, while the server, update and sticker keys must survive.
        QSettings prefs;
        prefs.setValue(notifysettings::kSoundEnabled, false);
        prefs.setValue(LoginPage::kLastAccountKey, QStringLiteral("alice"));
        prefs.setValue(QStringLiteral("device_id"), QStringLiteral("dev-1"));
        prefs.setValue(QStringLiteral("server/baseUrl"), QStringLiteral("http://example.invalid"));
        prefs.setValue(QStringLiteral("update/channel"), QStringLiteral("beta"));
        prefs.setValue(QStringLiteral("sticker/host"), QStringLiteral("https://cdn.example.invalid"));
        prefs.sync();

        // A plain widget lies under the page so that a depth of 1 at the end shows the whole stack
        // was replaced by the sign-in page, not just the top page.
        freshNavigator(new QWidget());
        auto *page = new DeleteAccountPage();
        m_nav->push(page);
        tap(page->confirmBox());
        page->submitButton()->click();
        ConfirmDialog *dlg = nullptr;
        QTRY_VERIFY((dlg = confirmDialog(m_nav)));
        dlg->confirmButton()->click();
        page->submitButton()->click(); // a second press while it runs
        QTRY_VERIFY(qobject_cast<LoginPage *>(m_nav->currentPage()));
        QCOMPARE(m_nav->depth(), 1);
        QCOMPARE(requestCount(m_server, QStringLiteral("/api/auth/delete")), 1);
        QCOMPARE(AuthStore::instance().uid(), 0);
        QCOMPARE(WSClient::instance().isConnected(), false);
        QSettings after;
        QStringList kept = after.allKeys();
        // Sorted so that the comparison doesn't depend on key order. The full list is compared, so
        // a preference left behind fails the test as surely as a configuration key lost.
        kept.sort();
        QCOMPARE(kept, (QStringList{"server/baseUrl", "sticker/host", "update/channel"}));
        QVERIFY(notifysettings::read(notifysettings::kSoundEnabled));
        // Skipped when removal throws, since the token then stays in the storage. The cast relies
        // on the installed storage being a MemoryTokenStorage, as cleanup() makes sure between
        // tests.
        if (!signOutFails)
            QVERIFY(!static_cast<MemoryTokenStorage &>(TokenStorage::current()).contains(AuthStore::kTokenKey));
        // Removing a group name also removes the keys below it, such as "server/baseUrl", so these
        // values don't reach later tests.
        for (const char *k : {"server", "update", "sticker"})
            after.remove(QLatin1String(k));
    }

    // The version after a moment; the red dot from the silent check; the documents.
    void about_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("needUpdate");
        QTest::addColumn<QString>("shown");
        // The version is split at the plus sign: "2.3.4" is what the page shows and "56" is what
        // it sends as currentVersion. With an empty version the placeholder simply stays.
        QTest::newRow("update") << "2.3.4+56" << true << "版本 v2.3.4";
        QTest::newRow("current") << "2.3.4+56" << false << "版本 v2.3.4";
        QTest::newRow("no version") << "" << false << "版本 v加载中...";
    }
    void about()
    {
        QFETCH(QString, version);
        QFETCH(bool, needUpdate);
        QFETCH(QString, shown);
        // The application version is global to the process, so the old one is kept and put back at
        // the end.
        const QString before = QCoreApplication::applicationVersion();
        QCoreApplication::setApplicationVersion(version);
        if (needUpdate)
            m_server.state()["versionReply"] =
                Json{{"needUpdate", true}, {"latest", {{"versionName", "2.4.0"}, {"downloadUrl", "http://x/a.apk"}}}};
        auto *profile = new ProfilePage();
        freshNavigator(profile);
        for (int round = 0; round < 2; ++round) {
            // Cleared in each round so that the counts start over: 1 for the check made on
            // opening, 2 after the row is tapped.
            m_server.clearLogs();
            tap(profile->entry(QStringLiteral("关于我们")));
            auto *page = qobject_cast<AboutPage *>(m_nav->currentPage());
            QVERIFY(page);
            // Checked before the event loop runs again: the version is filled in later, so a new
            // page starts with the placeholder even when the version is known.
            QCOMPARE(page->versionText(), QStringLiteral("版本 v加载中..."));
            QTRY_COMPARE(page->versionText(), shown);
            QTRY_COMPARE(requestCount(m_server, QStringLiteral("/api/version/latest")), 1);
            QTRY_COMPARE(page->showsUpdateDot(), needUpdate);
            for (const auto &r : m_server.requests())
                if (r.path == QLatin1String("/api/version/latest") && !version.isEmpty())
                    QVERIFY(r.query.contains("currentVersion=56"));
            // 检查更新 asks the server again.
            tap(page->row(QStringLiteral("检查更新")));
            QTRY_COMPARE(requestCount(m_server, QStringLiteral("/api/version/latest")), 2);
            QTest::keyClick(page, Qt::Key_Escape);
            QTRY_COMPARE(m_nav->currentPage(), profile);
        }
        QCoreApplication::setApplicationVersion(before);
    }

    // Opened from the about page, twice each: the assets render; the same page from the
    // sign-in page shows the same text; a missing asset keeps "加载中...".
    void legalPages()
    {
        auto *about = new AboutPage();
        freshNavigator(about);
        const QList<QPair<QString, QString>> docs{{QStringLiteral("用户协议"), QStringLiteral("霁讯用户协议")},
                                                   {QStringLiteral("隐私政策"), QStringLiteral("霁讯隐私政策")}};
        for (int round = 0; round < 2; ++round) {
            for (const auto &[row, heading] : docs) {
                tap(about->row(row));
                auto *page = qobject_cast<MarkdownDocumentPage *>(m_nav->currentPage());
                QVERIFY(page);
                // The text is loaded after the page is shown, so the placeholder must be there
                // first and isLoaded() has to be waited for before the document is read.
                QCOMPARE(page->shownText(), QStringLiteral("加载中..."));
                QTRY_VERIFY(page->isLoaded());
                QVERIFY(page->shownText().startsWith(heading));
                // The heading is bold at 16 px, a paragraph 12 px.
                const QTextBlock first = page->view()->document()->firstBlock();
                QCOMPARE(first.blockFormat().headingLevel(), 1);
                QCOMPARE(first.begin().fragment().charFormat().font().pixelSize(), 16);
                QVERIFY(first.begin().fragment().charFormat().font().bold());
                // This relies on the block right after the heading being an ordinary paragraph in
                // both documents; an asset that put a second heading there would change the size
                // found.
                QCOMPARE(first.next().begin().fragment().charFormat().font().pixelSize(), 12);
                QVERIFY(page->view()->textInteractionFlags() == Qt::NoTextInteraction);
                // The two rounds leave in different ways, by the navigator in the first and by the
                // Escape key in the second, and both must end on the same about page.
                if (round)
                    QTest::keyClick(page, Qt::Key_Escape);
                else
                    m_nav->pop();
                QCOMPARE(m_nav->currentPage(), about);
            }
        }
        // Never pushed on a navigator; it loads its text by itself and serves as the reference for
        // the page opened from sign-in.
        UserAgreementPage fromAbout;
        auto *login = new LoginPage();
        freshNavigator(login);
        // The label's signal is emitted directly, which avoids having to find the link's position
        // in the text; "agreement" is the link target that selects the user agreement.
        emit login->agreementText()->linkActivated(QStringLiteral("agreement"));
        QTRY_VERIFY(qobject_cast<UserAgreementPage *>(m_nav->currentPage()));
        auto *fromLogin = static_cast<UserAgreementPage *>(m_nav->currentPage());
        QTRY_VERIFY(fromLogin->isLoaded() && fromAbout.isLoaded());
        QCOMPARE(fromLogin->shownText(), fromAbout.shownText());

        MarkdownDocumentPage missing(QStringLiteral("文档"), QStringLiteral(":/assets/none.md"));
        // Nothing changes when the asset is missing, so there is no condition to poll; the wait
        // gives a load the time to happen before the checks say it did not.
        QTest::qWait(50);
        QVERIFY(!missing.isLoaded());
        QCOMPARE(missing.shownText(), QStringLiteral("加载中..."));
    }

private:
    // User 7 as the server first had it, taken in initTestCase() and only read after that.
    Json m_alice;
};

// The test class is declared in this source file and uses Q_OBJECT, so the moc output has to be
// included below it for its signals and slots to be defined.
JIXUN_TEST_MAIN(MobileSettingsTest)
#include "mobile_settings_test.moc"
