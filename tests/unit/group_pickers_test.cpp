// The lettered pickers of the group screens on the local test server: appointing
// administrators (order, locked rows, the limit of five, search) and adding or removing
// members (candidates, letters, one request per "完成", failures keeping the picks).
#include "group_fixture.h"

#include "features_desktop/group/group_member_popups.h"
#include "features_desktop/group/group_pickers_pc.h"
#include "features_desktop/root/friend_picker_list.h"
#include "widgets/pc/pc_controls.h"

#include <QLineEdit>

using namespace grouptest;

namespace {

Json member(qint64 uid, const QString &nickname, int role = 0)
{
    return Json{{"user_id", uid}, {"nickname", json::toStd(nickname)}, {"role", role}};
}

int requestsTo(TestServer &s, const QString &path)
{
    int n = 0;
    for (const LoggedRequest &r : s.requests())
        n += r.path == path;
    return n;
}

QStringList names(const QVector<FriendPickerList::Entry> &entries)
{
    QStringList out;
    for (const FriendPickerList::Entry &e : entries)
        out << e.letter + u' ' + e.name;
    return out;
}

} // namespace

class GroupPickersTest : public GroupFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { startGroups(); }
    void init() { resetGroups(); }
    void cleanup() { m_window.reset(); }

    void adminPickerRows();
    void adminPickerLimit();
    void adminPickerSearch();
    void adminPickerSubmit();
    void memberCandidates_data();
    void memberCandidates();
    void memberSubmit();

private:
    // A press on the row of `uid`, as the user gives it.
    static void press(FriendPickerList *list, qint64 uid)
    {
        const int row = list->rowOf(uid);
        QVERIFY2(row >= 0, qPrintable(QString::number(uid)));
        list->jumpToIndex(row, 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(row).center());
    }
    TransferAdminBodyPC *adminPicker(const QList<Json> &members)
    {
        m_window->show();
        TransferAdminPopupPC::show(m_window.get(), kGroup, members);
        return waitForPopup<TransferAdminBodyPC>();
    }
    QList<Json> adminMembers() const
    {
        // Alice owns it; 3 administrators; members with Latin, Chinese, digit and empty names.
        return {member(kMe, "爱丽丝", 2), member(11, "admin one", 1), member(12, "管理二", 1), member(13, "管三", 1),
                member(21, "bob"), member(22, "张三"), member(23, "9号"), member(24, ""),
                member(25, "李四"), member(26, "王五"), member(27, "赵六"), member(28, "钱七"),
                Json{{"user_id", 29}, {"name", "Name Only"}}};
    }
};

void GroupPickersTest::adminPickerRows()
{
    TransferAdminBodyPC *picker = adminPicker(adminMembers());
    QVERIFY(picker);
    FriendPickerList *list = picker->list();
    // "#" first, then A–Z; neither the signed-in user (the owner) nor any owner is listed.
    QCOMPARE(list->headers().first(), QStringLiteral("#"));
    QCOMPARE(list->headers(), (QStringList{"#", "A", "B", "G", "L", "N", "Q", "W", "Z"}));
    QVERIFY(!picker->shownIds().contains(kMe));
    QCOMPARE(picker->shownIds().size(), 12);
    // Administrators show ticked and a press changes nothing.
    QVERIFY(list->isLocked(11));
    press(list, 11);
    QVERIFY(picker->picks().isEmpty());
    QCOMPARE(picker->submitButton()->text(), QStringLiteral("下一步"));
    QVERIFY(!picker->submitButton()->isEnabled());
    // A picked row unpicks.
    press(list, 21);
    QCOMPARE(picker->picks(), QList<qint64>{21});
    press(list, 21);
    QVERIFY(picker->picks().isEmpty());
}

void GroupPickersTest::adminPickerLimit()
{
    TransferAdminBodyPC *picker = adminPicker(adminMembers());
    QVERIFY(picker);
    // Five new ones beside three administrators.
    for (qint64 id : {21, 22, 23, 24, 25})
        press(picker->list(), id);
    QCOMPARE(picker->picks(), (QList<qint64>{21, 22, 23, 24, 25}));
    QCOMPARE(picker->submitButton()->text(), QStringLiteral("下一步(5)"));
    press(picker->list(), 26);
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("最多只能选择 5 位管理员")));
    QCOMPARE(picker->picks().size(), 5);
    press(picker->list(), 22);
    press(picker->list(), 26);
    QCOMPARE(picker->picks(), (QList<qint64>{21, 23, 24, 25, 26}));
}

void GroupPickersTest::adminPickerSearch()
{
    TransferAdminBodyPC *picker = adminPicker(adminMembers());
    QVERIFY(picker);
    press(picker->list(), 22);
    press(picker->list(), 21);
    // A search keeps the picks and lists matches in the given order (never the owner).
    picker->searchField()->setText(QStringLiteral("O"));
    QCOMPARE(picker->shownIds(), (QList<qint64>{11, 21, 29}));
    QCOMPARE(picker->submitButton()->text(), QStringLiteral("下一步(2)"));
    // A single space is a search too: names with a space.
    picker->searchField()->setText(QStringLiteral(" "));
    QCOMPARE(picker->shownIds(), (QList<qint64>{11, 29}));
    picker->searchField()->setText(QStringLiteral("爱"));
    QCOMPARE(picker->shownIds(), QList<qint64>{}); // the signed-in user is never listed
    // Emptying the field starts over: the picks are gone.
    picker->searchField()->clear();
    QVERIFY(picker->picks().isEmpty());
    QCOMPARE(picker->submitButton()->text(), QStringLiteral("下一步"));
    QCOMPARE(picker->shownIds().size(), 12);
}

void GroupPickersTest::adminPickerSubmit()
{
    putGroup(m_server, kGroup, QStringLiteral("测试群"), kMe, {kMe, kBob, kCarol});
    loadGroup(kGroup);
    TransferAdminBodyPC *picker = adminPicker(GroupStore::instance().getMembers(kGroup));
    QVERIFY(picker);
    press(picker->list(), kCarol);
    press(picker->list(), kBob);
    m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/group/add-admin"),
                        HttpReply::fail(500, QStringLiteral("稍后再试")));
    picker->submitButton()->click();
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("稍后再试")));
    QCOMPARE(picker->picks(), (QList<qint64>{kCarol, kBob}));
    QVERIFY(picker->submitButton()->isEnabled());
    picker->submitButton()->click();
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("添加管理员成功")));
    QCOMPARE(lastForm(m_server, QStringLiteral("/api/group/add-admin")).value(QStringLiteral("memberIds")),
             QStringLiteral("99,42"));
    QTRY_VERIFY(!popupBody<TransferAdminBodyPC>(m_window.get()));
}

void GroupPickersTest::memberCandidates_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("allMembers"); // every friend already in the group
    QTest::addColumn<QStringList>("shown");
    // Friends of alice: bob and carol are members; 41 has no remark nor name, 43 an empty
    // remark, 44 a name that starts with a digit.
    QTest::newRow("add") << "add" << false << QStringList{"W 未知", "Z 张三", "# ", "# 3号"};
    QTest::newRow("add, everyone in") << "add" << true << QStringList{};
    // The owner (alice) is never offered; an administrator is.
    QTest::newRow("delete") << "delete" << false << QStringList{"B 鲍勃", "K 卡罗尔"};
}

void GroupPickersTest::memberCandidates()
{
    QFETCH(QString, mode);
    QFETCH(bool, allMembers);
    putGroup(m_server, kGroup, QStringLiteral("测试群"), kMe, {kMe, kBob, kCarol}, {kCarol});
    loadGroup(kGroup);
    if (!allMembers) {
        FriendDAO().insertOrReplaceAll({Json{{"ownerId", kMe}, {"friendId", 41}},
                                        Json{{"ownerId", kMe}, {"friendId", 42}, {"name", "鲍勃"}},
                                        Json{{"ownerId", kMe}, {"friendId", 43}, {"name", "李雷"}, {"remark", ""}},
                                        Json{{"ownerId", kMe}, {"friendId", 44}, {"name", "3号"}},
                                        Json{{"ownerId", kMe}, {"friendId", 45}, {"name", "小张"}, {"remark", "张三"}}});
    }
    MemberManageController controller(kGroup, mode);
    wait(controller.load());
    QTEST(names(controller.candidates()), "shown");
    QVERIFY(!controller.isLoading());
}

void GroupPickersTest::memberSubmit()
{
    addUser(m_server, 55, QStringLiteral("丹"));
    QList<qint64> members{kMe};
    QList<qint64> more;
    for (int i = 0; i < 20; ++i) {
        addUser(m_server, 600 + i, QStringLiteral("路人%1").arg(i));
        members << 600 + i;
        more << 600 + i;
    }
    putGroup(m_server, kGroup, QStringLiteral("测试群"), kMe, members);
    loadGroup(kGroup);
    m_window->show();
    auto popup = GroupMemberManagePopup::show(m_window.get(), kGroup, QStringLiteral("delete"));
    auto *body = waitForPopup<MemberManageBody>();
    QVERIFY(body);
    QVERIFY(!body->doneButton()->isEnabled());
    // Twenty picks, in an order of the user's own.
    std::reverse(more.begin(), more.end());
    for (qint64 id : more)
        press(body->list(), id);
    QCOMPARE(body->controller()->picks(), more);
    // Refused: the picks stay, the popup too.
    m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/group/kick"), HttpReply::fail(403, QStringLiteral("不行")));
    body->doneButton()->click();
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("部分操作失败")));
    QCOMPARE(body->controller()->picks().size(), 20);
    QTRY_VERIFY(body->doneButton()->isEnabled());
    // Two quick presses send one request.
    m_server.clearLogs();
    body->doneButton()->click();
    body->finish();
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("已移除成员")));
    QCOMPARE(wait(std::move(popup)), true);
    QCOMPARE(requestsTo(m_server, QStringLiteral("/api/group/kick")), 1);
    QStringList ids;
    for (qint64 id : more)
        ids << QString::number(id);
    QCOMPARE(lastForm(m_server, QStringLiteral("/api/group/kick")).value(QStringLiteral("memberIds")), ids.join(u','));
    QCOMPARE(json::str(*serverGroup(m_server, kGroup), "name"), QStringLiteral("测试群"));
    QCOMPARE((*serverGroup(m_server, kGroup))["members"].size(), size_t(1));
}

JIXUN_TEST_MAIN(GroupPickersTest)
#include "group_pickers_test.moc"
