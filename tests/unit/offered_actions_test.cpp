// What was offered for a message acts on what the store holds when it acts. A message
// recalled, deleted or burnt while its menu, the forward sheet, the multi-select bar, the
// reply strip or a viewer is up closes that offer; an action picked before the offer heard of
// it does nothing but say so. Both interfaces, through their real menus, sheets and bars.
#include "chat_store_fixture.h"

#include "core/models/message_actions.h"
#include "core/store/burn_ledger.h"
#include "core/store/chat_selection_controller.h"
#include "features/chat/chat_input_bar.h"
#include "features/chat/chat_room_bars.h"
#include "features/chat/chat_room_page.h"
#include "features/chat/menu/message_menu.h"
#include "features/chat/message_list.h"
#include "features_desktop/chat/chat_desktop_page.h"
#include "features_desktop/chat/desktop_chat_input.h"
#include "features_desktop/chat/desktop_chat_input_parts.h"
#include "features_desktop/chat/desktop_forward_body.h"
#include "features_desktop/chat/desktop_message_list.h"
#include "features_desktop/chat/multi_select_bar.h"
#include "features_desktop/chat/reply_jump_system_pc.h"
#include "platform/system_opener.h"
#include "platform/ui/save_file_dialog.h"
#include "widgets/app_navigator.h"
#include "widgets/bottom_sheet.h"
#include "widgets/dialog_overlay.h"
#include "widgets/full_image_gallery_view.h"
#include "widgets/pc/desktop_context_menu.h"
#include "widgets/pc/full_image_gallery_view_pc.h"
#include "widgets/viewer/viewer_parts.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QSignalBlocker>
#include <QWindow>

using namespace chattest;

// Drives the phone room and the desktop page through Qt Test rows, each pairing an offered action
// with a way its message goes. init() clears the state the rows share; a row then seeds the store,
// opens one interface on the navigator, opens the offer with mouse input and calls makeGone().
// Where the user is to act first, a QSignalBlocker on the store spans both the change and the act,
// so the interface can learn of the change only by asking the store. Outcomes are read from
// toasts, the clipboard, counting fakes and the frames the test server logged. The logs must be
// cleared once the offer is open and before the message goes, or the frame counts mean nothing.
enum class Gone { Recalled, Deleted, Burnt };
// Lets a Gone travel through addColumn<Gone>() and QFETCH. The macro has to stand outside any
// namespace, and so the enum is not in the anonymous one below.
Q_DECLARE_METATYPE(Gone)

namespace {

// Only a recall has its own wording; deleted and burnt messages are both simply no longer there,
// so they share the second text.
QString goneText(Gone g) { return g == Gone::Recalled ? QStringLiteral("该消息已撤回") : QStringLiteral("该消息已不存在"); }

const char *nameOf(Gone g) { return g == Gone::Recalled ? "recalled" : g == Gone::Deleted ? "deleted" : "burnt"; }

// Stands in for the system's save dialog, which would block a test run: it opens no window and
// only counts how often a path was asked for.
struct FakeSaveDialog : SaveFileDialog {
    int asked = 0;
    QCoro::Task<QString> getSavePath(QWidget *, QString, QString, QString) override
    {
        ++asked;
        co_return QString();
    }
};

// Put on the clipboard before each row; finding it unchanged afterwards shows that nothing was
// copied, neither text nor picture.
const QString kSentinel = QStringLiteral("剪贴板原样");

} // namespace

// Holds both interfaces' helpers side by side. A row uses one set of them, and m_nav is the window
// for either.
class OfferedActionsTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        DialogOverlay::setAnimationsEnabled(false);
        ReplyJumpSystemPC::setAttachPollMs(1);
        start();
        // The dialog is installed by address, so m_saveDialog has to outlive its use;
        // cleanupTestCase() takes it out again before the test object is destroyed.
        SaveFileDialog::setInstance(&m_saveDialog);
        // Counts the request in place of opening a folder on the machine, and answers true as a
        // successful opening would. The lambda captures this, so it too must be removed at the
        // end.
        systemopener::setHandler([this](const QString &) {
            ++m_foldersOpened;
            return true;
        });
    }
    void init()
    {
        reset();
        // The counters live as long as the test object, so without this a request in one row would
        // fail the rows after it.
        m_saveDialog.asked = 0;
        m_foldersOpened = 0;
        QApplication::clipboard()->setText(kSentinel);
        // The phone's selection is a process-wide singleton; a row that failed halfway could leave
        // it selecting. It is ended both here and in cleanup().
        ChatSelectionControllerMobile::instance().exit();
    }
    void cleanup()
    {
        // Both menus are reached through static accessors rather than the page, so they are closed
        // first, while the window they were opened over still exists.
        MessageMenu::remove();
        if (DesktopContextMenu *menu = DesktopContextMenu::current())
            menu->dismiss();
        // Ends the row's window. m_room and m_pane are QPointers and read as null once their pages
        // are destroyed.
        m_nav.reset();
        ChatSelectionControllerMobile::instance().exit();
    }
    void cleanupTestCase()
    {
        SaveFileDialog::setInstance(nullptr);
        systemopener::setHandler({});
    }

    // Qt Test runs the slot with the _data suffix first and then calls the test once for each row
    // it added, so the two names must keep matching.
    void menuActionPickedAfterItWent_data();
    void menuActionPickedAfterItWent();
    void offerClosesWhenItGoes_data();
    void offerClosesWhenItGoes();

private:
    // The room's messages: bob's text, picture and file, and a text of the user's own (young
    // enough to recall). With `burn` they all burn after reading, slowly: shown, their
    // countdowns start, and none ends while a row runs.
    void seed(bool burn)
    {
        // The conversation has to exist before messages are stored into it.
        wait(store.ensureConvExists(kBobConv, kBob));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Stores one message `age` milliseconds old. The payload is taken by value, so adding
        // burnSeconds changes only this copy. The receiver follows from the sender: from kBob it
        // goes to kMe, and the other way round.
        const auto put = [&](const char *id, qint64 from, const char *type, Json payload, qint64 age) {
            // Ten minutes, far beyond the waits of five seconds used here, so a message burns only
            // when makeGone() says so.
            if (burn)
                payload["burnSeconds"] = 600;
            storeMessage(MessageModel(QString::fromLatin1(id), kBobConv, from, from == kMe ? kBob : kMe,
                                      QString::fromLatin1(type), json::dumpString(payload), now - age,
                                      QStringLiteral("sent")));
        };
        // The ages fall from 60 to 10 seconds, which puts the messages in the order peer, pic,
        // file, own, oldest first.
        put("peer", kBob, "text", Json{{"content", "他的文本"}}, 60000);
        // The picture comes from the fixture's own server, so showing it needs no outside network.
        put("pic", kBob, "image",
            Json{{"content", json::toStd(m_server.baseUrl() + QStringLiteral("/media/photo.png"))}, {"width", 60}, {"height", 40}},
            50000);
        put("file", kBob, "file", Json{{"content", "http://127.0.0.1:1/r.pdf"}, {"name", "r.pdf"}, {"size", 1024}}, 40000);
        put("own", kMe, "text", Json{{"content", "我的文本"}}, 10000);
        wait(store.loadLocalCache());
    }

    // Looks the message up afresh on each call and returns a copy, so a result taken before a
    // change still describes the message as it was. Empty when the store has no message with that
    // id.
    std::optional<MessageModel> held(const QString &id) const
    {
        for (const MessageModel &m : store.getMessagesSync(kBobConv))
            if (m.msgId == id)
                return m;
        return std::nullopt;
    }

    // The message goes as the peer's recall, the user's deletion or the end of its countdown
    // do it.
    void makeGone(Gone g, const QString &id)
    {
        // Taken before the change because the recall event needs the sender's uid: kBob for
        // "peer", kMe for "own".
        const std::optional<MessageModel> m = held(id);
        // A failed QVERIFY in a helper marks the test as failed but returns only from the helper;
        // the calling test carries on.
        QVERIFY(m);
        switch (g) {
        case Gone::Recalled:
            wait(store.handleSystemEvent(Json{{"event", "MEMBER_RECALL"}, {"convId", kBobConv}, {"actorUid", m->fromUid},
                                              {"actorName", "鲍勃"}, {"msgId", json::toStd(id)}}));
            // A recalled message keeps its id and turns into a system line, so here, unlike in the
            // other two cases, held() still finds something.
            QVERIFY(held(id) && held(id)->msgType == QLatin1String("system"));
            break;
        case Gone::Deleted:
            wait(store.deleteMessage(kBobConv, id));
            QVERIFY(!held(id));
            break;
        case Gone::Burnt:
            // Its time is up, as the store finds it after a countdown that began earlier.
            burnledger::add(kMe, {kBobConv, id, 0});
            // The ledger entry's 0 lies before any current time, so this sweep takes the message
            // at once instead of after the 600 seconds it was seeded with.
            store.sweepBurnt();
            QVERIFY(!held(id));
            break;
        }
    }

    // Looks only at overlays the navigator holds now, and needs the whole text to match, so a
    // toast with another message does not count.
    bool toastShown(const QString &text) const
    {
        for (QWidget *o : m_nav->overlays())
            if (o->objectName() == QLatin1String("TopToast") && o->accessibleName() == text)
                return true;
        return false;
    }

    // Counts private and group message frames since the last clearLogs(). A typed reply to a
    // private chat is such a frame too, so the reply rows use the same count.
    int forwardedFrames() const
    {
        return int(m_server.framesOfType(QStringLiteral("PRIVATE")).size() + m_server.framesOfType(QStringLiteral("GROUP")).size());
    }

    // ---- The phone ----

    mobile::ChatRoomPage *openRoom()
    {
        m_nav = std::make_unique<AppNavigator>();
        m_nav->resize(390, 844);
        m_nav->show();
        // The window must be exposed before touches are sent to its windowHandle(), as longPress()
        // does. On a timeout the null return ends the row in the caller's QVERIFY.
        if (!QTest::qWaitForWindowExposed(m_nav.get()))
            return nullptr;
        auto *room = new mobile::ChatRoomPage(kBob, false);
        m_nav->push(room);
        if (!QTest::qWaitFor([room] { return room->isFirstScreenLoaded(); }, 5000))
            return nullptr;
        // Set only once the first screen has loaded, so the other phone helpers may be used only
        // after openRoom() succeeded.
        m_room = room;
        return room;
    }
    // The bubble's rectangle in the navigator's coordinates, for clicks sent to the window. A
    // frame at (10, 5) in a row at (0, 200) lies at (10, 205) in the viewport, and mapTo() adds
    // the viewport's own offset. Returns an invalid rectangle when the message has no row or the
    // row has no item yet.
    QRect bubbleInNav(const QString &id)
    {
        mobile::MessageList *list = m_room->messageList();
        for (int row = 0; row < list->messages().size(); ++row) {
            if (list->messages()[row].msgId != id || !list->itemAt(row))
                continue;
            const QRect f = list->itemAt(row)->frameRect().translated(list->rowRect(row).topLeft());
            return QRect(list->viewport()->mapTo(m_nav.get(), f.topLeft()), f.size());
        }
        return {};
    }
    // Null when no menu is open, and also when the current one is not a MessageMenuOverlay.
    MessageMenuOverlay *phoneMenu() const { return qobject_cast<MessageMenuOverlay *>(MessageMenu::current()); }
    // A long press on the bubble, as a finger gives it.
    MessageMenuOverlay *longPress(const QString &id)
    {
        QRect bubble;
        // Each poll measures again, so `bubble` holds the position from the poll that succeeded.
        if (!QTest::qWaitFor([&] { return (bubble = bubbleInNav(id)).isValid(); }, 5000))
            return nullptr;
        QWindow *win = m_nav->windowHandle();
        QTest::mousePress(win, Qt::LeftButton, {}, bubble.center());
        // The button stays down until the menu appears; released sooner, the press would end as a
        // tap.
        if (!QTest::qWaitFor([this] { return phoneMenu() != nullptr; }, 5000))
            return nullptr;
        QTest::mouseRelease(win, Qt::LeftButton, {}, bubble.center());
        return phoneMenu();
    }
    // The action's position in actions() is also the index of its cell. False when no menu is open
    // or it does not offer the action, so a row cannot pass by clicking nothing.
    bool pickPhone(const QString &action)
    {
        MessageMenuOverlay *menu = phoneMenu();
        const int i = menu ? int(menu->actions().indexOf(action)) : -1;
        if (i < 0)
            return false;
        // The cell's rectangle is used as window coordinates without mapping, which holds as long
        // as the overlay starts at the window's top left corner.
        QTest::mouseClick(m_nav->windowHandle(), Qt::LeftButton, {}, menu->cellRect(i).center());
        return true;
    }
    // Only the topmost modal is considered; a sheet lying under another modal is not found.
    BottomSheet *sheet() const { return m_nav ? qobject_cast<BottomSheet *>(m_nav->topModal()) : nullptr; }
    // Both interfaces show the same forward body, so one search through the navigator's
    // descendants serves the phone's sheet and the desktop alike.
    DesktopForwardBody *forwardBody() const { return m_nav ? m_nav->findChild<DesktopForwardBody *>() : nullptr; }

    // ---- The desktop ----

    ChatDesktopPage *openPane()
    {
        m_nav = std::make_unique<AppNavigator>();
        m_nav->resize(980, 720);
        auto *page = new ChatDesktopPage(kBobConv, kBob, false);
        m_nav->replaceAll(page);
        m_nav->show();
        // Typing needs an active window. The results of the two waits are dropped and the page is
        // returned either way, so a page that was not ready shows up as a failure in a later step.
        m_nav->activateWindow();
        (void)QTest::qWaitForWindowActive(m_nav.get());
        (void)QTest::qWaitFor([page] { return !page->isFirstScreenPending(); }, 5000);
        m_pane = page;
        return page;
    }
    DesktopContextMenu *rightClick(const QString &id)
    {
        DesktopMessageList *list = m_pane->messageList();
        if (!QTest::qWaitFor([&] { return list->rowOf(id) >= 0; }, 5000))
            return nullptr;
        // bodyRectOf() is in the viewport's coordinates and the events go straight to the
        // viewport, so no mapping is needed as it is on the phone.
        const QPoint at = list->bodyRectOf(list->rowOf(id)).center();
        QTest::mousePress(list->viewport(), Qt::RightButton, {}, at);
        QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, at);
        // Read straight after the release, with no wait: the menu is expected to open while the
        // click is being handled.
        return DesktopContextMenu::current();
    }
    // Finds the entry by its visible label, where pickPhone() goes by action id; callers turn an
    // id into a label with MessageActions::label(). Entries up to the match have to be
    // DesktopContextMenuItem, since std::get throws on any other kind.
    bool pickDesktop(const QString &label)
    {
        DesktopContextMenu *menu = DesktopContextMenu::current();
        if (!menu)
            return false;
        for (int i = 0; i < menu->entries().size(); ++i)
            if (std::get<DesktopContextMenuItem>(menu->entries()[i]).label == label) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->entryRect(i).center());
                return true;
            }
        return false;
    }

    FakeSaveDialog m_saveDialog;
    int m_foldersOpened = 0;
    std::unique_ptr<AppNavigator> m_nav;
    // Not owned here: QPointers, so that a page destroyed with its window leaves null and not a
    // dangling pointer.
    QPointer<mobile::ChatRoomPage> m_room;
    QPointer<ChatDesktopPage> m_pane;
};

void OfferedActionsTest::menuActionPickedAfterItWent_data()
{
    QTest::addColumn<bool>("phone");
    QTest::addColumn<QString>("action"); // the action id
    QTest::addColumn<QString>("target");
    QTest::addColumn<Gone>("gone");
    using namespace MessageActions;
    // Each action is paired with a message that offers it: recall needs the user's own text,
    // copying an image the picture, saving and opening the folder the file. Six phone and nine
    // desktop pairs, times three ways to go, make 45 rows.
    const QList<QPair<const char *, const char *>> phone{
        {Reply, "peer"}, {Copy, "peer"}, {Delete, "peer"}, {Recall, "own"}, {Forward, "peer"}, {MultiSelect, "peer"}};
    const QList<QPair<const char *, const char *>> desktop{
        {Reply, "peer"},   {Copy, "peer"},   {CopyImage, "pic"},   {Delete, "peer"},       {Recall, "own"},
        {Forward, "peer"}, {SaveAs, "file"}, {OpenFolder, "file"}, {MultiSelect, "peer"}};
    for (const Gone g : {Gone::Recalled, Gone::Deleted, Gone::Burnt}) {
        for (const auto &[action, target] : phone)
            QTest::addRow("phone, %s, %s", action, nameOf(g)) << true << QString::fromLatin1(action) << target << g;
        for (const auto &[action, target] : desktop)
            QTest::addRow("desktop, %s, %s", action, nameOf(g)) << false << QString::fromLatin1(action) << target << g;
    }
}

// The menu is open; the message goes; the store has not told the menu yet when the action is
// picked. Nothing is done with it, and the user is told why.
void OfferedActionsTest::menuActionPickedAfterItWent()
{
    QFETCH(bool, phone);
    QFETCH(QString, action);
    QFETCH(QString, target);
    QFETCH(Gone, gone);
    // Only the burnt rows seed burning messages, so the recalled and deleted rows work on ordinary
    // ones.
    seed(gone == Gone::Burnt);
    if (phone) {
        QVERIFY(openRoom());
        QVERIFY(longPress(target));
    } else {
        QVERIFY(openPane());
        QVERIFY(rightClick(target));
    }
    // Whatever opening the room and the menu sent is dropped, so the counts below cover only what
    // the action sent.
    m_server.clearLogs();
    {
        // The store's word of the change is held back: the menu is still up when the finger comes.
        const QSignalBlocker late(&store);
        // The blocker stops the store's signals, not its work: the message has really gone.
        // Blocked signals are dropped, not queued, so the menu does not hear of this change later
        // either.
        makeGone(gone, target);
        QVERIFY(phone ? phoneMenu() != nullptr : DesktopContextMenu::current() != nullptr);
        QVERIFY(phone ? pickPhone(action) : pickDesktop(MessageActions::label(action)));
        // Runs handlers queued by the click while the store is still silent, so they too meet a
        // message that has gone unannounced.
        QCoreApplication::processEvents();
    }
    QVERIFY2(toastShown(goneText(gone)), qPrintable(goneText(gone)));
    // Nothing of what the action does.
    QVERIFY(phone ? !m_room->replyTo() : !m_pane->replyTo());
    // Covers the copy actions: text or a picture put on the clipboard would have replaced the
    // sentinel.
    QCOMPARE(QApplication::clipboard()->text(), kSentinel);
    QVERIFY(!ChatSelectionControllerMobile::instance().isSelecting());
    if (!phone)
        QVERIFY(!m_pane->selection()->isSelecting());
    QVERIFY(!sheet() && !forwardBody());
    QCOMPARE(m_saveDialog.asked, 0);
    QCOMPARE(m_foldersOpened, 0);
    // Zero frames proves something only after the link has settled; right after the click a frame
    // could still be on its way.
    settleLink();
    QCOMPARE(m_server.framesOfType(QStringLiteral("RECALL_PRIVATE")).size(), 0);
    QCOMPARE(forwardedFrames(), 0);
    // This also covers the delete action in the recalled rows, since the system line carries the
    // id the delete was picked for.
    if (gone == Gone::Recalled) // the recall's line stays where the message was
        QVERIFY(held(target) && held(target)->msgType == QLatin1String("system"));
}

void OfferedActionsTest::offerClosesWhenItGoes_data()
{
    QTest::addColumn<bool>("phone");
    QTest::addColumn<QString>("offer");
    QTest::addColumn<Gone>("gone");
    QTest::addColumn<bool>("actFirst"); // the user acts before the store told the offer
    // Two interfaces, five offers, three ways to go and two orders give 60 combinations. The skip
    // below drops six for the menu and two for the burning picture, which leaves 52 rows.
    for (const bool phone : {true, false})
        for (const char *offer : {"menu", "forward", "selection", "reply", "viewer"})
            for (const Gone g : {Gone::Recalled, Gone::Deleted, Gone::Burnt})
                for (const bool actFirst : {false, true}) {
                    // The menu's own acts are the rows above; a picture that burns has no 保存.
                    if (actFirst && (QLatin1String(offer) == QLatin1String("menu")
                                     || (QLatin1String(offer) == QLatin1String("viewer") && g == Gone::Burnt)))
                        continue;
                    QTest::addRow("%s, %s, %s%s", phone ? "phone" : "desktop", offer, nameOf(g),
                                  actFirst ? ", acted on first" : "")
                        << phone << QString::fromLatin1(offer) << g << actFirst;
                }
}

// Each offer that stays on screen goes with its message; acted on before it heard, it sends,
// quotes or saves nothing of it. A selection loses only what went.
void OfferedActionsTest::offerClosesWhenItGoes()
{
    QFETCH(bool, phone);
    QFETCH(QString, offer);
    QFETCH(Gone, gone);
    QFETCH(bool, actFirst);
    seed(gone == Gone::Burnt);
    // The viewer needs a picture to open; the other offers work on bob's text.
    const QString target = offer == QLatin1String("viewer") ? QStringLiteral("pic") : QStringLiteral("peer");
    if (phone)
        QVERIFY(openRoom());
    else
        QVERIFY(openPane());
    // Opens the target's menu and picks from it, by id on the phone and by label on the desktop.
    // The && keeps it from picking when the menu did not open.
    const auto pick = [&](const char *phoneAction, const char *desktopLabel) {
        return phone ? (longPress(target) && pickPhone(QString::fromLatin1(phoneAction)))
                     : (rightClick(target) && pickDesktop(QString::fromUtf8(desktopLabel)));
    };
    // The phone's selection lives in the singleton, the desktop's in its page; this and `quoted`
    // let the checks below ignore the difference.
    const auto selecting = [&] {
        return phone ? ChatSelectionControllerMobile::instance().selectedIds() : m_pane->selection()->selectedIds();
    };
    const auto quoted = [&] { return phone ? m_room->replyTo() : m_pane->replyTo(); };

    // The offer, open.
    std::function<bool()> shown;
    // Each branch opens its offer and sets `shown` to a check that looks again on every call, so
    // the same check can confirm that the offer is open and later that it has closed.
    if (offer == QLatin1String("menu")) {
        QVERIFY(phone ? longPress(target) != nullptr : rightClick(target) != nullptr);
        shown = [&] { return phone ? phoneMenu() != nullptr : DesktopContextMenu::current() != nullptr; };
    } else if (offer == QLatin1String("forward")) {
        QVERIFY(pick(MessageActions::Forward, "转发"));
        QTRY_VERIFY(forwardBody());
        shown = [&] { return forwardBody() != nullptr; };
    } else if (offer == QLatin1String("selection")) {
        // The target and the user's own text, then the bar's 转发.
        QVERIFY(pick(MessageActions::MultiSelect, "多选"));
        // The menu's message must be the whole selection at first; toggling "own" then adds a
        // second one that will survive the target.
        QTRY_COMPARE(selecting(), QStringList{target});
        if (phone)
            ChatSelectionControllerMobile::instance().toggle(QStringLiteral("own"));
        else
            m_pane->selection()->toggle(QStringLiteral("own"));
        if (phone)
            m_room->selectionBar()->forwardButton()->click();
        else
            QTest::mouseClick(m_pane->multiSelectBar()->forwardButton(), Qt::LeftButton);
        QTRY_VERIFY(forwardBody());
        shown = [&] { return forwardBody() != nullptr; };
    } else if (offer == QLatin1String("reply")) {
        QVERIFY(pick(MessageActions::Reply, "回复"));
        QTRY_VERIFY(quoted());
        shown = [&] { return quoted().has_value(); };
    } else {
        if (phone) {
            QRect bubble;
            QTRY_VERIFY((bubble = bubbleInNav(target)).isValid());
            QTest::mouseClick(m_nav->windowHandle(), Qt::LeftButton, {}, bubble.center());
            QTRY_VERIFY(m_nav->findChild<FullImageGalleryView *>());
            shown = [&] { return m_nav->findChild<FullImageGalleryView *>() != nullptr; };
        } else {
            DesktopMessageList *list = m_pane->messageList();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->bodyRectOf(list->rowOf(target)).center());
            QTRY_VERIFY(m_nav->findChild<FullImageGalleryViewPC *>());
            shown = [&] { return m_nav->findChild<FullImageGalleryViewPC *>() != nullptr; };
        }
    }
    // Without this, an offer that never opened would pass the later check that it is closed.
    QVERIFY(shown());
    m_server.clearLogs();

    if (!actFirst && offer == QLatin1String("selection")) {
        // Only the message that went leaves the selection; the sheet stays for the rest.
        makeGone(gone, target);
        // The store is not blocked here, so the selection drops the target on the store's word;
        // the QTRY macro allows time for that.
        QTRY_COMPARE(selecting(), QStringList{QStringLiteral("own")});
        QVERIFY(shown());
        // Recipients are keyed by kind and uid, here "u:" followed by bob's uid.
        forwardBody()->toggle(QStringLiteral("u:%1").arg(kBob));
        forwardBody()->submit();
        // Waits for the first frame, then settles and counts again, so that a second frame
        // arriving late would fail the row.
        QTRY_COMPARE(forwardedFrames(), 1);
        settleLink();
        QCOMPARE(forwardedFrames(), 1);
        return;
    }
    if (!actFirst) {
        makeGone(gone, target);
        QTRY_VERIFY(!shown());
        settleLink();
        QCOMPARE(forwardedFrames(), 0);
        return;
    }

    // Lives until the function returns, so the store stays silent through all the checks that
    // follow, not just during the act.
    const QSignalBlocker late(&store);
    makeGone(gone, target);
    // The offer must still be up, or the row would not be testing an act on a stale offer.
    QVERIFY(shown());
    if (offer == QLatin1String("forward") || offer == QLatin1String("selection")) {
        DesktopForwardBody *body = forwardBody();
        body->toggle(QStringLiteral("u:%1").arg(kBob));
        body->submit();
        // Only what is still there goes: nothing, or the user's own text.
        const int expected = offer == QLatin1String("selection") ? 1 : 0;
        settleLink();
        QTRY_COMPARE(forwardedFrames(), expected);
        // With nothing left to send, the user is told why. Otherwise the one frame is unpacked:
        // its payload is JSON held as a string, so it is parsed again, and the forward entry
        // inside must name "own" as its source.
        if (expected == 0)
            QTRY_VERIFY(toastShown(goneText(gone)));
        else
            QCOMPARE(json::str(json::parse(json::str(m_server.framesOfType(QStringLiteral("PRIVATE")).first().frame["data"],
                                                     "payload"))
                                   .value_or(Json())
                                   .value("forward", Json()),
                               "fromMsgId"),
                     QStringLiteral("own"));
    } else if (offer == QLatin1String("reply")) {
        // The answer is typed and sent: nothing goes, the text stays to be sent without it.
        if (phone) {
            mobile::ChatInputBar *bar = m_room->inputBar();
            QTest::keyClicks(bar->field(), QStringLiteral("ok"));
            // The send button is waited for after typing, since it need not be visible the moment
            // the text is in.
            QTRY_VERIFY(bar->sendButton()->isVisible());
            bar->sendButton()->click();
            QCOMPARE(bar->text(), QStringLiteral("ok"));
        } else {
            QTest::keyClicks(m_pane->input()->textEdit(), QStringLiteral("ok"));
            QTest::keyClick(m_pane->input()->textEdit(), Qt::Key_Return);
        }
        QVERIFY(toastShown(goneText(gone)));
        // The store has said nothing, so it is the attempt to send that dropped the quote.
        QVERIFY(!quoted());
        settleLink();
        QCOMPARE(forwardedFrames(), 0);
    } else {
        // 保存: nothing is saved.
        if (phone) {
            auto *viewer = m_nav->findChild<FullImageGalleryView *>();
            // The viewer's long press handler is called directly, with no press to time; the save
            // sheet it leads to is then waited for.
            viewer->onLongPress();
            QTRY_VERIFY(viewer->saveSheet());
            QPushButton *save = nullptr;
            // The sheet's button is found by its caption, so changing that text in the app means
            // changing it here.
            for (QPushButton *b : viewer->saveSheet()->findChildren<QPushButton *>())
                if (b->text() == QStringLiteral("保存图片"))
                    save = b;
            QVERIFY(save);
            save->click();
        } else {
            auto *viewer = m_nav->findChild<FullImageGalleryViewPC *>();
            QVERIFY(viewer->toolButton(QStringLiteral("保存")));
            QTest::mouseClick(viewer->toolButton(QStringLiteral("保存")), Qt::LeftButton);
        }
        // Waited for, as saving need not finish within the click. The toast also marks the point
        // at which the absence of both success texts means something.
        QTRY_VERIFY(toastShown(goneText(gone)));
        QVERIFY(!toastShown(QStringLiteral("已保存到相册")) && !toastShown(QStringLiteral("保存成功")));
    }
}

JIXUN_TEST_MAIN(OfferedActionsTest)
#include "offered_actions_test.moc"
