// The group drawer on the local test server and a real database: what a manager and a
// member see, the member grid of a large group, pin and mute, leaving the group from the
// drawer (and the chat pane closing behind it), and the saved group QR code.
#include "fake_window_manager.h"
#include "group_fixture.h"

#include "core/models/group_join_link.h"
#include "features_desktop/group/desktop_qr_code_popup.h"
#include "features_desktop/group/group_detail_drawer.h"
#include "features_desktop/group/group_drawer_parts.h"
#include "features_desktop/root/desktop_root_page.h"
#include "platform/qr_decoder.h"
#include "platform/ui/save_file_dialog.h"
#include "widgets/pc/pc_controls.h"
#include "widgets/qr_card.h"
#include "widgets/toggle_switch.h"

#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlQuery>

using namespace grouptest;

namespace {

// Opens the group drawer in a test window, works it by clicks, and compares its widgets with the
// database, the group store and the server. openDrawer is the usual way in: it loads the group,
// places the drawer on a page and returns once the members are there. Changes made on the server
// later reach the open drawer through GroupStore. The chat test instead builds the whole root
// page, to see the chat close when its group is left.
constexpr qint64 kClimb = 3002;

// Answers the save request without showing a dialog: it returns the path the test has set and
// keeps the file name it was offered. An empty path plays the part of a cancelled dialog.
class FakeSaveDialog : public SaveFileDialog
{
public:
    QString path;
    QString offered;
    QCoro::Task<QString> getSavePath(QWidget *, QString, QString proposedName, QString) override
    {
        offered = proposedName;
        const QString chosen = path;
        co_return chosen;
    }
};

QStringList toolLabels(const GroupDetailDrawer *drawer)
{
    QStringList out;
    for (DrawerToolItem *t : drawer->tools())
        out << t->label();
    return out;
}

// Includes the action tiles, which come after the members. With three members the actions
// therefore start at index 3.
QStringList tileNames(const GroupDetailDrawer *drawer)
{
    QStringList out;
    for (const GroupMemberGrid::Tile &t : drawer->memberGrid()->tiles())
        out << t.name;
    return out;
}

// Gives -1 when the query fails, so that can't be taken for an empty conversation.
qint64 storedMessages(qint64 convId)
{
    QSqlQuery q(DBHelper::instance().database());
    q.exec(QStringLiteral("SELECT COUNT(*) FROM im_message_local WHERE conv_id = %1").arg(convId));
    return q.next() ? q.value(0).toLongLong() : -1;
}

} // namespace

class GroupDrawerTest : public GroupFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { startGroups(); }
    void init() { resetGroups(); }
    // Runs after a failed check too, so the window of one test is gone before the next one resets
    // the groups.
    void cleanup() { m_window.reset(); }

    void managerAndMember_data();
    void managerAndMember();
    void largeGroupGrid();
    void pinAndMuteRevertOnFailure();
    void quit_data();
    void quit();
    void quitClosesTheChat();
    void qrCodeSaves();

private:
    // The group is loaded before the drawer is built, and the drawer is a child of the page, so it
    // goes when the page does. The call returns after the drawer lists the expected number of
    // members, which lets callers read its widgets at once.
    GroupDetailDrawer *openDrawer(qint64 groupId, int members)
    {
        loadGroup(groupId);
        auto *page = new QWidget;
        m_window->replaceAll(page);
        m_window->show();
        auto *drawer = new GroupDetailDrawer(groupId, {}, {}, page);
        drawer->setGeometry(680, 58, 300, 662);
        drawer->show();
        // The macro returns without a value on failure, which this function can't do, so it sits
        // in a lambda. A timeout is recorded as a failure and the drawer is still returned.
        [&] { QTRY_COMPARE_WITH_TIMEOUT(int(drawer->sortedMembers().size()), members, 10000); }();
        return drawer;
    }
    // Names follow the ids: addUsers(1000, 17) makes 成员1000 to 成员1016.
    void addUsers(int from, int count)
    {
        for (int i = 0; i < count; ++i)
            addUser(m_server, from + i, QStringLiteral("成员%1").arg(from + i));
    }
};

void GroupDrawerTest::managerAndMember_data()
{
    QTest::addColumn<bool>("manager");
    QTest::newRow("owner") << true;
    QTest::newRow("member") << false;
}

// Both rows have the same three members and differ in the owner, the administrators and the
// notice. The empty notice of the owner's row must show the placeholder, and the member's row must
// show the text itself.
void GroupDrawerTest::managerAndMember()
{
    QFETCH(bool, manager);
    if (manager)
        putGroup(m_server, kGroup, QStringLiteral("测试群"), kMe, {kMe, kBob, kCarol}, {}, QString());
    else
        putGroup(m_server, kGroup, QStringLiteral("测试群"), kBob, {kBob, kMe, kCarol}, {kCarol}, QStringLiteral("明早出发"));
    GroupDetailDrawer *drawer = openDrawer(kGroup, 3);
    QCOMPARE(drawer->isManager(), manager);
    QCOMPARE(drawer->memberSummary()->trailingLabel()->text(), QStringLiteral("共3人"));
    QCOMPARE(drawer->nameLabel()->text(), QStringLiteral("测试群"));
    // "添加" for everyone, "删除" and "群管理" for managers only; the name and the notice
    // open their popups only for managers.
    QCOMPARE(tileNames(drawer).mid(3), manager ? QStringList({"添加", "删除"}) : QStringList({"添加"}));
    QCOMPARE(toolLabels(drawer), manager ? QStringList({"群二维码", "群头像", "群管理"}) : QStringList({"群二维码", "群头像"}));
    QCOMPARE(drawer->nameRow()->hasTap(), manager);
    QCOMPARE(drawer->noticeSection()->hasTap(), manager);
    QCOMPARE(drawer->noticeLabel()->text().contains(manager ? QStringLiteral("未设置") : QStringLiteral("明早出发")), true);
    // Owner first, then administrators, then members.
    QCOMPARE(tileNames(drawer).first(), manager ? QStringLiteral("爱丽丝") : QStringLiteral("鲍勃"));
    // Carol is last in the list put on the server, but as an administrator she comes before alice.
    if (!manager)
        QCOMPARE(tileNames(drawer).at(1), QStringLiteral("卡罗尔"));
}

// First as a plain member of a group of 20, then as its owner, with the same drawer open
// throughout. The grid shows at most 15 members, while the summary gives the full number.
void GroupDrawerTest::largeGroupGrid()
{
    addUsers(1000, 17);
    QList<qint64> members{kMe, kBob, kCarol};
    for (int i = 0; i < 17; ++i)
        members << 1000 + i;
    // The administrator is the last id in the list, so second place in the grid can only come from
    // the role.
    putGroup(m_server, kGroup, QStringLiteral("大群"), kBob, members, {1016});
    GroupDetailDrawer *drawer = openDrawer(kGroup, 20);
    QCOMPARE(drawer->memberSummary()->trailingLabel()->text(), QStringLiteral("共20人"));
    const QList<GroupMemberGrid::Tile> &tiles = drawer->memberGrid()->tiles();
    QCOMPARE(tiles.size(), 16); // 15 members and "添加"
    QCOMPARE(tiles[0].name, QStringLiteral("鲍勃"));
    QCOMPARE(tiles[1].name, QStringLiteral("成员1016"));
    QCOMPARE(tiles[1].role, 1);
    // Members by pinyin: 爱丽丝 (ai…) before 成员… (cheng…) before 卡罗尔 (ka…).
    QCOMPARE(tiles[2].name, QStringLiteral("爱丽丝"));
    QCOMPARE(tiles[15].kind, GroupMemberGrid::TileKind::Add);

    // A manager's 15 members and two actions: four rows, the grid stops at 330 px.
    putGroup(m_server, kGroup, QStringLiteral("大群"), kMe, members);
    // A forced refresh, since the group is already cached. The open drawer has to follow the store
    // and gain the second action tile.
    wait(GroupStore::instance().ensureGroupCached(kGroup, true));
    QTRY_COMPARE(drawer->memberGrid()->tiles().size(), 17);
    QCOMPARE(drawer->memberGrid()->height(), GroupMemberGrid::kTopInset + GroupMemberGrid::kMaxHeight
                                                 + GroupMemberGrid::kBottomInset);
    // Tiles 0 to 14 are members, so tile 15 is the first action. It must begin above the grid's
    // lower edge even though the height is capped.
    QVERIFY(drawer->memberGrid()->cellRect(15).top() < drawer->memberGrid()->height());
    QCOMPARE(drawer->memberGrid()->tileAt(drawer->memberGrid()->cellRect(0).center()), 0);
}

// Pins first with the database working, then makes conversation writes fail and clicks both
// switches. Each must return to its stored value: mute to off and pin to on.
void GroupDrawerTest::pinAndMuteRevertOnFailure()
{
    GroupDetailDrawer *drawer = openDrawer(kGroup, 3);
    // Without a conversation yet, pinning makes one.
    QVERIFY(!store.conversation(kGroup));
    QTest::mouseClick(drawer->pinRow(), Qt::LeftButton);
    // The row is tested before its flag is read, as there is no conversation until the click has
    // been handled.
    QTRY_VERIFY(ConversationDAO().findById(kGroup) && ConversationDAO().findById(kGroup)->pinned);
    QVERIFY(drawer->pinRow()->toggle()->value());

    QSqlQuery q(DBHelper::instance().database());
    // With the table renamed, statements on conversations fail while the connection and the other
    // tables keep working.
    QVERIFY(q.exec(QStringLiteral("ALTER TABLE im_conversation_local RENAME TO conv_away")));
    // Back in place even when a check below fails, so the next functions find their table.
    auto restore = qScopeGuard([] {
        QSqlQuery(DBHelper::instance().database()).exec(QStringLiteral("ALTER TABLE conv_away RENAME TO im_conversation_local"));
    });
    QTest::mouseClick(drawer->muteRow(), Qt::LeftButton);
    QTRY_VERIFY(!drawer->muteRow()->toggle()->value());
    QTest::mouseClick(drawer->pinRow(), Qt::LeftButton);
    QTRY_VERIFY(drawer->pinRow()->toggle()->value());
    // The guard is dropped before the rename is done by hand. Otherwise it would try the rename a
    // second time on leaving, and its result would not be checked as it is here.
    restore.dismiss();
    QVERIFY(q.exec(QStringLiteral("ALTER TABLE conv_away RENAME TO im_conversation_local")));
    // The stored row is as it was before the two failed clicks.
    QVERIFY(!ConversationDAO().findById(kGroup)->mute);
    QVERIFY(ConversationDAO().findById(kGroup)->pinned);
}

void GroupDrawerTest::quit_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::newRow("refused") << false;
    QTest::newRow("accepted") << true;
}

// Leaves the group through the button and its confirm dialog. A refusal must show the server's
// message and keep the drawer and the data. An accepted request must clear the message, the
// conversation and the group.
void GroupDrawerTest::quit()
{
    QFETCH(bool, accepted);
    putGroup(m_server, kClimb, QStringLiteral("周末爬山"), kBob, {kBob, kMe, kCarol});
    wait(store.getOrCreateGroupConv(kClimb, QStringLiteral("周末爬山"), QString()));
    storeRows([] {
        DBHelper::instance().withLock([] {
            MessageDAO().insert(MessageModel(QStringLiteral("climb-1"), kClimb, kBob, 0, QStringLiteral("text"),
                                             MessageModel::textPayload(QStringLiteral("上山")), 1700000000000,
                                             QStringLiteral("read")));
        });
    });
    GroupDetailDrawer *drawer = openDrawer(kClimb, 3);
    if (!accepted)
        m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/group/quit"),
                            HttpReply::fail(500, QStringLiteral("网络繁忙")));
    // Becomes null if the drawer is deleted, so the refused row can tell that it is still alive
    // before reading its members.
    QPointer<GroupDetailDrawer> guard(drawer);
    drawer->quitButton()->click();
    PcConfirmDialog *dlg = openConfirm();
    // A click beside the dialog must not close it.
    QVERIFY(!dlg->barrierDismissible());
    QCOMPARE(dlg->confirmButton()->text(), QStringLiteral("退出"));
    dlg->confirmButton()->click();
    if (!accepted) {
        QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("网络繁忙")));
        QVERIFY(guard);
        QCOMPARE(storedMessages(kClimb), qint64(1));
        QVERIFY(store.conversation(kClimb));
        QVERIFY(GroupStore::instance().getGroup(kClimb));
        QCOMPARE(drawer->sortedMembers().size(), 3);
        return;
    }
    // Only this check waits. The ones after it run at once, so the messages, the conversation and
    // the group row must already be gone when the store drops the group.
    QTRY_VERIFY(!GroupStore::instance().getGroup(kClimb));
    QCOMPARE(storedMessages(kClimb), qint64(0));
    QVERIFY(!store.conversation(kClimb));
    QVERIFY(!GroupDAO().findLocalGroup(kClimb));
    // Nothing stays open above the pages.
    QVERIFY(!m_window->topModal());
}

void GroupDrawerTest::quitClosesTheChat()
{
    FakeWindowManager wm;
    putGroup(m_server, kClimb, QStringLiteral("周末爬山"), kBob, {kBob, kMe, kCarol});
    loadGroup(kClimb);
    wait(store.getOrCreateGroupConv(kClimb, QStringLiteral("周末爬山"), QString()));
    auto *root = new DesktopRootPage();
    m_window->replaceAll(root);
    m_window->show();
    root->openConversation(kClimb, kClimb, true);
    QVERIFY(root->chatPage());
    // Showing the detail pane puts the drawer into the chat page, where findChild then finds it.
    root->chatPage()->setDetailShown(true);
    auto *drawer = root->chatPage()->findChild<GroupDetailDrawer *>();
    QVERIFY(drawer);
    // Another group's change leaves the chat alone.
    GroupStore::instance().removeLocalGroup(kGroup);
    QCOMPARE(root->openConvId(), std::optional<qint64>(kClimb));
    drawer->quitButton()->click();
    confirmNext();
    // The chat closes after the server has accepted the request, so the empty conversation id is
    // waited for.
    QTRY_VERIFY(!root->openConvId());
    QVERIFY(!root->chatPage());
}

// Saves the code through the fake dialog and reads the picture back, then cancels a second save,
// and last gives the group an empty name.
void GroupDrawerTest::qrCodeSaves()
{
    GroupDetailDrawer *drawer = openDrawer(kGroup, 3);
    drawer->showGroupQrCode();
    auto *body = waitForPopup<DesktopQrCodeBody>();
    QVERIFY(body);
    QCOMPARE(body->fileName(), QStringLiteral("group_qrcode_3001.png"));
    QCOMPARE(body->findChild<QLabel *>(QStringLiteral("qrName"))->text(), QStringLiteral("测试群"));
    // 220 + 2 * 14 makes 248 px. The saved picture is compared with the same card size below.
    QCOMPARE(body->card()->width(), 220 + 2 * 14);

    FakeSaveDialog fake;
    SaveFileDialog::setInstance(&fake);
    fake.path = QDir::temp().filePath(QStringLiteral("group.png"));
    // A file left from an earlier run would satisfy the wait below before anything was saved.
    QFile::remove(fake.path);
    body->saveButton()->click();
    QTRY_VERIFY(QFile::exists(fake.path));
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("已保存到：") + fake.path));
    QCOMPARE(fake.offered, QStringLiteral("group_qrcode_3001.png"));
    const QImage saved(fake.path);
    QCOMPARE(saved.size(), body->card()->size());
    // Decoding the written file proves that the picture holds the group's join link and can still
    // be scanned at the saved size.
    QCOMPARE(qrdecoder::decode(saved), GroupJoinLink::forGroup(kGroup));

    // Cancelled: nothing written, nothing said.
    fake.path.clear();
    body->saveButton()->click();
    // A fixed wait, because a cancelled save gives no event to wait for.
    QTest::qWait(100);
    // The instance points to a local object, so it is taken out before that goes out of scope.
    SaveFileDialog::setInstance(nullptr);
    QVERIFY(!toastShown(m_window.get(), QStringLiteral("保存失败：")));
    QTest::keyClick(ModalOverlay::of(body), Qt::Key_Escape);
    QTRY_VERIFY(!popupBody<DesktopQrCodeBody>(m_window.get()));

    // A group without a name.
    putGroup(m_server, kGroup, QString(), kMe, {kMe, kBob});
    // The drawer is still open behind the closed popup and must change to the placeholder name
    // after this refresh.
    wait(GroupStore::instance().ensureGroupCached(kGroup, true));
    QTRY_COMPARE(drawer->nameLabel()->text(), QStringLiteral("未命名群聊"));
}

JIXUN_TEST_MAIN(GroupDrawerTest)
#include "group_drawer_test.moc"
