// The mobile message menu and the forwarding sheet in a real room: where the card goes, whose
// message it is when the rows move under the finger, what its actions do, that it closes with
// its room, and forwarding a selection.
#include "chat_store_fixture.h"
#include "window_driver.h"

#include "core/api/oss_uploader.h"
#include "core/media/plain_http.h"
#include "core/models/message_actions.h"
#include "core/sender/media_payloads.h"
#include "core/store/chat_selection_controller.h"
#include "features/chat/chat_input_bar.h"
#include "features/chat/chat_room_bars.h"
#include "features/chat/chat_room_page.h"
#include "features/chat/menu/message_menu.h"
#include "features/chat/message_list.h"
#include "features_desktop/chat/desktop_forward_body.h"
#include "widgets/app_navigator.h"
#include "widgets/bottom_sheet.h"
#include "widgets/dialog_overlay.h"
#include "utils/logged_task.h"
#include "widgets/placeholder_page.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWindow>

using namespace chattest;
using mobile::ChatRoomPage;

namespace {

MessageModel textFrom(qint64 from, const QString &id, qint64 ageMs, qint64 conv = kBobConv)
{
    const qint64 to = conv == kGroup ? 0 : (from == kMe ? kBob : kMe);
    return MessageModel(id, conv, from, to, QStringLiteral("text"), MessageModel::textPayload(QStringLiteral("文本 ") + id),
                        QDateTime::currentMSecsSinceEpoch() - ageMs, QStringLiteral("sent"));
}

bool toastShown(QWidget *nav, const QString &text)
{
    for (QWidget *t : nav->findChildren<QWidget *>(QStringLiteral("TopToast")))
        if (t->accessibleName() == text)
            return true;
    return false;
}

// One bubble of each kind, the user's and bob's, in the order they come in the room.
struct Bubble
{
    const char *id;
    qint64 from;
    const char *type;
    Json payload;
};
const QList<Bubble> &kindsOfBubble()
{
    // Nothing listens on port 1: a download asked for fails at once.
    static const QList<Bubble> bubbles{
        {"own-text", kMe, "text", Json{{"content", "我的文本"}}},
        {"peer-picture", kBob, "image", Json{{"content", "http://127.0.0.1:1/p.png"}, {"width", 60}, {"height", 40}}},
        {"own-file", kMe, "file", Json{{"content", "http://127.0.0.1:1/r.pdf"}, {"name", "r.pdf"}, {"size", 1024}}},
        {"peer-voice", kBob, "voice", Json{{"content", "http://127.0.0.1:1/a.m4a"}, {"duration", 3}}},
        {"peer-text", kBob, "text", Json{{"content", "他的文本"}}},
        {"own-picture", kMe, "image", Json{{"content", "http://127.0.0.1:1/q.png"}, {"width", 60}, {"height", 40}}},
        {"peer-file", kBob, "file", Json{{"content", "http://127.0.0.1:1/s.pdf"}, {"name", "s.pdf"}, {"size", 2048}}},
        {"own-voice", kMe, "voice", Json{{"content", "http://127.0.0.1:1/b.m4a"}, {"duration", 5}}},
    };
    return bubbles;
}

} // namespace

class MobileMessageMenuTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        DialogOverlay::setAnimationsEnabled(false);
        start();
    }
    void init()
    {
        reset();
        wait(ChatStore::instance().ensureConvExists(kBobConv, kBob));
        wait(ChatStore::instance().loadLocalCache());
        ChatSelectionControllerMobile::instance().exit();
    }
    void cleanup()
    {
        MessageMenu::remove();
        delete m_nav;
        m_nav = nullptr;
        ChatSelectionControllerMobile::instance().exit();
    }

    void placement_data();
    void placement();
    void menuFollowsTheRoom();
    void gesturesUnderTheMenu();
    void longPressKeepsItsBubble_data();
    void longPressKeepsItsBubble();
    void actionsRun();
    void lateRecallSendsNothing();
    void cancelRacingTheUpload_data();
    void cancelRacingTheUpload();
    void openMenuKeepsItsItems_data();
    void openMenuKeepsItsItems();
    void forwardSelection();

private:
    ChatRoomPage *open(qint64 targetId, bool group)
    {
        m_nav = new AppNavigator();
        m_nav->resize(390, 844);
        m_nav->push(new PlaceholderPage(QStringLiteral("消息"), false));
        m_nav->show();
        if (!QTest::qWaitForWindowExposed(m_nav))
            return nullptr;
        auto *room = new ChatRoomPage(targetId, group);
        m_nav->push(room);
        if (!QTest::qWaitFor([room] { return room->isFirstScreenLoaded(); }, 30000))
            return nullptr;
        return room;
    }
    MessageMenuOverlay *menu() { return qobject_cast<MessageMenuOverlay *>(MessageMenu::current()); }
    BottomSheet *sheet() { return m_nav ? qobject_cast<BottomSheet *>(m_nav->topModal()) : nullptr; }
    DesktopForwardBody *sheetBody()
    {
        BottomSheet *s = sheet();
        return s ? qobject_cast<DesktopForwardBody *>(s->content()) : nullptr;
    }

    AppNavigator *m_nav = nullptr;
};

void MobileMessageMenuTest::placement_data()
{
    QTest::addColumn<QRect>("bubble");
    QTest::addColumn<int>("actions");
    QTest::addColumn<QRect>("menu");
    // Screen 390 x 844. Six actions: two rows, 112 px; four: one row, 62 px.
    QTest::newRow("above, centred") << QRect(100, 400, 120, 40) << 6 << QRect(40, 278, 240, 112);
    QTest::newRow("near the top: below") << QRect(100, 60, 120, 40) << 4 << QRect(40, 110, 240, 62);
    QTest::newRow("right edge") << QRect(300, 400, 80, 40) << 6 << QRect(142, 278, 240, 112);
    QTest::newRow("left edge") << QRect(0, 400, 60, 40) << 6 << QRect(8, 278, 240, 112);
    QTest::newRow("tall bubble: kept inside") << QRect(100, 20, 120, 830) << 6 << QRect(40, 724, 240, 112);
}

void MobileMessageMenuTest::placement()
{
    QFETCH(QRect, bubble);
    QFETCH(int, actions);
    QTEST(MessageMenu::placement(bubble, QSize(390, 844), actions), "menu");
}

// One menu at a time, replaced by the next long press, gone when its room closes.
void MobileMessageMenuTest::menuFollowsTheRoom()
{
    const MessageModel own = textFrom(kMe, QStringLiteral("o1"), 60000);
    const MessageModel peer = textFrom(kBob, QStringLiteral("p1"), 60000);
    storeMessage(own);
    storeMessage(peer);
    ChatRoomPage *room = open(kBob, false);
    QVERIFY(room);
    auto *list = room->messageList();
    QVERIFY(list->onBubbleMenu);

    list->onBubbleMenu(own, QRect(200, 300, 150, 40));
    QVERIFY(menu());
    QCOMPARE(menu()->actions().size(), 6);
    QPointer<MessageMenuOverlay> first = menu();
    list->onBubbleMenu(peer, QRect(20, 300, 150, 40));
    QTRY_VERIFY(!first);
    QCOMPARE(menu()->actions().size(), 5);
    QCOMPARE(m_nav->findChildren<MessageMenuOverlay *>().size(), 1);

    // A tap outside the card closes it and does nothing else; so does Esc.
    QTest::mouseClick(m_nav->windowHandle(), Qt::LeftButton, {}, QPoint(5, 400));
    QVERIFY(!menu());
    QVERIFY(!ChatSelectionControllerMobile::instance().isSelecting());
    list->onBubbleMenu(peer, QRect(20, 300, 150, 40));
    QTest::keyClick(m_nav->windowHandle(), Qt::Key_Escape);
    QVERIFY(!menu());
    QCOMPARE(m_nav->currentPage(), room); // Esc went to the menu, not to the room's back

    // "选择" enters selection with the pressed message; a press on the card's margin does nothing.
    list->onBubbleMenu(peer, QRect(20, 300, 150, 40));
    QTest::mouseClick(m_nav->windowHandle(), Qt::LeftButton, {}, menu()->panel().topLeft() + QPoint(3, 3));
    QVERIFY(menu());
    const int select = int(menu()->actions().indexOf(QStringLiteral("multi_select")));
    QTest::mouseClick(m_nav->windowHandle(), Qt::LeftButton, {}, menu()->cellRect(select).center());
    QVERIFY(!menu());
    QTRY_VERIFY(ChatSelectionControllerMobile::instance().isSelected(QStringLiteral("p1")));
    ChatSelectionControllerMobile::instance().exit();

    // The room closes: so does its menu.
    list->onBubbleMenu(own, QRect(200, 300, 150, 40));
    QVERIFY(menu());
    QVERIFY(m_nav->pop());
    QTRY_VERIFY(!menu());
}

// With the menu open, a drag still scrolls the chat and a long press on another bubble opens
// that bubble's menu; a tap outside closes the menu without tapping what lies under it.
void MobileMessageMenuTest::gesturesUnderTheMenu()
{
    for (int i = 0; i < 30; ++i)
        storeMessage(textFrom(i % 2 ? kMe : kBob, QStringLiteral("m%1").arg(i), 120000 - i * 1000));
    ChatRoomPage *room = open(kBob, false);
    QVERIFY(room);
    mobile::MessageList *list = room->messageList();
    QWindow *win = m_nav->windowHandle();
    const auto inWindow = [&](const QPoint &p) { return list->viewport()->mapTo(m_nav, p); };
    const auto frameOf = [&](int row) { return list->itemAt(row)->frameRect().translated(list->rowRect(row).topLeft()); };
    const int last = int(list->messages().size()) - 1;
    QCOMPARE(list->messages()[last].msgId, QStringLiteral("m29"));
    QTRY_VERIFY(list->itemAt(last) && frameOf(last).bottom() < list->viewport()->height()
                && frameOf(last).top() > 0);

    // A real long press opens the menu; its own release leaves it open.
    const QPoint lastBubble = inWindow(frameOf(last).center());
    QTest::mousePress(win, Qt::LeftButton, {}, lastBubble);
    QTRY_VERIFY(menu());
    QTest::mouseRelease(win, Qt::LeftButton, {}, lastBubble);
    QVERIFY(menu());
    QPointer<MessageMenuOverlay> first = menu();
    QCOMPARE(first->actions().size(), 6); // m29 is the user's own

    // A drag outside the card moves the list; the menu stays.
    const QPoint from = inWindow(QPoint(list->viewport()->width() / 2, 60));
    QVERIFY(!first->panel().contains(from));
    const int before = list->verticalScrollBar()->value();
    QTest::mousePress(win, Qt::LeftButton, {}, from);
    for (int dy = 10; dy <= 150; dy += 10)
        QTest::mouseMove(win, from + QPoint(0, dy));
    QTest::mouseRelease(win, Qt::LeftButton, {}, from + QPoint(0, 150));
    QVERIFY(list->verticalScrollBar()->value() < before);
    QCOMPARE(menu(), first.data());

    // A long press on another bubble replaces the menu with that bubble's.
    int other = -1;
    for (int row = last - 1; row >= 0 && other < 0; --row) {
        const QRect f = frameOf(row);
        if (list->messages()[row].fromUid == kBob && f.top() > 0 && f.bottom() < list->viewport()->height()
            && !first->panel().intersects(QRect(inWindow(f.topLeft()), f.size())))
            other = row;
    }
    QVERIFY(other >= 0);
    const QPoint otherBubble = inWindow(frameOf(other).center());
    QTest::mousePress(win, Qt::LeftButton, {}, otherBubble);
    QTRY_VERIFY(!first);
    QTRY_VERIFY(menu());
    QTest::mouseRelease(win, Qt::LeftButton, {}, otherBubble);
    QVERIFY(menu());
    QCOMPARE(menu()->actions().size(), 5); // the peer's: no recall

    // A tap on an avatar outside the card only closes the menu: no page opens.
    const QRect avatar = list->itemAt(other)->avatarRect().translated(list->rowRect(other).topLeft());
    QVERIFY(avatar.isValid());
    QVERIFY(!menu()->panel().contains(inWindow(avatar.center())));
    const int depth = m_nav->depth();
    QTest::mouseClick(win, Qt::LeftButton, {}, inWindow(avatar.center()));
    QVERIFY(!menu());
    QTest::qWait(50);
    QCOMPARE(m_nav->depth(), depth);
    // The same tap with no menu open does open the page.
    QTest::mouseClick(win, Qt::LeftButton, {}, inWindow(avatar.center()));
    QTRY_COMPARE(m_nav->depth(), depth + 1);
}

void MobileMessageMenuTest::longPressKeepsItsBubble_data()
{
    QTest::addColumn<QString>("moving"); // what moves the rows while the finger is held
    QTest::addColumn<QString>("target");
    for (const char *moving : {"nothing", "attach panel", "emoji panel", "arrival"})
        for (const Bubble &b : kindsOfBubble())
            QTest::addRow("%s, %s", moving, b.id) << QString::fromLatin1(moving) << QString::fromLatin1(b.id);
}

// A long press belongs to the bubble it began on, whatever moves the rows under the held
// finger: the open panel the press closes (the list then grows by the panel's height) or a
// message arriving at the bottom. The menu opens beside that bubble where it now is, and
// its 选择 selects that bubble's message.
void MobileMessageMenuTest::longPressKeepsItsBubble()
{
    QFETCH(QString, moving);
    QFETCH(QString, target);
    for (int i = 0; i < 12; ++i)
        storeMessage(textFrom(i % 2 ? kMe : kBob, QStringLiteral("m%1").arg(i), 120000 - i * 1000));
    qint64 age = 60000;
    for (const Bubble &b : kindsOfBubble()) {
        const qint64 to = b.from == kMe ? kBob : kMe;
        storeMessage(MessageModel(QString::fromLatin1(b.id), kBobConv, b.from, to, QString::fromLatin1(b.type),
                                  json::dumpString(b.payload), QDateTime::currentMSecsSinceEpoch() - age,
                                  QStringLiteral("sent")));
        age -= 1000;
    }
    ChatRoomPage *room = open(kBob, false);
    QVERIFY(room);
    mobile::MessageList *list = room->messageList();
    mobile::ChatInputBar *bar = room->inputBar();
    QWindow *win = m_nav->windowHandle();
    if (moving.endsWith(QLatin1String("panel"))) {
        windowdriver::clickOn(m_nav, moving.startsWith(QLatin1String("emoji")) ? bar->emojiToggle() : bar->attachToggle());
        // Open once its animation has run (seconds on a loaded machine).
        QTRY_COMPARE_WITH_TIMEOUT(bar->panelAreaHeight(), mobile::ChatInputBar::PanelHeight, 30000);
    }
    const auto rowOf = [&] {
        for (int row = 0; row < list->messages().size(); ++row)
            if (list->messages()[row].msgId == target)
                return row;
        return -1;
    };
    const auto frameInNav = [&] {
        const int row = rowOf();
        const QRect f = list->itemAt(row)->frameRect().translated(list->rowRect(row).topLeft());
        return QRect(list->viewport()->mapTo(m_nav, f.topLeft()), f.size());
    };
    // At rest at the newest message, the bubble wholly in view. An open panel has taken its
    // room from the list: the layout pass that shrinks the list may come after the panel's
    // animation, and a finger placed before it would find the bubble back under it once the
    // panel closes.
    const int panelRoom = bar->panelAreaHeight();
    const auto atRest = [&] {
        const QRect seen = windowdriver::inWindow(m_nav, list->viewport());
        return seen.bottom() < m_nav->height() - panelRoom && list->offset() >= list->maxExtent() - 1
            && rowOf() >= 0 && seen.contains(frameInNav());
    };
    QTRY_VERIFY_WITH_TIMEOUT(atRest(), 30000);
    // The first paint of a panel is slow (the emoji glyphs): done before the finger comes, as
    // it is for a user who sees the panel before pressing.
    m_nav->repaint();
    const QPoint finger = frameInNav().center();
    // Where the bubble lies as its menu opens (on a loaded machine the rows may still move).
    QRect atMenu;
    const auto showMenu = list->onBubbleMenu;
    list->onBubbleMenu = [&, showMenu](const MessageModel &m, const QRect &bubble) {
        atMenu = frameInNav();
        showMenu(m, bubble);
    };

    QTest::mousePress(win, Qt::LeftButton, {}, finger);
    if (moving == QLatin1String("arrival"))
        wait(store.onMessage(privateData(kBob, kMe, QStringLiteral("8100077"), text("刚到"))));
    // The closing panel takes as long as its opening did (seconds on a loaded machine); the
    // list follows it in the next layout pass.
    if (moving.endsWith(QLatin1String("panel")))
        QTRY_COMPARE_WITH_TIMEOUT(bar->panelAreaHeight(), 0, 30000);
    if (moving != QLatin1String("nothing")) // the rows do move under the finger
        QTRY_VERIFY(!frameInNav().contains(finger));
    QTRY_VERIFY(menu());
    QTest::mouseRelease(win, Qt::LeftButton, {}, finger);
    QVERIFY(menu());
    QVERIFY(!bar->emojiShown() && !bar->attachShown());
    QCOMPARE(menu()->panel(), MessageMenu::placement(atMenu, m_nav->size(), int(menu()->actions().size())));
    const int select = int(menu()->actions().indexOf(QStringLiteral("multi_select")));
    QVERIFY(select >= 0);
    QTest::mouseClick(win, Qt::LeftButton, {}, menu()->cellRect(select).center());
    QTRY_VERIFY(ChatSelectionControllerMobile::instance().isSelecting());
    QCOMPARE(ChatSelectionControllerMobile::instance().selectedIds(), QStringList{target});
}

void MobileMessageMenuTest::actionsRun()
{
    const MessageModel peer = textFrom(kBob, QStringLiteral("p1"), 60000);
    storeMessage(peer);
    MessageModel blank = textFrom(kBob, QStringLiteral("b1"), 50000);
    blank.payload = QStringLiteral("  ");
    storeMessage(blank);
    ChatRoomPage *room = open(kBob, false);
    QVERIFY(room);
    QPointer<QWidget> ctx(room->messageList()->viewport());

    QApplication::clipboard()->clear();
    wait(MessageMenu::handle(QStringLiteral("copy"), ctx, peer, {}));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("文本 p1"));
    QVERIFY(toastShown(m_nav, QStringLiteral("已复制")));

    wait(MessageMenu::handle(QStringLiteral("copy"), ctx, blank, {}));
    QVERIFY(toastShown(m_nav, QStringLiteral("无可复制内容")));

    // Recalling someone else's message is refused here.
    wait(MessageMenu::handle(QStringLiteral("recall"), ctx, peer, {}));
    QVERIFY(toastShown(m_nav, QStringLiteral("只能撤回自己发送的消息")));

    // Reply hands the message to the room.
    room->messageList()->onBubbleMenu(peer, QRect(20, 300, 150, 40));
    const int reply = int(menu()->actions().indexOf(QStringLiteral("reply")));
    menu()->pick(reply);
    QTRY_VERIFY(room->replyTo().has_value());
    QCOMPARE(room->replyTo()->msgId, QStringLiteral("p1"));

    // Delete: gone from memory and the database, without asking.
    QVERIFY(stored(QStringLiteral("p1")));
    wait(MessageMenu::handle(QStringLiteral("delete"), ctx, peer, {}));
    QVERIFY(!stored(QStringLiteral("p1")));
}

// A menu opened at 4:59 whose recall is chosen at 5:01 sends nothing; a fresh one sends
// the frame its kind calls for.
void MobileMessageMenuTest::lateRecallSendsNothing()
{
    wait(ChatStore::instance().ensureConvExists(kGroup, 0));
    const MessageModel late = storeMessage(textFrom(kMe, QStringLiteral("late"), 5 * 60000 + 1000));
    const MessageModel group = storeMessage(textFrom(kMe, QStringLiteral("g1"), 1000, kGroup));
    const MessageModel fresh = storeMessage(textFrom(kMe, QStringLiteral("fresh"), 1000));
    ChatRoomPage *room = open(kBob, false);
    QVERIFY(room);
    QPointer<QWidget> ctx(room->messageList()->viewport());
    wait(MessageMenu::handle(QStringLiteral("recall"), ctx, late, {}));
    QVERIFY(toastShown(m_nav, QStringLiteral("只能撤回5分钟内的消息")));

    wait(MessageMenu::handle(QStringLiteral("recall"), ctx, group, {}));
    wait(MessageMenu::handle(QStringLiteral("recall"), ctx, fresh, {}));
    QTRY_COMPARE_WITH_TIMEOUT(m_server.framesOfType(QStringLiteral("RECALL_PRIVATE")).size(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_server.framesOfType(QStringLiteral("RECALL_GROUP")).size(), 1, 10000);
    QCOMPARE(json::str(m_server.framesOfType(QStringLiteral("RECALL_PRIVATE")).first().frame["data"], "msgId"),
             QStringLiteral("fresh"));
}

void MobileMessageMenuTest::cancelRacingTheUpload_data()
{
    QTest::addColumn<bool>("answeredFirst"); // the upload finished before "取消" was chosen
    QTest::newRow("chosen after the upload finished") << true;
    QTest::newRow("chosen while the server's answer waits for its turn") << false;
}

// "取消" from a menu opened while the file uploaded: after the upload finished it changes
// nothing and says why; chosen before the uploader took the server's answer, it wins and
// nothing goes out. Never a sent file marked failed.
void MobileMessageMenuTest::cancelRacingTheUpload()
{
    QFETCH(bool, answeredFirst);
    ChatRoomPage *room = open(kBob, false);
    QVERIFY(room);
    QPointer<QWidget> ctx(room->messageList()->viewport());
    QTemporaryDir dir;
    const QString file = testsupport::writePatternFile(dir, QStringLiteral("report.pdf"), 64 * 1024);
    const QString id = QStringLiteral("up1");
    wait(store.addLocalMessage(MediaPayloads::localFile(file, QStringLiteral("report.pdf"), 64 * 1024), kBobConv, kMe,
                               id, QStringLiteral("file"), kBob));
    MessageModel shown = MessageModel::empty(); // what the menu was opened on
    for (const MessageModel &m : store.getMessages(kBobConv))
        if (m.msgId == id)
            shown = m;
    QVERIFY(json::boolean(json::parse(shown.payload).value_or(Json()), "uploading"));
    QCOMPARE(MessageActions::mobileActionsFor(shown, kMe, QDateTime::currentMSecsSinceEpoch()),
             QList<QString>{QString::fromLatin1(MessageActions::CancelUpload)});

    bool tapped = false;
    QList<QMetaObject::Connection> hooks;
    if (!answeredFirst) {
        // The tap lands after the server's answer arrived, before the uploader's next turn.
        for (auto *nam : qApp->findChildren<QNetworkAccessManager *>(Qt::FindDirectChildrenOnly))
            hooks.append(connect(nam, &QNetworkAccessManager::finished, this, [&](QNetworkReply *reply) {
                if (tapped || !reply->url().path().endsWith(QLatin1String("/upload/direct")))
                    return;
                tapped = true;
                detachedLogged(MessageMenu::handle(QString::fromLatin1(MessageActions::CancelUpload), ctx, shown, {}),
                               "cancel");
            }));
    }
    wait(OssUploader::upload(kBobConv, Json::object(), file, kBob, false, id, QStringLiteral("file")));
    for (const QMetaObject::Connection &c : std::as_const(hooks))
        disconnect(c);
    if (answeredFirst)
        wait(MessageMenu::handle(QString::fromLatin1(MessageActions::CancelUpload), ctx, shown, {}));
    else
        QVERIFY(tapped);

    settleLink(); // whatever frame was sent has reached the server
    const std::optional<MessageModel> row = stored(id);
    QVERIFY(row);
    const Json payload = json::parse(row->payload).value_or(Json());
    const bool remote = plainhttp::isHttpUrl(json::str(payload, "content"));
    const int frames = int(m_server.framesOfType(QStringLiteral("PRIVATE")).size());
    if (answeredFirst) {
        QCOMPARE(row->status, QStringLiteral("sent"));
        QVERIFY(remote);
        QVERIFY(!json::boolean(payload, "failed"));
        QCOMPARE(frames, 1);
        QVERIFY(toastShown(m_nav, QStringLiteral("文件已发送，无法取消")));
    } else {
        QCOMPARE(row->status, QStringLiteral("failed"));
        QVERIFY(!remote);
        QCOMPARE(frames, 0);
    }
    for (const MessageModel &m : store.getMessages(kBobConv))
        if (m.msgId == id)
            QCOMPARE(m.status, row->status);
}

void MobileMessageMenuTest::openMenuKeepsItsItems_data()
{
    QTest::addColumn<bool>("uploads"); // the upload goes through, or the server refuses it
    QTest::newRow("sent") << true;
    QTest::newRow("failed") << false;
}

// A menu long-pressed open while the file uploads keeps its 取消 when the upload ends: the
// items never move under the finger. The tap aimed at 取消 then says the file went (or
// nothing, for a file that failed and went nowhere) and starts no selection.
void MobileMessageMenuTest::openMenuKeepsItsItems()
{
    QFETCH(bool, uploads);
    ChatRoomPage *room = open(kBob, false);
    QVERIFY(room);
    mobile::MessageList *list = room->messageList();
    QTemporaryDir dir;
    const QString file = testsupport::writePatternFile(dir, QStringLiteral("report.pdf"), 64 * 1024);
    const QString id = QStringLiteral("up2");
    wait(store.addLocalMessage(MediaPayloads::localFile(file, QStringLiteral("report.pdf"), 64 * 1024), kBobConv, kMe,
                               id, QStringLiteral("file"), kBob));
    const auto rowOf = [&] {
        for (int row = 0; row < list->messages().size(); ++row)
            if (list->messages()[row].msgId == id && list->itemAt(row))
                return row;
        return -1;
    };
    QTRY_VERIFY(rowOf() >= 0);
    const int row = rowOf();
    QWindow *win = m_nav->windowHandle();
    const QRect frame = list->itemAt(row)->frameRect().translated(list->rowRect(row).topLeft());
    const QPoint bubble = list->viewport()->mapTo(m_nav, frame.center());
    QTest::mousePress(win, Qt::LeftButton, {}, bubble);
    QTRY_VERIFY(menu());
    QTest::mouseRelease(win, Qt::LeftButton, {}, bubble);
    const QList<QString> cancelOnly{QString::fromLatin1(MessageActions::CancelUpload)};
    QCOMPARE(menu()->actions(), cancelOnly);
    QPointer<MessageMenuOverlay> open = menu();
    const QRect panel = open->panel();
    const QPoint cancel = open->cellRect(0).center();

    if (!uploads)
        m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/upload/direct"),
                            HttpReply::fail(500, QStringLiteral("失败")));
    wait(OssUploader::upload(kBobConv, Json::object(), file, kBob, false, id, QStringLiteral("file")));
    const QString ended = uploads ? QStringLiteral("sent") : QStringLiteral("failed");
    QTRY_VERIFY(stored(id) && stored(id)->status == ended);
    QCoreApplication::processEvents();
    QCOMPARE(menu(), open.data());
    QCOMPARE(open->actions(), cancelOnly);
    QCOMPARE(open->panel(), panel);

    QTest::mouseClick(win, Qt::LeftButton, {}, cancel);
    QTRY_VERIFY(!menu());
    QCOMPARE(toastShown(m_nav, QStringLiteral("文件已发送，无法取消")), uploads);
    QVERIFY(!ChatSelectionControllerMobile::instance().isSelecting());
    QCOMPARE(stored(id)->status, ended);
}


// Three selected messages to two targets: a dismissed sheet keeps the selection; sending
// forwards every message to every target and leaves selection.
void MobileMessageMenuTest::forwardSelection()
{
    for (int i = 0; i < 3; ++i) {
        storeMessage(textFrom(kBob, QStringLiteral("s%1").arg(i), 60000 - i * 1000));
    }
    wait(ChatStore::instance().ensureConvExists(kGroup, 0));
    wait(ChatStore::instance().loadLocalCache());
    ChatRoomPage *room = open(kBob, false);
    QVERIFY(room);
    ChatSelectionController &sel = ChatSelectionControllerMobile::instance();
    sel.enter(QStringLiteral("s2"));
    sel.toggle(QStringLiteral("s0"));
    sel.toggle(QStringLiteral("s1"));

    room->selectionBar()->forwardButton()->click();
    QTRY_VERIFY(sheetBody());
    QCOMPARE(sheet()->panelGeometry().height(), int(844 * 0.78));
    QTest::keyClick(sheet(), Qt::Key_Escape);
    QTRY_VERIFY(!sheet());
    QTest::qWait(50);
    QCOMPARE(sel.selectedCount(), 3);
    QVERIFY(m_server.framesOfType(QStringLiteral("PRIVATE")).isEmpty());

    room->selectionBar()->forwardButton()->click();
    QTRY_VERIFY(sheetBody());
    DesktopForwardBody *body = sheetBody();
    body->toggle(QStringLiteral("u:%1").arg(kBob));
    body->toggle(QStringLiteral("g:%1").arg(kGroup));
    body->submit();
    QTRY_COMPARE_WITH_TIMEOUT(
        m_server.framesOfType(QStringLiteral("PRIVATE")).size() + m_server.framesOfType(QStringLiteral("GROUP")).size(), 6,
        10000);
    QTRY_VERIFY(!sel.isSelecting());
    QVERIFY(toastShown(m_nav, QStringLiteral("已转发")));
}

JIXUN_TEST_MAIN(MobileMessageMenuTest)
#include "mobile_message_menu_test.moc"
