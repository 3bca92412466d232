// One colour per person and per group: every letter avatar of one person or group on screen
// at one time is drawn from the same name, in both interfaces, also right after a remark is
// set or a group renamed. Checked on the pixels the rows and headers draw.
#include "chat_store_fixture.h"

#include "core/store/friend_store.h"
#include "core/store/group_store.h"
#include "features/chat/chat_list_page.h"
#include "features/chat/chat_list_rows.h"
#include "features_desktop/chat/chat_desktop_page.h"
#include "features_desktop/chat/chat_list_page.h"
#include "features_desktop/chat/chat_list_view.h"
#include "features_desktop/chat/chat_page_parts.h"
#include "features_desktop/chat/desktop_message_list.h"
#include "features_desktop/group/group_drawer_parts.h"
#include "widgets/app_navigator.h"
#include "widgets/letter_avatar.h"

#include <QScopeGuard>

using namespace chattest;

namespace {

// How many pixels of `image` are exactly the disc colour of `name`.
int discPixels(const QImage &image, const QString &name)
{
    const QRgb want = LetterAvatar::colorFor(name).rgba();
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < img.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            n += line[x] == want;
    }
    return n;
}

} // namespace

class AvatarNamesTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        start();
        reset();
        wait(FriendStore::instance().preload());
        wait(GroupStore::instance().ensureGroupCached(kGroup, true));
    }

    void oneNamePerPersonAndGroup();
    void rowNamesFollowTheStores();

private:
    static QImage desktopRow(ChatListView *list, qint64 convId)
    {
        for (int i = 0; i < list->rows().size(); ++i)
            if (list->rows()[i].conv.convId == convId)
                return list->viewport()->grab(list->rowRect(i)).toImage();
        return {};
    }
    static QImage mobileRow(mobile::ChatListRows *list, qint64 convId)
    {
        for (int i = 0; i < list->rows().size(); ++i)
            if (list->rows()[i].conv.convId == convId)
                return list->viewport()->grab(list->rowRect(i)).toImage();
        return {};
    }
    static QImage messageRow(ChatDesktopPage *pane, const QString &msgId)
    {
        DesktopMessageList *list = pane->messageList();
        const int row = list->rowOf(msgId);
        return row < 0 ? QImage() : list->viewport()->grab(list->rowRect(row)).toImage();
    }
};

void AvatarNamesTest::oneNamePerPersonAndGroup()
{
    wait(store.ensureConvExists(kBobConv, kBob));
    wait(store.ensureConvExists(kGroup, 0));
    wait(store.onMessage(privateData(kBob, kMe, QStringLiteral("9201"), text(QStringLiteral("在吗")))));
    Json inGroup = privateData(kBob, kMe, QStringLiteral("9202"), text(QStringLiteral("大家好")));
    inGroup["convId"] = kGroup;
    inGroup["toUid"] = 0;
    wait(store.onGroupMessage(inGroup));

    QWidget desktop;
    desktop.resize(740, 700);
    auto *list = new ChatListPage([](qint64, bool, qint64) {}, &desktop);
    list->setGeometry(0, 0, 270, 700);
    AppNavigator mobile;
    mobile.resize(390, 844);
    auto *mobileList = new mobile::ChatListPage();
    mobile.replaceAll(mobileList);
    desktop.show();
    mobile.show();
    ChatListView *rows = list->findChild<ChatListView *>();
    QVERIFY(rows);
    QTRY_COMPARE(rows->rows().size(), 2);
    QTRY_COMPARE(mobileList->rows()->rows().size(), 2);
    // The chat pane of one conversation, with its message shown.
    std::unique_ptr<ChatDesktopPage> pane;
    const auto open = [&](qint64 convId, bool group, const QString &msgId) {
        pane.reset();
        pane = std::make_unique<ChatDesktopPage>(convId, group ? kGroup : kBob, group, &desktop);
        pane->setGeometry(270, 0, 470, 700);
        pane->show();
        return QTest::qWaitFor([&] { return pane->messageList()->rowOf(msgId) >= 0; });
    };

    // Every place that draws bob (or the group) draws the colour of `name`, none `old`'s;
    // the first place that does not, else "".
    const auto allIn = [&](const QString &name, const QString &old, bool group) {
        QList<QPair<QString, QImage>> shown{
            {QStringLiteral("desktop row"), desktopRow(rows, group ? kGroup : kBobConv)},
            {QStringLiteral("mobile row"), mobileRow(mobileList->rows(), group ? kGroup : kBobConv)},
            {QStringLiteral("header"), pane->header()->grab().toImage()}};
        if (!group)
            shown.append({QStringLiteral("message"), messageRow(pane.get(), pane->isGroup() ? QStringLiteral("9202")
                                                                                            : QStringLiteral("9201"))});
        for (const auto &[where, image] : std::as_const(shown)) {
            if (image.isNull() || discPixels(image, name) < 100 || discPixels(image, old) > 0)
                return where;
        }
        return QString();
    };
    // The names chosen give discs of different colours.
    const QString friendName = QStringLiteral("鲍勃"), remark = QStringLiteral("小霁机器人");
    const QString groupName = QStringLiteral("测试群"), renamed = QStringLiteral("新群名");
    QVERIFY(LetterAvatar::paletteIndex(friendName) != LetterAvatar::paletteIndex(remark));
    QVERIFY(LetterAvatar::paletteIndex(groupName) != LetterAvatar::paletteIndex(renamed));
    QVERIFY(open(kBobConv, false, QStringLiteral("9201")));
    QTRY_COMPARE(allIn(friendName, remark, false), QString());

    // A remark recolours bob everywhere at once: the rows, the header, his messages. (Set on
    // the server too, as the friend page does: a friend list sync keeps it.)
    m_server.state()["remarks"]["7:42"] = json::toStd(remark);
    FriendStore::instance().updateRemark(kBob, remark);
    QTRY_COMPARE(allIn(remark, friendName, false), QString());
    // His messages in a group too, and the group keeps its own colour.
    QVERIFY(open(kGroup, true, QStringLiteral("9202")));
    QTRY_VERIFY(discPixels(messageRow(pane.get(), QStringLiteral("9202")), remark) > 100);
    QTRY_COMPARE(allIn(groupName, renamed, true), QString());

    // A renamed group is recoloured everywhere at once.
    wait(GroupStore::instance().handleGroupEvent(Json{
        {"event", "NAME_UPDATE"}, {"groupId", kGroup}, {"extra", Json{{"name", json::toStd(renamed)}, {"nickname", "鲍勃"}}}}));
    QTRY_COMPARE(allIn(renamed, groupName, true), QString());
    m_server.state()["remarks"].erase("7:42");
    FriendStore::instance().updateRemark(kBob, QString());
}

// A remark or a group name changed elsewhere (another device) reaches the conversation list
// with the stores' next refresh: each row prints the name its letter is drawn from, and so
// does a member of the group drawer.
void AvatarNamesTest::rowNamesFollowTheStores()
{
    wait(store.ensureConvExists(kBobConv, kBob));
    wait(store.ensureConvExists(kGroup, 0));
    QWidget desktop;
    desktop.resize(270, 700);
    auto *list = new ChatListPage([](qint64, bool, qint64) {}, &desktop);
    list->setGeometry(0, 0, 270, 700);
    desktop.show();
    ChatListView *rows = list->findChild<ChatListView *>();
    QVERIFY(rows);
    QTRY_COMPARE(rows->rows().size(), 2);
    const auto rowOf = [rows](qint64 convId) {
        for (int i = 0; i < rows->rows().size(); ++i)
            if (rows->rows()[i].conv.convId == convId)
                return i;
        return -1;
    };
    const QString remark = QStringLiteral("小霁机器人"), renamed = QStringLiteral("周末爬山群");
    QCOMPARE(rows->titleOf(rowOf(kBobConv)), QStringLiteral("鲍勃"));

    m_server.state()["remarks"]["7:42"] = json::toStd(remark);
    Json *group = m_server.groupById(kGroup);
    QVERIFY(group);
    const Json oldName = (*group)["name"];
    (*group)["name"] = json::toStd(renamed);
    const auto restore = qScopeGuard([&] {
        m_server.state()["remarks"].erase("7:42");
        (*group)["name"] = oldName;
        FriendStore::instance().updateRemark(kBob, QString());
    });
    wait(FriendStore::instance().syncFromServer());
    wait(GroupStore::instance().ensureGroupCached(kGroup, true));
    QTRY_COMPARE(rows->titleOf(rowOf(kBobConv)), remark);
    QTRY_COMPARE(rows->titleOf(rowOf(kGroup)), renamed);
    QTRY_VERIFY(discPixels(desktopRow(rows, kBobConv), remark) > 100);
    QTRY_VERIFY(discPixels(desktopRow(rows, kGroup), renamed) > 100);

    // In the group drawer bob's tile reads his remark, not his group nickname.
    GroupMemberGrid grid;
    grid.setMembers({Json{{"userId", kBob}, {"nickname", "鲍勃的群昵称"}}}, false);
    QCOMPARE(grid.tiles().first().name, remark);
    QCOMPARE(grid.tiles().first().avatarName, remark);
}

QTEST_MAIN(AvatarNamesTest)
#include "avatar_names_test.moc"
