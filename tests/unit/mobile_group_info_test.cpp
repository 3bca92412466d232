// The mobile group pages on the local test server and a real database: the information
// page of a manager and a member, a large group's grid, the member order, quitting, the
// saved QR code, the avatar page (crop, refusal, success), the name and notice pages, and
// the member list.
#include "group_fixture.h"

#include "core/models/group_join_link.h"
#include "core/models/group_members.h"
#include "utils/pinyin.h"
#include "utils/private_dir.h"
#include "features/chat/avatar_picker_page.h"
#include "features/chat/group_avatar_page.h"
#include "features/chat/group_info_page.h"
#include "features/chat/group_qr_sheet.h"
#include "features/friend/friend_detail_page.h"
#include "features/group/edit_group_pages.h"
#include "features/group/group_member_list_page.h"
#include "platform/photo_gallery.h"
#include "platform/qr_decoder.h"
#include "platform/ui/open_file_dialog.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_button.h"
#include "widgets/mobile_text_field.h"
#include "widgets/pressable.h"
#include "widgets/qr_card.h"
#include "widgets/confirm_dialog.h"
#include "widgets/avatar_image_source.h"
#include "widgets/setting_cell.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QScopeGuard>
#include <QScrollArea>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>

using namespace grouptest;
using mobile::GroupInfoPage;

namespace {

// Stands in for the system's file dialog: each request is answered at once with whatever path
// holds, and the parent and the two texts are ignored. A test sets path before the code under test
// asks.
class FakeOpenDialog : public OpenFileDialog
{
public:
    QString path;
    QCoro::Task<QString> getOpenPath(QWidget *, QString, QString) override
    {
        // The answer is handed over from a local, so path keeps its value if the picker asks
        // again.
        const QString chosen = path;
        co_return chosen;
    }
};

// Counts the rows in the database itself rather than asking the store, so a quit that only cleared
// the memory would show. A query that yields no row gives -1, which matches neither the 0 nor the
// 1 the tests expect.
qint64 storedMessages(qint64 convId)
{
    QSqlQuery q(DBHelper::instance().database());
    q.exec(QStringLiteral("SELECT COUNT(*) FROM im_message_local WHERE conv_id = %1").arg(convId));
    return q.next() ? q.value(0).toLongLong() : -1;
}

// Counts logged requests whose path is exactly `path`; each comparison adds 0 or 1. The log also
// holds what opening a page sent, so tests call clearLogs() first where that would disturb the
// count.
int requestsTo(TestServer &s, const QString &path)
{
    int n = 0;
    for (const LoggedRequest &r : s.requests())
        n += r.path == path;
    return n;
}

// Every avatar address serves `png`.
class PictureSource : public AvatarImageSource
{
public:
    QByteArray png;
    // Nothing needs fetching beforehand, which goes with preload() doing nothing: the picture
    // comes from bytes() alone.
    bool needPreload(const QString &) override { return false; }
    void preload(const QString &) override {}
    QCoro::Task<QByteArray> bytes(QString) override
    {
        const QByteArray copy = png; // GCC 12 moves a co_returned member
        co_return copy;
    }
};

// A member record with only these three keys. There is no "name" key, so a test about that
// fallback has to add it by hand.
Json member(const char *nickname, int role, qint64 uid)
{
    return Json{{"user_id", uid}, {"nickname", nickname}, {"role", role}};
}

// The names in list order, read through the member list page's own nameOf(), so comparisons are
// made on what a user would read and check order and naming together.
QStringList names(const QList<Json> &members)
{
    QStringList out;
    for (const Json &m : members)
        out << GroupMemberListPage::nameOf(m);
    return out;
}

} // namespace

// Each case first shapes the group on the test server with putGroup(), then calls openPage(),
// which loads that state into the client; changing the server before the load is what makes the
// page start from it. Qt Test runs init() and cleanup() around every data row, so rows do not
// share a window.
class MobileGroupInfoTest : public GroupFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        startGroups();
        // The global dialog points at a member of this object from here until cleanupTestCase()
        // clears it, so it stays valid through all the cases.
        OpenFileDialog::setInstance(&m_picker);
    }
    void cleanupTestCase() { OpenFileDialog::setInstance(nullptr); }
    void init() { resetGroups(); }
    void cleanup() { m_window.reset(); }

    void managerAndMember_data();
    void managerAndMember();
    void largeGroupAndOrder();
    void quit_data();
    void quit();
    void ownerIsToldBeforeAnyQuestion();
    void qrCodeSavesIntoTheGallery();
    void cropToSquare_data();
    void cropToSquare();
    void avatarChange();
    void editName_data();
    void editName();
    void editNotice();
    void noticeEditorOpensAtTheEnd_data();
    void noticeEditorOpensAtTheEnd();
    void memberList();
    void ownPictureInTheMemberList();

private:
    // Loads the group before the page is built and returns once the page lists `members` people. A
    // plain widget is pushed first as the bottom page, so a window depth of 1 later means that the
    // group page and everything above it has closed.
    GroupInfoPage *openPage(qint64 groupId, int members)
    {
        loadGroup(groupId);
        m_window->resize(390, 844);
        m_window->push(new QWidget);
        m_window->show();
        auto *page = new GroupInfoPage(groupId);
        m_window->push(page);
        // The QTRY macros leave the enclosing function with a bare return, which does not compile
        // in one that returns a pointer. The lambda gives them a void function to leave;
        // openPage() itself goes on either way.
        [&] { QTRY_COMPARE_WITH_TIMEOUT(int(page->members().size()), members, 10000); }();
        return page;
    }
    // Repeats the cast until the top page is a T. A T that is already on top satisfies it at once,
    // so make sure an earlier page of the same type has closed before waiting for the next one.
    template <class T> T *waitForPage()
    {
        T *page = nullptr;
        [&] { QTRY_VERIFY_WITH_TIMEOUT((page = qobject_cast<T *>(m_window->currentPage())), 10000); }();
        return page;
    }
    // Answers the avatar picker with `path`, whichever way the picker asks for a file.
    void pick(const QString &path)
    {
        m_picker.path = path;
        // Held in a QPointer because the picker may finish through the fake dialog and be deleted
        // during the wait below; the pointer then reads null instead of dangling.
        QPointer<AvatarPickerPage> picker = waitForPage<AvatarPickerPage>();
        QTest::qWait(50);
        // Still open after the wait means the picker did not take the fake dialog's answer, so the
        // page is closed here with the path as its result.
        if (picker && AppNavigator::isOpen(picker))
            m_window->popPage(picker, path);
    }
    // Waits for the confirmation to be the top modal before clicking, since the question may
    // appear only after the call that asks it has returned.
    void confirmMobile(bool yes)
    {
        ConfirmDialog *dlg = nullptr;
        [&] { QTRY_VERIFY_WITH_TIMEOUT((dlg = qobject_cast<ConfirmDialog *>(m_window->topModal())), 10000); }();
        (yes ? dlg->confirmButton() : dlg->cancelButton())->click();
    }

    FakeOpenDialog m_picker;
};

void MobileGroupInfoTest::managerAndMember_data()
{
    QTest::addColumn<bool>("manager");
    QTest::newRow("owner") << true;
    QTest::newRow("member") << false;
}

void MobileGroupInfoTest::managerAndMember()
{
    // Two versions of one group: in the first the user owns it and there is no notice; in the
    // second Bob owns it, Carol is an administrator and the user is an ordinary member who can
    // read a notice.
    QFETCH(bool, manager);
    if (manager)
        putGroup(m_server, kGroup, QStringLiteral("测试群"), kMe, {kMe, kBob, kCarol}, {}, QString());
    else
        putGroup(m_server, kGroup, QStringLiteral("测试群"), kBob, {kBob, kMe, kCarol}, {kCarol}, QStringLiteral("明早出发"));
    GroupInfoPage *page = openPage(kGroup, 3);
    QCOMPARE(page->isManager(), manager);
    QCOMPARE(page->appBar()->title(), QStringLiteral("群详情 (3)"));
    QCOMPARE(page->memberCount()->text(), QStringLiteral("共3人"));
    QCOMPARE(page->nameLabel()->text(), QStringLiteral("测试群"));
    // Everyone has "+", managers also "−", "群管理" and the name's chevron.
    QCOMPARE(page->tileLabels().mid(3), manager ? QStringList({"+", "−"}) : QStringList({"+"}));
    QCOMPARE(page->toolLabels(), manager ? QStringList({"群二维码", "群头像", "群管理"}) : QStringList({"群二维码", "群头像"}));
    QCOMPARE(page->nameChevron()->isVisibleTo(page), manager);
    // The name is centred in its row, with or without the chevron.
    const QWidget *nameRow = page->nameLabel()->parentWidget();
    // Retried because the geometry is settled by the layout after the page is shown. One pixel of
    // slack covers the integer halves of odd widths.
    QTRY_VERIFY(qAbs(page->nameLabel()->geometry().center().x() - nameRow->width() / 2) <= 1);
    QCOMPARE(page->noticeLabel()->text(), manager ? QStringLiteral("未设置") : QStringLiteral("明早出发"));
    // The owner has the first tile whatever the order of the others: the user in one row, Bob in
    // the other.
    QCOMPARE(page->tileLabels().first(), manager ? QStringLiteral("爱丽丝") : QStringLiteral("鲍勃"));

    // The notice opens its editor for managers only; a member's tap does nothing.
    auto *noticeRow = page->findChild<Pressable *>(QStringLiteral("noticeRow"));
    QTest::mouseClick(noticeRow, Qt::LeftButton);
    if (manager) {
        auto *notice = waitForPage<EditGroupNoticePage>();
        QVERIFY(notice->saveButton());
        // Returns to the information page so that the check below holds for both rows.
        m_window->pop();
    }
    // Leaves time for an editor opened by mistake to appear; without the wait the member's row
    // would pass before the tap had any effect.
    QTest::qWait(50);
    QCOMPARE(m_window->currentPage(), page);

    // A member tile opens the profile; the "+" tile opens the member page, backing out
    // changes nothing.
    QTest::mouseClick(page->tiles().at(1), Qt::LeftButton);
    // The second tile follows the sort by role: Carol comes before the user in the member's row
    // because she is an administrator. In the owner's row the second is Bob.
    QCOMPARE(waitForPage<FriendDetailPage>()->userId(), manager ? kBob : kCarol);
    m_window->pop();
    // Opening the page and the profile made requests of their own. Cleared here, the log holds
    // only what the "+" page and backing out of it cause.
    m_server.clearLogs();
    QTest::mouseClick(page->tiles().at(3), Qt::LeftButton);
    QTRY_VERIFY(m_window->currentPage() != page);
    m_window->pop();
    QTest::qWait(100);
    // Neither count can be negative, so a sum of 0 means that neither the group nor its members
    // were fetched again.
    QCOMPARE(requestsTo(m_server, QStringLiteral("/api/group/info")) + requestsTo(m_server, QStringLiteral("/api/group/members")), 0);
}

void MobileGroupInfoTest::largeGroupAndOrder()
{
    QList<qint64> members{kMe, kBob, kCarol};
    for (int i = 0; i < 17; ++i) {
        addUser(m_server, 1000 + i, QStringLiteral("成员%1").arg(1000 + i));
        members << 1000 + i;
    }
    putGroup(m_server, kGroup, QStringLiteral("大群"), kBob, members, {1016});
    GroupInfoPage *page = openPage(kGroup, 20);
    QCOMPARE(page->appBar()->title(), QStringLiteral("群详情 (20)"));
    QCOMPARE(page->memberCount()->text(), QStringLiteral("共20人"));
    // Of the 20 members only 15 get a tile, plus the "+". There is no "−" because Bob owns the
    // group and the user does not manage it.
    QCOMPARE(page->tileLabels().size(), 15 + 1);
    // 1016 was added last but is the administrator, so it moves up to second place, right after
    // the owner.
    QCOMPARE(page->tileLabels().mid(0, 2), QStringList({"鲍勃", "成员1016"}));

    // Many names not converted yet: converted on a worker, then the tiles follow the order.
    {
        QList<qint64> many{kMe};
        QStringList expected;
        const QString given = QStringLiteral("甲乙丙丁戊己庚辛壬癸");
        // Builds 30 different names, the first character after 冷 taken from the units of i and the
        // second from the tens: 0 gives 冷甲甲, 12 gives 冷丙乙. With the user the group has 31 members.
        for (int i = 0; i < 30; ++i) {
            const QString name = QStringLiteral("冷") + given.at(i % 10) + given.at(i / 10);
            addUser(m_server, 2000 + i, name);
            many << 2000 + i;
        }
        putGroup(m_server, kGroup + 1, QStringLiteral("冷群"), kMe, many);
        loadGroup(kGroup + 1);
        // A precondition of this part: were the names converted already, the page would have
        // nothing to do on the worker and the check would prove nothing.
        QVERIFY(!pinyin::isSpacedCached(QStringLiteral("冷甲甲")));
        auto *cold = new GroupInfoPage(kGroup + 1);
        m_window->push(cold);
        // All members are there at once, before the conversion is done; only their order is still
        // to come.
        QCOMPARE(cold->members().size(), 31);
        // Worked out only after the page exists. Sorting needs the pinyin of the same names, so
        // doing it earlier could have them converted before the page looks.
        for (const Json &m : GroupInfoPage::sortMembers(GroupStore::instance().getMembers(kGroup + 1)))
            expected << groupmembers::displayName(m);
        QTRY_COMPARE_WITH_TIMEOUT(names(cold->members()), expected, 10000);
        m_window->pop();
    }

    // Roles 0, 2, 1 show as 2, 1, 0; equal roles by the upper-cased pinyin: "A" before "b".
    const QList<Json> sorted = GroupInfoPage::sortMembers(
        {member("b", 0, 1), member("丙", 2, 2), member("A", 0, 3), member("乙", 1, 4), member("阿", 0, 5)});
    // By sound alone "b" would precede 丙 (bing) and 乙 (yi); their roles 2 and 1 put them ahead.
    // Among the three of role 0, A and 阿 (a) come before b.
    QCOMPARE(names(sorted), QStringList({"丙", "乙", "A", "阿", "b"}));
}

void MobileGroupInfoTest::quit_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("left");
    QTest::addColumn<QString>("toast");
    // An empty reply queues nothing, so the test server handles the quit itself and really removes
    // the member. The other rows put a prepared answer in its place.
    QTest::newRow("accepted") << QByteArray() << 200 << true << QString();
    // The refusal arrives as HTTP 200 with an error code in the body, and its own message is
    // shown. The next row is an HTTP 500 without a message, which falls back to the general 退出失败.
    QTest::newRow("refused") << QByteArray(R"({"code":403,"message":"群主不能退出"})") << 200 << false
                             << QStringLiteral("群主不能退出");
    QTest::newRow("failed") << QByteArray("{}") << 500 << false << QStringLiteral("退出失败");
}

void MobileGroupInfoTest::quit()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, status);
    QFETCH(bool, left);
    QFETCH(QString, toast);
    testsupport::LogCapture log;
    putGroup(m_server, kGroup, QStringLiteral("周末爬山"), kBob, {kBob, kMe, kCarol});
    // The conversation and the one message below give the quit something to remove, and a refused
    // quit something to keep.
    wait(store.getOrCreateGroupConv(kGroup, QStringLiteral("周末爬山"), QString()));
    storeRows([] {
        DBHelper::instance().withLock([] {
            MessageDAO().insert(MessageModel(QStringLiteral("g1"), kGroup, kBob, 0, QStringLiteral("text"),
                                             MessageModel::textPayload(QStringLiteral("出发")), 1700000000000,
                                             QStringLiteral("read")));
        });
    });
    GroupInfoPage *page = openPage(kGroup, 3);
    if (!reply.isEmpty())
        m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/group/quit"), HttpReply::raw(status, reply));

    // Cancelled: nothing is sent.
    page->quitGroup();
    confirmMobile(false);
    QTest::qWait(50);
    // The cancelled attempt must not use up the prepared reply either: it is still queued for the
    // confirmed attempt below.
    QCOMPARE(requestsTo(m_server, QStringLiteral("/api/group/quit")), 0);

    page->quitGroup();
    confirmMobile(true);
    if (left) {
        // Depth 1 is the plain widget from openPage(), so the information page has closed. Then
        // the messages, the conversation and the group itself must all be gone.
        QTRY_COMPARE_WITH_TIMEOUT(m_window->depth(), 1, 10000);
        QCOMPARE(storedMessages(kGroup), 0);
        QVERIFY(!store.conversation(kGroup));
        QVERIFY(!GroupStore::instance().getGroup(kGroup));
    } else {
        QTRY_VERIFY(toastShown(m_window.get(), toast));
        // Only the HTTP failure is logged as an error. A refusal with status 200 is an ordinary
        // answer: the user gets the toast, and the log stays without the line.
        QCOMPARE(log.contains(QStringLiteral("❌ 退出群聊失败: ")), status != 200);
        QCOMPARE(m_window->currentPage(), page);
        QCOMPARE(storedMessages(kGroup), 1);
        QVERIFY(store.conversation(kGroup));
        QVERIFY(GroupStore::instance().getGroup(kGroup));
    }
}

// The owner's 删除并退出 asks nothing that the server would refuse after a yes: the reason
// shows at once, nothing is sent, the group stays. Twice, as a user tries again.
void MobileGroupInfoTest::ownerIsToldBeforeAnyQuestion()
{
    putGroup(m_server, kGroup, QStringLiteral("周末爬山"), kMe, {kBob, kMe, kCarol});
    GroupInfoPage *page = openPage(kGroup, 3);
    auto *quit = page->findChild<QPushButton *>(QStringLiteral("quitGroup"));
    QVERIFY(quit);
    for (int i = 0; i < 2; ++i) {
        quit->click();
        QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("群主请先转让群主或解散群聊")));
        QVERIFY(!m_window->topModal());
    }
    // The toast stands below the title bar: the page's title stays readable.
    const QWidget *toast = m_window->findChild<QWidget *>(QStringLiteral("TopToast"));
    QVERIFY(toast);
    QVERIFY2(toast->geometry().top() >= MobileAppBar::kHeight, qPrintable(QString::number(toast->geometry().top())));
    // A question or a request that came late would have appeared by the end of this wait; the
    // checks after it repeat the ones in the loop for that reason.
    QTest::qWait(50);
    QVERIFY(!m_window->topModal());
    QCOMPARE(requestsTo(m_server, QStringLiteral("/api/group/quit")), 0);
    QCOMPARE(m_window->currentPage(), page);
    QVERIFY(GroupStore::instance().getGroup(kGroup) != nullptr);
}

void MobileGroupInfoTest::qrCodeSavesIntoTheGallery()
{
    QTemporaryDir pictures;
    PicturesFolderGallery gallery(pictures.path());
    // The save goes to a folder under the temporary directory instead of the user's pictures. The
    // gallery lives on this function's stack, so the global pointer is cleared once the save is
    // done.
    PhotoGallery::setInstance(&gallery);
    putGroup(m_server, kGroup, QStringLiteral("测试群"), kMe, {kMe, kBob});
    GroupInfoPage *page = openPage(kGroup, 2);
    page->showQrCode();
    GroupQrSheet *sheet = nullptr;
    QTRY_VERIFY((sheet = m_window->findChild<GroupQrSheet *>()));
    QCOMPARE(sheet->card()->text(), GroupJoinLink::forGroup(kGroup));
    QCOMPARE(sheet->card()->width(), 220 + 2 * 16);

    // The file name carries a time in milliseconds. Taken before the save, this is the lower bound
    // that shows the time is the save's own.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QString saved = wait(sheet->save());
    PhotoGallery::setInstance(nullptr);
    QVERIFY2(!saved.isEmpty(), "not saved");
    QCOMPARE(QFileInfo(saved).dir().dirName(), QStringLiteral("霁讯"));
    const QRegularExpression name(QStringLiteral("^group_qrcode_(\\d+)\\.png$"));
    const auto m = name.match(QFileInfo(saved).fileName());
    QVERIFY2(m.hasMatch(), qPrintable(saved));
    QVERIFY(m.captured(1).toLongLong() >= before);
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("二维码已保存到相册")));
    // Reads the saved file back with the decoder, so the picture has to be scannable and not
    // merely exist.
    QCOMPARE(qrdecoder::decode(QImage(saved)), GroupJoinLink::forGroup(kGroup));
    // The checks above compare with forGroup() itself and would accept any link it made. This one
    // spells the address out, so a change to its form fails here.
    QCOMPARE(GroupJoinLink::forGroup(kGroup), QStringLiteral("https://%1/joinGroup?groupId=%2").arg(GroupJoinLink::webHost()).arg(kGroup));
}

void MobileGroupInfoTest::cropToSquare_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    // The top left corner of the centred square, half of what the longer side has to spare,
    // rounded down: (1200 - 800) / 2 = 200 across, and (1200 - 801) / 2 = 199 down.
    QTest::addColumn<QPoint>("from");
    QTest::newRow("wide") << QSize(1200, 800) << "a.jpg" << "a_square.jpg" << QPoint(200, 0);
    QTest::newRow("tall, odd") << QSize(801, 1200) << "A.JPG" << "A_square.jpg" << QPoint(0, 199);
    // Only a .jpg ending of the file's own name, in either case, is replaced. The folder's .jpg is
    // left alone, and b.png keeps its suffix in front of _square.jpg.
    QTest::newRow("folder named .jpg") << QSize(40, 20) << "x.jpg/b.png" << "b.png_square.jpg" << QPoint(10, 0);
    QTest::newRow("no suffix") << QSize(20, 40) << "b" << "b_square.jpg" << QPoint(0, 10);
}

void MobileGroupInfoTest::cropToSquare()
{
    QFETCH(QSize, size);
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QPoint, from);
    QTemporaryDir dir;
    const QString path = dir.filePath(source);
    QDir().mkpath(QFileInfo(path).path());
    // A picture whose every column and row differ, so the cut's origin shows in the result.
    QImage img(size, QImage::Format_RGB32);
    // Red and green repeat every 256 pixels and blue tells the repeats apart. At the largest size
    // blue reaches 4 * 40 + 4 * 8 = 192, so it stays within a byte.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            img.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 40 + (y / 256) * 8));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // PNG whatever the name says, so the file holds exactly the pixels of img and no first lossy
    // step blurs the comparison. It also means a.jpg has to be read by its content.
    QVERIFY(img.save(&out, "PNG"));
    out.close();
    // The source's bytes before the crop; the last check compares them again, so the user's own
    // picture must come through unchanged.
    const QByteArray original = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();

    // Written into the given folder, named after the picture, never beside it.
    QTemporaryDir into;
    const QString made = GroupAvatarPage::cropToSquare(path, into.path());
    QCOMPARE(made, into.filePath(target));
    const QImage square(made, "JPEG");
    const int side = qMin(size.width(), size.height());
    QCOMPARE(square.size(), QSize(side, side));
    // JPEG at quality 100: colours within a few steps of the source's.
    const QRgb got = square.pixel(side / 2, side / 2), want = img.pixel(from + QPoint(side / 2, side / 2));
    // For the wide picture the square's centre (400, 400) is (600, 400) in the source: red 600 %
    // 256 = 88, green 400 % 256 = 144. A cut starting at the left edge would give red 144 and
    // fail.
    QVERIFY2(qAbs(qRed(got) - qRed(want)) < 8 && qAbs(qGreen(got) - qGreen(want)) < 8, qPrintable(source));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), original);
}

void MobileGroupInfoTest::avatarChange()
{
    putGroup(m_server, kGroup, QStringLiteral("测试群"), kMe, {kMe, kBob});
    GroupInfoPage *page = openPage(kGroup, 2);
    QTemporaryDir dir;
    QImage img(QSize(1200, 800), QImage::Format_RGB32);
    img.fill(Qt::darkGreen);
    const QString source = dir.filePath(QStringLiteral("photo.jpg"));
    QVERIFY(img.save(source));

    // A member sees no change button.
    {
        // Built directly with no address and without the right to change, so it needs no server
        // and no second group.
        GroupAvatarPage reader(QString(), kGroup, false);
        QVERIFY(!reader.changeButton());
        QVERIFY(!reader.hasPicture());
    }

    page->openAvatar();
    auto *avatar = waitForPage<GroupAvatarPage>();
    QVERIFY(avatar->changeButton());
    // Refused by the server: "上传失败", never "头像已更新", and the page stays.
    m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/group/update"),
                        HttpReply::raw(200, R"({"code":403,"message":"无权限"})"));
    avatar->changeButton()->click();
    pick(source);
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("上传失败")));
    // The toast can show while the upload is still being wound up. The second attempt below needs
    // it finished, or the click could fall into the first.
    QTRY_VERIFY(!avatar->isUploading());
    QVERIFY(!toastShown(m_window.get(), QStringLiteral("头像已更新")));
    QCOMPARE(m_window->currentPage(), avatar);
    // The server's own record is checked as well: the refused update must not have set an avatar
    // there.
    QVERIFY(json::str(*serverGroup(m_server, kGroup), "avatar").isEmpty());
    // Nothing is left beside the picture, nor in the client's temporary folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("photo.jpg")});
    QVERIFY(!QFile::exists(QDir(privatedir::temporary()).filePath(QStringLiteral("photo_square.jpg"))));

    // Accepted: the page closes with true, and the information page refreshes the group.
    avatar->changeButton()->click();
    pick(source);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->currentPage() == page, 10000);
    QVERIFY(toastShown(m_window.get(), QStringLiteral("头像已更新")));
    const QString url = json::str(*serverGroup(m_server, kGroup), "avatar");
    QVERIFY2(url.endsWith(QStringLiteral("photo_square.jpg")), qPrintable(url));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("photo.jpg")});
    QVERIFY(!QFile::exists(QDir(privatedir::temporary()).filePath(QStringLiteral("photo_square.jpg"))));
    // Retried because the store learns the new address after the page has closed. While the group
    // is being replaced it may be absent, and an empty record then simply compares unequal.
    QTRY_COMPARE(json::str(GroupStore::instance().getGroup(kGroup) ? *GroupStore::instance().getGroup(kGroup) : Json(), "avatar"), url);
}

void MobileGroupInfoTest::editName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("toast");
    // An empty toast means the page accepts the text and closes. An empty `sent` means no request
    // goes out, which covers both refused texts and a name that has not changed.
    QTest::addColumn<QString>("sent");
    const QString twenty = QString(20, QChar(0x7FA4)); // 群 × 20
    QString elevenEmoji;
    for (int i = 0; i < 11; ++i)
        elevenEmoji += QStringLiteral("😀");
    QTest::newRow("blank") << "   " << "请输入群名称" << QString();
    QTest::newRow("20 Chinese") << twenty << QString() << twenty;
    // Each of these emoji takes two UTF-16 units, so 11 of them make 22 and exceed the limit,
    // while 20 Chinese characters make exactly 20 and pass.
    QTest::newRow("11 emoji") << elevenEmoji << "群名称不能超过20个字符" << QString();
    QTest::newRow("unchanged, trimmed") << "  测试群 " << QString() << QString();
    QTest::newRow("trimmed") << " 新名字 " << QString() << "新名字";
}

void MobileGroupInfoTest::editName()
{
    QFETCH(QString, typed);
    QFETCH(QString, toast);
    QFETCH(QString, sent);
    putGroup(m_server, kGroup, QStringLiteral("测试群"), kMe, {kMe, kBob});
    GroupInfoPage *info = openPage(kGroup, 2);
    info->editName();
    auto *page = waitForPage<EditGroupNamePage>();
    QVERIFY(page->field()->text().isEmpty()); // opens empty
    m_server.clearLogs();
    page->field()->edit()->setText(typed);
    page->saveButton()->click();
    if (!toast.isEmpty()) {
        QTRY_VERIFY(toastShown(m_window.get(), toast));
        QCOMPARE(m_window->currentPage(), page);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(m_window->currentPage(), info, 10000);
    }
    QCOMPARE(requestsTo(m_server, QStringLiteral("/api/group/update")), sent.isEmpty() ? 0 : 1);
    if (sent.isEmpty())
        return;
    // Compares the whole body, so a trimmed name is required and a further field, such as the
    // notice, would fail the test.
    QCOMPARE(lastBody(m_server, QStringLiteral("/api/group/update")),
             json::dump(Json{{"groupId", kGroup}, {"name", json::toStd(sent)}}));
    // The row follows the store once the server's event lands.
    QTRY_COMPARE_WITH_TIMEOUT(info->nameLabel()->text(), sent, 10000);

    // A failure keeps the page and the text, and "保存" works again.
    info->editName();
    page = waitForPage<EditGroupNamePage>();
    page->field()->edit()->setText(QStringLiteral("再改"));
    // A reply without a message, so the page has to supply its own 修改失败. It is queued once: the
    // second click on save reaches the server's normal handling.
    m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/group/update"), HttpReply::raw(200, R"({"code":500})"));
    page->saveButton()->click();
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("修改失败")));
    // Saving has to be over before the next click, because the retry is meant to show that the
    // button works again.
    QTRY_VERIFY(!page->isSaving());
    QCOMPARE(page->field()->text(), QStringLiteral("再改"));
    page->saveButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_window->currentPage(), info, 10000);
}

void MobileGroupInfoTest::editNotice()
{
    putGroup(m_server, kGroup, QStringLiteral("测试群"), kMe, {kMe, kBob}, {}, QStringLiteral("明早出发"));
    GroupInfoPage *info = openPage(kGroup, 2);
    {
        // A reader's page gets the notice but no save button, and its field is disabled.
        EditGroupNoticePage reader(kGroup, QStringLiteral("明早出发"), false);
        QVERIFY(!reader.saveButton());
        QVERIFY(!reader.field()->isEnabled());
    }
    info->editNotice();
    auto *page = waitForPage<EditGroupNoticePage>();
    QCOMPARE(page->field()->toPlainText(), QStringLiteral("明早出发"));
    m_server.clearLogs();
    // Unchanged after trimming: closes, nothing sent.
    page->field()->setPlainText(QStringLiteral(" 明早出发\n"));
    page->saveButton()->click();
    QTRY_COMPARE(m_window->currentPage(), info);
    QCOMPARE(requestsTo(m_server, QStringLiteral("/api/group/update")), 0);

    // A failure keeps the text; an emptied notice is then sent and clears it.
    info->editNotice();
    page = waitForPage<EditGroupNoticePage>();
    page->field()->setPlainText(QStringLiteral("   "));
    m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/group/update"), HttpReply::raw(200, R"({"code":500})"));
    page->saveButton()->click();
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("修改失败")));
    QTRY_VERIFY(!page->isSaving());
    QCOMPARE(page->field()->toPlainText(), QStringLiteral("   "));
    page->saveButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_window->currentPage(), info, 10000);
    // Blanks are trimmed to an empty notice and sent as "". Unlike an empty name this is a valid
    // value: it is how a notice is removed.
    QCOMPARE(lastBody(m_server, QStringLiteral("/api/group/update")), json::dump(Json{{"groupId", kGroup}, {"notice", ""}}));
    QTRY_COMPARE_WITH_TIMEOUT(info->noticeLabel()->text(), QStringLiteral("未设置"), 10000);
}

void MobileGroupInfoTest::noticeEditorOpensAtTheEnd_data()
{
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a notice") << QStringLiteral("欢迎来到霁讯") << QStringLiteral("欢迎来到霁讯");
    // Set elsewhere, longer than the editor takes: shown cut to it, kept whole when unchanged.
    const QString mega = QStringLiteral("欢迎") + QString(1 << 20, u'字');
    // The notice is 2 + 1048576 characters long, of which the editor shows the first 300.
    QTest::newRow("a megabyte") << mega << mega.left(EditGroupNoticePage::kMaxLength);
}

void MobileGroupInfoTest::noticeEditorOpensAtTheEnd()
{
    QFETCH(QString, notice);
    QFETCH(QString, shown);
    putGroup(m_server, kGroup, QStringLiteral("测试群"), kMe, {kMe, kBob}, {}, notice);
    GroupInfoPage *info = openPage(kGroup, 2);
    info->editNotice();
    auto *page = waitForPage<EditGroupNoticePage>();
    QCOMPARE(page->field()->toPlainText(), shown);
    // The counter follows the text in the editor, not the stored notice: 6/300 for the short one
    // and 300/300 for the long one.
    QCOMPARE(page->counter()->text(), QStringLiteral("%1/300").arg(shown.size()));
    m_server.clearLogs();
    // Unchanged: closes, nothing sent.
    page->saveButton()->click();
    QTRY_COMPARE(m_window->currentPage(), info);
    // For the long notice this protects the stored text: sending the 300 characters shown would
    // replace the whole notice with its beginning.
    QCOMPARE(requestsTo(m_server, QStringLiteral("/api/group/update")), 0);
    // Typing goes after the notice.
    info->editNotice();
    page = waitForPage<EditGroupNoticePage>();
    QTRY_VERIFY(page->field()->hasFocus());
    QTest::keyClicks(page->field(), QStringLiteral("ABC"));
    // The short notice grows at its end. The long one already fills the 300, so the typed letters
    // are dropped and nothing before them is pushed out.
    QCOMPARE(page->field()->toPlainText(), shown.size() < 300 ? shown + QStringLiteral("ABC") : shown);
    m_window->pop();
}

void MobileGroupInfoTest::memberList()
{
    QList<Json> members{member("bob", 0, 1), member("", 0, 2), member("9号", 1, 3), member("阿明", 2, 4),
                        member("Ann", 0, 5), Json{{"user_id", 6}, {"name", "名字"}}, member("#井", 0, 8)};
    members[1]["name"] = "有名无昵称"; // an empty nickname is not replaced by "name"
    m_window->resize(390, 844);
    m_window->push(new QWidget);
    m_window->show();
    auto *page = new GroupMemberListPage(members);
    m_window->push(page);
    QCOMPARE(page->findChild<MobileAppBar *>()->title(), QStringLiteral("群成员（7）"));
    // There is no Y, so 有名无昵称 (you) was not taken as a name. 9号 and #井 do not start with a letter
    // and share "#", which stands after the letters.
    QCOMPARE(page->letters(), QStringList({"A", "B", "M", "#"}));
    QCOMPARE(names(page->sections().at(0).members), QStringList({"阿明", "Ann"})); // the records' order
    QCOMPARE(names(page->sections().at(3).members), QStringList({"9号", "#井"}));
    // Above B lie the heading of A, 28 high, and its two rows of 56.5 each: 28 + 113 = 141. The
    // next check shows that a letter without a section gives -1.
    QCOMPARE(page->sectionOffset(QStringLiteral("B")), qRound(28 + 2 * 56.5));
    QCOMPARE(page->sectionOffset(QStringLiteral("Z")), -1);

    // Trimmed and lower-cased; nothing found leaves an empty index.
    page->searchField()->edit()->setText(QStringLiteral("  AN "));
    QCOMPARE(page->letters(), QStringList({"A"}));
    // 阿明 is in the same section but does not contain "an", so the search narrows the rows within a
    // letter and not only the letters.
    QCOMPARE(names(page->sections().at(0).members), QStringList({"Ann"}));
    page->searchField()->edit()->setText(QStringLiteral("无人"));
    QVERIFY(page->letters().isEmpty());
    page->searchField()->edit()->clear();
    QCOMPARE(page->letters().size(), 4);

    // A row opens the member's profile.
    page->openDetail(members[4]);
    QCOMPARE(waitForPage<FriendDetailPage>()->userId(), 5);
}

// The user's own picture, new to this run, shows on the own row of 群成员 as on the grid: the
// list loads a picture it does not hold yet instead of keeping the letter.
void MobileGroupInfoTest::ownPictureInTheMemberList()
{
    PictureSource pictures;
    AvatarImageSource::set(&pictures);
    // Runs on every way out, including a failed check that returns early, so the global source
    // does not outlive `pictures`.
    const auto unset = qScopeGuard([] { AvatarImageSource::set(nullptr); });
    // The time in the address makes it one that no earlier run can have cached, so the list really
    // has to load the picture.
    const QString url = QStringLiteral("https://cdn.example.cn/own-%1.png").arg(QDateTime::currentMSecsSinceEpoch());
    QImage red(64, 64, QImage::Format_RGB32);
    red.fill(Qt::red);
    QBuffer buffer(&pictures.png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(red.save(&buffer, "PNG"));
    Json &me = *m_server.userById(kMe);
    // A copy, as `me` refers to the server's own record and is changed on the next line. The guard
    // below writes this copy back, so other cases see the user without the picture.
    const Json was = me;
    me["avatar"] = json::toStd(url);
    const auto restore = qScopeGuard([this, was] { *m_server.userById(kMe) = was; });
    putGroup(m_server, kGroup, QStringLiteral("测试群"), kBob, {kBob, kMe});
    GroupInfoPage *info = openPage(kGroup, 2);
    QTest::mouseClick(info->findChild<SettingCell *>(QStringLiteral("memberListRow")), Qt::LeftButton);
    auto *page = waitForPage<GroupMemberListPage>();
    QWidget *rows = page->findChild<QScrollArea *>()->widget();
    // 爱丽丝 is the first row under "A": its avatar's centre.
    QCOMPARE(page->letters().first(), QStringLiteral("A"));
    // The point (36, 56). Down, it is the section heading of 28 and then about half a row of 56.5.
    const QPoint centre(16 + 20, 28 + 28);
    // Draws the list anew on each try, because the picture arrives after the row was first painted
    // with its letter.
    QTRY_COMPARE(rows->grab().toImage().pixelColor(centre).rgb(), QColor(Qt::red).rgb());
}

JIXUN_TEST_MAIN(MobileGroupInfoTest)
#include "mobile_group_info_test.moc"
