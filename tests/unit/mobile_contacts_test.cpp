// The mobile contacts pages on a real database and the local test server: index letters and
// the A-Z order, letter offsets and the index bar, the contacts tab's entries and sections,
// the new-friends page, the user search and the global search.
#include "contacts_fixture.h"
#include "drawn_letters.h"

#include "core/store/group_store.h"
#include "features/chat/chat_room_page.h"
#include "features/contacts/add_friend_page.h"
#include "features/contacts/contact_entries.h"
#include "features/contacts/contact_list_page.h"
#include "features/contacts/contact_rows.h"
#include "features/contacts/new_friend_page.h"
#include "features/profile/black_list_page.h"
#include "widgets/setting_cell.h"
#include "features/friend/friend_detail_page.h"
#include "features/global/global_search_page.h"
#include "features/group/create_group_page.h"
#include "utils/pinyin.h"
#include "widgets/index_bar.h"
#include "widgets/mobile_search_bar.h"
#include "widgets/pull_to_refresh.h"

#include <QLabel>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QUrlQuery>

using namespace contactstest;
using namespace mobile;

namespace {

constexpr qint64 kZhao = 10010, kSun = 10011;

QMap<qint64, Json> friendsNamed(const QStringList &names)
{
    QMap<qint64, Json> out;
    qint64 uid = 500;
    for (const QString &n : names)
        out.insert(uid, Json{{"friendId", uid}, {"name", json::toStd(n)}, {"remark", ""}}), ++uid;
    return out;
}

QStringList namesOf(const QList<contactindex::Entry> &rows)
{
    QStringList out;
    for (const auto &e : rows)
        out.append(e.displayName);
    return out;
}

void tapRow(TouchListView *list, int row, QPoint at = {})
{
    const QPoint pos = at.isNull() ? list->rowRect(row).center() : list->rowRect(row).topLeft() + at;
    list->touchPress(pos);
    list->touchRelease(pos);
}

} // namespace

class MobileContactsTest : public ContactsFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { startContacts(); }
    void init()
    {
        resetContacts();
        m_window->resize(390, 844);
        addUser(m_server, kZhao, QStringLiteral("赵六"));
        addUser(m_server, kSun, QStringLiteral("孙七"));
    }
    void cleanup() { restoreServer(); }

    void letters_data();
    void letters();
    void orderAndNames();
    void manyHashNamesSort();
    void offsetsAndRows();
    void indexBarMapping();
    void indexBarTakesDrawnLetter_data();
    void indexBarTakesDrawnLetter();
    void contactsTab();
    void manyNewNamesConvertedOffThread();
    void groupsTab();
    void newFriends();
    void newFriendsFailures();
    void longListsShowEveryEntry();
    void userSearch();
    void lateSearchReplyIsDropped();
    void globalSearch();

private:
    template <class Page> Page *showPage(Page *page)
    {
        m_window->replaceAll(page);
        m_window->show();
        return page;
    }
    QList<QPair<QString, QMap<QString, QString>>> formsTo(const QString &path)
    {
        QList<QPair<QString, QMap<QString, QString>>> out;
        for (const auto &r : m_server.requests())
            if (r.path == path) {
                HttpRequest req;
                req.body = r.body;
                out.append({r.path, req.form()});
            }
        return out;
    }
    // The friend store from the table alone: the server refuses its list once.
    void keepTableRows()
    {
        m_server.queueReply("GET", "/api/friend/list", HttpReply::fail(500, "busy"));
        QCoro::waitFor(FriendStore::instance().preload());
    }
    int requestsTo(const QString &path)
    {
        int n = 0;
        for (const auto &r : m_server.requests())
            n += r.path == path;
        return n;
    }
};

void MobileContactsTest::letters_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("letter");
    QTest::newRow("张三") << QStringLiteral("张三") << "Z";
    QTest::newRow("alice") << "alice" << "A";
    QTest::newRow("empty") << "" << "#";
    QTest::newRow("blanks") << "   " << "#";
    QTest::newRow("digit") << "1abc" << "#";
    QTest::newRow("underscore") << "_x" << "#";
    QTest::newRow("emoji") << QStringLiteral("😀小明") << "#";
    QTest::newRow("CJK extension A") << QStringLiteral("㐀") << "#";
    QTest::newRow("CJK extension B") << QStringLiteral("𠀀") << "#";
    QTest::newRow("leading blanks") << QStringLiteral("  李四") << "L";
}

void MobileContactsTest::letters()
{
    QFETCH(QString, name);
    QFETCH(QString, letter);
    QCOMPARE(contactindex::keysOf(name).letter, letter);
    // A Chinese first character whose pinyin is empty files under "#".
    QCOMPARE(pinyin::indexLetter(QStringLiteral("张三"), QString(), pinyin::EmptyPinyin::Hash), QStringLiteral("#"));
}

void MobileContactsTest::orderAndNames()
{
    QMap<qint64, Json> friends = friendsNamed({"bob", "Bill", QStringLiteral("张三"), "1abc", "alice", "_x"});
    // The remark wins trimmed; a name is shown as it is; no name at all reads "未知".
    friends.insert(900, Json{{"friend_id", 900}, {"name", "  zed "}, {"remark", QStringLiteral("  阿明 ").toStdString()}});
    friends.insert(901, Json{{"friendId", 901}, {"remark", ""}});
    const QList<contactindex::Entry> rows = contactrows::friendRows(friends);
    const QStringList names = namesOf(rows);
    QCOMPARE(names.mid(0, 6), (QStringList{"alice", QStringLiteral("阿明"), "Bill", "bob", QStringLiteral("未知"), QStringLiteral("张三")}));
    QCOMPARE(QSet<QString>(names.begin() + 6, names.end()), (QSet<QString>{"1abc", "_x"}));
    QCOMPARE(rows.last().letter, QStringLiteral("#"));
    QCOMPARE(contactrows::displayName(0, Json{{"name", " 王五 "}}), QStringLiteral(" 王五 "));
}

void MobileContactsTest::manyHashNamesSort()
{
    QStringList names;
    QRandomGenerator rng(34);
    for (int i = 0; i < 200; ++i)
        names.append(QString::number(rng.bounded(1000)) + (i % 3 ? QStringLiteral("😀") : QStringLiteral("_")));
    const QList<contactindex::Entry> rows = contactrows::friendRows(friendsNamed(names));
    QCOMPARE(rows.size(), 200);
    for (int i = 1; i < rows.size(); ++i)
        QVERIFY(!contactindex::lessThan(rows[i], rows[i - 1]));
}

void MobileContactsTest::offsetsAndRows()
{
    const QList<contactindex::Entry> rows = contactrows::friendRows(friendsNamed({"Amy", "Ann", "Ben"}));
    const contactindex::LetterOffsets offsets = contactrows::letterOffsets(rows);
    QCOMPARE(offsets, (contactindex::LetterOffsets{{"A", 0.0}, {"B", 141.0}}));
    // The painted rows put B's header where its offset says.
    FriendRows list;
    list.resize(390, 600);
    list.setRows(rows);
    QCOMPARE(list.rowTop(2), 141);
    QVERIFY(list.startsGroup(0) && !list.startsGroup(1) && list.startsGroup(2));
}

void MobileContactsTest::indexBarMapping()
{
    IndexBar bar;
    bar.resize(IndexBar::kTouchWidth, 600);
    bar.setLetters({"A", "B", "C"});
    // Few letters: 17 px cells centred in the strip (from 274.5), and touches take the cell
    // they land in.
    QCOMPARE(bar.cellHeight(600), 17.0);
    QCOMPARE(bar.indexAt(291, 600), 0);
    QCOMPARE(bar.indexAt(292, 600), 1);
    QCOMPARE(bar.indexAt(309, 600), 2);
    // Beyond the column and beyond the strip: the first and the last.
    QCOMPARE(bar.indexAt(-50, 600), 0);
    QCOMPARE(bar.indexAt(100, 600), 0);
    QCOMPARE(bar.indexAt(500, 600), 2);
    QCOMPARE(bar.indexAt(900, 600), 2);
    QStringList many;
    for (char c = 'A'; c <= 'Z'; ++c)
        many.append(QString(QLatin1Char(c)));
    bar.setLetters(many);
    // A short strip shares itself out, so no letter lies beyond its ends.
    QCOMPARE(bar.cellHeight(260), 10.0);
    bar.setLetters({"A"});
    QCOMPARE(bar.indexAt(599, 600), 0);

    // One pick per cell entered, one feedback per new index.
    bar.setLetters({"A", "B", "C"});
    QSignalSpy picks(&bar, &IndexBar::letterPicked);
    bar.touchDown(-10);
    bar.touchMove(200);
    bar.touchMove(280);
    QCOMPARE(picks.size(), 1);
    bar.touchMove(295);
    bar.touchMove(2000);
    QCOMPARE(picks.size(), 3);
    QCOMPARE(bar.highlighted(), QStringLiteral("C"));
    bar.touchEnd();
    QCOMPARE(bar.highlighted(), QString());
}

void MobileContactsTest::indexBarTakesDrawnLetter_data() { drawnletters::addRows({844, 1300}); }

// A press on each letter seen in the bar picks that letter, and a drag down the bar passes
// every letter in turn, ending on the last: wherever the column is drawn in the strip.
void MobileContactsTest::indexBarTakesDrawnLetter()
{
    QFETCH(QString, initials);
    QFETCH(int, height);
    friendsWithInitials(initials);
    m_window->resize(390, height);
    auto *page = showPage(new ContactListPage());
    IndexBar *bar = page->indexBar();
    QTRY_COMPARE(bar->letters().size(), initials.size());
    QTRY_VERIFY(bar->isVisible());
    QWidget *window = m_window.get();
    const QRect strip = drawnletters::seenIn(window, bar, page->friendRows());
    const QList<int> middles = drawnletters::middles(window, strip);
    QCOMPARE(middles.size(), bar->letters().size());

    const int x = strip.right() - IndexBar::kBarWidth / 2;
    QWindow *handle = window->windowHandle();
    for (int i = 0; i < middles.size(); ++i) {
        QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(x, middles[i]));
        QCOMPARE(page->letterPopup()->letter(), bar->letters()[i]);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(x, middles[i]));
    }
    QSignalSpy picks(bar, &IndexBar::letterPicked);
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(x, middles.first()));
    for (int y : middles)
        QTest::mouseMove(handle, QPoint(x, y));
    QStringList picked;
    for (const QList<QVariant> &pick : picks)
        picked.append(pick.at(1).toString());
    QCOMPARE(picked, bar->letters());
    QCOMPARE(page->letterPopup()->letter(), bar->letters().last());
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(x, middles.last()));
    QTRY_COMPARE(page->letterPopup()->letter(), QString());
}

void MobileContactsTest::contactsTab()
{
    // Friends from the table only ("friend_id" rows), more than a screen of them.
    QList<Json> records;
    for (int i = 0; i < 40; ++i)
        records.append(Json{{"ownerId", kMe}, {"friendId", 2000 + i}, {"name", json::toStd(QString(QChar('A' + i % 26)) + "user" + QString::number(i))}, {"remark", ""}});
    records.append(Json{{"ownerId", kMe}, {"friendId", 3000}, {"name", json::toStd(QStringLiteral("张三"))}, {"remark", ""}});
    FriendDAO().insertOrReplaceAll(records);
    keepTableRows();
    QVERIFY(FriendStore::instance().friendRecord(3000)->contains("friend_id"));

    auto *page = showPage(new ContactListPage());
    FriendRows *rows = page->friendRows();
    QTRY_COMPARE(rows->rows().size(), 42);
    QTRY_VERIFY(!page->letterOffsets().isEmpty());
    QVERIFY(page->friendsEmpty()->isHidden());
    QCOMPARE(page->indexBar()->letters().last(), QStringLiteral("Z"));

    // Dragging the index bar to Z jumps there without animation, popup shown.
    IndexBar *bar = page->indexBar();
    bar->touchDown(bar->height() - 1);
    QCOMPARE(page->letterPopup()->letter(), QStringLiteral("Z"));
    QCOMPARE(rows->offset(), std::min(page->offsetOf("Z"), rows->maxExtent()));
    bar->touchEnd();
    QTRY_COMPARE(page->letterPopup()->letter(), QString());

    // 张三 under Z opens his profile (the row's id read from "friend_id").
    int zhang = -1;
    for (int i = 0; i < rows->rows().size(); ++i)
        if (rows->rows()[i].displayName == QStringLiteral("张三"))
            zhang = i;
    QCOMPARE(rows->rows()[zhang].letter, QStringLiteral("Z"));
    tapRow(rows, zhang, QPoint(100, rows->rowHeight(zhang) - 20));
    QTRY_VERIFY(qobject_cast<FriendDetailPage *>(m_window->currentPage()));
    QCOMPARE(qobject_cast<FriendDetailPage *>(m_window->currentPage())->userId(), 3000);
    m_window->pop();

    // The entries: the request dot and the notices' count.
    Conversation notices;
    notices.convId = SystemConvId;
    notices.ownerUid = kMe;
    notices.type = ConversationType::System;
    storeRows([&notices] { ConversationDAO().insertOrReplace(notices); });
    QCoro::waitFor(ChatStore::instance().loadLocalCache());
    FriendStore::instance().setHasNewRequest(true);
    QVERIFY(page->newFriendEntry()->hasDot());
    for (const auto &[count, text] : QList<QPair<int, QString>>{{0, ""}, {99, "99"}, {100, "99+"}}) {
        QCoro::waitFor(ChatStore::instance().setUnread(SystemConvId, count));
        QTRY_COMPARE(page->noticeEntry()->badge(), text);
    }
    QTest::mouseClick(page->newFriendEntry(), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<NewFriendPage *>(m_window->currentPage()));
    m_window->pop();
    QTest::mouseClick(page->searchEntry(), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<GlobalSearchPage *>(m_window->currentPage()));
    m_window->pop();

    // No friends: "暂无好友" and no index bar.
    FriendStore::instance().clear();
    emit FriendStore::instance().changed();
    QTRY_VERIFY(page->friendsEmpty()->isVisible());
    QVERIFY(page->indexBar()->isHidden());
}

void MobileContactsTest::manyNewNamesConvertedOffThread()
{
    // More new names than are converted on the spot: a worker converts them first, then the
    // rows come; a page closed meanwhile is left alone.
    QList<Json> records;
    for (int i = 0; i < contactindex::kInlineKeys + 50; ++i)
        records.append(Json{{"ownerId", kMe}, {"friendId", 5000 + i},
                            {"name", json::toStd(QStringLiteral("新名字") + QString::number(i))}, {"remark", ""}});
    FriendDAO().insertOrReplaceAll(records);
    keepTableRows();
    delete new ContactListPage();
    auto *page = showPage(new ContactListPage());
    // Bob (鲍勃) is the fixture's own friend.
    QTRY_COMPARE(page->friendRows()->rows().size(), contactindex::kInlineKeys + 51);
    QCOMPARE(page->indexBar()->letters(), (QStringList{"B", "X"}));
}

void MobileContactsTest::groupsTab()
{
    auto *page = showPage(new ContactListPage());
    page->setTab(1);
    QCoro::waitFor(GroupStore::instance().preload());
    GroupRows *rows = page->groupRows();
    QTRY_COMPARE(rows->section(0).size(), 1);
    QCOMPARE(GroupRows::headerText(0, 3), QStringLiteral("我创建的群（3）"));
    // All the user's own: the joined header still shows, with 0 and no rows.
    QCOMPARE(rows->items().size(), 3);
    QCOMPARE(rows->section(1).size(), 0);
    tapRow(rows, 0);
    QVERIFY(!rows->isExpanded(0));
    QCOMPARE(rows->items().size(), 2);
    tapRow(rows, 0);
    tapRow(rows, 1);
    QTRY_VERIFY(qobject_cast<ChatRoomPage *>(m_window->currentPage()));
    m_window->pop();
    // A rebuild expands both sections again.
    tapRow(rows, 0);
    emit GroupStore::instance().changed();
    QVERIFY(rows->isExpanded(0));
}

void MobileContactsTest::newFriends()
{
    m_server.state()["friendRequests"] = Json::array(
        {Json{{"requestId", 7}, {"fromUserId", kZhao}, {"toUserId", kMe}, {"content", "一起爬山"}, {"status", 0}},
         Json{{"requestId", 8}, {"fromUserId", kSun}, {"toUserId", kMe}, {"status", 1}},
         Json{{"requestId", 9}, {"fromUserId", kSun}, {"toUserId", kMe}, {"status", 2}}});
    FriendStore::instance().setHasNewRequest(true);
    auto *page = showPage(new NewFriendPage());
    QVERIFY(page->isLoading());
    QTRY_VERIFY(!page->isLoading());
    QCOMPARE(page->requests().size(), 3);
    QVERIFY(!FriendStore::instance().hasNewRequest());
    NewFriendRows *rows = page->rows();
    QVERIFY(!rows->acceptRect(0).isEmpty());
    QVERIFY(rows->acceptRect(1).isEmpty() && rows->acceptRect(2).isEmpty());

    // "同意" posts the answer and reloads with the list on screen.
    m_server.clearLogs();
    tapRow(rows, 0, rows->acceptRect(0).center());
    QTRY_COMPARE(formsTo("/api/friend/request/handle").size(), 1);
    const auto form = formsTo("/api/friend/request/handle").first().second;
    QCOMPARE(form.value("requestId"), QStringLiteral("7"));
    QCOMPARE(form.value("status"), QStringLiteral("1"));
    QVERIFY(!page->isLoading());
    QTRY_COMPARE(requestsTo("/api/friend/request/received"), 1);
    QTRY_COMPARE(json::int64(page->requests().first(), "status"), 1);
    QVERIFY(toastShown(m_window.get(), QStringLiteral("已同意")));
    QVERIFY(!page->isLoading());
    // The new friend is in the friend store (and so in 通讯录) at once.
    QTRY_VERIFY(FriendStore::instance().friendRecord(kZhao).has_value());

    // A swipe uncovers "删除" over a quarter of the card.
    const QPoint from = rows->rowRect(1).center();
    rows->touchPress(from);
    rows->touchMove(from + QPoint(-60, 0));
    rows->touchRelease(from + QPoint(-150, 0));
    QTRY_VERIFY(rows->swipe()->isSettledOpen());
    QCOMPARE(rows->swipe()->shiftOf(rows->swipe()->key()), rows->viewport()->width() * 0.25);
    m_server.clearLogs();
    tapRow(rows, 1, QPoint(rows->viewport()->width() - 10, 30));
    QTRY_COMPARE(formsTo("/api/friend/request/cancel").size(), 1);
    QCOMPARE(formsTo("/api/friend/request/cancel").first().second.value("requestId"), QStringLiteral("8"));
    QTRY_COMPARE(requestsTo("/api/friend/request/received"), 1);
    // A received request is deleted: gone from the list, and said so.
    QTRY_COMPARE(page->requests().size(), 2);
    QVERIFY(toastShown(m_window.get(), QStringLiteral("已删除")));

    // Pulling the list down reloads it.
    m_server.clearLogs();
    const QPoint top = rows->rowRect(0).center();
    rows->touchPress(top);
    for (int dy = 20; dy <= 200; dy += 20)
        rows->touchMove(top + QPoint(0, dy));
    rows->touchRelease(top + QPoint(0, 200));
    QTRY_COMPARE(requestsTo("/api/friend/request/received"), 1);
    QTRY_VERIFY(!rows->pullToRefresh()->isRefreshing());
}

void MobileContactsTest::newFriendsFailures()
{
    m_server.state()["friendRequests"] = Json::array(
        {Json{{"requestId", 7}, {"fromUserId", kZhao}, {"toUserId", kMe}, {"content", "一起爬山"}, {"status", 0}}});
    auto *page = showPage(new NewFriendPage());
    QTRY_COMPARE(page->requests().size(), 1);
    // A failed load says so and keeps the list.
    m_server.queueReply("GET", "/api/friend/request/received", HttpReply::raw(500, "oops"));
    page->loadRequests(true);
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("加载失败，请稍后重试")));
    QTRY_VERIFY(!page->isLoading());
    QCOMPARE(page->requests().size(), 1);
    // A refusal (code not 200) counts as no requests.
    m_server.queueReply("GET", "/api/friend/request/received", HttpReply::fail(500, "busy"));
    page->loadRequests(true);
    QTRY_VERIFY(page->emptyLabel()->isVisible());
    QCOMPARE(page->emptyLabel()->text(), QStringLiteral("暂无好友申请"));
}

// More than 300 requests or blocked users: every one is there (the block list makes its
// rows a page at a time as it is scrolled).
void MobileContactsTest::longListsShowEveryEntry()
{
    constexpr int n = 350;
    Json requests = Json::array();
    for (int i = 0; i < n; ++i)
        requests.push_back(Json{{"requestId", 1000 + i}, {"fromUserId", kZhao}, {"toUserId", kMe}, {"status", 2}});
    m_server.state()["friendRequests"] = requests;
    auto *page = showPage(new NewFriendPage());
    QTRY_VERIFY(!page->isLoading());
    QCOMPARE(page->requests().size(), n);
    NewFriendRows *rows = page->rows();
    rows->jumpToOffset(rows->maxExtent());
    QTest::qWait(20);
    QCOMPARE(rows->rowAt(rows->viewport()->height() - 1), n - 1);

    Json blocks = Json::array();
    for (int i = 0; i < n; ++i) {
        const qint64 uid = 20000 + i;
        addUser(m_server, uid, QStringLiteral("用户%1").arg(i));
        blocks.push_back(Json::array({kMe, uid}));
    }
    m_server.state()["blocks"] = blocks;
    auto *blocked = showPage(new BlackListPage());
    QTRY_VERIFY(!blocked->isLoading());
    QCOMPARE(blocked->users().size(), n);
    auto *scroll = blocked->findChild<QScrollArea *>();
    QVERIFY(scroll);
    for (int round = 0; round < 10 && blocked->rows().size() < n; ++round) {
        QApplication::processEvents();
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    }
    QCOMPARE(blocked->rows().size(), n);
    QCOMPARE(blocked->rows().last()->accessibleName(), QStringLiteral("用户%1").arg(n - 1));
}

void MobileContactsTest::userSearch()
{
    // A blank keyword sends nothing; " bob " searches "bob".
    auto *page = showPage(new AddFriendSearchPage());
    QCOMPARE(page->bodyIndex(), 1);
    QVERIFY(page->resultsView()->findChild<QLabel *>("noResults")->isVisible());
    m_server.clearLogs();
    page->searchBar()->edit()->setText("   ");
    emit page->searchBar()->edit()->returnPressed();
    QCOMPARE(requestsTo("/api/friend/search"), 0);
    QCOMPARE(page->bodyIndex(), 1);
    page->searchBar()->edit()->setText(" bob ");
    QCOMPARE(page->bodyIndex(), 2); // the "搜索：" row
    QTest::mouseClick(page->searchRow(), Qt::LeftButton);
    QTRY_VERIFY(!page->isLoading() && page->isSearched());
    QCOMPARE(QUrlQuery(QString::fromUtf8(m_server.requests().last().query)).queryItemValue("keyword"), QStringLiteral("bob"));
    QCOMPARE(page->results().size(), 1);
    // Typing again shows the row for the new text; the clear icon empties everything.
    page->searchBar()->edit()->setText("bo");
    QCOMPARE(page->bodyIndex(), 2);
    page->searchBar()->clearButton()->click();
    QCOMPARE(page->bodyIndex(), 1);
    QVERIFY(page->results().isEmpty());

    // An initial keyword is searched once, after the first frame.
    m_server.clearLogs();
    auto *again = showPage(new AddFriendSearchPage(QStringLiteral(" carol ")));
    QTRY_VERIFY(again->isSearched() && !again->isLoading());
    QTest::qWait(100);
    QCOMPARE(requestsTo("/api/friend/search"), 1);
    QCOMPARE(again->results().size(), 1);
    // "userId" stands in for a missing "id"; a result opens the profile.
    QCOMPARE(AddFriendSearchPage::resultId(Json{{"userId", 42}}), 42);
    QCOMPARE(AddFriendSearchPage::resultId(Json{{"id", 5}, {"userId", 42}}), 5);
    QCOMPARE(AddFriendSearchPage::resultId(Json{{"nickname", "x"}}), 0);
    auto *result = again->resultsView()->findChild<QWidget *>("searchResult");
    QVERIFY(result);
    QTest::mouseClick(result, Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<FriendDetailPage *>(m_window->currentPage()));
    QCOMPARE(qobject_cast<FriendDetailPage *>(m_window->currentPage())->userId(), kCarol);
}

// Two searches in a row, the first answered last: the page keeps the second's results.
void MobileContactsTest::lateSearchReplyIsDropped()
{
    auto *page = showPage(new AddFriendSearchPage());
    const auto late = [](int ms, const Json &list) {
        const QByteArray body = HttpReply::ok(list).body;
        HttpReply r;
        r.writer = [ms, body](QTcpSocket *socket) {
            QPointer<QTcpSocket> held(socket);
            QTimer::singleShot(ms, [held, body] {
                if (held)
                    held->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                                + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            });
        };
        return r;
    };
    m_server.queueReply("GET", "/api/friend/search", late(300, Json::array({Json{{"id", 1}, {"nickname", "旧的"}}})));
    m_server.queueReply("GET", "/api/friend/search", late(0, Json::array({Json{{"id", 2}, {"nickname", "新的"}}})));
    // The first search as the search bar starts it, held so that the test knows when its
    // reply has been handled; the second through the bar.
    page->searchBar()->edit()->setText("old");
    auto first = page->search(page->searchBar()->edit()->text());
    page->searchBar()->edit()->setText("new");
    emit page->searchBar()->edit()->returnPressed();
    QTRY_VERIFY(!page->isLoading());
    QTRY_COMPARE(page->results().size(), 1);
    QCOMPARE(AddFriendSearchPage::resultId(page->results().first()), 2);
    QCoro::waitFor(std::move(first)); // the first reply has come and gone
    QVERIFY(!page->isLoading());
    QCOMPARE(page->results().size(), 1);
    QCOMPARE(AddFriendSearchPage::resultId(page->results().first()), 2);
}

void MobileContactsTest::globalSearch()
{
    FriendDAO().insertOrReplaceAll({Json{{"ownerId", kMe}, {"friendId", 4242}, {"name", "bob"}, {"remark", ""}},
                                    Json{{"ownerId", kMe}, {"friendId", 77}, {"name", "Anna"}, {"remark", "anna anna"}}});
    GroupDAO().insertOrReplaceAll({Json{{"groupId", 3002}, {"name", "周末爬山"}, {"ownerId", kBob}}});
    auto *page = showPage(new GlobalSearchPage());
    GlobalSearchRows *rows = page->rows();
    // On open: the chips and the hint, no sections.
    QCOMPARE(rows->items().size(), 4);
    QCOMPARE(rows->items()[2].kind, GlobalSearchRows::Kind::Hint);

    QCoro::waitFor(page->search("Bob"));
    QVERIFY(rows->friends().isEmpty());
    QCoro::waitFor(page->search("bob"));
    QCOMPARE(rows->friends().size(), 1);
    QVERIFY(rows->friends().first().matchedId.isEmpty());
    // Digits find ids; such a name shows without highlight, the id under it with the digits
    // marked in green.
    const auto greenInFriendRow = [rows] {
        int row = -1;
        for (int i = 0; i < rows->items().size(); ++i)
            if (rows->items()[i].kind == GlobalSearchRows::Kind::Friend)
                row = i;
        const QImage shot = rows->viewport()->grab().toImage();
        const QRect r = rows->rowRect(row).intersected(shot.rect());
        int green = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                green += c.green() > 150 && c.red() < 90 && c.blue() < 150;
            }
        return green;
    };
    QCoro::waitFor(page->search("424"));
    QCOMPARE(rows->friends().size(), 1);
    QCOMPARE(rows->friends().first().matchedId, QStringLiteral("4242"));
    QCOMPARE(globalsearch::highlightRuns(QStringLiteral("bob"), "424"), (QList<QPair<QString, bool>>{{"bob", false}}));
    QVERIFY(greenInFriendRow() > 20); // only the id can hold it
    QCoro::waitFor(page->search("300"));
    QCOMPARE(rows->groups().size(), 2);
    // An empty keyword lists everything.
    QCoro::waitFor(page->search(""));
    QCOMPARE(rows->friends().size(), 3);
    QCOMPARE(rows->groups().size(), 2);
    // Only the first occurrence is marked.
    QCOMPARE(globalsearch::highlightRuns("anna anna", "anna"),
             (QList<QPair<QString, bool>>{{"anna", true}, {" anna", false}}));
    // Previews: 20 units whole, longer cut, line breaks as blanks, nothing as one blank.
    QCOMPARE(globalsearch::previewText(QString(25, QChar(0x4E00))), QString(20, QChar(0x4E00)) + QStringLiteral("…"));
    QCOMPARE(globalsearch::previewText("a\nb"), QStringLiteral("a b"));
    QCOMPARE(globalsearch::previewText("  "), QStringLiteral(" "));

    // Typing searches 300 ms after the last change.
    page->searchBar()->edit()->setText(QStringLiteral("爬山"));
    QVERIFY(page->isDebouncing());
    QTRY_COMPARE(page->keyword(), QStringLiteral("爬山"));
    QTRY_COMPARE(rows->groups().size(), 1);
    QCOMPARE(rows->groups().first().time, QString());
    int groupRow = -1;
    for (int i = 0; i < rows->items().size(); ++i)
        if (rows->items()[i].kind == GlobalSearchRows::Kind::Group)
            groupRow = i;
    tapRow(rows, groupRow);
    QTRY_VERIFY(qobject_cast<ChatRoomPage *>(m_window->currentPage()));
    m_window->pop();
    // "添加好友" hands over the trimmed text; spaces alone search nothing there.
    page->searchBar()->edit()->setText("   ");
    m_server.clearLogs();
    tapRow(rows, 0, rows->chipRect(0).center());
    QTRY_VERIFY(qobject_cast<AddFriendSearchPage *>(m_window->currentPage()));
    QTest::qWait(50);
    QCOMPARE(requestsTo("/api/friend/search"), 0);
    m_window->pop();
    tapRow(rows, 0, rows->chipRect(1).center());
    QTRY_VERIFY(qobject_cast<CreateGroupPage *>(m_window->currentPage()));
}

JIXUN_TEST_MAIN(MobileContactsTest)
#include "mobile_contacts_test.moc"
