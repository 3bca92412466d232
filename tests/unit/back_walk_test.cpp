// The back keys on every layer of the catalogue, in a window of their own. The phone: pages,
// dialogs, sheets, popups, viewers, the panels a room opens and the call pages (ringing and
// connected: the call shrinks into its bubble and goes on); Esc or Alt+Left closes the
// layer on top, nothing beneath it moves, and once the pages it came with have left too, the
// field below has the keys and its text as they were. The desktop, whose pages no key leaves:
// Esc or Alt+Left closes the overlay on top (a popup, a dialog, a menu, a viewer), the pages
// stay, and the keys go back to the widget that had them before it opened.
#include "call_pages_driver.h"

#include "core/models/im_constants.h"
#include "features/chat/chat_input_bar.h"
#include "features/chat/chat_room_page.h"
#include "features/chat/menu/message_menu.h"
#include "features/chat/voice/voice_record_overlay.h"
#include "features/group/create_group_page.h"
#include "features/group/edit_group_pages.h"
#include "features/group/pick_rows.h"
#include "features/group/transfer_pages.h"
#include "core/audio/audio_service.h"
#include "core/store/friend_store.h"
#include "core/store/group_store.h"
#include "platform/audio_input.h"
#include "platform/media_module.h"
#include "widgets/confirm_dialog.h"
#include "widgets/mobile_text_field.h"
#include "widgets/app_navigator.h"
#include "widgets/dialog_overlay.h"
#include "widgets/placeholder_page.h"
#include "widgets/snack_bar.h"
#include "widgets/top_toast.h"

#include "catalog_subject.h"
#include "window_driver.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

using namespace chattest;

namespace {

// What lies beneath every layer the walk opens: a page with a text field holding the keys.
class FieldPage : public QWidget
{
public:
    FieldPage()
    {
        auto *col = new QVBoxLayout(this);
        field = new QLineEdit(QStringLiteral("abc"), this);
        col->addWidget(field);
        col->addStretch();
    }
    QLineEdit *field;
};

QString focusName()
{
    const QWidget *f = QApplication::focusWidget();
    return f ? QString::fromLatin1(f->metaObject()->className()) + u' ' + f->objectName() : QStringLiteral("none");
}

// A notice that shows a moment and goes by itself: it takes no keys, so it is no layer back
// closes.
bool isNotice(const QWidget *w)
{
    return w && (w->objectName() == u"SnackBar" || w->objectName() == u"TopToast");
}

// How long a notice shows by itself.
int lifetimeMs(const QWidget *notice)
{
    return notice->objectName() == u"SnackBar" ? SnackBar::durationMs() : TopToast::durationMs();
}

// When a widget left the screen (hidden or deleted), on `clock`; -1 while it shows. Recorded
// as it happens, so that a notice that has gone by itself meanwhile is told from one closed.
class GoneWatch : public QObject
{
public:
    GoneWatch(QWidget *w, const QElapsedTimer &clock) : m_clock(clock)
    {
        w->installEventFilter(this);
        connect(w, &QObject::destroyed, this, [this] { mark(); });
    }
    qint64 goneAfter() const { return m_gone; }

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Hide)
            mark();
        return false;
    }

private:
    void mark()
    {
        if (m_gone < 0)
            m_gone = m_clock.elapsed();
    }
    const QElapsedTimer &m_clock;
    qint64 m_gone = -1;
};

// The call pages, which the catalogue leaves out (shown only during a call): the phone's
// walk opens them too, after the catalogue's layers.
const QStringList kCallLayers{QStringLiteral("a ringing call"), QStringLiteral("a connected call")};

} // namespace

class BackWalkTest : public ChatStoreFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        start();
        m_calls.install();
        // Who the layers show, a stranger for the friend request the catalogue asks among them.
        m_subject = catalogSubject(m_server.state());
        DialogOverlay::setAnimationsEnabled(false);
        // The navigator inside a window of its own, as in the app: keys nobody holds go to
        // that window, not to the navigator.
        m_window = std::make_unique<QWidget>();
        auto *col = new QVBoxLayout(m_window.get());
        col->setContentsMargins(0, 0, 0, 0);
        m_nav = new AppNavigator(m_window.get());
        col->addWidget(m_nav);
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
    void init()
    {
        // What a failed step left open stays out of the next one.
        CallPagesDriver::endAnyCall();
        MessageMenu::remove();
        while (ModalOverlay *open = m_nav->topModal())
            open->finish();
        m_nav->popToFirst();
    }

    void phone_data() { walk(pagecatalog::Ui::Phone); }
    void phone();
    void desktop_data() { walk(pagecatalog::Ui::Desktop); }
    void desktop();
    void phoneWorkUnderWay_data();
    void phoneWorkUnderWay();

private:
    static void walk(pagecatalog::Ui ui)
    {
        QTest::addColumn<int>("layer");
        QTest::addColumn<bool>("altLeft");
        QStringList names;
        for (const pagecatalog::Layer &l : pagecatalog::layers(ui))
            names << l.name;
        if (ui == pagecatalog::Ui::Phone)
            names += kCallLayers;
        for (int i = 0; i < names.size(); ++i)
            for (const bool alt : {false, true})
                QTest::addRow("%s, %s", qPrintable(names[i]), alt ? "Alt+Left" : "Esc") << i << alt;
    }
    // The phone's layer at `index`: the catalogue's, then the call pages.
    pagecatalog::Layer phoneLayer(int index)
    {
        const QList<pagecatalog::Layer> all = pagecatalog::layers(pagecatalog::Ui::Phone);
        if (index < all.size())
            return all.at(index);
        const bool answered = index - all.size() == 1;
        return {kCallLayers.value(index - all.size()), pagecatalog::Ui::Phone,
                [this, answered](AppNavigator *nav, const pagecatalog::Subject &) {
                    if (answered)
                        m_calls.connect(nav, [this](const QWidget *w) { windowdriver::clickOn(m_window.get(), w); });
                    else
                        m_calls.ring(nav);
                },
                nullptr};
    }
    void pressBack(bool altLeft)
    {
        if (altLeft)
            QTest::keyClick(m_window->windowHandle(), Qt::Key_Left, Qt::AltModifier);
        else
            windowdriver::pressEsc(m_window.get());
    }
    // The window at `size`, a field page on top whose field has the keys, its caret at 1.
    FieldPage *fieldPage(QSize size, bool backKeys)
    {
        m_nav->setBackKeysEnabled(backKeys);
        m_window->resize(size);
        auto *below = new FieldPage();
        m_nav->push(below);
        windowdriver::clickOn(m_window.get(), below->field);
        if (!QTest::qWaitFor([below] { return below->field->hasFocus(); }, 5000))
            return nullptr;
        below->field->setCursorPosition(1);
        return below;
    }

    std::unique_ptr<QWidget> m_window;
    AppNavigator *m_nav = nullptr;
    pagecatalog::Subject m_subject;
    CallPagesDriver m_calls;
};

// Every layer of the phone, opened by the program's own opener over a page whose field has the
// keys: Esc or Alt+Left closes it (a panel the room opens within itself goes, the room stays)
// and nothing beneath it moves; the pages it came with leave on the next presses. A notice is
// passed over: back acts on the page beneath it. A call page leaves as the call shrinks into
// its bubble: the call goes on.
void BackWalkTest::phone()
{
    QFETCH(int, layer);
    QFETCH(bool, altLeft);
    FieldPage *below = fieldPage(QSize(390, 844), true);
    QVERIFY(below);

    const pagecatalog::Layer entry = phoneLayer(layer);
    const bool isCall = kCallLayers.contains(entry.name);
    if (entry.host)
        entry.host(m_nav, m_subject);
    const pagecatalog::Shown before = pagecatalog::shownOn(m_nav);
    QElapsedTimer sinceOpened; // started no later than what opens
    sinceOpened.start();
    entry.open(m_nav, m_subject);
    const QPointer<mobile::ChatRoomPage> room =
        entry.host ? qobject_cast<mobile::ChatRoomPage *>(m_nav->currentPage()) : nullptr;
    const auto panelShown = [room] { return room && (room->inputBar()->emojiShown() || room->inputBar()->attachShown()); };
    QPointer<QWidget> opened;
    QTRY_VERIFY2(((opened = pagecatalog::openedSince(m_nav, before)) && opened->isVisible()) || panelShown(),
                 "nothing opened");
    const bool panel = !opened;
    const QList<QWidget *> pages = m_nav->pages();
    const bool isPage = pages.contains(opened);
    if (isNotice(opened)) {
        // The keys stay in the field beneath it, and back acts there: the field's page leaves
        // while the notice shows on until it goes by itself.
        QVERIFY2(below->field->hasFocus(), qPrintable(QStringLiteral("the keys went to ") + focusName()));
        const GoneWatch gone(opened, sinceOpened);
        const int lifetime = lifetimeMs(opened);
        pressBack(altLeft);
        QTRY_COMPARE(m_nav->pages(), pages.mid(0, pages.size() - 1));
        QTRY_VERIFY2_WITH_TIMEOUT(!opened || opened->isHidden(), "the notice stays", lifetime + 5000);
        // Gone by itself, its whole time shown (a loaded machine may have let it go before
        // the key came), never by the key; its timer may fire a twentieth early.
        QVERIFY2(gone.goneAfter() >= lifetime * 95 / 100,
                 qPrintable(QStringLiteral("the notice went %1 ms after it opened").arg(gone.goneAfter())));
        return;
    }
    pressBack(altLeft);
    if (panel)
        QTRY_VERIFY2(!panelShown(), "the panel is still open");
    else
        QTRY_VERIFY2(!opened || opened->isHidden(), "still open");
    QCOMPARE(m_nav->pages(), isPage ? pages.mid(0, pages.size() - 1) : pages);
    while (m_nav->currentPage() != below && m_nav->depth() > 2) {
        const QPointer<QWidget> host = m_nav->currentPage();
        const QString stays = pagecatalog::classOf(host) + QStringLiteral(" stays");
        pressBack(altLeft);
        QTRY_VERIFY2(!host || host->isHidden(), qPrintable(stays));
    }
    QCOMPARE(m_nav->currentPage(), below);
    if (isCall)
        QVERIFY2(CallPagesDriver::minimised(m_nav, opened), "the call did not go on in its bubble");
    QTRY_VERIFY2(below->field->hasFocus(), qPrintable(QStringLiteral("the keys went to ") + focusName()));
    QCOMPARE(below->field->text(), QStringLiteral("abc"));
    QCOMPARE(below->field->cursorPosition(), 1);
}

// Every overlay of the desktop over the field page (or over the page whose control opens it):
// Esc or Alt+Left closes it, no page leaves, and the keys are where they were before it opened.
// Pages and the panels a page opens within itself are left by their own controls.
void BackWalkTest::desktop()
{
    QFETCH(int, layer);
    QFETCH(bool, altLeft);
    FieldPage *below = fieldPage(QSize(980, 720), false);
    QVERIFY(below);

    const pagecatalog::Layer entry = pagecatalog::layers(pagecatalog::Ui::Desktop).at(layer);
    if (entry.host) {
        entry.host(m_nav, m_subject);
        // The host's own first turns (a field it gives the keys) are over.
        QTRY_VERIFY(m_nav->currentPage()->isVisible());
        QCoreApplication::processEvents();
    }
    const pagecatalog::Shown before = pagecatalog::shownOn(m_nav);
    const QPointer<QWidget> keys = QApplication::focusWidget();
    entry.open(m_nav, m_subject);
    QPointer<QWidget> opened;
    (void)QTest::qWaitFor([&] { return (opened = pagecatalog::openedSince(m_nav, before)) && opened->isVisible(); }, 3000);
    if (!opened || m_nav->pages().contains(opened))
        QSKIP("a page or a panel within a page: left by its own controls");
    if (!opened->isVisible() || isNotice(opened))
        QSKIP("a notice, gone by itself");
    const QList<QWidget *> pages = m_nav->pages();
    pressBack(altLeft);
    QTRY_VERIFY2(!opened || opened->isHidden(), "still open");
    QCOMPARE(m_nav->pages(), pages);
    if (keys)
        QTRY_VERIFY2(keys->hasFocus(), qPrintable(QStringLiteral("the keys went to ") + focusName()));
    if (!entry.host) {
        QCOMPARE(below->field->text(), QStringLiteral("abc"));
        QCOMPARE(below->field->cursorPosition(), 1);
    }
}

void BackWalkTest::phoneWorkUnderWay_data()
{
    QTest::addColumn<QString>("work");
    QTest::addColumn<bool>("altLeft");
    for (const char *work : {"recording at the press", "recording, microphone slow to open", "recording", "edit menu",
                             "group name", "group notice", "create group", "transfer owner", "add admins"})
        for (const bool alt : {false, true})
            QTest::addRow("%s, %s", work, alt ? "Alt+Left" : "Esc") << QString::fromLatin1(work) << alt;
}

// Work the user started on a page and that is not over: a hold-to-talk recording (back
// cancels it as a slide up does, the room stays; so from the press on, before the recording
// shows and while the microphone is still opening), the input's edit menu (back closes only
// the menu), a group page's save under way (back is refused; the page leaves with the
// server's answer). The keys are pressed as a user does: Alt is down before Left.
void BackWalkTest::phoneWorkUnderWay()
{
    QFETCH(QString, work);
    QFETCH(bool, altLeft);
    FieldPage *below = fieldPage(QSize(390, 844), true);
    QVERIFY(below);
    QWindow *win = m_window->windowHandle();
    const auto back = [&] {
        if (!altLeft)
            return windowdriver::pressEsc(m_window.get());
        QTest::keyPress(win, Qt::Key_Alt);
        QTest::keyClick(win, Qt::Key_Left, Qt::AltModifier);
        QTest::keyRelease(win, Qt::Key_Alt, Qt::AltModifier);
    };
    const auto inWindow = [this](const QWidget *w) { return windowdriver::inWindow(m_window.get(), w).center(); };

    if (work.startsWith(u"recording") || work == u"edit menu") {
        const QPointer<mobile::ChatRoomPage> room = new mobile::ChatRoomPage(kBob, false);
        m_nav->push(room);
        QTRY_VERIFY(room->isFirstScreenLoaded());
        mobile::ChatInputBar *bar = room->inputBar();
        if (work == u"edit menu") {
            QTRY_VERIFY(bar->field()->isVisible());
            windowdriver::clickOn(m_window.get(), bar->field());
            QTRY_VERIFY(bar->field()->hasFocus());
            QTest::mouseClick(win, Qt::RightButton, {}, inWindow(bar->field()));
            QTRY_VERIFY(QApplication::activePopupWidget());
            const QPointer<QWidget> menu = QApplication::activePopupWidget();
            back();
            QTRY_VERIFY2(!menu || menu->isHidden(), "the menu stays");
            QVERIFY2(room && m_nav->currentPage() == room, "the room left");
            QTRY_VERIFY2(bar->field()->hasFocus(), qPrintable(QStringLiteral("the keys went to ") + focusName()));
        } else {
            // A sound server that takes the connection and never answers: the microphone
            // opens for seconds (the recorder's card shows meanwhile).
            QTemporaryDir dir(QStringLiteral("/tmp/jixun-back-XXXXXX"));
            QLocalServer silent;
            const bool hadServer = qEnvironmentVariableIsSet("PULSE_SERVER");
            const QByteArray server = qgetenv("PULSE_SERVER");
            const auto restore = qScopeGuard([hadServer, server] {
                AudioService::instance().cancel();
                AudioService::instance().setInput(nullptr);
                if (hadServer)
                    qputenv("PULSE_SERVER", server);
                else
                    qunsetenv("PULSE_SERVER");
            });
            if (work == u"recording, microphone slow to open") {
                QVERIFY(silent.listen(dir.filePath(QStringLiteral("native"))));
                qputenv("PULSE_SERVER", "unix:" + silent.fullServerName().toUtf8());
                const auto microphone = mediamodule::get<AudioInput>();
                QVERIFY(microphone);
                AudioService::instance().setInput(microphone());
            } else {
                AudioService::instance().setInput(std::make_unique<FakeAudioInput>());
            }
            bar->toggleVoice();
            QWidget *talk = bar->holdToTalk();
            QTRY_VERIFY(talk->isVisible());
            m_server.clearLogs();
            mobile::VoiceRecordOverlay &rec = mobile::VoiceRecordOverlay::instance();
            QTest::mousePress(win, Qt::LeftButton, {}, inWindow(talk));
            if (work != u"recording at the press")
                QTRY_VERIFY(rec.recording() && rec.view());
            back();
            QVERIFY2(!rec.recording(), "still recording");
            // Held on past the long press, the press that back ended starts nothing.
            if (work == u"recording at the press")
                QTest::qWait(mobile::HoldToTalkButton::LongPressMs + 200);
            QVERIFY2(!rec.recording(), "recording after the back");
            QVERIFY2(room && m_nav->currentPage() == room, "the room left");
            QTest::mouseRelease(win, Qt::LeftButton, {}, inWindow(talk));
            QTRY_COMPARE(talk->accessibleName(), QStringLiteral("按住 说话"));
            QVERIFY2(room && m_nav->currentPage() == room, "the room left");
            QVERIFY(testsupport::linkRoundTrip(m_server, kMe)); // what was sent before has arrived
            QVERIFY2(m_server.framesOfType(QStringLiteral("PRIVATE")).isEmpty(), "the cancelled clip was sent");
        }
        return;
    }

    // A group page whose save is held by a silent server; the group as it was for the next row.
    const Json groups = m_server.state()["groups"];
    const auto restore = qScopeGuard([this, groups] {
        m_server.setSilent(false);
        m_server.state()["groups"] = groups;
    });
    wait(FriendStore::instance().syncFromServer());
    wait(GroupStore::instance().ensureGroupCached(kGroup, true));
    const QList<Json> members = GroupStore::instance().getMembers(kGroup);
    QWidget *page = nullptr;
    std::function<bool()> running;
    if (work == u"group name" || work == u"group notice") {
        GroupEditPage *edit = nullptr;
        if (work == u"group name") {
            auto *name = new EditGroupNamePage(kGroup, QStringLiteral("测试群"));
            m_nav->push(name);
            name->field()->setText(QStringLiteral("新群名"));
            edit = name;
        } else {
            auto *notice = new EditGroupNoticePage(kGroup, QString(), true);
            m_nav->push(notice);
            notice->field()->setPlainText(QStringLiteral("新公告"));
            edit = notice;
        }
        QTRY_VERIFY(edit->saveButton()->isVisible());
        m_server.setSilent(true);
        windowdriver::clickOn(m_window.get(), edit->saveButton());
        page = edit;
        running = [edit] { return edit->isSaving(); };
    } else if (work == u"create group") {
        auto *create = new CreateGroupPage();
        m_nav->push(create);
        QTRY_VERIFY(!create->isLoading() && !create->allFriends().isEmpty());
        create->nameField()->setText(QStringLiteral("新群"));
        create->toggle(kBob);
        m_server.setSilent(true);
        windowdriver::clickOn(m_window.get(), create->createButton());
        page = create;
        running = [create] { return create->isCreating(); };
    } else if (work == u"transfer owner") {
        auto *transfer = new mobile::TransferOwnerPage(kGroup, members);
        m_nav->push(transfer);
        QTRY_VERIFY(!transfer->rows().isEmpty() && transfer->rows().first()->isVisible());
        windowdriver::clickOn(m_window.get(), transfer->rows().first());
        ConfirmDialog *ask = nullptr;
        QTRY_VERIFY((ask = m_nav->findChild<ConfirmDialog *>()) && ask->isVisible());
        m_server.setSilent(true);
        windowdriver::clickOn(m_window.get(), ask->confirmButton());
        page = transfer;
        running = [transfer] { return transfer->isBusy(); };
    } else {
        auto *admins = new mobile::TransferAdminPage(kGroup, members);
        m_nav->push(admins);
        admins->toggle(kBob);
        QTRY_VERIFY(admins->nextButton()->isVisible());
        m_server.setSilent(true);
        windowdriver::clickOn(m_window.get(), admins->nextButton());
        page = admins;
        running = [admins] { return admins->isSubmitting(); };
    }
    QTRY_VERIFY2(m_server.heldCount() > 0, "nothing was sent");
    const QPointer<QWidget> held = page;
    QVERIFY(running());
    back();
    QCoreApplication::processEvents();
    QVERIFY2(held && m_nav->pages().contains(held), "the page left while saving");
    QCOMPARE(m_nav->currentPage(), held.data());
    QVERIFY(running());
    // The answer closes it.
    m_server.setSilent(false);
    QTRY_VERIFY2_WITH_TIMEOUT(!held || !m_nav->pages().contains(held), "the page stays after the save", 10000);
}

QTEST_MAIN(BackWalkTest)
#include "back_walk_test.moc"
