// The mobile profile page and the remark page on the local test server and a real
// database: the layout of each relation, the remark (limit, empty, refusal, the chat's name
// following), the friend request and the complaint, and deleting (refused and accepted).
#include "contacts_fixture.h"

#include "core/api/reply_body.h"
#include "core/api/friend_service.h"
#include "features/friend/friend_detail_page.h"
#include "features/friend/remark_edit_page.h"
#include "widgets/confirm_dialog.h"
#include "widgets/mobile_button.h"
#include "widgets/mobile_text_field.h"
#include "widgets/setting_cell.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>

using namespace contactstest;

namespace {

constexpr qint64 kStranger = 5000;

int requestsTo(TestServer &s, const QString &path)
{
    int n = 0;
    for (const LoggedRequest &r : s.requests())
        n += r.path == path;
    return n;
}

// The path of a request that carried `text` (as it is or form-encoded), or "".
QString carrying(TestServer &s, const QString &text)
{
    const QByteArray plain = text.toUtf8(), encoded = QUrl::toPercentEncoding(text);
    for (const LoggedRequest &r : s.requests())
        for (const QByteArray &part : {r.body, r.query})
            if (part.contains(plain) || part.contains(encoded))
                return r.path;
    return {};
}

} // namespace

class MobileFriendDetailTest : public ContactsFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { startContacts(); }
    void init()
    {
        resetContacts();
        addUser(m_server, kStranger, QStringLiteral("路人甲"));
        m_window->resize(390, 844);
        m_window->push(new QWidget);
        m_window->show();
    }
    void cleanup() { restoreServer(); }

    void layouts_data();
    void layouts();
    void remark();
    void requestAndComplaint();
    void deleteFriend();
    void blockAndUnblock();

private:
    FriendDetailPage *open(qint64 uid)
    {
        auto *page = new FriendDetailPage(uid);
        m_window->push(page);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(page->isLoaded(), 10000); }();
        return page;
    }
    template <class T> T *waitForPage()
    {
        T *page = nullptr;
        [&] { QTRY_VERIFY_WITH_TIMEOUT((page = qobject_cast<T *>(m_window->currentPage())), 10000); }();
        return page;
    }
    template <class T> T *waitForModal()
    {
        T *dlg = nullptr;
        [&] { QTRY_VERIFY_WITH_TIMEOUT((dlg = qobject_cast<T *>(m_window->topModal())), 10000); }();
        return dlg;
    }
    void seedMessages()
    {
        wait(store.ensureConvExists(kBobConv, kBob));
        storeRows([] {
            DBHelper::instance().withLock([] {
                MessageDAO().insert(MessageModel(QStringLiteral("b1"), kBobConv, kBob, kMe, QStringLiteral("text"),
                                                 MessageModel::textPayload(QStringLiteral("你好")), 1700000000000,
                                                 QStringLiteral("read")));
            });
        });
        wait(store.loadLocalCache());
    }
};

void MobileFriendDetailTest::layouts_data()
{
    QTest::addColumn<qint64>("uid");
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<QString>("mainButton"); // empty: none
    QTest::addColumn<bool>("idLine");
    QTest::addColumn<bool>("friendRows");
    QTest::addColumn<bool>("blockRow");
    QTest::newRow("own") << kMe << false << QString() << true << false << false;
    QTest::newRow("stranger") << kStranger << false << "添加好友" << false << false << false;
    QTest::newRow("friend") << kBob << false << "发消息" << true << true << true;
    QTest::newRow("blocked friend") << kBob << true << "发消息" << true << true << false;
}

void MobileFriendDetailTest::layouts()
{
    QFETCH(qint64, uid);
    QFETCH(bool, blocked);
    QFETCH(QString, mainButton);
    QFETCH(bool, idLine);
    QFETCH(bool, friendRows);
    QFETCH(bool, blockRow);
    if (blocked)
        m_server.state()["blocks"] = Json::array({Json::array({kMe, kBob})});
    FriendDetailPage *page = open(uid);
    QCOMPARE(page->mainButton()->isVisibleTo(page), !mainButton.isEmpty());
    if (!mainButton.isEmpty())
        QCOMPARE(page->mainButton()->text(), mainButton);
    QCOMPARE(page->idLabel()->isVisibleTo(page), idLine);
    QCOMPARE(page->idLabel()->text(), QStringLiteral("ID：") + json::str(page->record(), "username"));
    QVERIFY(!json::str(page->record(), "username").isEmpty());
    QCOMPARE(page->remarkRow()->isVisibleTo(page), friendRows);
    QCOMPARE(page->deleteRow()->isVisibleTo(page), friendRows);
    QCOMPARE(page->blockRow()->isVisibleTo(page), blockRow);
    QCOMPARE(page->unblockButton()->isVisibleTo(page), blocked);
    QVERIFY(page->momentsRow()->isVisibleTo(page));
    QVERIFY(page->complaintRow()->isVisibleTo(page));
    QVERIFY(page->nicknameLabel()->text().startsWith(QStringLiteral("昵称：")));
}

void MobileFriendDetailTest::remark()
{
    loadFriends();
    wait(store.ensureConvExists(kBobConv, kBob));
    wait(store.loadLocalCache());
    FriendDetailPage *page = open(kBob);
    QCOMPARE(page->title(), QStringLiteral("鲍勃"));

    page->editRemark();
    auto *edit = waitForPage<RemarkEditPage>();
    QCOMPARE(edit->field()->text(), QStringLiteral("鲍勃")); // the nickname when there is no remark
    // 21 typed or pasted keep the first 20; an emoji counts as one.
    edit->field()->edit()->clear();
    QTest::keyClicks(edit->field()->edit(), QStringLiteral("abcdefghijklmnopqrstu"));
    QCOMPARE(edit->field()->text(), QStringLiteral("abcdefghijklmnopqrst"));
    edit->field()->edit()->clear();
    const QString pasted = QStringLiteral("😀") + QString(20, QChar(0x4E00));
    edit->field()->edit()->insert(pasted);
    QCOMPARE(edit->field()->text(), QStringLiteral("😀") + QString(19, QChar(0x4E00)));
    edit->field()->edit()->setText(QStringLiteral(" 老鲍 "));
    edit->doneButton()->click();
    // Accepted: the title, the friend store and the chat's name follow.
    QTRY_COMPARE_WITH_TIMEOUT(page->title(), QStringLiteral("老鲍"), 10000);
    QCOMPARE(page->titleLabel()->text(), QStringLiteral("老鲍"));
    QTRY_COMPARE(FriendStore::instance().getDisplayName(kBob), QStringLiteral("老鲍"));
    auto chatName = [this] { return store.conversation(kBobConv) ? store.conversation(kBobConv)->name : QString(); };
    QTRY_COMPARE(chatName(), QStringLiteral("老鲍"));

    // Refused: nothing changes anywhere, and the page says why.
    m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/friend/remark"),
                        HttpReply::fail(400, QStringLiteral("备注包含敏感词")));
    page->editRemark();
    edit = waitForPage<RemarkEditPage>();
    QCOMPARE(edit->field()->text(), QStringLiteral("老鲍"));
    edit->field()->edit()->setText(QStringLiteral("坏词"));
    edit->doneButton()->click();
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("备注包含敏感词")));
    QCOMPARE(page->title(), QStringLiteral("老鲍"));
    QCOMPARE(FriendStore::instance().getDisplayName(kBob), QStringLiteral("老鲍"));
    QCOMPARE(json::str(*FriendDAO().findByFriendId(kBob), "remark"), QStringLiteral("老鲍"));

    // Empty: the nickname is the title again. Back: nothing is sent.
    page->editRemark();
    edit = waitForPage<RemarkEditPage>();
    edit->field()->edit()->setText(QStringLiteral("   "));
    edit->doneButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(page->title(), QStringLiteral("鲍勃"), 10000);
    m_server.clearLogs();
    page->editRemark();
    waitForPage<RemarkEditPage>();
    m_window->userBack();
    // Judged once a remark given after it went: a request of the back would have gone first.
    QTRY_COMPARE(m_window->currentPage(), page);
    page->editRemark();
    edit = waitForPage<RemarkEditPage>();
    edit->field()->edit()->setText(QStringLiteral("老张"));
    edit->doneButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(page->title(), QStringLiteral("老张"), 10000);
    QCOMPARE(requestsTo(m_server, QStringLiteral("/api/friend/remark")), 1);

    // A nickname longer than a remark may be opens cut to the first 20.
    RemarkEditPage longName(QString(1'000'000, QLatin1Char('A')));
    QCOMPARE(longName.field()->text(), QString(20, QLatin1Char('A')));
}

void MobileFriendDetailTest::requestAndComplaint()
{
    FriendDetailPage *page = open(kStranger);
    m_server.clearLogs();
    // A request text of blanks sends nothing: judged once a real one went, which a request of
    // the blanks would have gone before.
    page->mainButton()->click();
    auto *ask = waitForModal<InputDialog>();
    QVERIFY(ask->field()->toPlainText().startsWith(QStringLiteral("你好，我是")));
    ask->field()->setPlainText(QStringLiteral("   "));
    ask->confirmButton()->click();
    QTRY_VERIFY(!m_window->topModal());
    page->mainButton()->click();
    ask = waitForModal<InputDialog>();
    ask->field()->setPlainText(QStringLiteral(" 一起爬山 "));
    ask->confirmButton()->click();
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("好友申请已发送")));
    QCOMPARE(requestsTo(m_server, QStringLiteral("/api/friend/request/send")), 1);
    QCOMPARE(lastForm(m_server, QStringLiteral("/api/friend/request/send")).value(QStringLiteral("content")),
             QStringLiteral("一起爬山"));

    // A blank complaint is refused; a real one is not sent anywhere, so nothing claims success:
    // no request carries it once its work is done (the page's reload after the request may
    // come meanwhile).
    page->complain();
    ask = waitForModal<InputDialog>();
    ask->field()->setPlainText(QStringLiteral("  "));
    ask->confirmButton()->click();
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("投诉内容不能为空")));
    auto complaining = page->complain();
    ask = waitForModal<InputDialog>();
    ask->field()->setPlainText(QStringLiteral("广告"));
    ask->confirmButton()->click();
    QCoro::waitFor(std::move(complaining));
    QTRY_VERIFY(replybody::Turns::instance().callsUnderWay() == 0);
    QCOMPARE(carrying(m_server, QStringLiteral("广告")), QString());
    QCOMPARE(m_window->currentPage(), page);
}

void MobileFriendDetailTest::deleteFriend()
{
    loadFriends();
    seedMessages();
    FriendDetailPage *page = open(kBob);

    // Refused: the friend, the history and the page stay, and the reason shows.
    m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/friend/delete"),
                        HttpReply::fail(500, QStringLiteral("删除失败，请稍后重试")));
    page->deleteFriend();
    waitForModal<ConfirmDialog>()->confirmButton()->click();
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("删除失败，请稍后重试")));
    QCOMPARE(m_window->currentPage(), page);
    QCOMPARE(MessageDAO().loadTail(kBobConv).size(), 1);
    QVERIFY(store.conversation(kBobConv));

    // Accepted: the friend list syncs, the conversation goes and the shell is on top.
    page->deleteFriend();
    waitForModal<ConfirmDialog>()->confirmButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_window->depth(), 1, 10000);
    QVERIFY(!store.conversation(kBobConv));
    QVERIFY(!FriendStore::instance().friendRecord(kBob));
}

void MobileFriendDetailTest::blockAndUnblock()
{
    FriendDetailPage *page = open(kBob);
    // Cancelled: nothing is sent and the page stays.
    page->block();
    waitForModal<ConfirmDialog>()->cancelButton()->click();
    QTRY_VERIFY(!m_window->topModal());
    QCOMPARE(m_window->currentPage(), page);

    // Confirmed: the one request (a request of the cancel would have gone before it).
    page->block();
    waitForModal<ConfirmDialog>()->confirmButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_window->depth(), 1, 10000);
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("已拉黑")));
    QVERIFY(m_server.state()["blocks"] == Json::array({Json::array({kMe, kBob})}));
    QCOMPARE(requestsTo(m_server, QStringLiteral("/api/friend/block")), 1);

    page = open(kBob);
    QVERIFY(page->isBlocked());
    page->unblockButton()->click();
    auto *ask = waitForModal<ConfirmDialog>();
    ask->confirmButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_window->depth(), 1, 10000);
    QVERIFY(m_server.state()["blocks"].empty());
}

JIXUN_TEST_MAIN(MobileFriendDetailTest)
#include "mobile_friend_detail_test.moc"
