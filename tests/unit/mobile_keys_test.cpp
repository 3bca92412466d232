// Where typed keys go in the phone's chat room, driven through a real window: a tap on the
// message list puts them away as a phone hides its keyboard (the back key still works), and
// whatever the user opens from the input or a bubble gives them back to the input when it
// closes: the attachment and emoji panels (by their buttons or the back keys, which close a
// panel and leave the room where it is), a call, the download question, the burn picker, the
// message menu and its actions, multi-select.
#include "chat_store_fixture.h"

#include "core/store/chat_selection_controller.h"
#include "features/chat/attach/attach_panel.h"
#include "features/chat/bubble/bubble_voice_file.h"
#include "features/chat/chat_input_bar.h"
#include "features/chat/chat_room_page.h"
#include "features/chat/menu/message_menu.h"
#include "features/chat/message_list.h"
#include "features_desktop/call/voice_call_page.h"
#include "widgets/app_navigator.h"
#include "widgets/bottom_sheet.h"
#include "widgets/confirm_dialog.h"
#include "widgets/dialog_overlay.h"
#include "widgets/placeholder_page.h"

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

} // namespace

class MobileKeysTest : public ChatStoreFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        start();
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
    void cleanupTestCase() { m_window.reset(); }
    // Bob's room, with his text and file, on a fresh first screen.
    void init()
    {
        MessageMenu::remove();
        ChatSelectionControllerMobile::instance().exit();
        m_nav->popToFirst();
        wait(store.ensureConvExists(kBobConv, kBob));
        if (!stored(QStringLiteral("k1"))) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            MessageDAO().insert(MessageModel(QStringLiteral("k1"), kBobConv, kBob, kMe, QStringLiteral("text"),
                                             MessageModel::textPayload(QStringLiteral("在吗")), now - 2000,
                                             QStringLiteral("read")));
            // Nothing to fetch there: a download fails without opening anything.
            const QString missing = m_server.baseUrl() + QStringLiteral("/media/missing.pdf");
            MessageDAO().insert(MessageModel(QStringLiteral("k2"), kBobConv, kBob, kMe, QStringLiteral("file"),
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

    std::unique_ptr<QWidget> m_window;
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
