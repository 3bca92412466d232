// The desktop shell over the real stores: a signed-in alice with a database, against the
// local server — rail badges, the create-group and add-friend dialogs, the profile menu.
#include "chat_store_fixture.h"

#include "core/api/group_create.h"
#include "features_desktop/auth/scan_login_page.h"
#include "features_desktop/root/desktop_add_friend_dialog.h"
#include "features_desktop/root/desktop_create_group_dialog.h"
#include "features_desktop/root/desktop_nav_rail.h"
#include "features_desktop/root/desktop_root_page.h"
#include "features_desktop/root/popup_dialog.h"
#include "features_desktop/root/profile_menu.h"
#include "widgets/app_navigator.h"
#include "widgets/hover_button.h"
#include "widgets/pc/desktop_title_bar.h"
#include "widgets/pc/pc_confirm_dialog.h"

#include "fake_window_manager.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace chattest;

namespace {

// Searches the whole widget tree under nav for widgets whose object name is TopToast and compares
// the accessible name exactly. It looks once and does not wait, so callers poll it with
// QTRY_VERIFY.
bool toastShown(QWidget *nav, const QString &text)
{
    for (QWidget *t : nav->findChildren<QWidget *>(QStringLiteral("TopToast")))
        if (t->accessibleName() == text)
            return true;
    return false;
}

// Counts straight in the database, past the store's own lists. A table name cannot be a bound SQL
// parameter, so it is joined into the statement; pass only fixed names. Returns -1 when the query
// yields no row, which no real count can equal.
qint64 rows(const char *table)
{
    auto st = DBHelper::instance().run(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table));
    return st->next() ? st->value(0).toLongLong() : -1;
}

int countRequests(TestServer &s, const QString &path)
{
    int n = 0;
    // The comparison yields 0 or 1, so n grows by one for each request whose path matches exactly.
    for (const auto &r : s.requests())
        n += r.path == path;
    return n;
}

// Confirms the confirm card that the navigator shows next.
void confirmNext(AppNavigator &nav)
{
    PcConfirmDialog *dlg = nullptr;
    // The assignment sits inside the polled expression, so the lookup runs again on each try until
    // the card exists. On timeout the macro returns from this helper, not from the test that
    // called it.
    QTRY_VERIFY((dlg = nav.findChild<PcConfirmDialog *>()));
    dlg->confirmButton()->click();
}

// A shown window whose only page is `page`.
struct Window {
    AppNavigator nav;
    explicit Window(QWidget *page)
    {
        nav.resize(980, 720);
        nav.replaceAll(page);
        nav.show();
    }
};

} // namespace

// Each slot builds its own page or dialog, acts on it through clicks, keys or store calls, then
// checks the widgets together with the store, the database or the requests the server received. Qt
// Test runs the slots in declaration order, which matters for the last one.
class DesktopShellStoresTest : public ChatStoreFixture
{
    Q_OBJECT

private slots:
    // Runs once before the first test, while init runs before every test function and again before
    // every data row, so rows of one table do not see each other's groups.
    void initTestCase() { start(); }
    void init() { reset(); }

    void railFollowsChatStore()
    {
        FakeWindowManager wm;
        auto *root = new DesktopRootPage();
        Window w(root);
        UnreadBadge *badge = root->rail()->unreadBadge();
        QCOMPARE(badge->text(), QString());

        // A muted group's unread messages do not count.
        wait(store.ensureConvExists(kBobConv, kBob));
        wait(store.loadLocalCache());
        wait(store.setUnread(kBobConv, 99));
        // The group id doubles as the conversation id: the same kGroup is used below for the
        // unread count and the mute flag.
        wait(store.getOrCreateGroupConv(kGroup, QStringLiteral("测试群"), QString()));
        wait(store.setUnread(kGroup, 5));
        wait(store.updateConvFields(kGroup, {{QStringLiteral("mute"), 1}}));
        // Polled, as the mute must first reach the badge. Counting the muted 5 would give 104 and
        // show "99+", so a plain "99" proves that the group is left out.
        QTRY_COMPARE(badge->text(), QStringLiteral("99"));
        // 99 is the largest count shown in digits; one more switches to "99+".
        wait(store.setUnread(kBobConv, 100));
        QTRY_COMPARE(badge->text(), QStringLiteral("99+"));
        wait(store.setUnread(kBobConv, 0));
        // isVisibleTo asks whether the badge itself is hidden relative to root, so the result does
        // not depend on the window being on screen.
        QTRY_VERIFY(!badge->isVisibleTo(root));

        // The connection badge: reconnecting wins over a link still marked up.
        ConnectionBadge *link = root->rail()->connectionBadge();
        QCOMPARE(link->text(), QString());
        store.setConnecting(true);
        QTRY_COMPARE(link->text(), QStringLiteral("连接中"));
        // Above the user's avatar, not on it.
        QTRY_VERIFY(link->isVisible());
        // Both geometries are relative to a parent widget, so this comparison holds only while the
        // badge and the menu share the same parent.
        QVERIFY(link->geometry().bottom() < root->rail()->profileMenu()->geometry().top());
        // Connecting is cleared first, because while it is set the badge would go on showing "连接中"
        // instead of the offline text.
        store.setConnecting(false);
        store.setConnected(false);
        QTRY_COMPARE(link->text(), QStringLiteral("离线"));
        store.setConnected(true);
        QTRY_COMPARE(link->text(), QString());

        // Closing the chat and minimising both leave no current conversation.
        root->openConversation(kBobConv, kBob, false);
        // Sets the active conversation explicitly, so that the 0 checked after the click comes
        // from closing the chat and not from a value that was never set.
        store.setCurrentConv(kBobConv);
        root->thirdButton()->click();
        QCOMPARE(store.activeConvId(), 0);
        // With a chat open the third button closes only the chat, so no call reaches the window
        // manager.
        QVERIFY(wm.calls.isEmpty());
        root->openConversation(kBobConv, kBob, false);
        store.setCurrentConv(kBobConv);
        root->minimizeButton()->click();
        QCOMPARE(store.activeConvId(), 0);
        QVERIFY(!root->openConvId());
        // Compares the whole list: one minimise, and still nothing from the earlier close.
        QCOMPARE(wm.calls, QStringList{QStringLiteral("minimize")});
    }

    void friendOrderAndIndex()
    {
        // Covers the name rules: record 5 shows its remark "Bob" rather than its name "x". Of the
        // nameless records 2 and 4, one shows as "未知" and the other as an empty string.
        const QList<Json> sorted = DesktopCreateGroupDialog::prepareFriends(
            {Json{{"friend_id", 1}, {"name", "张三"}}, Json{{"friend_id", 2}, {"remark", ""}, {"name", ""}},
             Json{{"friend_id", 3}, {"name", "alice"}}, Json{{"friend_id", 4}}, Json{{"friend_id", 5}, {"remark", "Bob"}, {"name", "x"}}});
        QStringList names;
        for (const Json &r : sorted)
            names << json::str(r, "displayName");
        // The order ignores case, since plain byte order would put "Bob" before "alice". Chinese
        // names sort by pinyin, so "未知" falls under W, before "张三" under Z, and the empty name
        // goes last under "#".
        QCOMPARE(names, (QStringList{"alice", "Bob", "未知", "张三", ""}));
        QCOMPARE(json::str(sorted[3], "pinyin"), QStringLiteral("zhangsan"));
        QCOMPARE(DesktopCreateGroupDialog::indexLetters(sorted), (QStringList{"A", "B", "W", "Z", "#"}));
        // Here each letter has exactly one friend, so the letter at index n starts at n * 84: B at
        // index 1 gives 84, and "#" at index 4 gives 336.
        const QMap<QString, int> offsets = DesktopCreateGroupDialog::letterOffsets(sorted);
        QCOMPARE(offsets.value("B"), 84);
        QCOMPARE(offsets.value("#"), 4 * 84);
    }

    void createGroupRequest_data()
    {
        QTest::addColumn<QByteArray>("reply"); // empty: the server's own route
        QTest::addColumn<int>("outcome");
        // For a Created row this is the expected id. For the others it is an id that must not have
        // been stored, and 0 skips that check.
        QTest::addColumn<qint64>("groupId");
        QTest::newRow("server") << QByteArray() << int(GroupCreation::Created) << qint64(3002);
        QTest::newRow("groupId only") << QByteArray(R"({"code":200,"data":{"groupId":88}})") << int(GroupCreation::Created)
                                      << qint64(88);
        QTest::newRow("id as text") << QByteArray(R"({"code":200,"data":{"id":"89"}})") << int(GroupCreation::Failed)
                                    << qint64(89);
        // Ids that name no group, or would wrap past 63 bits, store nothing.
        QTest::newRow("id zero") << QByteArray(R"({"code":200,"data":{"groupId":0}})") << int(GroupCreation::Failed)
                                 << qint64(0);
        QTest::newRow("id negative") << QByteArray(R"({"code":200,"data":{"groupId":-5}})") << int(GroupCreation::Failed)
                                     << qint64(-5);
        // The value is 2^64 - 1, which turns into -1 when squeezed into a signed 64-bit integer,
        // so the row looks for a stray group -1.
        QTest::newRow("id past 63 bits") << QByteArray(R"({"code":200,"data":{"groupId":18446744073709551615}})")
                                         << int(GroupCreation::Failed) << qint64(-1);
        QTest::newRow("no data") << QByteArray(R"({"code":200})") << int(GroupCreation::Failed) << qint64(0);
        QTest::newRow("refused") << QByteArray(R"({"code":500,"message":"成员过多"})") << int(GroupCreation::Refused)
                                 << qint64(0);
    }
    void createGroupRequest()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, outcome);
        QFETCH(qint64, groupId);
        // A queued reply replaces the server's answer for this path; with an empty one nothing is
        // queued and the normal route responds.
        if (!reply.isEmpty())
            m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/group/create"), HttpReply::raw(200, reply));
        const GroupCreation r = wait(createGroup(QStringLiteral("周末"), {99, 42}));
        QCOMPARE(int(r.outcome), outcome);
        // The ids are joined in the order given, 99 before 42, without sorting. Reading the last
        // request also shows that createGroup sends nothing after the create call, even on
        // success.
        QCOMPARE(json::dump(*json::parse(m_server.requests().last().body)),
                 json::dump(Json{{"groupName", "周末"}, {"avatar", ""}, {"notice", ""}, {"memberIds", "99,42"}}));
        const bool created = outcome == GroupCreation::Created;
        if (created)
            QCOMPARE(r.groupId, groupId);
        if (outcome == GroupCreation::Refused)
            QCOMPARE(r.message, QStringLiteral("成员过多"));
        // Both lookups are compared with created, so one pair of checks covers presence after
        // success and absence after failure.
        if (groupId) {
            // Written only on success: the group and its empty conversation, first in the list.
            QCOMPARE(GroupDAO().findLocalGroup(groupId).has_value(), created);
            QCOMPARE(store.hasConversation(groupId), created);
        }
        if (created) {
            QCOMPARE(json::str(*GroupDAO().findLocalGroup(groupId), "name"), QStringLiteral("周末"));
            QCOMPARE(store.conversations().first().convId, groupId);
        }
    }

    void createGroupDialog()
    {
        // Together with Bob, who is already a friend, this makes the two entries expected below.
        FriendDAO().insertOrReplaceAll({Json{{"ownerId", kMe}, {"friendId", kCarol}, {"name", "Carol"}, {"remark", ""}}});
        auto *host = new QWidget();
        Window w(host);
        AppNavigator &nav = w.nav;
        QList<qint64> created;
        // QPointer turns null when the dialog is destroyed, which is how the end of this test
        // detects that it closed.
        QPointer<DesktopCreateGroupDialog> dlg = new DesktopCreateGroupDialog([&created](qint64 id) { created << id; });
        showPopupDialog(host, dlg, {820, 640});
        QCOMPARE(dlg->allFriends().size(), 2);
        QVERIFY(!dlg->createButton()->isEnabled());

        // Carol is picked before Bob on purpose: the selection keeps the picking order, and the
        // request must later carry "99,42".
        dlg->toggle(kCarol);
        dlg->toggle(kBob);
        QCOMPARE(dlg->selectedCount()->text(), QStringLiteral("2人"));
        // The name check comes first, and sends nothing.
        dlg->nameField()->setText(QStringLiteral("   "));
        // Two members are picked and the name is only spaces, so the click gets as far as the name
        // check and stops there.
        dlg->createButton()->click();
        QTRY_VERIFY(toastShown(&nav, QStringLiteral("请输入群名称")));
        QCOMPARE(countRequests(m_server, QStringLiteral("/api/group/create")), 0);

        // 20 characters at most.
        dlg->nameField()->clear();
        // Inserts 21 characters; the last one, "多", must be cut off.
        dlg->nameField()->insert(QStringLiteral("一二三四五六七八九十一二三四五六七八九十多"));
        QCOMPARE(dlg->nameField()->text(), QStringLiteral("一二三四五六七八九十一二三四五六七八九十"));

        // A filter that matches nothing keeps the selection.
        dlg->searchField()->setText(QStringLiteral("zzz"));
        QVERIFY(dlg->shownFriends().isEmpty());
        QCOMPARE(dlg->selected(), (QList<qint64>{kCarol, kBob}));
        dlg->searchField()->clear();

        // The name now holds 20 valid characters and both members are still picked, so this click
        // does send the request.
        dlg->createButton()->click();
        QTRY_VERIFY(!dlg);
        QCOMPARE(created.size(), 1);
        const Json body = *json::parse(m_server.requests().last().body);
        QCOMPARE(json::str(body, "memberIds"), QStringLiteral("99,42"));
        QVERIFY(store.hasConversation(created[0]));
    }

    void addFriendDialog()
    {
        auto *host = new QWidget();
        Window w(host);
        QList<qint64> opened;
        // The opener is static, shared by every dialog, and captures the local list by reference.
        // It has to be reset before this function returns, or it would refer to a destroyed list.
        DesktopAddFriendDialog::setDetailOpener([&opened](QWidget *, qint64 uid) { opened << uid; });
        auto *dlg = new DesktopAddFriendDialog();
        showPopupDialog(host, dlg, {420, 420});

        QCOMPARE(dlg->area(), DesktopAddFriendDialog::Area::None);
        QTest::keyClicks(dlg->field(), QStringLiteral("bob"));
        QCOMPARE(dlg->area(), DesktopAddFriendDialog::Area::Hint);
        QTest::keyClick(dlg->field(), Qt::Key_Return);
        // Checked without polling: loading must already be on, and the button off, when the key
        // event returns.
        QVERIFY(dlg->isLoading());
        QVERIFY(!dlg->searchButton()->isEnabled());
        QTRY_COMPARE(dlg->area(), DesktopAddFriendDialog::Area::List);
        QCOMPARE(dlg->resultRows().size(), 1);
        QTest::mouseClick(dlg->resultRows()[0], Qt::LeftButton);
        QCOMPARE(opened, QList<qint64>{kBob});

        // Typing again shows the hint instead of the old results; blanks clear everything.
        QTest::keyClicks(dlg->field(), QStringLiteral("x"));
        QCOMPARE(dlg->area(), DesktopAddFriendDialog::Area::Hint);
        // search takes its text as an argument and leaves the field alone, which still reads
        // "bobx". That is why a blank search ends in Hint here and not in None.
        wait(dlg->search(QStringLiteral("   ")));
        QCOMPARE(dlg->area(), DesktopAddFriendDialog::Area::Hint); // the field still holds text
        wait(dlg->search(QStringLiteral("nobody-here")));
        QCOMPARE(dlg->area(), DesktopAddFriendDialog::Area::Empty);

        // A row without an id opens nothing; "userId" stands in for a missing "id".
        m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/friend/search"),
                            HttpReply::ok(Json::array({Json{{"nickname", "无名"}}, Json{{"userId", 99}}})));
        // The queued reply answers this search whatever the keyword is.
        wait(dlg->search(QStringLiteral("any")));
        const QList<QWidget *> rowsShown = dlg->resultRows();
        // The record without an id still gets a row; only clicking it has no effect.
        QCOMPARE(rowsShown.size(), 2);
        // The second record has no nickname, so its row falls back to a placeholder name.
        QCOMPARE(rowsShown[1]->findChild<QLabel *>(QStringLiteral("resultName"))->text(), QStringLiteral("未知用户"));
        opened.clear();
        QTest::mouseClick(rowsShown[0], Qt::LeftButton);
        QVERIFY(opened.isEmpty());
        QTest::mouseClick(rowsShown[1], Qt::LeftButton);
        QCOMPARE(opened, QList<qint64>{kCarol});
        DesktopAddFriendDialog::setDetailOpener(nullptr);
    }

    void addFriendIds_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<qint64>("id"); // -1: none
        // When both keys are present, "id" wins over "userId".
        QTest::newRow("id") << QByteArray(R"({"id":5,"userId":6})") << qint64(5);
        QTest::newRow("userId") << QByteArray(R"({"userId":6})") << qint64(6);
        // Digits in a string are accepted here, unlike in the create-group reply, where an id sent
        // as text fails.
        QTest::newRow("digits") << QByteArray(R"({"id":"7"})") << qint64(7);
        QTest::newRow("text") << QByteArray(R"({"id":"x7"})") << qint64(-1);
        QTest::newRow("none") << QByteArray(R"({"nickname":"a"})") << qint64(-1);
    }
    void addFriendIds()
    {
        QFETCH(QByteArray, record);
        QFETCH(qint64, id);
        const std::optional<qint64> got = DesktopAddFriendDialog::userIdOf(*json::parse(record));
        // An empty result is mapped to -1 so that one column can express both cases.
        QCOMPARE(got.value_or(-1), id);
    }

    void clearHistory()
    {
        auto *root = new DesktopRootPage();
        Window w(root);
        AppNavigator &nav = w.nav;
        seedBobMessage();
        QTRY_COMPARE(root->rail()->unreadBadge()->text(), QStringLiteral("1"));
        // Makes sure there is something to delete, otherwise the zero counts below would prove
        // nothing.
        QVERIFY(rows("im_message_local") > 0);

        // Calls the menu handler directly, without opening the menu; the confirm card it raises is
        // answered by the next line.
        root->rail()->profileMenu()->handleMenu(ProfileMenu::ClearHistory);
        confirmNext(nav);
        QTRY_VERIFY(toastShown(&nav, QStringLiteral("聊天记录已清空")));
        // Not polled: the rows must already be gone by the time the success toast appears.
        QCOMPARE(rows("im_message_local"), 0);
        QCOMPARE(rows("im_conversation_local"), 0);
        QVERIFY(store.conversations().isEmpty());
        QCOMPARE(store.activeConvId(), 0);
        QTRY_VERIFY(!root->rail()->unreadBadge()->isVisibleTo(root));
        QVERIFY(!FriendDAO().loadAll(kMe).isEmpty()); // friends stay (the list also syncs them)
    }

    void restoreWithoutBackup()
    {
        auto *root = new DesktopRootPage();
        Window w(root);
        AppNavigator &nav = w.nav;
        seedBobMessage();
        root->rail()->profileMenu()->handleMenu(ProfileMenu::RestoreHistory);
        confirmNext(nav);
        QTRY_VERIFY(toastShown(&nav, QStringLiteral("正在恢复…")));
        // The outcome says why, under "正在恢复…" instead of lying on it.
        QTRY_VERIFY(toastShown(&nav, QStringLiteral("恢复失败：云端没有备份")));
        // Both toasts are collected while still alive, then every pair is compared; a toast is
        // skipped against itself, since it always intersects its own area.
        const QList<QWidget *> shown = nav.findChildren<QWidget *>(QStringLiteral("TopToast"));
        for (const QWidget *a : shown)
            for (const QWidget *b : shown)
                QVERIFY(a == b || !a->geometry().intersects(b->geometry()));
        // The seeded message must still be in the database after the failed restore, and the
        // database must still be open.
        QVERIFY(stored(QStringLiteral("8100030"))); // nothing was touched
        QVERIFY(DBHelper::instance().isOpen());
    }

    // Last: it signs alice out.
    void signOut()
    {
        AppNavigator nav;
        nav.resize(980, 720);
        // A page is placed under the root page, giving a depth of 2, so the check below can show
        // that signing out replaces the whole stack and not just the top page.
        nav.replaceAll(new QWidget());
        auto *root = new DesktopRootPage();
        nav.push(root);
        nav.show();
        // Unlike clearing or restoring history, this is followed by no confirm step.
        root->rail()->profileMenu()->handleMenu(ProfileMenu::Logout);
        QTRY_VERIFY(qobject_cast<ScanLoginPage *>(nav.currentPage()));
        QCOMPARE(nav.depth(), 1);
        QVERIFY(!AuthStore::instance().isLogin());
    }
};

// The test class is declared in a .cpp file with Q_OBJECT, so its generated moc code has to be
// included at the end, after the class.
JIXUN_TEST_MAIN(DesktopShellStoresTest)
#include "desktop_shell_stores_test.moc"
