// The mobile group pages on a real database and the local test server: creating a group,
// inviting and removing members, the management page, the administrator picker and the
// owner transfer.
#include "group_fixture.h"
#include "held_workers.h"
#include "turn_probe.h"

#include "core/db/friend_dao.h"
#include "core/db/group_dao.h"
#include "core/models/group_members.h"
#include "core/store/chat_store.h"
#include "features/chat/chat_room_page.h"
#include "features/chat/group_info_page.h"
#include "features/group/at_member_multi_select_page.h"
#include "features/group/create_group_page.h"
#include "features/group/group_manage_page.h"
#include "features/group/group_member_list_page.h"
#include "features/group/group_member_manage_page.h"
#include "features/group/pick_rows.h"
#include "features/group/transfer_pages.h"
#include "features_desktop/group/member_manage_controller.h"
#include "widgets/confirm_dialog.h"
#include "widgets/index_bar.h"
#include "widgets/pressable.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QScopeGuard>

using namespace grouptest;
using namespace mobile;

namespace {

// Builds a member row the way the pages receive it. The role defaults to 0, an ordinary member;
// adminPickerRows passes 1 for an administrator and 2 for the owner.
Json member(qint64 uid, const QString &nickname, int role = 0)
{
    return Json{{"user_id", uid}, {"nickname", json::toStd(nickname)}, {"role", role}};
}

// Counts logged requests whose path matches exactly, whatever their HTTP method. The log keeps
// growing until it is cleared, so a test that wants the count of one step has to call clearLogs
// first, as memberSubmit does.
int requestsTo(TestServer &s, const QString &path)
{
    int n = 0;
    for (const LoggedRequest &r : s.requests())
        n += r.path == path;
    return n;
}

// Walks the log from its end and gives the position of the latest request to the path, or -1 when
// there is none. Comparing two of these positions tells which endpoint was called last.
int lastIndexOf(TestServer &s, const QString &path)
{
    for (qsizetype i = s.requests().size() - 1; i >= 0; --i)
        if (s.requests()[i].path == path)
            return int(i);
    return -1;
}

// Taps by id rather than by position, so a test does not depend on how the list sorts. The list
// must show the id at that moment: a search that hides it makes rowOf negative. QVERIFY2 then
// leaves this helper only; the calling test runs on, already marked as failed.
void tap(PickRows *list, qint64 id)
{
    const int row = list->rowOf(id);
    QVERIFY2(row >= 0, qPrintable(QString::number(id)));
    list->tapRow(row);
}

QList<qint64> shownIds(PickRows *list)
{
    QList<qint64> out;
    for (const PickRows::Entry &e : list->entries())
        out.append(e.id);
    return out;
}

// Sends one mouse event straight to the widget, 10 pixels in from its right edge and at height y.
// The buttons follow Qt's convention: a move has no button of its own but carries the held left
// one, and a release names the left button but no longer lists it as held. sendEvent delivers at
// once, so the caller can check the result on the next line.
void drag(QWidget *w, QEvent::Type type, double y)
{
    QMouseEvent e(type, QPointF(w->width() - 10, y), w->mapToGlobal(QPointF(w->width() - 10, y)),
                  type == QEvent::MouseButtonRelease ? Qt::LeftButton : (type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton),
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

// Qt Test runs init and cleanup around each test and each data row, while the server, the window
// and the stores come from the fixture and outlive a single test. A typical test arranges groups
// on the server with putGroup, brings them into the store with loadGroup, pushes a page, and then
// compares toasts, the request log and the store. Toasts and replies arrive through the event
// loop, so they are polled with the QTRY macros; what must hold at once is checked with plain
// QVERIFY.
class MobileGroupsTest : public GroupFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { startGroups(); }
    void init()
    {
        // Data is reset before the window gets its new first page. That page leaves the stack at
        // depth 1, which the depth checks in createSucceeds and manageDissolveLandsOnFirstPage
        // count from.
        resetGroups();
        m_window->resize(390, 844);
        m_window->replaceAll(new QWidget); // the first page (the tab shell)
        m_window->show();
    }
    void cleanup() { restoreServer(); }

    void createEntries();
    void createPicksAndStrip();
    void createIndexBarIsDragOnly();
    void createSucceeds();
    void createRefused();
    void memberAddCandidates();
    void memberAddMegabyteNames();
    void memberOwnerNeverOffered_data();
    void memberOwnerNeverOffered();
    void memberSubmit();
    void infoPageOpensTheGroupPages();
    void manageRolesByViewer();
    void manageCancelledConfirmsSendNothing();
    void manageRemoveAdminFollowsStore();
    void manageDissolveLandsOnFirstPage();
    void adminPickerRows();
    void adminPickerSubmit();
    void transferOwner();
    void remarkNamesEveryMemberPage();
    void remarkReachesOpenMemberLists_data();
    void remarkReachesOpenMemberLists();
    void remarkWhileMemberRowsLoad();

private:
    // Hands the same pointer back with its concrete type, so a test can push a page and call the
    // page's own methods in one statement.
    template <class Page> Page *push(Page *page)
    {
        m_window->push(page);
        return page;
    }
    // Waits for a confirmation that is still open and returns it. Finished dialogs are skipped
    // because they may still be children of the window when the next one opens. After ten seconds
    // without one the failure is recorded and the result is null.
    ConfirmDialog *openDialog()
    {
        ConfirmDialog *found = nullptr;
        auto pick = [&] {
            for (ConfirmDialog *d : m_window->findChildren<ConfirmDialog *>())
                if (!d->isFinished())
                    found = d;
            return found != nullptr;
        };
        // The macro expands to a plain return on failure, which does not compile in a function
        // that returns a pointer. The lambda gives it a void function to return from; openCreate
        // does the same.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(pick(), 10000); }();
        return found;
    }
    // Writes friend rows directly into the local database, stamped with the current user as their
    // owner. Pages opened afterwards find them there without a request to the server.
    void friends(const QList<Json> &rows)
    {
        QList<Json> records;
        for (const Json &r : rows) {
            Json rec = r;
            rec["ownerId"] = kMe;
            records.append(rec);
        }
        FriendDAO().insertOrReplaceAll(records);
    }
    // Returns once loading has ended, so the rows can be tapped right away. The page reads the
    // friends when it opens: rows written later need a new page.
    CreateGroupPage *openCreate()
    {
        auto *page = push(new CreateGroupPage);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 10000); }();
        return page;
    }
};

void MobileGroupsTest::createEntries()
{
    // Names: the remark as stored, else the name, else "未知"; rows without a usable id are left out.
    const QList<contactindex::Entry> entries = CreateGroupPage::friendEntries(
        {Json{{"friend_id", 1}, {"name", "张三"}, {"remark", ""}},
         Json{{"friend_id", "2"}, {"name", "李四"}, {"remark", " 阿四"}},
         Json{{"friend_id", 3}},
         Json{{"name", "无号"}},
         Json{{"friend_id", "x9"}, {"name", "坏号"}},
         Json{{"friend_id", 4}, {"name", "9号"}},
         Json{{"friend_id", 5}, {"name", "alice"}}});
    QStringList shown;
    for (const contactindex::Entry &e : entries)
        shown << QStringLiteral("%1 %2 %3").arg(e.letter).arg(e.uid).arg(e.displayName);
    // Seven rows go in and five come out: the one without an id and the one with "x9" are dropped,
    // while the text id "2" is accepted. The remark " 阿四" keeps its leading space, hence the two
    // spaces, and is still filed under A. An empty remark falls back to the name, and "9号" goes to
    // "#".
    QCOMPARE(shown, (QStringList{"A 5 alice", "A 2  阿四", "W 3 未知", "Z 1 张三", "# 4 9号"}));

    // Many "#" names: a strict order (no crash), "#" last, each letter by pinyin.
    QList<Json> rows;
    // 200 draws from 1000 values make equal names very likely. The comparison has to treat equal
    // keys as neither before the other, since sorting with an order that is not strict is
    // undefined behaviour.
    for (int i = 0; i < 200; ++i)
        rows.append(Json{{"friend_id", i + 1},
                         {"name", json::toStd(QString::number(QRandomGenerator::global()->bounded(1000)) + u'号')}});
    rows.append(Json{{"friend_id", 999}, {"name", "bob"}});
    const QList<contactindex::Entry> many = CreateGroupPage::friendEntries(rows);
    QCOMPARE(many.size(), 201);
    QCOMPARE(many.first().displayName, QStringLiteral("bob"));
    // Starts at 2 because entry 0 is bob under B. The first pair compared is entries 1 and 2, so
    // the check stays within the "#" section.
    for (int i = 2; i < many.size(); ++i)
        QVERIFY(many[i - 1].pinyin <= many[i].pinyin);
}

void MobileGroupsTest::createPicksAndStrip()
{
    QList<Json> rows;
    for (int i = 0; i < 10; ++i)
        rows.append(Json{{"friendId", 500 + i}, {"name", json::toStd(QStringLiteral("好友%1").arg(i))}});
    friends(rows);
    CreateGroupPage *page = openCreate();
    QVERIFY(!page->createButton()->isEnabled());
    QCOMPARE(page->createButton()->text(), QStringLiteral("下一步"));
    // Picks 500 to 508 and leaves 509 alone. Nine picks are more than the strip shows, so the
    // checks below can tell the button's count, 9, from the number of faces, 7.
    for (int i = 0; i < 9; ++i)
        tap(page->list(), 500 + i);
    QCOMPARE(page->createButton()->text(), QStringLiteral("下一步(9)"));
    QVERIFY(page->createButton()->isEnabled());
    QTRY_COMPARE(page->stripArea()->width(), 280);
    QTRY_COMPARE(page->strip()->findChildren<QWidget *>(QStringLiteral("stripAvatar")).size(), 7);
    // A strip face unpicks its friend.
    page->strip()->findChildren<QAbstractButton *>(QStringLiteral("stripAvatar")).first()->click();
    // The first face belonged to 500, the earliest pick. With it gone 501 moves to the front,
    // which shows that the picks keep the order of the taps.
    QCOMPARE(page->selected().first(), 501);

    // A search in lower case finds capitals; the picks survive it.
    friends({Json{{"friendId", 600}, {"name", "ALICE"}}});
    // A fresh page is needed to read friend 600. It also starts without the eight picks left on
    // the earlier page, as the comparison with {500} further down confirms.
    page = openCreate();
    page->toggle(500);
    page->searchField()->setText(QStringLiteral("lic"));
    // Friend 500 is picked but does not match "lic", so the pick is hidden while the search runs.
    // It has to be there again after the field is cleared.
    QCOMPARE(shownIds(page->list()), QList<qint64>{600});
    page->searchField()->clear();
    QCOMPARE(page->shownFriends().size(), page->allFriends().size());
    QCOMPARE(page->selected(), QList<qint64>{500});

    // The name is checked first: blank with friends picked.
    page->nameField()->setText(QStringLiteral("   "));
    // A friend is picked, so the button can be pressed, and the three spaces count as no name. The
    // toast is awaited first; by then a request sent in spite of the check would be in the log.
    page->createButton()->click();
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("请输入群名称")));
    QCOMPARE(requestsTo(m_server, QStringLiteral("/api/group/create")), 0);
}

void MobileGroupsTest::createIndexBarIsDragOnly()
{
    QList<Json> rows;
    // Fourteen names with fourteen different initials, three friends each, make 42 rows with the
    // ids 700 to 741. The list is then longer than the window, which the scroll check below
    // depends on.
    const QStringList names{"阿", "白", "陈", "丁", "鄂", "方", "高", "黄", "金", "孔", "刘", "马", "牛", "欧"};
    for (int i = 0; i < names.size(); ++i)
        for (int j = 0; j < 3; ++j)
            rows.append(Json{{"friendId", 700 + i * 3 + j}, {"name", json::toStd(names[i] + QString::number(j))}});
    friends(rows);
    CreateGroupPage *page = openCreate();
    QTRY_VERIFY(!page->letterOffsets().isEmpty());
    IndexBar *bar = page->indexBar();
    // The positions are measured up from the bar's lower edge, so the bar must be laid out first.
    // With a height of 0 they would be negative.
    QTRY_VERIFY(bar->isVisible() && bar->height() > 0);
    // A press alone picks nothing.
    drag(bar, QEvent::MouseButtonPress, bar->height() - 5);
    QVERIFY(page->overlayLetter().isEmpty());
    // A drag picks the letter under the finger and jumps there.
    drag(bar, QEvent::MouseMove, bar->height() - 25);
    // 25 pixels above the lower edge must fall on the letter before the last one. The expected
    // letter is taken from the page itself, so the test does not repeat the pinyin of the names.
    QCOMPARE(page->overlayLetter(), page->indexLetters().at(page->indexLetters().size() - 2));
    QVERIFY(page->list()->verticalScrollBar()->value() > 0);
    drag(bar, QEvent::MouseButtonRelease, bar->height() - 25);
    QTRY_VERIFY(page->overlayLetter().isEmpty());
}

void MobileGroupsTest::createSucceeds()
{
    friends({Json{{"friendId", kBob}, {"name", "鲍勃"}}, Json{{"friendId", kCarol}, {"name", "卡罗尔"}}});
    CreateGroupPage *page = openCreate();
    // The spaces around the name are deliberate: the request body below and the stored row both
    // have to hold the trimmed "周末群".
    page->nameField()->setText(QStringLiteral("  周末群 "));
    // Carol is tapped before Bob, and the body lists "99,42". The ids are sent in the order of the
    // taps, not sorted.
    tap(page->list(), kCarol);
    tap(page->list(), kBob);
    // Taken just before the press. Together with the clock read after the row is found, it
    // brackets created_at, so a value in seconds or a missing one fails.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    page->createButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<ChatRoomPage *>(m_window->currentPage()), 10000);
    QCOMPARE(lastBody(m_server, QStringLiteral("/api/group/create")),
             QByteArray(R"({"groupName":"周末群","avatar":"","notice":"","memberIds":"99,42"})"));
    // The room took the page's place.
    QCOMPARE(m_window->depth(), 2);
    // The server appends the new group, so the last one in its state is the group just made. Its
    // id must lead to both the local row and the conversation.
    const qint64 groupId = json::int64(m_server.state()["groups"].back(), "groupId");
    const std::optional<Json> row = GroupDAO().findLocalGroup(groupId);
    QVERIFY(row);
    QCOMPARE(json::str(*row, "name"), QStringLiteral("周末群"));
    const qint64 created = json::int64(*row, "created_at");
    QVERIFY2(created >= before && created <= QDateTime::currentMSecsSinceEpoch(), qPrintable(QString::number(created)));
    bool listed = false;
    for (const Conversation &c : ChatStore::instance().conversations())
        listed = listed || c.convId == groupId;
    QVERIFY(listed);
    m_window->pop();
    QCOMPARE(m_window->depth(), 1);
}

void MobileGroupsTest::createRefused()
{
    friends({Json{{"friendId", kBob}, {"name", "鲍勃"}}});
    CreateGroupPage *page = openCreate();
    page->nameField()->setText(QStringLiteral("新群"));
    tap(page->list(), kBob);
    // The queued reply takes the place of the server's own handling for the next matching request.
    // No group is created, and the page has to cope with the refusal text.
    m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/group/create"),
                        HttpReply::fail(400, QStringLiteral("群名称不合法")));
    page->createButton()->click();
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("创建失败: 群名称不合法")));
    QTRY_VERIFY(page->createButton()->isEnabled());
    QCOMPARE(m_window->currentPage(), page);
    // The local row may be written only after the server has accepted the group; otherwise a
    // refused group would remain in the database.
    for (const Json &g : GroupDAO().loadAll())
        QVERIFY(json::str(g, "name") != QStringLiteral("新群"));
    QCOMPARE(page->selected(), QList<qint64>{kBob});
}

void MobileGroupsTest::memberAddCandidates()
{
    // Bob and Carol, alice's only friends, are members already.
    friends({Json{{"friendId", kCarol}, {"name", "卡罗尔"}}});
    loadGroup(kGroup);
    auto *page = push(new GroupMemberManagePage(kGroup, QStringLiteral("add")));
    // The list is also empty while it loads, so the emptiness check proves something only after
    // loading has ended.
    QTRY_VERIFY(!page->controller()->isLoading());
    QVERIFY(page->list()->entries().isEmpty());
    QVERIFY(!page->doneButton()->isEnabled());
    friends({Json{{"friendId", 41}, {"name", "李雷"}}});
    page = push(new GroupMemberManagePage(kGroup, QStringLiteral("add")));
    // Carol is a friend too but already a member, so 41 is the single candidate left.
    QTRY_COMPARE(shownIds(page->list()), QList<qint64>{41});
}

void MobileGroupsTest::memberAddMegabyteNames()
{
    // Friends named by a megabyte each: the page opens and lists them, cut, without the
    // window's thread reading their rows.
    QList<Json> rows;
    // Id 201 is named with 'a', up to 208 with 'h', each 1 << 20 = 1,048,576 characters long.
    // Different letters put the eight friends in different sections.
    for (qint64 id = 201; id <= 208; ++id)
        rows.append(Json{{"friendId", id}, {"name", json::toStd(QString(1 << 20, QChar(u'a' + int(id - 201))))}});
    loadGroup(kGroup);
    // What the first page of its kind pays once (fonts, styles) is no part of it.
    auto *first = push(new GroupMemberManagePage(kGroup, QStringLiteral("add")));
    QTRY_VERIFY(!first->controller()->isLoading());
    // Stored after the first page has finished loading, so that page does not read the long rows,
    // and before the probe exists, so that writing them is not measured.
    friends(rows);
    testsupport::TurnProbe probe;
    auto *page = push(new GroupMemberManagePage(kGroup, QStringLiteral("add")));
    QTRY_COMPARE(page->list()->entries().size(), 8);
    QTRY_VERIFY(!page->controller()->isLoading());
    // A page opens within 50 ms of the thread's time; reading the rows here took 300 ms.
    JIXUN_VERIFY_TURNS(probe, 50);
    // The message prints eight characters of the name; an uncut one would otherwise put a megabyte
    // into the test output.
    for (const PickRows::Entry &e : page->list()->entries())
        QVERIFY2(e.name.size() < 1000 && e.name.endsWith(QChar(0x2026)), qPrintable(e.name.left(8)));
}

void MobileGroupsTest::memberOwnerNeverOffered_data()
{
    // The owner's id has two spellings, depending on how the group reached the store. Each data
    // row runs the same page against one of them.
    QTest::addColumn<bool>("fromList");
    QTest::newRow("ownerId (group list)") << true;
    QTest::newRow("owner_id (stored row)") << false;
}

void MobileGroupsTest::memberOwnerNeverOffered()
{
    QFETCH(bool, fromList);
    // Bob owns it; alice is an administrator.
    putGroup(m_server, kGroup, QStringLiteral("测试群"), kBob, {kMe, kBob, kCarol}, {kMe});
    if (fromList) {
        wait(GroupStore::instance().preload());
        QTRY_VERIFY(GroupStore::instance().getGroup(kGroup) && GroupStore::instance().getGroup(kGroup)->contains("ownerId"));
        // Makes sure that the other spelling is absent. With both keys present the page could pass
        // by reading the wrong one, and the data row would prove nothing.
        QVERIFY(!GroupStore::instance().getGroup(kGroup)->contains("owner_id"));
    } else {
        loadGroup(kGroup);
        QVERIFY(GroupStore::instance().getGroup(kGroup)->contains("owner_id"));
    }
    auto *page = push(new GroupMemberManagePage(kGroup, QStringLiteral("delete")));
    QTRY_VERIFY(!page->controller()->isLoading());
    // Bob, the owner, is left out. Alice stays listed because she is only an administrator here;
    // the page excludes the owner, not the viewer.
    QCOMPARE(shownIds(page->list()), (QList<qint64>{kMe, kCarol}));
}

void MobileGroupsTest::memberSubmit()
{
    addUser(m_server, 55, QStringLiteral("丹"));
    putGroup(m_server, kGroup, QStringLiteral("测试群"), kMe, {kMe, kBob, kCarol, 55});
    loadGroup(kGroup);
    auto *page = new GroupMemberManagePage(kGroup, QStringLiteral("delete"));
    // The page is pushed for a result, and the pending result is kept so that it can be awaited
    // after the second press. The refused attempt in between must not complete it.
    auto result = m_window->pushForResult(page);
    QTRY_COMPARE(page->list()->entries().size(), 3);
    // Tick, untick and tick again: sent once, in its last place.
    tap(page->list(), kCarol);
    tap(page->list(), kBob);
    tap(page->list(), kCarol);
    tap(page->list(), 55);
    tap(page->list(), kCarol);
    // Carol goes in, Bob follows, the second tap takes Carol out, 55 follows and Carol returns at
    // the end. A pick that is ticked again does not get its old place back.
    QCOMPARE(page->controller()->picks(), (QList<qint64>{kBob, 55, kCarol}));
    // Refused: a toast, the page and its picks stay.
    m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/group/kick"), HttpReply::fail(403, QStringLiteral("不行")));
    page->doneButton()->click();
    QVERIFY(!page->doneButton()->isEnabled()); // locked while it runs
    // A tap on a locked list must change nothing. Bob is picked already, so a tap that got through
    // would remove him, and the comparison after the toast would show it.
    tap(page->list(), kBob);
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("部分操作失败")));
    QCOMPARE(page->controller()->picks(), (QList<qint64>{kBob, 55, kCarol}));
    QTRY_VERIFY(page->doneButton()->isEnabled());
    // Accepted: the group is read again before the page closes with true.
    m_server.clearLogs();
    // Drops the refused attempt from the log, so the count of 1 below belongs to the accepted
    // press alone. It also ensures that the member request found later was made after this point.
    page->doneButton()->click();
    const QVariant closed = wait(std::move(result));
    QCOMPARE(closed, QVariant(true));
    // The picks were 42, 55, 99 in that order, and the form carries them as one text joined by
    // commas.
    QCOMPARE(lastForm(m_server, QStringLiteral("/api/group/kick")).value(QStringLiteral("memberIds")),
             QStringLiteral("42,55,99"));
    QCOMPARE(requestsTo(m_server, QStringLiteral("/api/group/kick")), 1);
    QVERIFY(lastIndexOf(m_server, QStringLiteral("/api/group/members"))
            > lastIndexOf(m_server, QStringLiteral("/api/group/kick")));
    QVERIFY(toastShown(m_window.get(), QStringLiteral("已移除成员")));
}

void MobileGroupsTest::infoPageOpensTheGroupPages()
{
    putGroup(m_server, kGroup, QStringLiteral("测试群"), kMe, {kMe, kBob, kCarol});
    loadGroup(kGroup);
    auto *info = push(new GroupInfoPage(kGroup));
    // The removal tile must be the last one before the click, because the click goes to whichever
    // tile is last.
    QTRY_COMPARE(info->tileLabels().last(), QStringLiteral("−"));
    // "−" opens the removal page; its true result has the information page read the group again.
    QTest::mouseClick(info->tiles().last(), Qt::LeftButton);
    GroupMemberManagePage *page = nullptr;
    // The assignment inside the condition keeps the page found by the successful poll. The extra
    // parentheses mark it as intended.
    QTRY_VERIFY((page = qobject_cast<GroupMemberManagePage *>(m_window->currentPage())));
    QVERIFY(!page->controller()->isAddMode());
    // Three members without the owner leave Bob and Carol. After Carol is removed, the information
    // page must go from three members to two, Alice and Bob.
    QTRY_COMPARE(page->list()->entries().size(), 2);
    tap(page->list(), kCarol);
    page->doneButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_window->currentPage(), info, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(info->members().size(), 2, 10000);
    // "群管理" opens the management page.
    info->openManage();
    GroupManagePage *manage = nullptr;
    QTRY_VERIFY((manage = qobject_cast<GroupManagePage *>(m_window->currentPage())));
    QVERIFY(manage->isOwner());
}

void MobileGroupsTest::manageRolesByViewer()
{
    // Alice owns it, bob is an administrator.
    putGroup(m_server, kGroup, QStringLiteral("测试群"), kMe, {kMe, kBob, kCarol}, {kBob});
    loadGroup(kGroup);
    auto *page = push(new GroupManagePage(kGroup));
    QVERIFY(page->isOwner());
    // The rows hold the owner and then the administrators. Carol has no role and is missing here,
    // but she counts among the two candidates for a transfer, which are the members other than the
    // owner.
    QCOMPARE(page->roleRows().size(), 2);
    QCOMPARE(page->roleRows()[0].userId, kMe);
    QVERIFY(!page->roleRows()[0].removable); // no mark on the owner's own row
    QCOMPARE(page->roleRows()[1].userId, kBob);
    QVERIFY(page->roleRows()[1].removable);
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("manageActions")));
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("dissolveGroup")));
    QCOMPARE(page->transferCandidates().size(), 2);

    // An administrator: the roles only, without marks.
    putGroup(m_server, kGroup, QStringLiteral("测试群"), kBob, {kMe, kBob, kCarol}, {kMe, kCarol});
    // The page stays open while the group changes under it. It has to follow the store: Bob
    // becomes the owner, Alice and Carol administrators, which makes three rows.
    loadGroup(kGroup);
    QTRY_VERIFY(!page->isOwner());
    QTRY_COMPARE(page->roleRows().size(), 3);
    for (const GroupManagePage::RoleRow &r : page->roleRows())
        QVERIFY(!r.removable);
    QCOMPARE(page->roleRows()[0].userId, kBob);
    QTRY_VERIFY(!page->findChild<QWidget *>(QStringLiteral("manageActions")));
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("dissolveGroup")));
}

void MobileGroupsTest::manageCancelledConfirmsSendNothing()
{
    putGroup(m_server, kGroup, QStringLiteral("测试群"), kMe, {kMe, kBob, kCarol}, {kBob});
    loadGroup(kGroup);
    auto *page = push(new GroupManagePage(kGroup));
    page->findChild<QAbstractButton *>(QStringLiteral("removeAdminMark"))->click();
    // Checked without polling: the page must be busy as soon as the question is asked, or the
    // second call below would ask again.
    QVERIFY(page->isBusy());
    page->removeAdmin(kBob); // a second tap while asking: nothing more
    openDialog()->cancelButton()->click();
    // Busy has to end when the dialog is cancelled, since the page takes one action at a time and
    // dissolveGroup is called next.
    QTRY_VERIFY(!page->isBusy());
    page->dissolveGroup();
    // Closes the dialog without pressing either button. That must count as a refusal, just like
    // the cancel button.
    openDialog()->finish(); // a tap outside
    QTRY_VERIFY(!page->isBusy());
    QCOMPARE(requestsTo(m_server, QStringLiteral("/api/group/remove-admin")), 0);
    QCOMPARE(requestsTo(m_server, QStringLiteral("/api/group/dissolve")), 0);
}

void MobileGroupsTest::manageRemoveAdminFollowsStore()
{
    putGroup(m_server, kGroup, QStringLiteral("测试群"), kMe, {kMe, kBob, kCarol}, {kBob});
    loadGroup(kGroup);
    auto *page = push(new GroupManagePage(kGroup));
    page->removeAdmin(kBob);
    openDialog()->confirmButton()->click();
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("已取消管理员")));
    QCOMPARE(lastForm(m_server, QStringLiteral("/api/group/remove-admin")).value(QStringLiteral("memberId")),
             QStringLiteral("42"));
    // The row goes with the group event, not with a local write.
    QTRY_COMPARE_WITH_TIMEOUT(page->roleRows().size(), 1, 10000);
    // Refused: its own text.
    m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/group/remove-admin"), HttpReply::fail(400, "x"));
    // The queued refusal answers this request, so it does not matter that Carol is no
    // administrator. The expected toast has a fixed text, unlike the create page, which adds the
    // server's message.
    page->removeAdmin(kCarol);
    openDialog()->confirmButton()->click();
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("取消管理员失败")));
}

void MobileGroupsTest::manageDissolveLandsOnFirstPage()
{
    putGroup(m_server, kGroup, QStringLiteral("测试群"), kMe, {kMe, kBob, kCarol});
    loadGroup(kGroup);
    // The conversation must exist beforehand; otherwise the check at the end that it is no longer
    // listed would pass without anything having been removed.
    QCoro::waitFor(ChatStore::instance().getOrCreateGroupConv(kGroup, QStringLiteral("测试群"), QString()));
    // The room is guarded by a QPointer because dissolving takes it off the stack and may delete
    // it. The pointer then becomes null instead of dangling when isOpen is asked.
    QPointer<ChatRoomPage> room = push(new ChatRoomPage(kGroup, true));
    auto *page = push(new GroupManagePage(kGroup));
    page->dissolveGroup();
    page->dissolveGroup(); // one at a time
    openDialog()->confirmButton()->click();
    // The stack holds the first page, the room and the management page. Dissolving must drop the
    // upper two: returning to the room would show a group that no longer exists.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->depth(), 1, 10000);
    QVERIFY(!AppNavigator::isOpen(room));
    QVERIFY(toastShown(m_window.get(), QStringLiteral("群聊已解散")));
    QCOMPARE(requestsTo(m_server, QStringLiteral("/api/group/dissolve")), 1);
    // A lambda, so that each poll reads the conversations afresh.
    const auto listed = [] {
        for (const Conversation &c : ChatStore::instance().conversations())
            if (c.convId == kGroup)
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!listed(), 10000);
}

void MobileGroupsTest::adminPickerRows()
{
    // Alice is an administrator here, 20 the owner.
    const QList<Json> members{member(kMe, "爱丽丝", 1), member(20, "群主大人", 2), member(11, "admin one", 1),
                              member(21, "bob"),       member(22, "张三"),           member(23, "9号"),
                              member(24, ""),          member(25, "李四"),           member(26, "王五"),
                              member(27, "赵六"),      member(28, "钱七"),           Json{{"user_id", 29}, {"name", "Name Only"}},
                              // Without a usable id: they could only be sent as a bogus one.
                              Json{{"nickname", "无号"}}, Json{{"user_id", "abc"}, {"nickname", "坏号 o"}}};
    // Fourteen rows go in: Alice, the owner 20 and the two without a usable id drop out, which
    // leaves ten. 23 begins with a digit and 24 has no name, so both go to "#"; 29 has no nickname
    // and is listed by its name.
    auto *page = push(new TransferAdminPage(kGroup, members));
    // "#" first; neither the user, the owner nor a member without an id.
    QCOMPARE(shownIds(page->list()), (QList<qint64>{23, 24, 11, 21, 25, 29, 28, 26, 22, 27}));
    QCOMPARE(page->list()->entries().first().letter, QStringLiteral("#"));
    // The administrator shows ticked and stays so.
    QVERIFY(page->list()->isTicked(11));
    // An existing administrator is ticked for display but is not a pick. Tapping must neither
    // untick 11 nor add it, and the button stays disabled.
    tap(page->list(), 11);
    QVERIFY(page->list()->isTicked(11));
    QVERIFY(page->picks().isEmpty());
    QVERIFY(!page->nextButton()->isEnabled());
    for (qint64 id : {21, 22, 23, 24, 25})
        tap(page->list(), id);
    QCOMPARE(page->nextButton()->text(), QStringLiteral("下一步(5)"));
    // The sixth pick is refused and the first five stay. Administrator 11 shows ticked as well but
    // does not use up one of the five places.
    tap(page->list(), 26);
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("最多只能选择 5 位管理员")));
    QCOMPARE(page->picks().size(), 5);
    // A search keeps the picks; it never offers the user or the owner.
    page->searchField()->setText(QStringLiteral("群"));
    // The owner 群主大人 contains the searched character, so the empty result shows that the search
    // runs over the filtered members and not over the list handed in.
    QVERIFY(shownIds(page->list()).isEmpty());
    // An upper-case O finds "admin one", "bob" and "Name Only". "坏号 o" would match too, which is
    // why it is among the rows: without a usable id it must stay out of a search as well.
    page->searchField()->setText(QStringLiteral("O"));
    QCOMPARE(shownIds(page->list()), (QList<qint64>{11, 21, 29}));
    QCOMPARE(page->picks().size(), 5);
    // Clearing it starts over.
    page->searchField()->clear();
    // This differs from the create page, where the picks survive clearing the search.
    QVERIFY(page->picks().isEmpty());
    QCOMPARE(page->nextButton()->text(), QStringLiteral("下一步"));
    QCOMPARE(page->list()->entries().size(), 10);
}

void MobileGroupsTest::adminPickerSubmit()
{
    putGroup(m_server, kGroup, QStringLiteral("测试群"), kMe, {kMe, kBob, kCarol, 55}, {kCarol});
    addUser(m_server, 55, QStringLiteral("丹"));
    loadGroup(kGroup);
    // The picker works on the members handed to it, so the group must be loaded into the store
    // first.
    auto *page = new TransferAdminPage(kGroup, GroupStore::instance().getMembers(kGroup));
    auto result = m_window->pushForResult(page);
    tap(page->list(), 55);
    tap(page->list(), kCarol); // an administrator: never sent
    tap(page->list(), kBob);
    m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/group/add-admin"), HttpReply::fail(500, "稍后"));
    page->nextButton()->click();
    QVERIFY(page->isSubmitting());
    // Called directly, past the disabled button, so it is the page's own guard that has to stop
    // it. The single logged request below confirms that it does.
    page->submit(); // a second press while it runs
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("操作失败，请稍后重试")));
    QCOMPARE(requestsTo(m_server, QStringLiteral("/api/group/add-admin")), 1);
    // The failed attempt leaves the picks as they were, without Carol, so pressing again sends the
    // same request. The queued reply is used up by then and the server handles the retry itself.
    QCOMPARE(page->picks(), (QList<qint64>{55, kBob}));
    QTRY_VERIFY(page->nextButton()->isEnabled());
    page->nextButton()->click();
    QCOMPARE(wait(std::move(result)), QVariant(true));
    QVERIFY(toastShown(m_window.get(), QStringLiteral("添加管理员成功")));
    QCOMPARE(lastForm(m_server, QStringLiteral("/api/group/add-admin")).value(QStringLiteral("memberIds")),
             QStringLiteral("55,42"));
}

void MobileGroupsTest::transferOwner()
{
    putGroup(m_server, kGroup, QStringLiteral("测试群"), kMe, {kMe, kBob, kCarol});
    loadGroup(kGroup);
    // The user is never listed, even when handed in; nor a member without an id.
    QList<Json> handedIn = GroupStore::instance().getMembers(kGroup);
    // Three members and one row without an id go in. Alice and that row drop out, which leaves the
    // two candidates expected below.
    handedIn.append(Json{{"nickname", "无号"}});
    auto *page = new TransferOwnerPage(kGroup, handedIn);
    auto result = m_window->pushForResult(page);
    QCOMPARE(page->candidates().size(), 2);
    for (const Json &m : page->candidates())
        QVERIFY(groupmembers::userId(m) != kMe);
    // The order of the candidates is not assumed. The index found here is used for rows(), which
    // has to run parallel to candidates().
    const int bob = groupmembers::userId(page->candidates()[0]) == kBob ? 0 : 1;
    // Cancelled: nothing sent.
    QTest::mouseClick(page->rows()[bob], Qt::LeftButton);
    openDialog()->cancelButton()->click();
    QTRY_VERIFY(!page->isBusy());
    QCOMPARE(requestsTo(m_server, QStringLiteral("/api/group/transfer")), 0);
    // A double tap asks once and sends one request.
    QTest::mouseClick(page->rows()[bob], Qt::LeftButton);
    // The second click arrives while the first one's question is open. Confirming the dialog that
    // is found must then lead to exactly one transfer request.
    QTest::mouseClick(page->rows()[bob], Qt::LeftButton);
    ConfirmDialog *dialog = openDialog();
    // Looks for the start of the question among the dialog's labels and stops before the name, so
    // the check covers the wording but not who is named.
    bool asked = false;
    for (QLabel *l : dialog->findChildren<QLabel *>())
        asked = asked || l->text().startsWith(QStringLiteral("确定将群主转让给「"));
    QVERIFY(asked);
    dialog->confirmButton()->click();
    QCOMPARE(wait(std::move(result)), QVariant(true));
    QCOMPARE(requestsTo(m_server, QStringLiteral("/api/group/transfer")), 1);
    QCOMPARE(lastForm(m_server, QStringLiteral("/api/group/transfer")).value(QStringLiteral("newOwnerId")),
             QStringLiteral("42"));
    // The page may close before the store has the new owner, so the owner is polled rather than
    // compared once.
    QTRY_COMPARE_WITH_TIMEOUT(groupmembers::ownerId(*GroupStore::instance().getGroup(kGroup)), std::optional<qint64>(kBob),
                              10000);
}

// After 设置备注 "小机器人" for 鲍勃, every group page prints the remark, draws the letter from
// it and sorts by it: the member grid, 移除成员, 添加管理员 and the @ picker list Bob under X,
// after 卡罗尔 (K), not as 鲍勃 under B.
void MobileGroupsTest::remarkNamesEveryMemberPage()
{
    const QString remark = QStringLiteral("小机器人");
    // The server state keys a remark by the user who set it and the friend it is for, joined by a
    // colon. loadFriends then brings it into the friend store.
    m_server.state()["remarks"] = Json{{std::to_string(kMe) + ":" + std::to_string(kBob), json::toStd(remark)}};
    loadFriends();
    // The remark has to be in the store before the pages open; this test covers pages that start
    // with it, and remarkReachesOpenMemberLists covers a later change.
    QTRY_COMPARE(FriendStore::instance().getDisplayName(kBob), remark);
    putGroup(m_server, kGroup, QStringLiteral("测试群"), kMe, {kMe, kBob, kCarol});
    loadGroup(kGroup);
    const QList<Json> members = GroupStore::instance().getMembers(kGroup);

    // The member grid: the owner, then by name.
    auto *info = push(new GroupInfoPage(kGroup));
    QTRY_COMPARE(info->members().size(), 3);
    // Skips tile 0, the owner's, and takes the next two, which leaves out the action tiles after
    // the members. K sorts before X, so Carol comes first; by his nickname under B Bob would
    // precede her.
    QCOMPARE(info->tileLabels().mid(1, 2), (QStringList{QStringLiteral("卡罗尔"), remark}));
    for (const Json &m : info->members())
        if (groupmembers::userId(m) == kBob)
            QCOMPARE(GroupInfoPage::memberLabel(m), remark);

    // 移除成员 and 添加管理员: name and letter of the same name, in its section.
    const auto rowsOf = [](PickRows *list) {
        QStringList out;
        for (const PickRows::Entry &e : list->entries())
            out << e.letter + u' ' + e.name;
        return out;
    };
    auto *remove = push(new GroupMemberManagePage(kGroup, QStringLiteral("delete")));
    QTRY_VERIFY(!remove->controller()->isLoading());
    QCOMPARE(rowsOf(remove->list()), (QStringList{QStringLiteral("K 卡罗尔"), QStringLiteral("X 小机器人")}));
    auto *admins = push(new TransferAdminPage(kGroup, members));
    QCOMPARE(rowsOf(admins->list()), (QStringList{QStringLiteral("K 卡罗尔"), QStringLiteral("X 小机器人")}));
    // Its search hint is drawn after the caret, as on the other pickers, though the field
    // already has a child of its own (the search icon).
    QCOMPARE(admins->searchField()->palette().color(QPalette::PlaceholderText).alpha(), 0);
    // A search finds Bob by the remark too.
    admins->searchField()->setText(QStringLiteral("机器"));
    QCOMPARE(shownIds(admins->list()), QList<qint64>{kBob});

    // The @ picker: listed, lettered and sorted by the remark; the mention keeps the name the
    // group knows.
    QStringList picker;
    // Joins the letter, the shown name and the nickname, so one comparison covers both sides: Bob
    // is displayed as 小机器人 while his nickname remains 鲍勃 for the mention.
    for (const Json &m : sortAtMembers(members))
        if (groupmembers::userId(m) != kMe)
            picker << json::str(m, "indexLetter") + u' ' + json::str(m, "shownName") + u' ' + json::str(m, "nickname");
    QCOMPARE(picker, (QStringList{QStringLiteral("K 卡罗尔 卡罗尔"), QStringLiteral("X 小机器人 鲍勃")}));
    // Taken out again so that a later loadFriends does not bring Bob's remark back.
    m_server.state().erase("remarks");
}

// A remark set while a member list is open (from the friend's page, or another device)
// reaches that list at once: Bob is printed, lettered and sorted by it, and a pick made
// before stays.
void MobileGroupsTest::remarkReachesOpenMemberLists_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    // Letter and name are compared as one text, so a page that renames Bob but leaves him under B
    // fails. The management page draws no letters and is compared by the name alone.
    const QString b = QStringLiteral("B 鲍勃"), x = QStringLiteral("X 小机器人");
    QTest::newRow("群成员") << QStringLiteral("群成员") << b << x;
    QTest::newRow("移除成员") << QStringLiteral("移除成员") << b << x;
    QTest::newRow("添加管理员") << QStringLiteral("添加管理员") << b << x;
    QTest::newRow("@成员") << QStringLiteral("@成员") << b << x;
    QTest::newRow("群管理") << QStringLiteral("群管理") << QStringLiteral("鲍勃") << QStringLiteral("小机器人");
}

void MobileGroupsTest::remarkReachesOpenMemberLists()
{
    QFETCH(QString, page);
    QFETCH(QString, before);
    QFETCH(QString, after);
    loadFriends();
    // Bob is made an administrator so that the management page, which lists only roles, has a row
    // for him.
    putGroup(m_server, kGroup, QStringLiteral("测试群"), kMe, {kMe, kBob, kCarol}, {kBob});
    loadGroup(kGroup);
    const QList<Json> members = GroupStore::instance().getMembers(kGroup);
    // Gives an empty text when the id is not listed, so the check fails with a message instead of
    // indexing with -1.
    const auto entryOf = [](PickRows *list, qint64 id) {
        const int row = list->rowOf(id);
        return row < 0 ? QString() : list->entries()[row].letter + u' ' + list->entries()[row].name;
    };
    // How the page shows Bob ("letter name" where it letters him), and Carol's pick.
    std::function<QString()> bob;
    // These defaults serve the member list and the management page, where this test picks nothing.
    // The picking pages replace both functions below, so the steps at the end are the same for
    // each data row.
    std::function<void()> pickCarol = [] {};
    std::function<bool()> carolPicked = [] { return true; };
    if (page == QStringLiteral("群成员")) {
        auto *p = push(new GroupMemberListPage(members));
        bob = [p] {
            for (const GroupMemberListPage::Section &s : p->sections())
                for (const Json &m : s.members)
                    if (groupmembers::userId(m) == kBob)
                        return s.letter + u' ' + GroupMemberListPage::nameOf(m);
            return QString();
        };
    } else if (page == QStringLiteral("移除成员")) {
        auto *p = push(new GroupMemberManagePage(kGroup, QStringLiteral("delete")));
        QTRY_VERIFY(!p->controller()->isLoading());
        bob = [p, entryOf] { return entryOf(p->list(), kBob); };
        pickCarol = [p] { p->controller()->toggle(kCarol); };
        carolPicked = [p] { return p->list()->isTicked(kCarol); };
    } else if (page == QStringLiteral("添加管理员")) {
        auto *p = push(new TransferAdminPage(kGroup, members));
        bob = [p, entryOf] { return entryOf(p->list(), kBob); };
        pickCarol = [p] { p->toggle(kCarol); };
        // Checks the tick and the picks together, since Bob already shows ticked here as an
        // administrator without being a pick.
        carolPicked = [p] { return p->list()->isTicked(kCarol) && p->picks() == QList<qint64>{kCarol}; };
    } else if (page == QStringLiteral("@成员")) {
        auto *p = push(new AtMemberMultiSelectPage(members, true, {}));
        bob = [p] {
            for (const Json &m : p->shownMembers())
                if (groupmembers::userId(m) == kBob)
                    return json::str(m, "indexLetter") + u' ' + json::str(m, "shownName");
            return QString();
        };
        pickCarol = [p] { p->toggle(kCarol); };
        carolPicked = [p] { return p->selection().isTicked(kCarol); };
    } else {
        auto *p = push(new GroupManagePage(kGroup));
        bob = [p] {
            QStringList names;
            for (QWidget *row : p->findChildren<QWidget *>(QStringLiteral("manageRoleRow")))
                if (row->isVisibleTo(p))
                    for (QLabel *l : row->findChildren<QLabel *>())
                        names << l->text();
            return names.join(u',');
        };
    }
    QTRY_VERIFY2(bob().contains(before), qPrintable(bob()));
    pickCarol();
    QVERIFY(carolPicked());

    // A failing check returns from the test early. The guard clears the remark on that path too,
    // so the following data rows start with 鲍勃 again.
    const auto restore = qScopeGuard([] { FriendStore::instance().updateRemark(kBob, QString()); });
    FriendStore::instance().updateRemark(kBob, QStringLiteral("小机器人"));
    QTRY_VERIFY2(bob().contains(after), qPrintable(bob()));
    // The old text must be gone as well: a page that added a new row for Bob and kept the old one
    // would pass the check above.
    QVERIFY2(!bob().contains(before), qPrintable(bob()));
    QVERIFY(carolPicked());
}

// A remark set while 移除成员 still reads its rows: they are read once more after.
void MobileGroupsTest::remarkWhileMemberRowsLoad()
{
    loadFriends();
    putGroup(m_server, kGroup, QStringLiteral("测试群"), kMe, {kMe, kBob, kCarol});
    loadGroup(kGroup);
    // Every background worker held: the rows are still being sorted when the remark comes.
    testsupport::HeldWorkers workers;
    // If the workers were not held, the rows could be ready before the remark is set, and the test
    // would pass without meeting the case it is for.
    QVERIFY(workers.holding());
    // Built on the stack and not pushed. It is declared after the held workers, so it is destroyed
    // before them.
    GroupMemberManagePage page(kGroup, QStringLiteral("delete"));
    QVERIFY(page.controller()->isLoading());
    const auto restore = qScopeGuard([] { FriendStore::instance().updateRemark(kBob, QString()); });
    FriendStore::instance().updateRemark(kBob, QStringLiteral("小机器人"));
    workers.release();
    // Loading must stay on through the second read. If it ended after the first one, the name
    // compared next would still be 鲍勃.
    QTRY_VERIFY(!page.controller()->isLoading());
    QCOMPARE(page.list()->entries()[page.list()->rowOf(kBob)].name, QStringLiteral("小机器人"));
}

JIXUN_TEST_MAIN(MobileGroupsTest)
#include "mobile_groups_test.moc"
