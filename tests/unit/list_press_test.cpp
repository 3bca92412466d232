// A press on a list row belongs to the item it began on. When the rows move while the finger
// rests (a message arriving puts a conversation on top, a friend or a request comes in), the
// release taps nothing over another item, taps the item when it is still under the finger,
// and nothing when it went. Every list of both interfaces, fed as its page feeds it, and the
// two conversation lists with a real message arriving.
#include "chat_store_fixture.h"

#include "core/store/system_notice_feed.h"
#include "features/chat/chat_list_page.h"
#include "features/chat/chat_list_rows.h"
#include "features/chat/chat_room_page.h"
#include "features/chat/system_notify_page.h"
#include "features/contacts/contact_rows.h"
#include "features/contacts/new_friend_page.h"
#include "features/global/global_search_page.h"
#include "features/group/pick_rows.h"
#include "features/moments/moments_list_view.h"
#include "features_desktop/chat/chat_desktop_page.h"
#include "features_desktop/chat/chat_list_page.h"
#include "features_desktop/chat/chat_list_view.h"
#include "features_desktop/chat/desktop_forward_body.h"
#include "features_desktop/chat/desktop_message_list.h"
#include "features_desktop/chat/system_notice_card.h"
#include "features_desktop/chat/system_notify_page_pc.h"
#include "features_desktop/contacts/contact_list_view.h"
#include "features_desktop/group/group_list_view.h"
#include "features_desktop/group/search_chat_record_popup_pc.h"
#include "features_desktop/root/friend_picker_list.h"
#include "core/store/chat_selection_controller.h"
#include "widgets/app_navigator.h"
#include "widgets/collapsing_cover_header.h"

#include <QScrollBar>

using namespace chattest;
using mobile::ChatListRows;
using mobile::FriendHit;
using mobile::FriendRows;
using mobile::GlobalSearchRows;
using mobile::GroupRows;
using mobile::NewFriendRows;
using mobile::PickRows;

namespace {

// Items are numbers; a list shows them in the order given.
using Items = QList<qint64>;

// One list under test: the widget, how its page feeds it, and what it tapped.
struct Subject
{
    // Stays null when `make` does not know the name, which the test checks before using it.
    VirtualListView *view = nullptr;
    // Replaces the whole content of the list, so a change is made by calling it again with the new
    // order.
    std::function<void(const Items &)> show;
    // Where on an item's row a tap acts (row coordinates; the centre by default).
    std::function<QPoint(int row, const QRect &rect)> spot;
    // Shared because the signal handlers keep their own copy of the pointer: they go on writing to
    // the same list after `make` has returned the Subject by value.
    std::shared_ptr<Items> tapped = std::make_shared<Items>();
};

// The conversation and its target share one number, so an item can be told by its convId alone.
Conversation conv(qint64 id)
{
    Conversation c;
    c.convId = id;
    c.type = ConversationType::Private;
    c.targetId = id;
    c.name = QStringLiteral("会话%1").arg(id);
    return c;
}

// A notice feed as its page opens it, reading `items` as the database's notices: each links
// to a page named by its number, at times that put them in the given order top to bottom
// (the phone shows the oldest first, the desktop the newest). A new `show` reads them again.
SystemNoticeFeed *noticeFeed(QWidget *host, bool oldestFirst, std::function<void(const Items &)> &show)
{
    // Shared by the reader and `show`: `show` rewrites the list, and the next read returns the new
    // content.
    auto notices = std::make_shared<QList<MessageModel>>();
    // The first page holds all the notices and a request for older ones gets nothing, so the feed
    // has a single page to load.
    SystemNoticeFeed::setPageReader([notices](qint64, std::optional<qint64> beforeSeq, int) {
        return beforeSeq ? QList<MessageModel>() : *notices;
    });
    auto *feed = new SystemNoticeFeed(900, host);
    show = [feed, notices, oldestFirst](const Items &items) {
        // All of today: one date over the phone's cards.
        const qint64 today = QDateTime(QDate::currentDate(), QTime(0, 0, 10)).toMSecsSinceEpoch();
        notices->clear();
        for (qsizetype i = 0; i < items.size(); ++i) {
            const qint64 id = items[i];
            const Json payload{{"title", json::toStd(QStringLiteral("通知%1").arg(id))},
                               {"content", json::toStd(QStringLiteral("http://example.com/%1").arg(id))}};
            // For items 1 to 6 the phone's times run from +0 s to +5 s, so item 1 is the oldest.
            // The desktop's run from +6 s down to +1 s, so item 1 is the newest. Either way item 1
            // ends up on top.
            const qint64 at = today + 1000 * (oldestFirst ? i : items.size() - i);
            notices->append(MessageModel(QStringLiteral("n%1").arg(id), 900, 0, kMe, QStringLiteral("system"),
                                         QString::fromStdString(payload.dump()), at, QStringLiteral("received")));
        }
        // The feed has no other cue that `notices` changed, so it is told to read again.
        if (!feed->isLoading())
            feed->retry();
    };
    // `notices` is still empty at this point; the cards come with the first call of `show`.
    feed->open();
    return feed;
}

// On the notice's link, which starts its content.
QPoint linkSpot(SystemNoticeCard *card, const QRect &rect)
{
    // A row without a card gets its centre instead, so the search for item 4 can try it like the
    // others. The 4 px step inward puts the point on the first character of the link and off its
    // edge.
    return card ? card->contentRect().topLeft() + QPoint(4, 4) : QPoint(rect.width() / 2, rect.height() / 2);
}

// Takes the number after the last slash, the reverse of how `noticeFeed` builds the address: one
// ending in "/4" gives 4. Text that is not a number gives 0.
qint64 linkedItem(const QString &url) { return url.section(u'/', -1).toLongLong(); }

// Builds the list called `name` as a child of `host` and ties three things to it: `show` turns
// item numbers into the rows that list takes, `spot` is set where the centre of a row is not what
// acts, and the signal handler turns a tap back into an item number. The names must match those in
// `rowsMoveUnderTheFinger_data` letter for letter. `show` and `spot` hold plain pointers to the
// list or its feed or controller, so they may be called only while `host` lives.
Subject make(const QString &name, QWidget *host)
{
    Subject s;
    auto tapped = s.tapped;
    if (name == QLatin1String("phone: conversations")) {
        auto *l = new ChatListRows(host);
        s.view = l;
        s.show = [l](const Items &items) {
            QList<ChatListRows::Row> rows;
            for (qint64 id : items)
                rows.append({conv(id), conv(id).name, {}, QStringLiteral("你好"), 0});
            l->setRows(rows, kMe);
        };
        // The signal carries a row number, which is looked up in the rows as they stand when it
        // fires. If the list moved and still reported the old row, another item's number would be
        // recorded and the comparison would fail.
        QObject::connect(l, &ChatListRows::rowOpened, l, [l, tapped](int row) { tapped->append(l->rows()[row].conv.convId); });
    } else if (name == QLatin1String("phone: contacts")) {
        auto *l = new FriendRows(host);
        s.view = l;
        s.show = [l](const Items &items) {
            // All entries get the letter "A", so the items fall under one letter and a new one
            // does not bring a second section with it.
            QList<contactindex::Entry> rows;
            for (qint64 id : items)
                rows.append({id, QStringLiteral("A%1").arg(id), QStringLiteral("a%1").arg(id), QStringLiteral("A"), {}});
            l->setRows(rows);
        };
        // This signal names the friend itself, so no row has to be looked up.
        QObject::connect(l, &FriendRows::friendTapped, l, [tapped](qint64 uid) { tapped->append(uid); });
    } else if (name == QLatin1String("phone: groups")) {
        auto *l = new GroupRows(host);
        s.view = l;
        s.show = [l](const Items &items) {
            QList<GroupRows::Group> groups;
            for (qint64 id : items)
                groups.append({id, QStringLiteral("群%1").arg(id), {}});
            l->setGroups(groups, {});
        };
        QObject::connect(l, &GroupRows::groupTapped, l, [tapped](qint64 id) { tapped->append(id); });
    } else if (name == QLatin1String("phone: member picker")) {
        auto *l = new PickRows(PickRows::Style{}, host);
        s.view = l;
        s.show = [l](const Items &items) {
            QList<PickRows::Entry> entries;
            for (qint64 id : items)
                entries.append({id, QStringLiteral("A%1").arg(id), {}, QStringLiteral("A")});
            l->setEntries(entries);
        };
        // A tap here marks or unmarks a member; the handler records the member and not the new
        // state of the mark.
        QObject::connect(l, &PickRows::toggled, l, [tapped](qint64 id) { tapped->append(id); });
    } else if (name == QLatin1String("phone: search")) {
        auto *l = new GlobalSearchRows(host);
        s.view = l;
        s.show = [l](const Items &items) {
            QList<FriendHit> hits;
            for (qint64 id : items)
                hits.append({id, QStringLiteral("A%1").arg(id), {}, {}});
            // The query "A" is the start of each name built above, so the hits look like those of
            // a real search.
            l->setResults(QStringLiteral("A"), hits, {});
        };
        QObject::connect(l, &GlobalSearchRows::friendTapped, l, [tapped](qint64 uid) { tapped->append(uid); });
    } else if (name == QLatin1String("phone: new friends")) {
        auto *l = new NewFriendRows(host);
        s.view = l;
        s.show = [l](const Items &items) {
            QList<Json> requests;
            // Status 0 goes with the accept button that the test taps; the request and its sender
            // share the item's number.
            for (qint64 id : items)
                requests.append(Json{{"id", id}, {"fromUid", id}, {"nickname", json::toStd(QStringLiteral("A%1").arg(id))},
                                     {"status", 0}});
            l->setRequests(requests);
        };
        // What is under test here is the accept button, not the row, so the finger goes to its
        // centre.
        s.spot = [l](int row, const QRect &) { return l->acceptRect(row).center(); };
        // As with the conversations, the row number is resolved against the current requests, so a
        // shifted row would show up as another item.
        QObject::connect(l, &NewFriendRows::acceptTapped, l,
                         [l, tapped](int row) { tapped->append(json::int64(l->requests()[row], "id")); });
    } else if (name == QLatin1String("desktop: conversations")) {
        auto *l = new ChatListView(host);
        s.view = l;
        s.show = [l](const Items &items) {
            QList<ChatListView::Row> rows;
            for (qint64 id : items)
                rows.append({conv(id), {}, 0, {}});
            l->setRows(rows, 0, kMe);
        };
        // Row numbers again: the item is read from the rows at the moment of the click.
        QObject::connect(l, &ChatListView::rowClicked, l, [l, tapped](int row) { tapped->append(l->rows()[row].conv.convId); });
    } else if (name == QLatin1String("desktop: contacts")) {
        auto *l = new ContactListView(host);
        s.view = l;
        s.show = [l](const Items &items) {
            QList<contactindex::Entry> rows;
            for (qint64 id : items)
                rows.append({id, QStringLiteral("A%1").arg(id), QStringLiteral("a%1").arg(id), QStringLiteral("A"), {}});
            l->setFriends(rows);
        };
        QObject::connect(l, &ContactListView::friendClicked, l, [tapped](qint64 uid) { tapped->append(uid); });
    } else if (name == QLatin1String("desktop: groups")) {
        auto *l = new GroupListView(host);
        s.view = l;
        s.show = [l](const Items &items) {
            QList<GroupListView::Row> rows;
            for (qint64 id : items)
                rows.append({id, QStringLiteral("群%1").arg(id), {}});
            l->setRows(rows);
        };
        QObject::connect(l, &GroupListView::groupClicked, l, [tapped](qint64 id) { tapped->append(id); });
    } else if (name == QLatin1String("desktop: forward targets")) {
        auto *l = new DesktopForwardList(host);
        s.view = l;
        s.show = [l](const Items &items) {
            QList<ForwardItem> rows;
            for (qint64 id : items) {
                ForwardItem item;
                // The key carries the item number after a two-character prefix. The handler below
                // cuts that prefix off, so "u:4" is recorded as 4.
                item.key = QStringLiteral("u:%1").arg(id);
                item.targetId = id;
                item.name = QStringLiteral("A%1").arg(id);
                rows.append(item);
            }
            l->setRows(rows, {});
        };
        QObject::connect(l, &DesktopForwardList::rowToggled, l,
                         [tapped](const QString &key) { tapped->append(key.mid(2).toLongLong()); });
    } else if (name == QLatin1String("desktop: chat records")) {
        auto *l = new SearchResultList(host);
        s.view = l;
        // The list reports a picked row by its number only, so the hits last shown are kept here
        // for the handler to look the item up.
        auto hits = std::make_shared<QList<MessageSearchHit>>();
        s.show = [l, hits](const Items &items) {
            hits->clear();
            for (qint64 id : items) {
                MessageSearchHit h;
                h.msgId = QString::number(id);
                h.content = QStringLiteral("你好");
                h.senderName = QStringLiteral("鲍勃");
                hits->append(h);
            }
            // The query is the same text as the content of the hits, so each of them is a match.
            l->setResults(*hits, QStringLiteral("你好"));
        };
        QObject::connect(l, &SearchResultList::picked, l,
                         [hits, tapped](int row) { tapped->append(hits->at(row).msgId.toLongLong()); });
    } else if (name == QLatin1String("desktop: friend picker")) {
        auto *l = new FriendPickerList(host);
        s.view = l;
        s.show = [l](const Items &items) {
            QVector<FriendPickerList::Entry> entries;
            for (qint64 id : items)
                entries.append({id, QStringLiteral("A%1").arg(id), {}, QStringLiteral("A")});
            l->setEntries(entries);
        };
        // This list asks for the toggle already on the press, which is why its expected results
        // differ in the data table.
        QObject::connect(l, &FriendPickerList::toggleRequested, l, [tapped](qint64 uid) { tapped->append(uid); });
    } else if (name == QLatin1String("phone: system notices")) {
        // Tall enough for all its cards: a longer list keeps what it shows in place.
        host->resize(host->width(), 1400);
        // `noticeFeed` also fills in `show`: here the items become notices in the feed, and the
        // list follows the feed.
        SystemNoticeFeed *feed = noticeFeed(host, true, s.show);
        auto *l = new mobile::SystemNoticeList(feed, host);
        s.view = l;
        // The page's own wiring, made by hand: without it the feed would read new notices and the
        // cards would stay as they were.
        QObject::connect(feed, &SystemNoticeFeed::changed, l, &mobile::SystemNoticeList::rebuild);
        // The card is looked up at the time of the call, since a rebuild may have replaced it.
        s.spot = [l](int row, const QRect &rect) { return linkSpot(l->card(row), rect); };
        QObject::connect(l, &mobile::SystemNoticeList::linkActivated, l,
                         [tapped](const QString &url) { tapped->append(linkedItem(url)); });
    } else if (name == QLatin1String("desktop: system notices")) {
        // The desktop puts the newest on top, so the times are handed out the other way round from
        // the phone's.
        SystemNoticeFeed *feed = noticeFeed(host, false, s.show);
        auto *l = new SystemNoticeListView(feed, host);
        s.view = l;
        // Carries a new read of the feed to the list, as the phone's rebuild does above.
        QObject::connect(feed, &SystemNoticeFeed::changed, l, &SystemNoticeListView::refresh);
        s.spot = [l](int row, const QRect &rect) { return linkSpot(l->card(row), rect); };
        QObject::connect(l, &SystemNoticeListView::linkActivated, l,
                         [tapped](const QString &url) { tapped->append(linkedItem(url)); });
    } else if (name == QLatin1String("phone: moments")) {
        host->resize(host->width(), 1400); // all its cards on screen, under the cover's space
        auto *header = new CollapsingCoverHeader(host);
        header->hide();
        auto *c = new MomentsController({}, host);
        MomentsListView::Options options;
        options.banner = true;
        auto *l = new MomentsListView(c, header, options, host);
        s.view = l;
        // `show` speaks only to the controller; this connection is what brings its moments into
        // the rows.
        QObject::connect(c, &MomentsController::changed, l, &MomentsListView::refreshRows);
        s.show = [c](const Items &items) {
            QList<MomentRef> moments;
            for (qint64 id : items) {
                auto m = std::make_shared<MomentMock>();
                m->id = id;
                // The author's number is kept apart from the moment's: item 4 belongs to user 104,
                // so a handler that got the user instead would not pass for the right one.
                m->userId = 100 + id;
                m->name = QStringLiteral("A%1").arg(id);
                m->content = QStringLiteral("动态%1").arg(id);
                m->timeMs = QDateTime::currentMSecsSinceEpoch() - 60000;
                moments.append(m);
            }
            c->setMoments(moments);
        };
        // The heart: a like is what a wrong card must not get.
        s.spot = [l](int row, const QRect &rect) {
            // A row may have no card layout; it gets its centre, and a tap there that likes
            // nothing is simply passed over in the search for item 4.
            const MomentCardLayout *card = l->cardLayout(row);
            return card ? card->likeRect().center().toPoint() : QPoint(rect.width() / 2, rect.height() / 2);
        };
        QObject::connect(l, &MomentsListView::likeTapped, l, [tapped](qint64 id) { tapped->append(id); });
    }
    return s;
}

} // namespace

// Two tests share the fixture. One runs each list alone with made-up items through four kinds of
// change; the other puts the real conversation pages in a navigator and lets the store move the
// rows.
class ListPressTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { start(); }
    void init() { reset(); }
    // Runs after each data row, also after one that failed. The pages go before the next `init`
    // resets the fixture, and the notice reader is taken out because it is set on the class, not
    // on one feed, and would go on serving the last row's notices.
    void cleanup()
    {
        m_nav.reset();
        SystemNoticeFeed::setPageReader({});
    }

    void rowsMoveUnderTheFinger_data();
    void rowsMoveUnderTheFinger();
    void aMessageArrives_data();
    void aMessageArrives();

private:
    // Filled only by `aMessageArrives`; it stays empty in the other test, whose lists stand in a
    // plain widget.
    std::unique_ptr<AppNavigator> m_nav;
};

void ListPressTest::rowsMoveUnderTheFinger_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("moving");
    // The whole record expected after the release: an empty list means that the release must tap
    // nothing.
    QTest::addColumn<Items>("tapped");
    const QStringList lists{QStringLiteral("phone: conversations"),   QStringLiteral("phone: contacts"),
                            QStringLiteral("phone: groups"),          QStringLiteral("phone: member picker"),
                            QStringLiteral("phone: search"),          QStringLiteral("phone: new friends"),
                            QStringLiteral("desktop: conversations"), QStringLiteral("desktop: contacts"),
                            QStringLiteral("desktop: groups"),        QStringLiteral("desktop: forward targets"),
                            QStringLiteral("desktop: chat records"),  QStringLiteral("desktop: friend picker"),
                            QStringLiteral("phone: system notices"),  QStringLiteral("desktop: system notices"),
                            QStringLiteral("phone: moments")};
    // Four rows for each of the 15 lists, 60 in all.
    for (const QString &list : lists) {
        // The friend picker acts on the press itself: what comes after changes nothing. The
        // chat records change only with a new search, which ends a press.
        const bool onPress = list == QLatin1String("desktop: friend picker");
        const bool newSearch = list == QLatin1String("desktop: chat records");
        // The control case: with nothing moving, the press and release must tap item 4 in each
        // list.
        QTest::addRow("%s, still", qPrintable(list)) << list << "still" << Items{4};
        // Item 0 pushes the others down by one, so the finger that went down on item 4 is now over
        // item 3 and the release must tap neither.
        QTest::addRow("%s, one comes above", qPrintable(list)) << list << "above" << (onPress ? Items{4} : Items{});
        // Item 7 lands after the last row and item 4 keeps its place, so the tap still counts,
        // even though the rows were set anew. The chat records are the exception.
        QTest::addRow("%s, one comes below", qPrintable(list)) << list << "below" << (newSearch ? Items{} : Items{4});
        // With item 4 taken out, item 5 moves up under the finger and must not get the tap.
        QTest::addRow("%s, it goes", qPrintable(list)) << list << "gone" << (onPress ? Items{4} : Items{});
    }
}

// Item 4 is pressed; the rows change while the finger rests; the finger lifts where it went down.
void ListPressTest::rowsMoveUnderTheFinger()
{
    QFETCH(QString, list);
    QFETCH(QString, moving);
    QFETCH(Items, tapped);
    QWidget host;
    host.resize(list.startsWith(QLatin1String("phone")) ? 390 : 320, 700);
    // `make` may resize the host for lists that need more height, so the view takes the host's
    // size only after it.
    Subject s = make(list, &host);
    QVERIFY(s.view);
    s.view->setGeometry(host.rect());
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    const Items items{1, 2, 3, 4, 5, 6};
    s.show(items);
    // Lets the list take in and lay out its rows before their places are asked for.
    QCoreApplication::processEvents();
    // The row of item 4: the list's own rows may put headers before the items (found from
    // the end: a tap on a header may fold its section).
    const auto spotOf = [&s](int r) {
        // Row coordinates become viewport coordinates here, which is what the mouse events below
        // take.
        const QRect rect = s.view->rowRect(r);
        return rect.topLeft() + (s.spot ? s.spot(r, rect) : QPoint(rect.width() / 2, rect.height() / 2));
    };
    int row = -1;
    // Taps each row from the last upward until one reports item 4. Without headers, row 5 taps
    // item 6, row 4 taps item 5 and row 3 taps item 4, so `row` becomes 3 and the loop ends. With
    // one header above the items it would be 4.
    for (int r = s.view->rowCount() - 1; r >= 0 && row < 0; --r) {
        const QPoint at = spotOf(r);
        QTest::mousePress(s.view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(s.view->viewport(), Qt::LeftButton, {}, at);
        if (!s.tapped->isEmpty() && s.tapped->last() == 4)
            row = r;
        // Wiped after each try, so the record is empty when the real press begins.
        s.tapped->clear();
    }
    if (list == QLatin1String("desktop: friend picker") || list == QLatin1String("phone: member picker")
        || list == QLatin1String("desktop: forward targets"))
        s.show(items); // taps there toggle a mark: the rows as they were
    QVERIFY2(row >= 0, "no row taps item 4");
    // Worked out once, before anything moves. The release uses this same point and not the new
    // place of item 4, as a resting finger would.
    const QPoint finger = spotOf(row);

    // The friend picker records item 4 right here; for the other lists the release decides.
    QTest::mousePress(s.view->viewport(), Qt::LeftButton, {}, finger);
    if (moving == QLatin1String("above"))
        s.show(Items{0} + items);
    else if (moving == QLatin1String("below"))
        s.show(items + Items{7});
    else if (moving == QLatin1String("gone"))
        s.show(Items{1, 2, 3, 5, 6});
    // Changes that reach the rows through the event loop must be in place before the finger lifts.
    QCoreApplication::processEvents();
    QTest::mouseRelease(s.view->viewport(), Qt::LeftButton, {}, finger);
    // Compares the full record, so a second tap on item 4 fails as well as a tap on another item.
    QCOMPARE(*s.tapped, tapped);
}

void ListPressTest::aMessageArrives_data()
{
    QTest::addColumn<bool>("phone");
    QTest::newRow("phone") << true;
    QTest::newRow("desktop") << false;
}

// The conversation list as it stands on a page: a message of carol's arrives while the finger
// rests on bob's conversation, carol's comes on top, and the release opens no conversation.
void ListPressTest::aMessageArrives()
{
    QFETCH(bool, phone);
    // Carol writes first and bob second, so bob's conversation stands on top when the finger goes
    // down.
    wait(store.onMessage(privateData(kCarol, kMe, QStringLiteral("8200001"), text("早"))));
    wait(store.onMessage(privateData(kBob, kMe, QStringLiteral("8200002"), text("你好"))));
    QTRY_COMPARE(store.conversations().size(), 2);
    QCOMPARE(store.conversations().first().convId, kBobConv);
    m_nav = std::make_unique<AppNavigator>();
    m_nav->resize(phone ? 390 : 320, 700);
    // Only the desktop page reports here, through its callback. The phone page pushes a chat page
    // instead, which shows in the navigator's depth.
    QList<qint64> opened;
    VirtualListView *view = nullptr;
    if (phone) {
        auto *page = new mobile::ChatListPage();
        m_nav->push(page);
        view = page->rows();
    } else {
        // The leading `::` picks the desktop page, which has the same class name as the phone's
        // page in `mobile`.
        auto *page = new ::ChatListPage([&opened](qint64 convId, bool, qint64) { opened.append(convId); });
        m_nav->push(page);
        view = page->list();
    }
    m_nav->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_nav.get()));
    // The rows must be on the page before the place of the first one is taken.
    QTRY_COMPARE(view->rowCount(), 2);
    // Row 0 is bob's conversation at this moment; the point stays fixed while the rows change
    // places.
    const QPoint finger = view->rowRect(0).center();
    // The depth with just the list page open, against which both the silent release and the later
    // tap are measured.
    const int depth = m_nav->depth();

    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, finger);
    // Carol's second message comes between press and release, which lifts her conversation above
    // bob's.
    wait(store.onMessage(privateData(kCarol, kMe, QStringLiteral("8200003"), text("在吗"))));
    QTRY_COMPARE(store.conversations().first().convId, kCarolConv);
    // Reads the first conversation the list itself shows, through the type that was created for
    // this interface. `value(0)` gives a default row while the list is empty, so polling it does
    // no harm.
    const auto firstShown = [&] {
        return phone ? static_cast<ChatListRows *>(view)->rows().value(0).conv.convId
                     : static_cast<ChatListView *>(view)->rows().value(0).conv.convId;
    };
    // The store changing is not enough: the release has to come after the list has moved its rows,
    // or it would still land on bob's.
    QTRY_COMPARE(firstShown(), kCarolConv); // under the finger now
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, finger);
    // Gives an opening that was put off to the event loop the chance to show before the checks.
    QCoreApplication::processEvents();
    // Both signs are checked on either interface: no page was pushed and the callback was not
    // called.
    QCOMPARE(m_nav->depth(), depth);
    QCOMPARE(opened, QList<qint64>());

    // The same tap with nothing arriving opens what is under it.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, finger);
    if (phone)
        QTRY_COMPARE(m_nav->depth(), depth + 1);
    else
        QTRY_COMPARE(opened, QList<qint64>{kCarolConv});
}

JIXUN_TEST_MAIN(ListPressTest)
#include "list_press_test.moc"
