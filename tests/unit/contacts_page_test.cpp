// The desktop contacts and groups pages on a real database against the local server:
// index letters and order, letter offsets and jumps, the contact menu, and the groups tabs.
#include "contacts_fixture.h"
#include "drawn_letters.h"

#include "core/store/group_store.h"
#include "features_desktop/chat/system_notify_page_pc.h"
#include "features_desktop/contacts/black_list_content.h"
#include "features_desktop/contacts/contact_context_menu.h"
#include "features_desktop/contacts/contact_index.h"
#include "features_desktop/contacts/contact_list_page.h"
#include "features_desktop/contacts/contact_list_view.h"
#include "features_desktop/contacts/friend_detail_drawer.h"
#include "features_desktop/contacts/letter_index_bar.h"
#include "features_desktop/contacts/new_friend_dialog_content.h"
#include "features_desktop/group/group_list_page.h"
#include "features_desktop/group/group_list_view.h"
#include "widgets/desktop_popup.h"

#include <QLabel>
#include <QScrollBar>

using namespace contactstest;

namespace {

const qint64 kAnna = 201, kAlan = 202, kBen = 203;

QStringList names(const QList<contactindex::Entry> &entries)
{
    QStringList out;
    for (const auto &e : entries)
        out.append(e.displayName);
    return out;
}

} // namespace

class ContactsPageTest : public ContactsFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { startContacts(); }
    void init() { resetContacts(); }
    void cleanup()
    {
        ContactContextMenu::hide();
        restoreServer();
    }

    void indexLetters_data();
    void indexLetters();
    void namesAndOrder();
    void offsetsAndJumps();
    void barTakesDrawnLetter_data();
    void barTakesDrawnLetter();
    void manyNewNames();
    void emptyList();
    void clickAndFixedEntries();
    void contactMenu();
    void groupsPartition_data();
    void groupsPartition();
    void groupsPage();

private:
    ContactListPage *showPage(int height = 720)
    {
        m_window->resize(m_window->width(), height);
        auto *page = new ContactListPage([this](qint64 uid) { m_opened.append(uid); });
        m_window->replaceAll(page);
        m_window->show();
        m_opened.clear();
        return page;
    }
    // Alan, Anna, Ben, then `more` friends under C.
    void seedLetters(int more)
    {
        addUser(m_server, kAnna, QStringLiteral("Anna"));
        addUser(m_server, kAlan, QStringLiteral("Alan"));
        addUser(m_server, kBen, QStringLiteral("Ben"));
        QList<qint64> ids{kAnna, kAlan, kBen};
        for (int i = 0; i < more; ++i) {
            addUser(m_server, 300 + i, QStringLiteral("C%1").arg(QChar(u'a' + i)));
            ids.append(300 + i);
        }
        setFriends(m_server, ids);
    }
    static QPoint rowCentre(ContactListView *list, int row) { return list->rowRect(row).center(); }

    QList<qint64> m_opened;
};

void ContactsPageTest::indexLetters_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("letter");
    QTest::newRow("ideograph") << QStringLiteral("中") << "Z";
    QTest::newRow("lower latin") << "a" << "A";
    QTest::newRow("precomposed accent") << QStringLiteral("Émile") << "#";
    QTest::newRow("base letter and combining accent") << QStringLiteral("E\u0301mile") << "E";
    QTest::newRow("digit") << "1" << "#";
    QTest::newRow("emoji") << QStringLiteral("😀笑") << "#";
    QTest::newRow("leading spaces") << "   bob" << "B";
    QTest::newRow("ideograph past U+9FA5") << QStringLiteral("\u9FA6") << "#";
    QTest::newRow("extension B ideograph") << QStringLiteral("\U00020000") << "#";
    QTest::newRow("fallback name") << QStringLiteral("用户42") << "Y";
    QTest::newRow("empty") << "" << "#";
    QTest::newRow("spaces only") << "   " << "#";
}

void ContactsPageTest::indexLetters()
{
    QFETCH(QString, name);
    QTEST(contactindex::buildIndexLetter(name), "letter");
}

// Display names come from the store (a blank remark falls back to the name, no name at all
// to "用户" + uid); A-Z by pinyin, "#" after Z.
void ContactsPageTest::namesAndOrder()
{
    const QList<QPair<qint64, QString>> users{{401, QStringLiteral("Zed")},  {402, QStringLiteral("阿明")},
                                              {403, QStringLiteral("Anna")}, {404, QStringLiteral("123")},
                                              {405, QStringLiteral("😀笑")}, {406, QStringLiteral("波波")},
                                              {407, QStringLiteral("Ben")},  {408, QString()}};
    QList<qint64> ids;
    for (const auto &u : users) {
        addUser(m_server, u.first, u.second);
        ids.append(u.first);
    }
    setFriends(m_server, ids);
    m_server.state()["remarks"]["7:407"] = "   ";
    loadFriends();
    const QList<contactindex::Entry> sorted = contactindex::processFriends(FriendStore::instance().friends());
    QCOMPARE(names(sorted), (QStringList{QStringLiteral("阿明"), "Anna", "Ben", QStringLiteral("波波"),
                                         QStringLiteral("用户408"), "Zed", "123", QStringLiteral("😀笑")}));
    QCOMPARE(sorted.last().letter, QStringLiteral("#"));
    QCOMPARE(sorted[4].letter, QStringLiteral("Y"));
}

void ContactsPageTest::offsetsAndJumps()
{
    seedLetters(12);
    ContactListPage *page = showPage(400);
    QTRY_COMPARE(page->list()->friends().size(), 15);

    // Two under A, one under B: A at 168, B at 168 + 26 + 2 x 56.5; C after a half pixel.
    const contactindex::LetterOffsets expected{{"A", 168.0}, {"B", 307.0}, {"C", 389.5}};
    QCOMPARE(page->letterOffsets(), expected);
    ContactListView *list = page->list();
    QCOMPARE(list->rowTop(list->headerRow("B")), 307);
    QCOMPARE(list->rowTop(list->headerRow("C")), 390);
    QCOMPARE(page->indexBar()->letters(), (QStringList{"A", "B", "C"}));

    // A click on B in the bar: B highlighted and in the bubble, the list at B's header.
    LetterIndexBar *bar = page->indexBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->cellRect(1).center());
    QCOMPARE(page->currentLetter(), QStringLiteral("B"));
    QCOMPARE(page->bubbleLetter(), QStringLiteral("B"));
    QVERIFY(page->bubble()->isVisible());
    QTRY_COMPARE(list->verticalScrollBar()->value(), 307);
    QTRY_COMPARE_WITH_TIMEOUT(page->bubbleLetter(), QString(), 3000);
    QVERIFY(!page->bubble()->isVisible());

    // Scrolling by hand moves the highlight; above the first group it stays.
    list->jumpToOffset(400);
    QCOMPARE(page->currentLetter(), QStringLiteral("C"));
    list->jumpToOffset(200);
    QCOMPARE(page->currentLetter(), QStringLiteral("A"));
    list->jumpToOffset(0);
    QCOMPARE(page->currentLetter(), QStringLiteral("A"));

    // "#" ends the list, which cannot bring its header to the top: a click on it lights "#",
    // also once the list has gone as far as it can; scrolled by hand, the highlight follows.
    addUser(m_server, 500, QStringLiteral("123"));
    QList<qint64> ids{kAnna, kAlan, kBen, 500};
    for (int i = 0; i < 12; ++i)
        ids.append(300 + i);
    setFriends(m_server, ids);
    loadFriends();
    QTRY_COMPARE(page->indexBar()->letters(), (QStringList{"A", "B", "C", "#"}));
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->cellRect(3).center());
    QTRY_COMPARE(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
    QTest::qWait(ContactListPage::kJumpMs + 100);
    QCOMPARE(page->currentLetter(), QStringLiteral("#"));
    QCOMPARE(bar->current(), QStringLiteral("#"));
    list->jumpToOffset(200);
    QCOMPARE(page->currentLetter(), QStringLiteral("A"));
}

// More new names than are converted on the spot: converted on a worker, then listed in order.
void ContactsPageTest::barTakesDrawnLetter_data() { drawnletters::addRows({380, 480, 720}); }

// A click on each letter seen in the bar (as the list shows it) lights that letter, in a list
// that holds the whole card and in one shorter than it.
void ContactsPageTest::barTakesDrawnLetter()
{
    QFETCH(QString, initials);
    QFETCH(int, height);
    friendsWithInitials(initials);
    ContactListPage *page = showPage(height);
    LetterIndexBar *bar = page->indexBar();
    QTRY_COMPARE(bar->letters().size(), initials.size());
    QTRY_VERIFY(bar->isVisible());
    QWidget *window = m_window.get();
    const QRect strip = drawnletters::seenIn(window, bar, page->list());
    const QList<int> middles = drawnletters::middles(window, strip);
    QCOMPARE(middles.size(), bar->letters().size());
    // What the bubble shows as the bar takes each click, recorded then: the bubble clears
    // itself 500 ms after each jump, and a loaded machine may come back here later than that.
    QStringList lit;
    connect(bar, &LetterIndexBar::letterClicked, page, [&lit, page] { lit.append(page->bubbleLetter()); });
    for (int i = 0; i < middles.size(); ++i)
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(strip.center().x(), middles[i]));
    QCOMPARE(lit, QStringList(bar->letters()));
}

void ContactsPageTest::manyNewNames()
{
    QList<qint64> ids;
    for (int i = 0; i < contactindex::kInlineKeys + 100; ++i) {
        addUser(m_server, 1000 + i, QString(QChar(0x5F00 + i)) + QChar(0x6C34));
        ids.append(1000 + i);
    }
    setFriends(m_server, ids);
    ContactListPage *page = showPage();
    QTRY_COMPARE_WITH_TIMEOUT(page->list()->friends().size(), ids.size(), 20000);
    const auto &friends = page->list()->friends();
    QVERIFY(std::is_sorted(friends.cbegin(), friends.cend(), contactindex::lessThan));
    QVERIFY(contactindex::namesWithoutKeys(FriendStore::instance().friends()).isEmpty());
    QVERIFY(page->letterOffsets().size() > 10);
}

void ContactsPageTest::emptyList()
{
    setFriends(m_server, {});
    FriendDAO().clear();
    ContactListPage *page = showPage();
    QTRY_VERIFY(!FriendStore::instance().isSyncing());
    QTest::qWait(50);
    QVERIFY(page->emptyLabel()->isVisible());
    QCOMPARE(page->emptyLabel()->text(), QStringLiteral("暂无联系人"));
    QVERIFY(!page->list()->isVisible());
    QVERIFY(!page->indexBar()->isVisible());
}

void ContactsPageTest::clickAndFixedEntries()
{
    seedLetters(0);
    ContactListPage *page = showPage();
    ContactListView *list = page->list();
    QTRY_COMPARE(list->friends().size(), 3);

    const int alan = list->friendRow(kAlan);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(list, alan));
    QCOMPARE(m_opened, QList<qint64>{kAlan});
    QCOMPARE(list->selectedUid(), std::optional<qint64>(kAlan));
    QCOMPARE(list->targetBackground(alan), QColor(0xE5, 0xE5, 0xE5));
    // Headers take no clicks.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(list, list->headerRow("A")));
    QCOMPARE(m_opened.size(), 1);

    // Each fixed entry opens its popup, with the back button.
    struct Want
    {
        QString title;
        const char *body;
    };
    const QList<Want> wants{{QStringLiteral("新的朋友"), "NewFriendDialogContent"},
                            {QStringLiteral("黑名单"), "BlackListContent"},
                            {QStringLiteral("系统通知"), "SystemNotifyPagePC"}};
    for (int i = 0; i < wants.size(); ++i) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(list, i));
        DesktopPopup *popup = waitFor<DesktopPopup>();
        QVERIFY(popup);
        QCOMPARE(popup->titleLabel()->text(), wants[i].title);
        QVERIFY(popup->body()->inherits(wants[i].body));
        QVERIFY(popup->backButton());
        popup->backButton()->click();
        QTRY_VERIFY(!m_window->findChild<DesktopPopup *>());
    }
}

void ContactsPageTest::contactMenu()
{
    // Pushed 10 px inside near the bottom-right corner, and kept 10 px from the top-left.
    const DesktopContextMenuGeometry &g = ContactContextMenu::geometry();
    QCOMPARE(DesktopContextMenu::placement(QSize(980, 720), QPoint(975, 715), 2, g), QPoint(810, 622));
    QCOMPARE(DesktopContextMenu::placement(QSize(980, 720), QPoint(-3, 2), 2, g), QPoint(10, 10));
    QCOMPARE(DesktopContextMenu::placement(QSize(980, 720), QPoint(300, 200), 2, g), QPoint(300, 200));

    seedLetters(6);
    m_window->resize(300, 480);
    ContactListPage *page = showPage(480);
    ContactListView *list = page->list();
    QTRY_COMPARE(list->friends().size(), 9);

    // A right-click near the corner of a narrow window: the whole menu stays inside.
    const int ben = list->friendRow(kBen);
    const QPoint at(list->viewport()->width() - 4, rowCentre(list, ben).y());
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, at);
    QPointer<DesktopContextMenu> first = ContactContextMenu::current();
    QVERIFY(first && first->isVisible());
    QCOMPARE(first->size(), QSize(160, 88));
    QCOMPARE(first->pos(), DesktopContextMenu::placement(m_window->size(), list->viewport()->mapTo(m_window.get(), at), 2, g));
    QCOMPARE(first->pos().x(), 300 - 170);
    QCOMPARE(list->selectedUid(), std::optional<qint64>(kBen));
    QCOMPARE(std::get<DesktopContextMenuItem>(first->entries()[0]).label, QStringLiteral("发送消息"));
    QCOMPARE(std::get<DesktopContextMenuItem>(first->entries()[1]).label, QStringLiteral("查看资料"));

    // A second right-click replaces it; Esc closes the new one.
    const int alan = list->friendRow(kAlan);
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, rowCentre(list, alan));
    QTRY_VERIFY(!first);
    QPointer<DesktopContextMenu> second = ContactContextMenu::current();
    QVERIFY(second && second->isVisible());
    QCOMPARE(list->selectedUid(), std::optional<qint64>(kAlan));
    QTest::keyClick(second, Qt::Key_Escape);
    QTRY_VERIFY(!second);
    QVERIFY(m_opened.isEmpty());

    // "发送消息" opens the chat, "查看资料" the card.
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, rowCentre(list, alan));
    DesktopContextMenu *menu = ContactContextMenu::current();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->entryRect(0).center());
    QCOMPARE(m_opened, QList<qint64>{kAlan});
    QVERIFY(!ContactContextMenu::isShowing());
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, rowCentre(list, ben));
    menu = ContactContextMenu::current();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->entryRect(1).center());
    FriendDetailContent *card = waitFor<FriendDetailContent>();
    QVERIFY(card);
    QCOMPARE(card->uid(), kBen);
}

void ContactsPageTest::groupsPartition_data()
{
    QTest::addColumn<QString>("shape");
    QTest::newRow("table rows") << "snake";
    QTest::newRow("server records") << "camel";
}

// Owned groups under the first tab, all others (an ownerless one too) under the second;
// both by name in code-unit order: "" < "B" < "b" < Chinese.
void ContactsPageTest::groupsPartition()
{
    QFETCH(QString, shape);
    const bool snake = shape == QLatin1String("snake");
    const char *idKey = snake ? "group_id" : "groupId";
    const char *ownerKey = snake ? "owner_id" : "ownerId";
    const QList<Json> groups{
        Json{{idKey, 1}, {"name", "b"}, {ownerKey, kMe}},     Json{{idKey, 2}, {"name", "阿"}, {ownerKey, kMe}},
        Json{{idKey, 3}, {"name", "B"}, {ownerKey, kMe}},     Json{{idKey, 4}, {ownerKey, kMe}},
        Json{{idKey, 5}, {"name", "z"}, {ownerKey, kBob}},    Json{{idKey, 6}, {"name", "A"}},
        Json{{idKey, "7"}, {"name", "中"}, {ownerKey, "42"}},
    };
    QList<const Json *> records;
    for (const Json &g : groups)
        records.append(&g);
    const GroupListPage::Partition p = GroupListPage::partition(records, kMe);
    auto ids = [](const QList<const Json *> &list) {
        QList<qint64> out;
        for (const Json *g : list)
            out.append(GroupListPage::groupIdOf(*g));
        return out;
    };
    QCOMPARE(ids(p.created), (QList<qint64>{4, 3, 1, 2}));
    QCOMPARE(ids(p.joined), (QList<qint64>{6, 5, 7}));
}

void ContactsPageTest::groupsPage()
{
    // 测试群 is alice's; 爬山群 is bob's, with alice as a member.
    m_server.state()["groups"].push_back(Json{{"groupId", 3002}, {"name", "爬山群"}, {"ownerId", kBob},
                                              {"notice", ""}, {"avatar", ""}, {"members", Json::array({kMe, kBob})},
                                              {"admins", Json::array()}});
    QList<qint64> opened;
    auto *page = new GroupListPage([&opened](qint64 id) { opened.append(id); });
    m_window->replaceAll(page);
    m_window->show();
    GroupListView *list = page->list();
    QTRY_COMPARE(list->rows().size(), 1);
    QCOMPARE(list->rows()[0].name, QStringLiteral("测试群"));

    QTest::mouseClick(page->tabBar(), Qt::LeftButton, {}, page->tabBar()->tabRect(1).center());
    QCOMPARE(page->currentTab(), 1);
    QTRY_COMPARE(list->rows().size(), 1);
    QCOMPARE(list->rows()[0].name, QStringLiteral("爬山群"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(0).center());
    QCOMPARE(opened, QList<qint64>{3002});
    QCOMPARE(list->targetBackground(0), QColor(0xED, 0xED, 0xED));

    // A group the store drops leaves its tab: "暂无群聊".
    GroupStore::instance().removeLocalGroup(3002);
    QTRY_VERIFY(page->emptyLabel()->isVisible());
    QCOMPARE(page->emptyLabel()->text(), QStringLiteral("暂无群聊"));
    m_server.state()["groups"].erase(m_server.state()["groups"].size() - 1);
}

JIXUN_TEST_MAIN(ContactsPageTest)
#include "contacts_page_test.moc"
