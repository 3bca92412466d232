// Where typed keys go in the phone's chat room, driven through a real window: a tap on the
// message list puts them away as a phone hides its keyboard (the back key still works), and
// whatever the user opens from the input or a bubble gives them back to the input when it
// closes: the attachment and emoji panels (by their buttons or the back keys, which close a
// panel and leave the room where it is), a call, the download question, the burn picker, the
// message menu and its actions, multi-select.
// The back keys on the layers opened over the room (the player, nested layers, multi-select,
// the call pages ringing and connected): Esc and Alt+Left each close the layer on top (a call
// shrinks into its bubble and goes on), nothing beneath it moves, and the keys are back in the
// input.
#include "call_pages_driver.h"

#include "core/store/chat_drafts.h"
#include "core/store/chat_selection_controller.h"
#include "features/chat/attach/attach_panel.h"
#include "features/chat/bubble/bubble_voice_file.h"
#include "features/chat/chat_input_bar.h"
#include "features/chat/chat_room_page.h"
#include "features/chat/menu/message_menu.h"
#include "features/chat/message_list.h"
#include "widgets/app_navigator.h"
#include "widgets/bottom_sheet.h"
#include "widgets/confirm_dialog.h"
#include "widgets/dialog_overlay.h"
#include "widgets/full_image_gallery_view.h"
#include "widgets/placeholder_page.h"
#include "widgets/video_full_player.h"
#include "widgets/viewer/mpv_video_view.h"

#include "window_driver.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

using namespace chattest;
using mobile::ChatRoomPage;

namespace {

struct Action
{
    QString name;
    std::function<void()> run;
};

// A layer the phone opens over the room that the catalogue does not open so (from a bubble,
// over another layer, a call): `open` shows it as the user opens it and answers the widget
// the back keys must close; `closed` says it went as it should.
struct Layer
{
    QString name;
    std::function<QWidget *()> open;
    std::function<bool(QWidget *)> closed;
    std::function<void()> after; // what the layer left open below it is closed again
};

} // namespace

class MobileKeysTest : public ChatStoreFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        start();
        m_calls.install();
        DialogOverlay::setAnimationsEnabled(false);
        // The navigator inside a window of its own, as in the app: keys nobody holds go to
        // that window, not to the navigator.
        m_window = std::make_unique<QWidget>();
        auto *col = new QVBoxLayout(m_window.get());
        col->setContentsMargins(0, 0, 0, 0);
        m_nav = new AppNavigator(m_window.get());
        m_nav->setBackKeysEnabled(true);
        col->addWidget(m_nav);
        m_window->resize(390, 844);
        m_nav->push(new PlaceholderPage(QStringLiteral("消息"), false));
        m_window->show();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }
    void cleanupTestCase()
    {
        m_window.reset();
        m_calls.uninstall();
    }
    // Bob's room, with his text and file, on a fresh first screen.
    void init()
    {
        // What a failed step left open stays out of the next one.
        MessageMenu::remove();
        while (ModalOverlay *open = m_nav->topModal())
            open->finish();
        CallPagesDriver::endAnyCall();
        ChatSelectionControllerMobile::instance().exit();
        m_nav->popToFirst();
        // Each step starts with an empty input: what the last one left typed was kept as the
        // room's draft when the room left.
        ChatDrafts::instance().take(kBobConv);
        wait(store.ensureConvExists(kBobConv, kBob));
        if (!stored(QStringLiteral("k1"))) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            storeMessage(MessageModel(QStringLiteral("k1"), kBobConv, kBob, kMe, QStringLiteral("text"),
                                      MessageModel::textPayload(QStringLiteral("在吗")), now - 2000,
                                      QStringLiteral("read")));
            // Nothing to fetch there: a download fails without opening anything.
            const QString missing = m_server.baseUrl() + QStringLiteral("/media/missing.pdf");
            storeMessage(MessageModel(QStringLiteral("k2"), kBobConv, kBob, kMe, QStringLiteral("file"),
                                      json::dumpString(Json{{"content", json::toStd(missing)},
                                                            {"name", "report.pdf"}, {"size", 10840}}),
                                      now - 1000, QStringLiteral("read")));
        }
        m_room = new ChatRoomPage(kBob, false);
        m_nav->push(m_room);
        QTRY_VERIFY(m_room->isFirstScreenLoaded());
    }

    void keysComeBackToTheInput();
    void tapOnTheListPutsThemAway();
    void backKeysCloseTheLayerOnTop_data();
    void backKeysCloseTheLayerOnTop();

private:
    QWindow *win() const { return m_window->windowHandle(); }
    mobile::ChatInputBar *input() const { return m_room->inputBar(); }
    QWidget *field() const { return input()->field(); }
    void type(Qt::Key key) { QTest::keyClick(win(), key); }
    // A tap on `w` once it lies where it shows: the input bar moves while a panel slides, and
    // its place is final only once the layouts asked for meanwhile have run (two readings agree).
    void clickOn(const QWidget *w)
    {
        QPoint last(-1, -1);
        const auto settled = [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            const QPoint c = windowdriver::inWindow(m_window.get(), w).center();
            const QWidget *at = m_window->childAt(c);
            const bool same = c == std::exchange(last, c);
            return same && at && (at == w || w->isAncestorOf(at));
        };
        QTRY_VERIFY(settled());
        windowdriver::clickOn(m_window.get(), w);
    }
    void pressEsc() { windowdriver::pressEsc(m_window.get()); }
    void pressAltLeft() { QTest::keyClick(win(), Qt::Key_Left, Qt::AltModifier); }
    // A back key with a panel open closes the panel; the room stays.
    void closePanelByBack(bool emoji, bool esc)
    {
        if (emoji)
            clickOn(input()->emojiToggle());
        else
            clickOn(input()->attachToggle());
        QTRY_COMPARE(input()->panelAreaHeight(), mobile::ChatInputBar::PanelHeight);
        if (esc)
            pressEsc();
        else
            pressAltLeft();
        QTRY_VERIFY(!input()->emojiShown() && !input()->attachShown());
        QCOMPARE(m_nav->currentPage(), m_room);
        QTRY_COMPARE(input()->panelAreaHeight(), 0);
    }
    static QString focusName()
    {
        QWidget *f = QApplication::focusWidget();
        return f ? QString::fromLatin1(f->metaObject()->className()) + u' ' + f->objectName() : QStringLiteral("none");
    }
    // A tap on the list's empty top, above the messages.
    void tapList()
    {
        const QWidget *vp = m_room->messageList()->viewport();
        windowdriver::clickAt(m_window.get(), windowdriver::inWindow(m_window.get(), vp).topLeft() + QPoint(vp->width() - 20, 10));
    }
    static MessageModel message(const QString &id) { return stored(id).value(); }
    MessageMenuOverlay *menu() const { return qobject_cast<MessageMenuOverlay *>(MessageMenu::current()); }
    // The message menu of Bob's text, opened by a long press (the press has put the keys away).
    void openMenu()
    {
        tapList();
        m_room->messageList()->onBubbleMenu(message(QStringLiteral("k1")), QRect(20, 300, 150, 40));
        QTRY_VERIFY(menu() && menu()->isVisible());
    }
    void pickInMenu(const char *action)
    {
        const int i = int(menu()->actions().indexOf(QString::fromLatin1(action)));
        QVERIFY(i >= 0);
        menu()->pick(i);
    }
    void openAttachments()
    {
        clickOn(input()->attachToggle());
        QTRY_COMPARE(input()->panelAreaHeight(), mobile::ChatInputBar::PanelHeight);
    }
    void askDownload(bool confirm)
    {
        tapList();
        mobile::BubbleFile(message(QStringLiteral("k2")), false, 390, 300).tap(m_room);
        ConfirmDialog *ask = nullptr;
        QTRY_VERIFY((ask = qobject_cast<ConfirmDialog *>(m_nav->topModal())));
        clickOn(confirm ? ask->confirmButton() : ask->cancelButton());
        QTRY_VERIFY(!m_nav->topModal());
    }
    QList<Action> actions();
    QList<Layer> layers();
    void pressBack(bool altLeft) { altLeft ? pressAltLeft() : pressEsc(); }

    std::unique_ptr<QWidget> m_window;
    CallPagesDriver m_calls;
    int m_fileCount = 0;
    AppNavigator *m_nav = nullptr;
    ChatRoomPage *m_room = nullptr;
};

QList<Action> MobileKeysTest::actions()
{
    return {
        {QStringLiteral("the attachment panel closed by its button"),
         [this] {
             openAttachments();
             clickOn(input()->attachToggle());
         }},
        {QStringLiteral("the emoji panel closed by its button"),
         [this] {
             clickOn(input()->emojiToggle());
             QTRY_VERIFY(input()->emojiShown());
             QTRY_COMPARE(input()->panelAreaHeight(), mobile::ChatInputBar::PanelHeight);
             clickOn(input()->emojiToggle());
             QTRY_VERIFY(!input()->emojiShown());
         }},
        {QStringLiteral("the attachment panel closed with Esc"), [this] { closePanelByBack(false, true); }},
        {QStringLiteral("the attachment panel closed with Alt+Left"), [this] { closePanelByBack(false, false); }},
        {QStringLiteral("the emoji panel closed with Esc"), [this] { closePanelByBack(true, true); }},
        {QStringLiteral("the emoji panel closed with Alt+Left"), [this] { closePanelByBack(true, false); }},
        {QStringLiteral("a call from the attachment panel that ends"),
         [this] {
             // The call has ended already: its page goes after its first frame, as after 挂断.
             bool shown = false;
             input()->onVoiceCall = [this, &shown] {
                 VoiceCallPage::open();
                 shown = qobject_cast<VoiceCallPage *>(m_nav->currentPage());
             };
             openAttachments();
             clickOn(input()->attachPanel()->item(QStringLiteral("语音通话")));
             QVERIFY(shown);
             QTRY_COMPARE(m_nav->currentPage(), m_room);
         }},
        {QStringLiteral("the burn picker closed with Esc"),
         [this] {
             openAttachments();
             clickOn(input()->attachPanel()->item(QStringLiteral("阅后即焚")));
             QTRY_VERIFY(qobject_cast<BottomSheet *>(m_nav->topModal()));
             pressEsc();
             QTRY_VERIFY(!m_nav->topModal());
         }},
        {QStringLiteral("the download question answered 取消"), [this] { askDownload(false); }},
        {QStringLiteral("the download question answered 下载"), [this] { askDownload(true); }},
        {QStringLiteral("回复 in the message menu"),
         [this] {
             openMenu();
             pickInMenu("reply");
             QTRY_VERIFY(m_room->replyTo());
         }},
        {QStringLiteral("the message menu closed with Esc"),
         [this] {
             openMenu();
             pressEsc();
             QTRY_VERIFY(!menu());
         }},
        {QStringLiteral("the message menu closed by a tap outside it"),
         [this] {
             openMenu();
             tapList();
             QTRY_VERIFY(!menu());
         }},
        {QStringLiteral("the forward sheet closed with Esc"),
         [this] {
             openMenu();
             pickInMenu("forward");
             QTRY_VERIFY(qobject_cast<BottomSheet *>(m_nav->topModal()));
             pressEsc();
             QTRY_VERIFY(!m_nav->topModal());
         }},
        {QStringLiteral("multi-select left with 取消"),
         [this] {
             openMenu();
             pickInMenu("multi_select");
             QTRY_VERIFY(ChatSelectionControllerMobile::instance().isSelecting());
             clickOn(m_room->selectionCancelButton());
             QTRY_VERIFY(!ChatSelectionControllerMobile::instance().isSelecting());
         }},
    };
}

// The input tapped (empty: with text in it the ⊕ button gives way to 发送), the action, "b"
// typed: "b" in the input. The first failing action ends the walk: what follows it would
// start from a broken state and only repeat the one fault.
void MobileKeysTest::keysComeBackToTheInput()
{
    const auto stopped = [](const Action &a) {
        if (!QTest::currentTestFailed())
            return false;
        qInfo().noquote() << QStringLiteral("stopped at: ") + a.name;
        return true;
    };
    for (const Action &a : actions()) {
        init();
        if (stopped(a))
            return;
        clickOn(field());
        QTRY_VERIFY(field()->hasFocus());
        a.run();
        if (stopped(a))
            return;
        QTRY_VERIFY2(field()->hasFocus(), qPrintable(a.name + QStringLiteral(": the keys went to ") + focusName()));
        type(Qt::Key_B);
        QVERIFY2(input()->text() == QStringLiteral("b"), qPrintable(a.name + QStringLiteral(": ") + input()->text()));
        input()->field()->clear();
    }
}

QList<Layer> MobileKeysTest::layers()
{
    const auto gone = [](QWidget *w) { return !w || w->isHidden(); };
    // The call shrank into its bubble and goes on; its page left.
    const auto minimised = [this](QWidget *page) { return CallPagesDriver::minimised(m_nav, page); };
    // A layer opens as its animation ends: on a loaded machine that may take seconds (the
    // wait ends as soon as it is open).
    const auto modal = [this]() -> QWidget * {
        (void)QTest::qWaitFor([this] { return m_nav->topModal() && m_nav->topModal()->isVisible(); }, 30000);
        return m_nav->topModal();
    };
    const auto detach = [](auto task) { QCoro::connect(std::move(task), qApp, [](auto &&...) {}); };
    return {
        {QStringLiteral("the download question"),
         [this, modal] {
             // A file never asked for before (one that failed is fetched again without a word),
             // received as the server hands it over.
             const QString id = QString::number(8700000 + ++m_fileCount);
             const QString url = m_server.baseUrl() + QStringLiteral("/media/") + id + QStringLiteral(".pdf");
             wait(store.onMessage(privateData(
                 kBob, kMe, id, Json{{"content", json::toStd(url)}, {"name", "report.pdf"}, {"size", 10840}},
                 QStringLiteral("file"))));
             const MessageModel file = message(id);
             mobile::BubbleFile(file, false, 390, 300).tap(m_room);
             return modal();
         },
         gone, {}},
        {QStringLiteral("the burn picker over the attachment panel"),
         [this, modal] {
             openAttachments();
             clickOn(input()->attachPanel()->item(QStringLiteral("阅后即焚")));
             return modal();
         },
         // The panel it was opened from stays; the next back closes it.
         [this, gone](QWidget *w) { return gone(w) && input()->attachShown(); },
         [this] {
             pressEsc();
             QTRY_VERIFY(!input()->attachShown());
         }},
        {QStringLiteral("the message menu"),
         [this]() -> QWidget * {
             openMenu();
             return menu();
         },
         [this](QWidget *) { return !menu(); }, {}},
        {QStringLiteral("multi-select"),
         [this]() -> QWidget * {
             openMenu();
             pickInMenu("multi_select");
             (void)QTest::qWaitFor([] { return ChatSelectionControllerMobile::instance().isSelecting(); }, 30000);
             return m_room->selectionCancelButton();
         },
         [](QWidget *) { return !ChatSelectionControllerMobile::instance().isSelecting(); }, {}},
        {QStringLiteral("the picture viewer's save sheet"),
         [this, modal, detach]() -> QWidget * {
             detach(FullImageGalleryView::show(m_room, {QStringLiteral("https://h/a.png")}, 0, QStringLiteral("t_"),
                                               ViewerMessage::none()));
             auto *viewer = qobject_cast<FullImageGalleryView *>(modal());
             if (!viewer)
                 return nullptr;
             viewer->onLongPress();
             return viewer->saveSheet();
         },
         // The viewer under the sheet stays; the next back closes it.
         [this, gone](QWidget *sheet) {
             auto *viewer = qobject_cast<FullImageGalleryView *>(m_nav->topModal());
             return gone(sheet) && viewer && !viewer->saveSheet();
         },
         [this] {
             pressEsc();
             QTRY_VERIFY(!m_nav->topModal());
         }},
        {QStringLiteral("the video player"),
         [this, modal, detach]() -> QWidget * {
             detach(VideoFullPlayer::show(m_room, QStringLiteral("https://h/v.mp4"), ViewerMessage::none()));
             auto *player = qobject_cast<VideoFullPlayer *>(modal());
             // As once it plays: the video has the keys, and it takes Left. Before libmpv is
             // up the page is there without its video, and closes all the same.
             if (player && player->video())
                 player->video()->setFocus();
             return player;
         },
         gone, {}},
        {QStringLiteral("a ringing call"), [this]() -> QWidget * { return m_calls.ring(m_nav); }, minimised,
         &CallPagesDriver::endCall},
        {QStringLiteral("a connected call"),
         [this]() -> QWidget * { return m_calls.connect(m_nav, [this](const QWidget *w) { clickOn(w); }); }, minimised,
         &CallPagesDriver::endCall},
    };
}

// Esc or Alt+Left on each layer opened over the room, with the room's input holding the keys
// and a letter: the layer closes (a call shrinks into its bubble), the room stays with its
// text, and the keys are the input's again.
void MobileKeysTest::backKeysCloseTheLayerOnTop_data()
{
    QTest::addColumn<int>("layer");
    QTest::addColumn<bool>("altLeft");
    const QList<Layer> all = layers();
    for (int i = 0; i < all.size(); ++i)
        for (const bool alt : {false, true})
            QTest::addRow("%s, %s", qPrintable(all[i].name), alt ? "Alt+Left" : "Esc") << i << alt;
}

void MobileKeysTest::backKeysCloseTheLayerOnTop()
{
    QFETCH(int, layer);
    QFETCH(bool, altLeft);
    const Layer l = layers().at(layer);
    clickOn(field());
    QTRY_VERIFY(field()->hasFocus());
    type(Qt::Key_A);
    const int depth = m_nav->depth();

    QPointer<QWidget> opened = l.open();
    QVERIFY2(opened && opened->isVisible(), "the layer did not open");
    pressBack(altLeft);
    QTRY_VERIFY2(l.closed(opened), "not closed as it should be");
    if (l.after)
        l.after();
    // Nothing beneath moved: the room with its text, the keys in its input.
    QTRY_COMPARE(m_nav->depth(), depth);
    QCOMPARE(m_nav->currentPage(), m_room);
    QCOMPARE(input()->text(), QStringLiteral("a"));
    QTRY_VERIFY2(field()->hasFocus(), qPrintable(QStringLiteral("the keys went to ") + focusName()));
    type(Qt::Key_B);
    QCOMPARE(input()->text(), QStringLiteral("ab"));
    input()->field()->clear();
}

// After a tap on the list letters go nowhere, the back key still leaves the room.
void MobileKeysTest::tapOnTheListPutsThemAway()
{
    clickOn(field());
    QTRY_VERIFY(field()->hasFocus());
    type(Qt::Key_A);
    tapList();
    type(Qt::Key_B);
    QCOMPARE(input()->text(), QStringLiteral("a"));
    QVERIFY(!m_room->messageList()->hasFocus());
    pressEsc();
    QTRY_COMPARE(m_nav->depth(), 1);
}

QTEST_MAIN(MobileKeysTest)
#include "mobile_keys_test.moc"
