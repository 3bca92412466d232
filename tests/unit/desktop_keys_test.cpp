// Where typed keys go in the real window after the actions of the chat pane: after a menu, a
// popup or a viewer opened from a bubble, after the drawer's actions, a mention picked with
// the mouse and a call page that closes, the letters typed land in the chat input, never in
// a list without a caret or in the global search box. Esc closes the pane's last layers.
#include "build_speed.h"
#include "chat_store_fixture.h"

#include "app/main_window.h"
#include "core/store/friend_store.h"
#include "core/store/group_store.h"
#include "core/store/call_store.h"
#include "features_desktop/call/incoming_call_page.h"
#include "features_desktop/call/voice_call_page.h"
#include "features_desktop/chat/chat_desktop_page.h"
#include "features_desktop/chat/chat_drawer_layer.h"
#include "features_desktop/chat/chat_info_drawer.h"
#include "features_desktop/chat/chat_list_view.h"
#include "features_desktop/contacts/contact_list_view.h"
#include "features_desktop/contacts/letter_index_bar.h"
#include "features_desktop/root/desktop_nav_rail.h"
#include "features_desktop/root/profile_menu.h"
#include "features_desktop/chat/chat_page_parts.h"
#include "features_desktop/chat/desktop_chat_input.h"
#include "features_desktop/chat/desktop_chat_input_parts.h"
#include "features_desktop/chat/desktop_emoji_popover.h"
#include "features_desktop/chat/desktop_message_list.h"
#include "features_desktop/chat/mention_panel.h"
#include "features_desktop/chat/multi_select_bar.h"
#include "features_desktop/chat/pc_emoji_panel.h"
#include "features_desktop/group/group_detail_drawer.h"
#include "features_desktop/group/group_drawer_parts.h"
#include "features_desktop/group/search_chat_record_popup_pc.h"
#include "features_desktop/root/desktop_add_friend_dialog.h"
#include "features_desktop/root/desktop_layers.h"
#include "features_desktop/root/desktop_root_page.h"
#include "features_desktop/root/desktop_second_column_header.h"
#include "core/store/chat_selection_controller.h"
#include "widgets/desktop_popup.h"
#include "widgets/hover_button.h"
#include "widgets/dialog_overlay.h"
#include "widgets/pc/desktop_context_menu.h"
#include "widgets/pc/full_image_gallery_view_pc.h"
#include "widgets/pc/pc_controls.h"
#include "widgets/pc/pc_confirm_dialog.h"
#include "widgets/pc/pc_paste_image_dialog.h"
#include "widgets/pc/video_full_player_pc.h"
#include "widgets/call_overlay.h"
#include "platform/fake_rtc_engine.h"

#include "fake_window_manager.h"
#include "held_workers.h"
#include "window_driver.h"

#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTextEdit>
#include <QScrollArea>
#include <QToolButton>
#include <functional>

using namespace chattest;

namespace {

// One thing done in the chat pane; `run` returns once it is done.
struct Action
{
    QString name;
    std::function<void()> run;
};

} // namespace

class DesktopKeysTest : public ChatStoreFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        start();
        DialogOverlay::setAnimationsEnabled(false);
        ChatDrawerLayer::setAnimationsEnabled(false);
        seed();
        m_window = std::make_unique<MainWindow>();
        m_window->navigator()->replaceAll(new DesktopRootPage());
        m_window->show();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        wait(FriendStore::instance().preload());
        wait(GroupStore::instance().ensureGroupCached(kGroup, true));
    }
    void cleanupTestCase() { m_window.reset(); }
    // Bob's chat on a fresh first screen (a case may have cleared it, or left a reply).
    void init()
    {
        seed();
        openChat(kGroup, kGroup, true);
        openChat(kBobConv, kBob, false);
    }

    void keysLandInTheInput();
    void escapeClosesThePaneLayers();
    void groupDrawerLeavesTheKeysInTheInput();
    void dialogKeepsTheKeysWhileOpen();
    void everyShellLayerGivesTheKeysBack();
    void typingAfterAClickInALayer();
    void callStandsAboveDialogs();
    void groupNoticeTakesTheKeys();
    void keysComeBackFromTheListsAndMenus();
    void unsentTextStaysWithItsChat();
    void pasteAfterCopyingAPicture();
    void clickOnTheEmojiButtonAfterItsHover();
    void arrivalsUnderACallPage();
    void popupsAreRoundToTheirCorners();
    void deletingTheLastMessageUpdatesItsRow();

private:
    // Bob's picture, text and video (清空聊天记录 removes them).
    void seed()
    {
        if (stored(QStringLiteral("9303")))
            return;
        const QString picture = m_server.baseUrl() + QStringLiteral("/media/photo.png");
        wait(store.ensureConvExists(kBobConv, kBob));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        storeMessage(MessageModel(QStringLiteral("9301"), kBobConv, kBob, kMe, QStringLiteral("image"),
                                  json::dumpString(Json{{"content", json::toStd(picture)}, {"width", 400}, {"height", 300}}),
                                  now - 2000, QStringLiteral("read")));
        storeMessage(MessageModel(QStringLiteral("9302"), kBobConv, kBob, kMe, QStringLiteral("text"),
                                  MessageModel::textPayload(QStringLiteral("这张 photo 拍得不错吧")), now - 1000,
                                  QStringLiteral("read")));
        // The player may fail on it: the viewer shows and closes all the same.
        const QString clip = m_server.baseUrl() + QStringLiteral("/media/clip.mp4");
        storeMessage(MessageModel(QStringLiteral("9303"), kBobConv, kBob, kMe, QStringLiteral("video"),
                                  json::dumpString(Json{{"content", json::toStd(clip)}, {"width", 320}, {"height", 180},
                                                        {"duration", 3}}),
                                  now - 500, QStringLiteral("read")));
    }
    QWindow *win() const { return m_window->windowHandle(); }
    AppNavigator *nav() const { return m_window->navigator(); }
    DesktopRootPage *root() const { return qobject_cast<DesktopRootPage *>(nav()->pages().first()); }
    ChatDesktopPage *page() const { return root()->chatPage(); }
    ChatTextEdit *input() const { return page()->input()->textEdit(); }
    DesktopSecondColumnHeader *header() const
    {
        return root()->secondColumnPage()->findChild<DesktopSecondColumnHeader *>();
    }
    QRect inWindow(const QWidget *w) const { return windowdriver::inWindow(m_window.get(), w); }
    void clickAt(QPoint pos, Qt::MouseButton button = Qt::LeftButton) { windowdriver::clickAt(m_window.get(), pos, button); }
    void clickOn(const QWidget *w) { windowdriver::clickOn(m_window.get(), w); }
    void pressEsc() { windowdriver::pressEsc(m_window.get()); }
    // Keys typed into the window, wherever its focus is.
    void type(const char *text)
    {
        for (const char *c = text; *c; ++c)
            QTest::keyClick(win(), *c);
    }
    ModalOverlay *topModal() const { return nav()->topModal(); }
    static QString focusName()
    {
        QWidget *f = QApplication::focusWidget();
        return f ? QString::fromLatin1(f->metaObject()->className()) + u' ' + f->objectName() : QStringLiteral("none");
    }
    void openChat(qint64 convId, qint64 target, bool group)
    {
        root()->selectTab(0);
        if (root()->openConvId() != std::optional<qint64>(convId))
            root()->openConversation(convId, target, group);
        [&] { QTRY_VERIFY(page() && !page()->isFirstScreenPending()); }();
    }
    // The centre of a message's bubble, in window coordinates.
    // (Scrolled into view first: lines that came since, a call's record, may push it out.)
    QPoint bubble(const QString &msgId)
    {
        DesktopMessageList *list = page()->messageList();
        int row = -1;
        [&] { QTRY_VERIFY((row = list->rowOf(msgId)) >= 0 && list->bodyRectOf(row).isValid()); }();
        if (!list->viewport()->rect().contains(list->bodyRectOf(row).center())) {
            list->jumpToIndex(row, 20);
            [&] { QTRY_VERIFY(list->viewport()->rect().contains(list->bodyRectOf(row).center())); }();
        }
        return inWindow(list->viewport()).topLeft() + list->bodyRectOf(row).center();
    }
    // The entry of the message menu opened on a bubble with the right button.
    void messageMenu(const QString &msgId, const QString &entry)
    {
        clickAt(bubble(msgId), Qt::RightButton);
        DesktopContextMenu *menu = nullptr;
        [&] { QTRY_VERIFY((menu = DesktopContextMenu::current()) && menu->isVisible()); }();
        if (!menu)
            return;
        for (int i = 0; i < menu->entries().size(); ++i) {
            const auto *item = std::get_if<DesktopContextMenuItem>(&menu->entries()[i]);
            if (item && item->label == entry)
                return clickAt(inWindow(menu).topLeft() + menu->entryRect(i).center());
        }
        QFAIL(qPrintable(QStringLiteral("no entry ") + entry));
    }
    ChatInfoDrawer *openDrawer()
    {
        if (!page()->isDetailShown())
            clickOn(page()->header()->findChild<QToolButton *>());
        auto *drawer = qobject_cast<ChatInfoDrawer *>(page()->drawerLayer()->content());
        [&] { QTRY_VERIFY(page()->isDetailShown() && drawer && drawer->isFilled()); }();
        return drawer;
    }
    QList<Action> actions();
    // "@" typed in the group's input, the first member of its list clicked.
    void pickMemberWithTheMouse()
    {
        QTest::keyClick(win(), Qt::Key_At, Qt::ShiftModifier);
        MentionPanel *mentions = nullptr;
        QTRY_VERIFY((mentions = page()->input()->mentionPanel()) && mentions->isVisible() && mentions->rows().size() > 1);
        const QWidget *rows = mentions->findChild<QScrollArea *>()->widget();
        clickAt(inWindow(rows).topLeft() + QPoint(rows->width() / 2, MentionPanel::RowHeight * 3 / 2));
        QTRY_VERIFY(!page()->input()->mentionPanel());
    }
    QList<Action> listsAndMenus();
    ChatListView *conversations() const { return root()->secondColumnPage()->findChild<ChatListView *>(); }
    // The centre of a row of a list in the second column, in window coordinates.
    QPoint rowAt(const VirtualListView *list, int row) const
    {
        return inWindow(list->viewport()).topLeft() + list->rowRect(row).center();
    }
    // The row as it is once the list shows the store's order (it follows a moment later).
    QPoint conversationRow(qint64 convId)
    {
        ChatListView *list = conversations();
        const auto inOrder = [this, list] {
            const QList<Conversation> convs = store.conversations();
            if (!list || list->rows().size() != convs.size())
                return false;
            for (int i = 0; i < convs.size(); ++i)
                if (list->rows()[i].conv.convId != convs[i].convId)
                    return false;
            return true;
        };
        [&] { QTRY_VERIFY(inOrder()); }();
        for (int i = 0; list && i < list->rows().size(); ++i)
            if (list->rows()[i].conv.convId == convId)
                return rowAt(list, i);
        [&] { QFAIL("no such conversation row"); }();
        return {};
    }
    // Below the last row of a list that does not fill its column.
    QPoint belowTheRows(const VirtualListView *list)
    {
        const QRect view = inWindow(list->viewport());
        [&] { QVERIFY2(list->contentHeight() < view.height() - 20, "the rows fill the column"); }();
        return view.bottomLeft() + QPoint(view.width() / 2, -10);
    }
    // The menu shown now, its entry `label` clicked.
    void clickMenuEntry(const QString &label)
    {
        DesktopContextMenu *menu = nullptr;
        [&] { QTRY_VERIFY((menu = DesktopContextMenu::current()) && menu->isVisible()); }();
        if (!menu)
            return;
        QStringList labels;
        for (int i = 0; i < menu->entries().size(); ++i) {
            const auto *item = std::get_if<DesktopContextMenuItem>(&menu->entries()[i]);
            if (item && item->label == label)
                return clickAt(inWindow(menu).topLeft() + menu->entryRect(i).center());
            if (item)
                labels.append(item->label);
        }
        QFAIL(qPrintable(QStringLiteral("no entry %1 in %2").arg(label, labels.join(u','))));
    }
    void menuOpens()
    {
        QTRY_VERIFY(DesktopContextMenu::current() && DesktopContextMenu::current()->isVisible());
    }
    // 查找聊天记录 opened from the drawer, its field holding the keys; null when it did not.
    SearchChatRecordBodyPC *openRecordSearch()
    {
        clickOn(openDrawer()->searchRow());
        DesktopPopup *popup = nullptr;
        SearchChatRecordBodyPC *body = nullptr;
        [&] {
            QTRY_VERIFY((popup = qobject_cast<DesktopPopup *>(topModal())));
            QVERIFY((body = qobject_cast<SearchChatRecordBodyPC *>(popup->body())));
            QTRY_VERIFY(body->field()->hasFocus());
        }();
        return QTest::currentTestFailed() ? nullptr : body;
    }
    // The text a typing field holds.
    static QString fieldText(const QWidget *field)
    {
        if (const auto *line = qobject_cast<const QLineEdit *>(field))
            return line->text();
        if (const auto *text = qobject_cast<const QTextEdit *>(field))
            return text->toPlainText();
        if (const auto *plain = qobject_cast<const QPlainTextEdit *>(field))
            return plain->toPlainText();
        return {};
    }
    // The widget the window shows at the centre of `w`: `w` itself when nothing covers it.
    QWidget *shownAt(const QWidget *w) const
    {
        return m_window->childAt(inWindow(w).center());
    }

    std::unique_ptr<MainWindow> m_window;
    FakeWindowManager m_wm;
};

QList<Action> DesktopKeysTest::actions()
{
    return {
        {QStringLiteral("回复 from the message menu"),
         [this] {
             messageMenu(QStringLiteral("9302"), QStringLiteral("回复"));
             QTRY_VERIFY(page()->replyTo());
         }},
        {QStringLiteral("the picture viewer opened from a bubble"),
         [this] {
             clickAt(bubble(QStringLiteral("9301")));
             QTRY_VERIFY(qobject_cast<FullImageGalleryViewPC *>(topModal()));
             pressEsc();
         }},
        {QStringLiteral("the video viewer closed with Esc"),
         [this] {
             clickAt(bubble(QStringLiteral("9303")));
             QPointer<VideoPopupPc> video;
             QTRY_VERIFY((video = qobject_cast<VideoPopupPc *>(topModal())));
             QTRY_VERIFY(video->isAncestorOf(QApplication::focusWidget()));
             pressEsc();
             // Back at once, whether or not the player still stops: letters typed meanwhile count.
             QVERIFY2(input()->hasFocus(), qPrintable(focusName()));
             QTRY_VERIFY(!video);
         }},
        {QStringLiteral("the forward popup of the message menu"),
         [this] {
             messageMenu(QStringLiteral("9302"), QStringLiteral("转发"));
             QTRY_VERIFY(qobject_cast<DesktopPopup *>(topModal()));
             pressEsc();
         }},
        {QStringLiteral("the burn picker"),
         [this] {
             clickOn(page()->input()->toolButton(DesktopChatInput1::Tool::Burn));
             QTRY_VERIFY(topModal());
             pressEsc();
         }},
        {QStringLiteral("清空聊天记录 in the drawer"),
         [this] {
             clickOn(openDrawer()->clearRow());
             PcConfirmDialog *ask = nullptr;
             QTRY_VERIFY((ask = qobject_cast<PcConfirmDialog *>(topModal())));
             clickOn(ask->confirmButton());
             QTRY_VERIFY(store.getMessagesSync(kBobConv).isEmpty());
         }},
        {QStringLiteral("a 查找聊天记录 result"),
         [this] {
             SearchChatRecordBodyPC *body = openRecordSearch();
             QVERIFY(body);
             QTest::keyClicks(body->field(), QStringLiteral("photo"));
             QTest::keyClick(body->field(), Qt::Key_Return);
             QTRY_VERIFY(!body->results()->results().isEmpty());
             SearchResultList *results = body->results();
             clickAt(inWindow(results->viewport()).topLeft() + results->rowRect(0).center());
             QTRY_VERIFY(!topModal() && !page()->isDetailShown());
         }},
        {QStringLiteral("a call page that closes"),
         [this] {
             // The call has ended already: the page goes right after its first frame, as after 挂断.
             VoiceCallPage::open();
             QTRY_VERIFY(nav()->depth() == 1);
         }},
    };
}

// "a" typed, a click on a bubble (the list takes the keys, as for copying), the action, "b"
// typed: "ab" in the chat input, nothing in the search box and no search results.
void DesktopKeysTest::keysLandInTheInput()
{
    for (const Action &a : actions()) {
        init();
        input()->clear();
        input()->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(input()->hasFocus());
        QTest::keyClick(win(), Qt::Key_A);
        clickAt(bubble(QStringLiteral("9302")));
        QTRY_VERIFY2(page()->messageList()->hasFocus(), qPrintable(a.name + QStringLiteral(": the list has no keys")));
        a.run();
        // A failure inside an action returns from it only: one fault shows as one.
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY2(input()->hasFocus(), qPrintable(a.name + QStringLiteral(": the keys went to ") + focusName()));
        QTest::keyClick(win(), Qt::Key_B);
        QCOMPARE(input()->toPlainText(), QStringLiteral("ab"));
        QVERIFY2(header()->field()->text().isEmpty() && !header()->panel(), qPrintable(a.name));
    }
    // Text typed while the list holds the keys goes on in the input too.
    input()->clear();
    clickAt(bubble(QStringLiteral("9302")));
    QTRY_VERIFY(page()->messageList()->hasFocus());
    type("hi");
    QCOMPARE(input()->toPlainText(), QStringLiteral("hi"));
    QVERIFY(input()->hasFocus());

    // A member picked with the mouse while the search box holds earlier text: the keys stay
    // in the input and the box's old results do not come back by themselves.
    clickOn(header()->field());
    type("zz");
    QTRY_VERIFY(header()->panel());
    openChat(kGroup, kGroup, true);
    input()->clear();
    clickOn(input());
    QTRY_VERIFY(!header()->panel() && input()->hasFocus());
    bool searchTookKeys = false;
    const auto watch = connect(qApp, &QApplication::focusChanged, this,
                               [&](QWidget *, QWidget *now) { searchTookKeys |= now == header()->field(); });
    pickMemberWithTheMouse();
    disconnect(watch);
    QVERIFY(!searchTookKeys);
    QVERIFY(input()->hasFocus());
    QVERIFY(!header()->panel() && !header()->isSearchPending());
    QTest::keyClick(win(), Qt::Key_X);
    QVERIFY(input()->toPlainText().endsWith(u'x'));
    // Nor do they when the box gets the keys by itself (Tab, which selects its text).
    header()->field()->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(header()->field()->hasFocus());
    QVERIFY(!header()->panel() && !header()->isSearchPending());
    // Only typing there does.
    QTest::keyClick(win(), Qt::Key_Y);
    QVERIFY(header()->isSearchPending());
    QTRY_VERIFY(header()->panel());
    header()->clearSearch();
    input()->clear();
}

// Esc closes the reply bar, the drawer, the emoji and sticker panel, and leaves multi-select;
// the keys are in the input afterwards.
void DesktopKeysTest::escapeClosesThePaneLayers()
{
    // The reply bar is one of them.
    messageMenu(QStringLiteral("9302"), QStringLiteral("回复"));
    QTRY_VERIFY(page()->replyTo());
    QTRY_VERIFY(input()->hasFocus());
    pressEsc();
    QTRY_VERIFY(!page()->replyTo());
    QVERIFY(input()->hasFocus());

    openDrawer();
    input()->setFocus();
    pressEsc();
    QTRY_VERIFY(!page()->isDetailShown());
    QVERIFY(input()->hasFocus());

    // Opened, then with the keys in the drawer itself (a switch clicked).
    clickOn(openDrawer()->pinRow());
    pressEsc();
    QTRY_VERIFY(!page()->isDetailShown());
    QTRY_VERIFY2(input()->hasFocus(), qPrintable(focusName()));
    clickOn(openDrawer()->pinRow()); // unpinned again
    pressEsc();

    // With the keys in the search field above the list: the drawer is still the top layer,
    // for Esc and for Alt+Left, and the field keeps the keys.
    for (bool altLeft : {false, true}) {
        openDrawer();
        header()->field()->setFocus();
        QTRY_VERIFY(header()->field()->hasFocus());
        if (altLeft)
            QTest::keyClick(win(), Qt::Key_Left, Qt::AltModifier);
        else
            pressEsc();
        QTRY_VERIFY2(!page()->isDetailShown(), altLeft ? "Alt+Left" : "Esc");
        QVERIFY(header()->field()->hasFocus());
    }
    input()->setFocus();

    DesktopEmojiPopover *emoji = page()->input()->emojiPopover();
    for (bool stickers : {false, true}) {
        const QPoint button = inWindow(page()->input()->toolButton(DesktopChatInput1::Tool::Emoji)).center();
        QTest::mouseMove(win(), button - QPoint(0, 60));
        QTest::mouseMove(win(), button); // the pointer resting on the button opens it
        QTRY_VERIFY(emoji->isOpen() && emoji->card()->isVisible());
        if (stickers) {
            clickOn(emoji->panel()->stickerModeButton());
            QTRY_VERIFY(emoji->panel()->stickerMode());
        }
        pressEsc();
        QTRY_VERIFY(!emoji->isOpen() && !emoji->card()->isVisible());
        QVERIFY(input()->hasFocus());
        QTest::mouseMove(win(), button - QPoint(0, 60));
    }

    messageMenu(QStringLiteral("9302"), QStringLiteral("多选"));
    QTRY_VERIFY(page()->selection()->isSelecting());
    pressEsc();
    QTRY_VERIFY(!page()->selection()->isSelecting());
    QTRY_VERIFY2(input()->hasFocus(), qPrintable(focusName()));
}

// The group drawer used (a switch clicked), then closed by a click on the message area, or
// 群管理 closed above it while it stays open: the letters typed next go on in the chat input,
// not into the search box or nowhere.
void DesktopKeysTest::groupDrawerLeavesTheKeysInTheInput()
{
    openChat(kGroup, kGroup, true);
    const auto drawer = [this] {
        if (!page()->isDetailShown())
            clickOn(page()->header()->findChild<QToolButton *>());
        auto *d = qobject_cast<GroupDetailDrawer *>(page()->drawerLayer()->content());
        [&] { QTRY_VERIFY(page()->isDetailShown() && d && d->pinRow()->isVisible()); }();
        return d;
    };
    const auto typed = [this](const QString &step, const QString &text) {
        QTRY_VERIFY2(input()->hasFocus(), qPrintable(step + QStringLiteral(": the keys went to ") + focusName()));
        QTest::keyClick(win(), Qt::Key_B);
        QCOMPARE(input()->toPlainText(), text);
        QVERIFY2(header()->field()->text().isEmpty() && !header()->panel(), qPrintable(step));
    };
    input()->clear();
    clickOn(input());
    QTRY_VERIFY(input()->hasFocus());
    QTest::keyClick(win(), Qt::Key_A);

    clickOn(drawer()->pinRow());
    const QWidget *area = page()->messageList()->viewport();
    clickAt(inWindow(area).topLeft() + QPoint(20, 20));
    QTRY_VERIFY(!page()->isDetailShown());
    typed(QStringLiteral("closed by a click on the messages"), QStringLiteral("ab"));

    GroupDetailDrawer *d = drawer();
    clickOn(d->pinRow());
    DrawerToolItem *manage = nullptr;
    for (DrawerToolItem *t : d->tools())
        if (t->label() == QStringLiteral("群管理"))
            manage = t;
    QVERIFY(manage && manage->isVisible());
    clickOn(manage);
    QTRY_VERIFY(qobject_cast<DesktopPopup *>(topModal()));
    pressEsc();
    QTRY_VERIFY(!topModal());
    QVERIFY(page()->isDetailShown());
    typed(QStringLiteral("群管理 closed above the drawer"), QStringLiteral("abb"));

    clickOn(d->pinRow()); // unpinned again
    pressEsc();
    QTRY_VERIFY(!page()->isDetailShown());
    input()->clear();
    openChat(kBobConv, kBob, false);
}

// While a dialog is open its keys stay in it, also when another widget asks for them (the
// chat input, the search box); closed, it gives them back to the widget that had them.
void DesktopKeysTest::dialogKeepsTheKeysWhileOpen()
{
    input()->clear();
    input()->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(input()->hasFocus());
    clickOn(header()->plusButton());
    QToolButton *add = nullptr;
    QTRY_VERIFY((add = header()->menu() ? header()->menu()->findChild<QToolButton *>(QStringLiteral("plusItem1")) : nullptr)
                && add->isVisible());
    clickOn(add);
    ModalOverlay *dialog = nullptr;
    QTRY_VERIFY((dialog = topModal()) && dialog->findChild<DesktopAddFriendDialog *>());
    QTRY_VERIFY(dialog->isAncestorOf(QApplication::focusWidget()));
    QWidget *field = QApplication::focusWidget();
    for (QWidget *taker : {static_cast<QWidget *>(input()), static_cast<QWidget *>(header()->field())}) {
        taker->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), field);
    }
    type("139");
    QCOMPARE(qobject_cast<QLineEdit *>(field)->text(), QStringLiteral("139"));
    QVERIFY(input()->toPlainText().isEmpty() && header()->field()->text().isEmpty());
    pressEsc();
    QTRY_VERIFY(!topModal());
    QTRY_VERIFY2(input()->hasFocus(), qPrintable(focusName()));
    QTest::keyClick(win(), Qt::Key_C);
    QCOMPARE(input()->toPlainText(), QStringLiteral("c"));
    input()->clear();
}

// Every layer the shell opens, from the program's own list, each opened twice over an open
// chat while the conversation list holds the keys (Tab took them there): one with text fields
// has the keys in one of them at once; closed with Esc, then with a click beside it, it gives
// the keys to the chat input, not back to the list.
void DesktopKeysTest::everyShellLayerGivesTheKeysBack()
{
    for (const desktoplayers::Layer &layer : desktoplayers::all()) {
        for (const bool byEscape : {true, false}) {
            const QString step = layer.name + (byEscape ? QStringLiteral(", Esc") : QStringLiteral(", a click beside it"));
            input()->clear();
            auto *conversations = root()->secondColumnPage()->findChild<ChatListView *>();
            QVERIFY(conversations);
            conversations->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(conversations->hasFocus());
            auto opening = desktoplayers::open(layer.id, root()->secondColumnPage());
            ModalOverlay *layerShown = nullptr;
            QTRY_VERIFY2((layerShown = topModal()) && layerShown->isVisible(), qPrintable(step));
            QTRY_VERIFY2(layerShown->isAncestorOf(QApplication::focusWidget()) || layerShown->hasFocus(),
                         qPrintable(step + QStringLiteral(": the keys went to ") + focusName()));
            auto *dialog = qobject_cast<DialogOverlay *>(layerShown);
            QList<QWidget *> fields;
            for (QWidget *w : layerShown->findChildren<QWidget *>())
                if (w->isVisibleTo(layerShown) && (qobject_cast<QLineEdit *>(w) || qobject_cast<QTextEdit *>(w)
                                                   || qobject_cast<QPlainTextEdit *>(w)))
                    fields.append(w);
            if (!fields.isEmpty()) {
                QTRY_VERIFY2(fields.contains(QApplication::focusWidget()),
                             qPrintable(step + QStringLiteral(": no field has the keys, ") + focusName()));
                QWidget *field = QApplication::focusWidget();
                type("q");
                QVERIFY2(fieldText(field).endsWith(u'q'), qPrintable(step));
            }
            if (byEscape)
                pressEsc();
            else if (dialog) // on the dim barrier, left of the card
                clickAt(inWindow(layerShown).topLeft() + dialog->cardGeometry().topLeft() + QPoint(-12, 40));
            QTRY_VERIFY2(!topModal(), qPrintable(step + QStringLiteral(": still open")));
            QTRY_VERIFY2(input()->hasFocus(), qPrintable(step + QStringLiteral(": the keys went to ") + focusName()));
            QTest::keyClick(win(), Qt::Key_B);
            QCOMPARE(input()->toPlainText(), QStringLiteral("b"));
            QVERIFY2(header()->field()->text().isEmpty(), qPrintable(step));
            if (QTest::currentTestFailed())
                return;
        }
    }
    input()->clear();
}

// A click on a layer's blank part (under the 查找聊天记录 results) leaves no caret behind:
// the letters typed next go on in its field.
void DesktopKeysTest::typingAfterAClickInALayer()
{
    SearchChatRecordBodyPC *body = openRecordSearch();
    QVERIFY(body);
    type("ph");
    QTest::keyClick(body->field(), Qt::Key_Return);
    QTRY_VERIFY(!body->results()->results().isEmpty());
    const QRect below = inWindow(body->results()->viewport());
    clickAt(below.bottomLeft() + QPoint(below.width() / 2, -6));
    type("oto");
    QCOMPARE(body->field()->text(), QStringLiteral("photo"));
    pressEsc();
    QTRY_VERIFY(!topModal());
    QTRY_VERIFY2(input()->hasFocus(), qPrintable(focusName()));
    if (page()->isDetailShown())
        pressEsc();
    QTRY_VERIFY(!page()->isDetailShown());
    input()->clear();
}

// A call that rings while a dialog is open stands above it and takes the first click; when
// the call has ended the dialog has the keys again, and after it the chat input. The bubble
// of a minimised call, rejected with its ×, leaves the keys in the input.
void DesktopKeysTest::callStandsAboveDialogs()
{
    FakeRtcEngine engine;
    CallStore &calls = CallStore::instance();
    calls.setEngine(&engine);
    const auto done = qScopeGuard([&calls] {
        QCoro::waitFor(calls.hangup());
        CallOverlayController::instance().hide();
        calls.setEngine(nullptr);
    });
    int n = 0;
    const auto ring = [&] {
        // The last call has let go of the line.
        QTRY_VERIFY(!calls.active() && !calls.hangingUp() && !calls.releasing());
        const QString id = QStringLiteral("keys-call-%1").arg(++n);
        QCoro::waitFor(calls.handleCallSignal(
            QStringLiteral("CALL_INVITE"),
            Json{{"callId", json::toStd(id)}, {"appId", "app"}, {"channelId", json::toStd(QStringLiteral("ch-") + id)},
                 {"fromUid", kBob}, {"fromNick", "鲍勃"}, {"toUid", kMe}, {"token", "tok"}}));
        IncomingVoiceCallPage::showFromStore();
    };
    input()->clear();
    input()->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(input()->hasFocus());
    clickOn(openDrawer()->clearRow());
    PcConfirmDialog *ask = nullptr;
    QTRY_VERIFY((ask = qobject_cast<PcConfirmDialog *>(topModal())));
    QTRY_VERIFY(ask->isAncestorOf(QApplication::focusWidget()) || ask->hasFocus());

    for (const bool answer : {false, true}) {
        ring();
        IncomingVoiceCallPage *incoming = nullptr;
        QTRY_VERIFY((incoming = qobject_cast<IncomingVoiceCallPage *>(nav()->currentPage())) && incoming->isVisible());
        QVERIFY(!topModal());
        auto *button = incoming->findChild<QPushButton *>(answer ? QStringLiteral("CallAccept") : QStringLiteral("CallReject"));
        QVERIFY(button);
        QVERIFY2(shownAt(button) == button, "the call page lies under the dialog");
        clickOn(button);
        if (answer) {
            VoiceCallPage *call = nullptr;
            QTRY_VERIFY((call = qobject_cast<VoiceCallPage *>(nav()->currentPage())) && call->isVisible());
            auto *hangup = call->findChild<QPushButton *>(QStringLiteral("CallHangup"));
            QVERIFY2(hangup && shownAt(hangup) == hangup, "the call page lies under the dialog");
            clickOn(hangup);
        }
        QTRY_COMPARE(nav()->depth(), 1);
        QVERIFY(topModal() == ask);
        QTRY_VERIFY2(ask->isAncestorOf(QApplication::focusWidget()) || ask->hasFocus(), qPrintable(focusName()));
        QTRY_VERIFY(!calls.active());
        if (QTest::currentTestFailed())
            return;
    }
    pressEsc();
    QTRY_VERIFY(!topModal());
    QTRY_VERIFY2(input()->hasFocus(), qPrintable(focusName()));
    QTest::keyClick(win(), Qt::Key_B);
    QCOMPARE(input()->toPlainText(), QStringLiteral("b"));

    // Minimised to its bubble and rejected there.
    ring();
    IncomingVoiceCallPage *incoming = nullptr;
    QTRY_VERIFY((incoming = qobject_cast<IncomingVoiceCallPage *>(nav()->currentPage())));
    auto *minimise = incoming->findChild<QPushButton *>(QStringLiteral("CallMinimize"));
    QVERIFY(minimise);
    clickOn(minimise);
    CallMiniBubble *bubble = nullptr;
    QTRY_VERIFY((bubble = CallOverlayController::instance().bubble()) && bubble->isVisible());
    QTRY_COMPARE(nav()->depth(), 1);
    QTRY_VERIFY2(input()->hasFocus(), qPrintable(focusName()));
    clickOn(bubble->findChild<QPushButton *>(QStringLiteral("CallBubbleHangup")));
    QTRY_VERIFY(!CallOverlayController::instance().bubble());
    QTRY_VERIFY2(input()->hasFocus(), qPrintable(focusName()));
    QTest::keyClick(win(), Qt::Key_C);
    QCOMPARE(input()->toPlainText(), QStringLiteral("bc"));
    input()->clear();
}

// 群公告 opened from the group drawer by its owner: its one field has the keys at once.
void DesktopKeysTest::groupNoticeTakesTheKeys()
{
    openChat(kGroup, kGroup, true);
    if (!page()->isDetailShown())
        clickOn(page()->header()->findChild<QToolButton *>());
    GroupDetailDrawer *drawer = nullptr;
    QTRY_VERIFY((drawer = qobject_cast<GroupDetailDrawer *>(page()->drawerLayer()->content())) && page()->isDetailShown()
                && drawer->noticeSection() && drawer->noticeSection()->isVisible());
    clickOn(drawer->noticeSection());
    DesktopPopup *popup = nullptr;
    QTRY_VERIFY((popup = qobject_cast<DesktopPopup *>(topModal())));
    auto *field = popup->findChild<QPlainTextEdit *>();
    QVERIFY(field && !field->isReadOnly());
    QTRY_VERIFY2(field->hasFocus(), qPrintable(focusName()));
    type("hi");
    QVERIFY(field->toPlainText().endsWith(QStringLiteral("hi")));
    popup->finish();
    QTRY_VERIFY(!topModal());
    QTRY_VERIFY2(input()->hasFocus(), qPrintable(focusName()));
    pressEsc();
    QTRY_VERIFY(!page()->isDetailShown());
    input()->clear();
    openChat(kBobConv, kBob, false);
}

QList<Action> DesktopKeysTest::listsAndMenus()
{
    const auto onConversation = [this](qint64 convId, Qt::MouseButton button) {
        return [this, convId, button] { clickAt(conversationRow(convId), button); };
    };
    // A conversation row's menu entry that switches a setting: chosen twice (on, then off
    // again, or the other way), so the row is as it was.
    const auto rowEntry = [this](qint64 convId, const QString &on, const QString &off) {
        // The setting as the row shows it.
        const auto shown = [this, convId, on] {
            for (const ChatListView::Row &r : conversations()->rows())
                if (r.conv.convId == convId)
                    return on == QStringLiteral("置顶聊天") ? r.conv.pinned : r.conv.mute;
            return false;
        };
        return [this, convId, on, off, shown] {
            for (int round = 0; round < 2; ++round) {
                const bool wasOn = shown();
                clickAt(conversationRow(convId), Qt::RightButton);
                clickMenuEntry(wasOn ? off : on);
                QTRY_VERIFY(!DesktopContextMenu::current());
                QTRY_VERIFY(shown() != wasOn);
            }
        };
    };
    const auto inTab = [this](int tab, std::function<void()> then) {
        return [this, tab, then] {
            root()->selectTab(tab);
            QTRY_VERIFY(root()->secondColumnPage() && root()->secondColumnPage()->isVisible());
            then();
        };
    };
    const auto contacts = [this] {
        ContactListView *list = nullptr;
        [&] {
            QTRY_VERIFY((list = root()->secondColumnPage()->findChild<ContactListView *>()) && list->isVisible()
                        && list->friendRow(kBob) >= 0);
        }();
        return list;
    };
    const auto bobInContacts = [this, contacts] {
        ContactListView *list = contacts();
        return list ? rowAt(list, list->friendRow(kBob)) : QPoint();
    };
    return {
        {QStringLiteral("a click on the open chat's own row"), onConversation(kBobConv, Qt::LeftButton)},
        {QStringLiteral("a click under the conversations"), [this] { clickAt(belowTheRows(conversations())); }},
        {QStringLiteral("置顶聊天 on another row"), rowEntry(kGroup, QStringLiteral("置顶聊天"), QStringLiteral("取消置顶"))},
        {QStringLiteral("消息免打扰 on another row"), rowEntry(kGroup, QStringLiteral("消息免打扰"), QStringLiteral("关闭免打扰"))},
        {QStringLiteral("消息免打扰 on the open chat's row"),
         rowEntry(kBobConv, QStringLiteral("消息免打扰"), QStringLiteral("关闭免打扰"))},
        {QStringLiteral("Esc on a row's menu"),
         [this, onConversation] {
             onConversation(kGroup, Qt::RightButton)();
             menuOpens();
             pressEsc();
             QTRY_VERIFY(!DesktopContextMenu::current());
         }},
        {QStringLiteral("a row's menu closed by a click under the rows"),
         [this, onConversation] {
             onConversation(kGroup, Qt::RightButton)();
             menuOpens();
             clickAt(belowTheRows(conversations()));
             QTRY_VERIFY(!DesktopContextMenu::current());
         }},
        {QStringLiteral("复制文本 in a message's menu"),
         [this] {
             clickAt(bubble(QStringLiteral("9302")), Qt::RightButton);
             clickMenuEntry(QStringLiteral("复制文本"));
             QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("这张 photo 拍得不错吧"));
         }},
        {QStringLiteral("Esc on a message's menu"),
         [this] {
             clickAt(bubble(QStringLiteral("9301")), Qt::RightButton);
             menuOpens();
             pressEsc();
             QTRY_VERIFY(!DesktopContextMenu::current());
         }},
        {QStringLiteral("the + menu of the column closed with Esc"),
         [this] {
             clickOn(header()->plusButton());
             QTRY_VERIFY(header()->menu() && header()->menu()->isVisible());
             pressEsc();
             QTRY_VERIFY(!header()->menu() || !header()->menu()->isVisible());
         }},
        {QStringLiteral("the profile menu closed with Esc"),
         [this] {
             clickOn(root()->rail()->profileMenu());
             QTRY_VERIFY(root()->rail()->profileMenu()->menu());
             pressEsc();
             QTRY_VERIFY(!root()->rail()->profileMenu()->menu());
         }},
        {QStringLiteral("a click on the open chat's friend in the contacts"),
         inTab(1, [this, bobInContacts] { clickAt(bobInContacts()); })},
        {QStringLiteral("a click on a letter of the contacts' index"),
         inTab(1,
               [this, contacts] {
                   contacts();
                   auto *bar = root()->secondColumnPage()->findChild<LetterIndexBar *>();
                   QVERIFY(bar && bar->isVisible());
                   clickAt(inWindow(bar).topLeft() + bar->cellRect(0).center());
               })},
        {QStringLiteral("查看资料 in a contact's menu"),
         inTab(1,
               [this, bobInContacts] {
                   clickAt(bobInContacts(), Qt::RightButton);
                   clickMenuEntry(QStringLiteral("查看资料"));
                   DialogOverlay *card = nullptr;
                   QTRY_VERIFY((card = qobject_cast<DialogOverlay *>(topModal())));
                   clickAt(inWindow(card).topLeft() + card->cardGeometry().topLeft() + QPoint(-12, 40));
                   QTRY_VERIFY(!topModal());
               })},
        {QStringLiteral("a click under the groups"),
         inTab(2,
               [this] {
                   auto *list = root()->secondColumnPage()->findChild<VirtualListView *>();
                   QTRY_VERIFY(list && list->isVisible());
                   clickAt(belowTheRows(list));
               })},
        {QStringLiteral("a right click on a member in the group drawer, then a click beside it"),
         [this] {
             openChat(kGroup, kGroup, true);
             input()->setFocus(Qt::MouseFocusReason);
             QTest::keyClick(win(), Qt::Key_A);
             clickOn(page()->header()->findChild<QToolButton *>());
             GroupDetailDrawer *drawer = nullptr;
             QTRY_VERIFY((drawer = qobject_cast<GroupDetailDrawer *>(page()->drawerLayer()->content()))
                         && page()->isDetailShown() && drawer->memberGrid()->isVisible());
             GroupMemberGrid *grid = drawer->memberGrid();
             clickAt(inWindow(grid).topLeft() + grid->cellRect(0).center(), Qt::RightButton);
             clickAt(inWindow(grid).bottomLeft() + QPoint(grid->width() / 2, -2));
         }},
    };
}

// Over an open chat, "a" typed, then a click on the list column that is no text field, or a
// context menu of the window used: what is typed next, letters, Ctrl+A and Backspace, goes
// on in the chat input.
void DesktopKeysTest::keysComeBackFromTheListsAndMenus()
{
    wait(store.getOrCreateGroupConv(kGroup, QStringLiteral("测试群"), QString()));
    for (const Action &a : listsAndMenus()) {
        init();
        QTRY_VERIFY(conversations());
        input()->clear();
        clickOn(input());
        QTRY_VERIFY(input()->hasFocus());
        QTest::keyClick(win(), Qt::Key_A);
        a.run();
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY2(input()->hasFocus(), qPrintable(a.name + QStringLiteral(": the keys went to ") + focusName()));
        type("bc");
        QCOMPARE(input()->toPlainText(), QStringLiteral("abc"));
        QTest::keyClick(win(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(win(), Qt::Key_Backspace);
        QVERIFY2(input()->toPlainText().isEmpty(), qPrintable(a.name));
        QVERIFY2(header() == nullptr || header()->field()->text().isEmpty(), qPrintable(a.name));
        if (page()->isDetailShown())
            pressEsc();
        QTRY_VERIFY(!page()->isDetailShown());
    }
}

// Text typed in a chat with the message it answers, and a mention typed in another, stay with
// their conversations when the user clicks another row and come back with them; nothing goes
// out meanwhile. A long text whose sending is still being read when the chat changes goes
// nowhere and stays whole.
void DesktopKeysTest::unsentTextStaysWithItsChat()
{
    wait(store.getOrCreateGroupConv(kGroup, QStringLiteral("测试群"), QString()));
    const int sentBefore = int(m_server.framesOfType(QStringLiteral("PRIVATE")).size()
                               + m_server.framesOfType(QStringLiteral("GROUP")).size());
    const auto switchTo = [this](qint64 convId) {
        clickAt(conversationRow(convId));
        QTRY_VERIFY2(page() && page()->convId() == convId && !page()->isFirstScreenPending(),
                     qPrintable(QStringLiteral("%1 %2").arg(page() ? page()->convId() : 0).arg(page() && page()->isFirstScreenPending())));
    };
    input()->clear();
    clickOn(input());
    type("ab");
    messageMenu(QStringLiteral("9302"), QStringLiteral("回复"));
    QTRY_VERIFY(page()->replyTo());

    switchTo(kGroup);
    QVERIFY(input()->toPlainText().isEmpty() && !page()->replyTo());
    clickOn(input());
    type("x ");
    pickMemberWithTheMouse();
    const QString groupText = input()->toPlainText();
    const QList<qint64> picked = page()->input()->mentions().atList();
    QVERIFY(groupText.startsWith(QStringLiteral("x @")) && picked.size() == 1);

    switchTo(kBobConv);
    QCOMPARE(input()->toPlainText(), QStringLiteral("ab"));
    QVERIFY(page()->replyTo() && page()->replyTo()->msgId == QStringLiteral("9302"));
    QTRY_VERIFY(page()->input()->replyBar()->isVisible());
    // The keys are in the input, at the end of the text.
    type("c");
    QCOMPARE(input()->toPlainText(), QStringLiteral("abc"));

    switchTo(kGroup);
    QCOMPARE(input()->toPlainText(), groupText);
    QCOMPARE(page()->input()->mentions().atList(), picked);
    QCOMPARE(int(m_server.framesOfType(QStringLiteral("PRIVATE")).size() + m_server.framesOfType(QStringLiteral("GROUP")).size()),
             sentBefore);
    input()->clear();

    // Another chat opened while a text is on its way out: the text of a send that goes leaves
    // the chat's draft; the text of one that was still being read goes nowhere and stays whole.
    const auto sentFrames = [this] {
        return int(m_server.framesOfType(QStringLiteral("PRIVATE")).size() + m_server.framesOfType(QStringLiteral("GROUP")).size());
    };
    for (const bool goes : {true, false}) {
        switchTo(kBobConv);
        page()->setReplyTo(std::nullopt);
        // Read at once and built on a worker; read on workers, a slice at a time.
        const QString longText = QString(goes ? 100 * 1024 : 300 * 1024, goes ? u'发' : u'留');
        input()->setText(longText);
        clickOn(input());
        const int before = sentFrames();
        {
            testsupport::HeldWorkers held;
            QVERIFY(held.holding());
            QTest::keyClick(win(), Qt::Key_Return);
            QVERIFY(page()->input()->isSending());
            clickAt(conversationRow(kGroup));
            QTRY_VERIFY(page()->convId() == kGroup);
        }
        QTRY_VERIFY(!page()->isFirstScreenPending());
        if (goes)
            QTRY_COMPARE(sentFrames(), before + 1);
        switchTo(kBobConv);
        QTRY_VERIFY(!page()->input()->textEdit()->isBusy());
        QCOMPARE(input()->toPlainText(), goes ? QString() : longText);
        QTest::qWait(100);
        QCOMPARE(sentFrames(), before + (goes ? 1 : 0));
        input()->clear();
    }
}

// Ctrl+V right after 复制图片 in the same chat runs the paste, also after a click on a
// bubble's text: the picture's dialog shows; closed, the keys are in the input.
void DesktopKeysTest::pasteAfterCopyingAPicture()
{
    for (const bool clickText : {false, true}) {
        init();
        input()->clear();
        clickOn(input());
        QApplication::clipboard()->clear();
        messageMenu(QStringLiteral("9301"), QStringLiteral("复制图片"));
        const auto copied = [] {
            const QMimeData *mime = QApplication::clipboard()->mimeData();
            return mime && (mime->hasFormat(QStringLiteral("image/png")) || mime->hasFormat(QStringLiteral("image/jpeg")));
        };
        QTRY_VERIFY_WITH_TIMEOUT(copied(), 10000);
        if (clickText) {
            clickAt(bubble(QStringLiteral("9302")));
            QTRY_VERIFY(page()->messageList()->hasFocus());
        }
        QTest::keyClick(win(), Qt::Key_V, Qt::ControlModifier);
        QTRY_VERIFY2(qobject_cast<PcPasteImageDialog *>(topModal()), clickText ? "after a click on text" : "after the menu");
        pressEsc();
        QTRY_VERIFY(!topModal());
        QTRY_VERIFY2(input()->hasFocus(), qPrintable(focusName()));
    }
}

// The pointer resting on the emoji button opens the panel, and the click it was heading for
// keeps it open; the next click closes it and the one after opens it again.
void DesktopKeysTest::clickOnTheEmojiButtonAfterItsHover()
{
    DesktopEmojiPopover *emoji = page()->input()->emojiPopover();
    const QPoint button = inWindow(page()->input()->toolButton(DesktopChatInput1::Tool::Emoji)).center();
    QTest::mouseMove(win(), button - QPoint(0, 60));
    QTRY_VERIFY(!emoji->isOpen());
    QTest::mouseMove(win(), button);
    QTRY_VERIFY(emoji->isOpen() && emoji->card()->isVisible());
    for (const bool open : {true, false, true}) {
        QTest::mouseClick(win(), Qt::LeftButton, {}, button);
        QCOMPARE(emoji->isOpen(), open);
        QCOMPARE(emoji->card()->isVisible(), open);
    }
    pressEsc();
    QTRY_VERIFY(!emoji->isOpen());
    QTest::mouseMove(win(), button - QPoint(0, 60));
}

// A call rings at the end of a chat: the record line and a text that come while its page
// covers the chat are in view when the page goes. Short of the end the view stays where it
// was and the to-bottom arrow shows.
void DesktopKeysTest::arrivalsUnderACallPage()
{
    wait(store.ensureConvExists(kCarolConv, kCarol));
    if (!stored(QStringLiteral("carol-39"))) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch() - 100000;
        for (int i = 0; i < 40; ++i)
            storeMessage(MessageModel(QStringLiteral("carol-%1").arg(i), kCarolConv, kCarol, kMe,
                                      QStringLiteral("text"), MessageModel::textPayload(QStringLiteral("第 %1 条").arg(i)),
                                      now + i, QStringLiteral("read")));
    }
    FakeRtcEngine engine;
    CallStore &calls = CallStore::instance();
    calls.setEngine(&engine);
    const auto done = qScopeGuard([&calls] {
        QCoro::waitFor(calls.hangup());
        calls.setEngine(nullptr);
    });
    for (const bool atEnd : {true, false}) {
        openChat(kCarolConv, kCarol, false);
        DesktopMessageList *list = page()->messageList();
        QTRY_VERIFY(list->maxExtent() > 600 && list->offset() == list->maxExtent());
        if (!atEnd) {
            // Near the end, not at it: no arrow yet.
            list->jumpToOffset(list->maxExtent() - 60);
            QTRY_VERIFY(!page()->scroller()->isAtBottom());
            QVERIFY(page()->scroller()->isNearBottom() && !page()->isToBottomShown());
        }
        const double before = list->offset();
        QTRY_VERIFY(!calls.active() && !calls.hangingUp() && !calls.releasing());
        const QString id = QStringLiteral("covered-call-%1").arg(atEnd);
        QCoro::waitFor(calls.handleCallSignal(
            QStringLiteral("CALL_INVITE"),
            Json{{"callId", json::toStd(id)}, {"appId", "app"}, {"channelId", json::toStd(QStringLiteral("ch-") + id)},
                 {"fromUid", kCarol}, {"fromNick", "卡萝"}, {"toUid", kMe}, {"token", "tok"}}));
        IncomingVoiceCallPage::showFromStore();
        IncomingVoiceCallPage *incoming = nullptr;
        QTRY_VERIFY((incoming = qobject_cast<IncomingVoiceCallPage *>(nav()->currentPage())) && incoming->isVisible());
        QVERIFY(!list->isVisible());
        const QString text = QString::number(8200000 + int(atEnd)); // what came under the page
        m_server.pushFrame(kMe, Json{{"type", "PRIVATE"}, {"data", privateData(kCarol, kMe, text, chattest::text("盖住时来的"))}});
        QTRY_COMPARE(list->messages().last().msgId, text);
        clickOn(incoming->findChild<QPushButton *>(QStringLiteral("CallReject")));
        QTRY_COMPARE(nav()->depth(), 1);
        QTRY_VERIFY(list->isVisible());
        if (atEnd) {
            QTRY_COMPARE(list->offset(), list->maxExtent());
            QTRY_VERIFY(!page()->isToBottomShown());
        } else {
            QTRY_VERIFY(page()->isToBottomShown());
            QCOMPARE(list->offset(), before);
        }
    }
    openChat(kBobConv, kBob, false);
}

// Every popup of the shell and of the group drawer, over an open chat, on screen as the window
// shows it (its own pixels, not a fresh rendering): the content is cut to the card's rounded
// corners, also once its lists have loaded, the dimmed window shows beyond them, and the
// curve is smooth: a pixel it crosses about half does not show the content whole.
void DesktopKeysTest::popupsAreRoundToTheirCorners()
{
    const auto screen = [this] {
        return m_window->windowHandle()->screen()->grabWindow(m_window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const auto distance = [](QRgb a, QRgb b) {
        return qMax(qAbs(qRed(a) - qRed(b)), qMax(qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b))));
    };
    // The corners of the card on top, once what it shows has come: the pixel at each corner
    // is the dimmed window beside it (give or take the card's shadow), not the content a
    // little inside along the same edge.
    const auto checkCorners = [&](const QString &name) {
        DialogOverlay *dialog = nullptr;
        QTRY_VERIFY2((dialog = qobject_cast<DialogOverlay *>(topModal())) && dialog->isVisible(), qPrintable(name));
        // Lists and pictures that load after the popup showed repaint on their own (later
        // by as much as the build is slower: under valgrind they came after 300 ms).
        QTest::qWait(int(300 * testsupport::slowdown()));
        const QRect card(inWindow(dialog).topLeft() + dialog->cardGeometry().topLeft(), dialog->cardGeometry().size());
        const int in = dialog->card()->radius() + 4;
        const QImage shot = screen();
        struct Corner
        {
            QPoint at, beside, inside;
        };
        for (const Corner &c : {Corner{card.bottomLeft(), card.bottomLeft() + QPoint(-2, 2), card.bottomLeft() + QPoint(in, -1)},
                                Corner{card.bottomRight(), card.bottomRight() + QPoint(2, 2), card.bottomRight() + QPoint(-in, -1)},
                                Corner{card.topLeft(), card.topLeft() + QPoint(-2, -2), card.topLeft() + QPoint(in, 1)},
                                Corner{card.topRight(), card.topRight() + QPoint(2, -2), card.topRight() + QPoint(-in, 1)}}) {
            const QRgb at = shot.pixel(c.at), beside = shot.pixel(c.beside), inside = shot.pixel(c.inside);
            QVERIFY2(distance(at, beside) < distance(at, inside),
                     qPrintable(QStringLiteral("%1: %2 at the corner, %3 beside it, %4 inside")
                                    .arg(name, QColor(at).name(), QColor(beside).name(), QColor(inside).name())));
        }
        // How much of each pixel the card's rounded shape covers.
        QImage shape(card.size(), QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        {
            QPainter p(&shape);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addRoundedRect(QRectF(shape.rect()), dialog->card()->radius(), dialog->card()->radius());
            p.fillPath(path, Qt::black);
        }
        const int r = dialog->card()->radius();
        for (const QPoint &square : {QPoint(0, 0), QPoint(card.width() - r, 0), QPoint(0, card.height() - r),
                                     QPoint(card.width() - r, card.height() - r)}) {
            // The window at the very corner, the content where the square meets a straight edge.
            const QPoint out(square.x() ? card.width() - 1 : 0, square.y() ? card.height() - 1 : 0);
            const QPoint in(square.x() ? card.width() - r - 2 : r + 1, square.y() ? card.height() - 2 : 1);
            const QRgb outside = shot.pixel(card.topLeft() + out), content = shot.pixel(card.topLeft() + in);
            const int span = distance(outside, content);
            if (span < 32)
                continue; // content as dark as the dimmed window: no curve to see
            for (int y = square.y(); y < square.y() + r; ++y)
                for (int x = square.x(); x < square.x() + r; ++x) {
                    const int cover = qAlpha(shape.pixel(x, y));
                    if (cover < 77 || cover > 178)
                        continue;
                    const QRgb seen = shot.pixel(card.topLeft() + QPoint(x, y));
                    QVERIFY2(distance(seen, content) >= span / 10,
                             qPrintable(QStringLiteral("%1: %2 at (%3, %4) on the curve, %5 outside, %6 inside")
                                            .arg(name, QColor(seen).name())
                                            .arg(x)
                                            .arg(y)
                                            .arg(QColor(outside).name(), QColor(content).name())));
                }
        }
    };
    for (const desktoplayers::Layer &layer : desktoplayers::all()) {
        auto opening = desktoplayers::open(layer.id, root()->secondColumnPage());
        checkCorners(layer.name);
        pressEsc();
        QTRY_VERIFY(!topModal());
        if (QTest::currentTestFailed())
            return;
    }
    openChat(kGroup, kGroup, true);
    clickOn(page()->header()->findChild<QToolButton *>());
    GroupDetailDrawer *drawer = nullptr;
    QTRY_VERIFY((drawer = qobject_cast<GroupDetailDrawer *>(page()->drawerLayer()->content())) && page()->isDetailShown()
                && drawer->memberSummary()->isVisible());
    clickOn(drawer->memberSummary());
    checkCorners(QStringLiteral("成员"));
    pressEsc();
    QTRY_VERIFY(!topModal());
    for (DrawerToolItem *t : drawer->tools())
        if (t->label() == QStringLiteral("群管理"))
            clickOn(t);
    checkCorners(QStringLiteral("群管理"));
    pressEsc();
    QTRY_VERIFY(!topModal());
    pressEsc();
    QTRY_VERIFY(!page()->isDetailShown());
    openChat(kBobConv, kBob, false);
}

// 删除 in the menu of a chat's last message: the chat's row shows the message now last, with
// its time.
void DesktopKeysTest::deletingTheLastMessageUpdatesItsRow()
{
    const std::optional<MessageModel> video = stored(QStringLiteral("9303")), text = stored(QStringLiteral("9302"));
    QVERIFY(video && text);
    // What earlier cases added after the video goes first: the video is the chat's last, and
    // its row shows it.
    QStringList later;
    for (const MessageModel &m : store.getMessages(kBobConv))
        if (m.timestamp > video->timestamp)
            later.append(m.msgId);
    if (!later.isEmpty())
        wait(store.deleteMessagesBatch(kBobConv, later));
    const auto row = [this] {
        for (const ChatListView::Row &r : conversations()->rows())
            if (r.conv.convId == kBobConv)
                return r.conv;
        return Conversation::empty();
    };
    QTRY_COMPARE(row().lastMsg, QStringLiteral("[视频]"));
    messageMenu(QStringLiteral("9303"), QStringLiteral("删除"));
    QTRY_COMPARE(row().lastMsg, QStringLiteral("这张 photo 拍得不错吧"));
    QCOMPARE(row().lastMsgAt, Conversation::isoFromMillis(text->timestamp));
}

QTEST_MAIN(DesktopKeysTest)
#include "desktop_keys_test.moc"
