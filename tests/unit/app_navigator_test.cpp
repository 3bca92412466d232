// The page stack: results of pushed pages, user back and its guard, isOpen, sheets, snack bar;
// the desktop's back keys on its layers.
#include "test_support.h"

#include "widgets/app_navigator.h"
#include "widgets/bottom_sheet.h"
#include "widgets/confirm_dialog.h"
#include "widgets/desktop_popup.h"
#include "widgets/dialog_overlay.h"
#include "widgets/pc/desktop_context_menu.h"
#include "widgets/pc/full_image_gallery_view_pc.h"
#include "widgets/pc/pc_confirm_dialog.h"
#include "widgets/pc/video_full_player_pc.h"
#include "widgets/snack_bar.h"
#include "widgets/viewer/mpv_video_view.h"

#include <QCoro/QCoroTask>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QScrollArea>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>
#include <optional>

namespace {

// Runs pushForResult to its end and keeps what came back.
struct Awaited {
    std::optional<QVariant> result;
};

QCoro::Task<void> awaitPage(AppNavigator *nav, QWidget *page, Awaited *out)
{
    const QVariant r = co_await nav->pushForResult(page);
    out->result = r;
}

class GuardedPage : public QWidget, public BackGuard
{
public:
    bool allow = false;
    int asked = 0;
    int refused = 0;
    bool allowUserBack() override
    {
        ++asked;
        return allow;
    }
    void userBackRefused() override { ++refused; }
};

// A page that opens a child page and writes the child's answer only while it is still open.
// Opens a page and waits for its answer. What the wait ended with is kept outside the page:
// the page may be deleted before its coroutine resumes (its deletion and the answer are
// both delivered on later turns, in no promised order).
struct PickOutcome
{
    bool resumed = false;
    bool pageOpen = false; // the opener was still alive and on the stack when it resumed
    QString answer;
};

class OpenerPage : public QWidget
{
public:
    QCoro::Task<void> pick(QWidget *child, std::shared_ptr<PickOutcome> out)
    {
        QPointer<OpenerPage> self(this);
        const QVariant r = co_await AppNavigator::of(this)->pushForResult(child);
        out->resumed = true;
        if (!self || !AppNavigator::isOpen(self))
            co_return;
        out->pageOpen = true;
        out->answer = r.toString();
    }
};

QWidget *sizedContent(int height)
{
    auto *w = new QWidget();
    auto *lay = new QVBoxLayout(w);
    lay->setContentsMargins(0, 0, 0, 0);
    auto *field = new QLineEdit(w);
    field->setObjectName(QStringLiteral("sheetField"));
    lay->addWidget(field);
    w->setMinimumHeight(height);
    return w;
}

// A field that closes something of its own on Esc (as the desktop's search box hides its
// results) and counts it.
class EscField : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;
    int escapes = 0;

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
            ++escapes;
            return;
        }
        QLineEdit::keyPressEvent(e);
    }
};

// A back key pressed where the keys are.
void pressBack(bool altLeft)
{
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    if (altLeft)
        QTest::keyClick(focus, Qt::Key_Left, Qt::AltModifier);
    else
        QTest::keyClick(focus, Qt::Key_Escape);
}

template<typename T>
void detach(QCoro::Task<T> task)
{
    QCoro::connect(std::move(task), qApp, [](auto &&...) {});
}

} // namespace

class AppNavigatorTest : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        DialogOverlay::setAnimationsEnabled(false);
        m_nav = new AppNavigator();
        m_nav->resize(390, 844);
        m_nav->setBackKeysEnabled(true);
        m_nav->push(new QWidget());
        m_nav->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_nav));
    }
    void cleanup()
    {
        delete m_nav;
        m_nav = nullptr;
    }

    void resultOfPop()
    {
        Awaited a;
        auto *page = new QWidget();
        awaitPage(m_nav, page, &a);
        QCOMPARE(m_nav->currentPage(), page);
        QVERIFY(m_nav->pop(QStringLiteral("chosen")));
        // Delivered on a later turn of the event loop, not inside pop().
        QVERIFY(!a.result);
        QTRY_VERIFY(a.result);
        QCOMPARE(a.result->toString(), QStringLiteral("chosen"));

        // popPage closes a page that is not on top; the pages above it stay.
        Awaited b;
        auto *lower = new QWidget();
        awaitPage(m_nav, lower, &b);
        auto *upper = new QWidget();
        m_nav->push(upper);
        QVERIFY(m_nav->popPage(lower, 42));
        QCOMPARE(m_nav->currentPage(), upper);
        QCOMPARE(m_nav->depth(), 2);
        QTRY_VERIFY(b.result);
        QCOMPARE(b.result->toInt(), 42);
    }

    void leavingOtherwiseGivesNoResult_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("popToFirst") << "popToFirst";
        QTest::newRow("replace") << "replace";
        QTest::newRow("replaceAll") << "replaceAll";
        QTest::newRow("deleted") << "deleted";
        QTest::newRow("user back") << "back";
        QTest::newRow("navigator gone") << "navigator";
    }
    void leavingOtherwiseGivesNoResult()
    {
        QFETCH(QString, how);
        Awaited a;
        auto *page = new QWidget();
        awaitPage(m_nav, page, &a);
        m_nav->push(new QWidget()); // one more above it
        if (how == QLatin1String("popToFirst")) {
            m_nav->popToFirst();
        } else if (how == QLatin1String("replace")) {
            m_nav->pop();
            m_nav->replace(new QWidget());
        } else if (how == QLatin1String("replaceAll")) {
            m_nav->replaceAll(new QWidget());
        } else if (how == QLatin1String("deleted")) {
            delete page;
        } else if (how == QLatin1String("back")) {
            QVERIFY(m_nav->userBack());
            QVERIFY(m_nav->userBack());
        } else {
            delete m_nav;
            m_nav = nullptr;
        }
        QTRY_VERIFY(a.result);
        QVERIFY(!a.result->isValid());
        if (m_nav)
            QVERIFY(m_nav->pages().indexOf(page) < 0);
    }

    void refusedBack()
    {
        auto *page = new GuardedPage();
        m_nav->push(page);
        auto *field = new QLineEdit(page);
        field->setFocus();

        // The arrow, Esc and Alt+Left ask the page; a refusal keeps it and tells it.
        QVERIFY(!m_nav->userBack());
        QTest::keyClick(field, Qt::Key_Escape);
        QTest::keyClick(field, Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(page->asked, 3);
        QCOMPARE(page->refused, 3);
        QCOMPARE(m_nav->currentPage(), page);

        // A modal overlay on top takes its own keys: the page is not asked.
        auto *overlay = new ModalOverlay();
        m_nav->addOverlay(overlay);
        QTest::keyClick(m_nav, Qt::Key_Escape);
        QCOMPARE(page->asked, 3);
        overlay->finish();

        // A program's pop never asks.
        QVERIFY(m_nav->pop());
        QCOMPARE(page->asked, 3);

        auto *willing = new GuardedPage();
        willing->allow = true;
        m_nav->push(willing);
        QTest::keyClick(m_nav, Qt::Key_Escape);
        QCOMPARE(willing->asked, 1);
        QCOMPARE(willing->refused, 0);
        QCOMPARE(m_nav->depth(), 1);

        // Back keys are off on the desktop: Esc belongs to the page there.
        m_nav->setBackKeysEnabled(false);
        m_nav->push(new QWidget());
        QTest::keyClick(m_nav, Qt::Key_Escape);
        QCOMPARE(m_nav->depth(), 2);
    }

    // Like a phone's back key: the dialog or sheet on top closes first, as a tap outside would
    // close it (a dialog that a tap outside keeps stays), then the page. Alt+Left also when
    // a scrolling list has the focus (it takes Left whatever the modifiers).
    void backKeysCloseTheOverlayOnTop_data()
    {
        QTest::addColumn<bool>("altLeft");
        QTest::addColumn<QString>("overlay");
        for (const bool alt : {false, true}) {
            const char *key = alt ? "Alt+Left" : "Esc";
            QTest::addRow("%s: question", key) << alt << QStringLiteral("question");
            QTest::addRow("%s: sheet", key) << alt << QStringLiteral("sheet");
            QTest::addRow("%s: dialog a tap outside keeps", key) << alt << QStringLiteral("kept");
            QTest::addRow("%s: page with a focused list", key) << alt << QStringLiteral("none");
        }
    }
    void backKeysCloseTheOverlayOnTop()
    {
        QFETCH(bool, altLeft);
        QFETCH(QString, overlay);
        auto *page = new QWidget();
        auto *list = new QScrollArea(page); // as the notice list: it takes Left itself
        list->setWidget(new QLabel(QStringLiteral("系统通知")));
        list->setFocusPolicy(Qt::StrongFocus);
        list->resize(300, 300);
        m_nav->push(page);
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());

        std::optional<QCoro::Task<std::optional<bool>>> question;
        std::optional<QCoro::Task<QVariant>> modal;
        if (overlay == u"question") {
            question.emplace(showConfirmDialog(page, QStringLiteral("删除消息"), QStringLiteral("确定删除？"),
                                               QStringLiteral("删除"), true));
        } else if (overlay == u"sheet") {
            modal.emplace(BottomSheet::show(page, sizedContent(100), {}));
        } else if (overlay == u"kept") {
            auto *dialog = new DialogOverlay(QColor(0, 0, 0, 80));
            dialog->setBarrierDismissible(false);
            modal.emplace(m_nav->showModal(dialog));
        }
        ModalOverlay *top = m_nav->topModal();
        QCOMPARE(top != nullptr, overlay != u"none");
        if (top)
            QTRY_VERIFY(top->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == top);

        pressBack(altLeft);
        if (overlay == u"none") {
            QCOMPARE(m_nav->depth(), 1);
            return;
        }
        QCOMPARE(m_nav->depth(), 2); // the page stays
        if (overlay == u"kept") {
            QVERIFY(!top->isFinished());
            top->finish();
            QCoro::waitFor(std::move(*modal));
            return;
        }
        QVERIFY(top->isFinished());
        if (question)
            QVERIFY(!QCoro::waitFor(std::move(*question)).has_value()); // dismissed, not "取消"
        else
            QVERIFY(!QCoro::waitFor(std::move(*modal)).isValid());
        // The keys are the list's again, and the next press goes back.
        QTRY_VERIFY(list->hasFocus());
        pressBack(altLeft);
        QCOMPARE(m_nav->depth(), 1);
    }

    // A page that gives its field the keys a turn after it opened, left before that turn (a
    // back pressed at once): the keys stay with the field below, never in the page that went.
    void lateFocusOfALeftPage()
    {
        auto *below = new QLineEdit();
        m_nav->push(below);
        below->setFocus();
        QTRY_VERIFY(below->hasFocus());
        auto *page = new QWidget();
        auto *field = new QLineEdit(page);
        QTimer::singleShot(0, field, [field] { field->setFocus(); });
        m_nav->push(page);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(m_nav->currentPage(), below);
        QCoreApplication::processEvents(); // the page's late turn
        QVERIFY(below->hasFocus());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("a"));
        QCOMPARE(below->text(), QStringLiteral("a"));
    }

    void isOpen()
    {
        QVERIFY(!AppNavigator::isOpen(nullptr));
        auto *page = new QWidget();
        auto *inner = new QLineEdit(page);
        m_nav->push(page);
        QVERIFY(AppNavigator::isOpen(page));
        QVERIFY(AppNavigator::isOpen(inner));
        QPointer<QWidget> alive(page);
        QVERIFY(m_nav->pop());
        // Still a widget, no longer open.
        QVERIFY(alive);
        QVERIFY(!AppNavigator::isOpen(page));
        QVERIFY(!AppNavigator::isOpen(inner));
        QTRY_VERIFY(!alive);
        QVERIFY(!AppNavigator::isOpen(alive));

        auto *overlay = new ModalOverlay();
        auto *body = new QWidget(overlay);
        m_nav->addOverlay(overlay);
        QVERIFY(AppNavigator::isOpen(body));
        overlay->finish();
        QVERIFY(!AppNavigator::isOpen(body));
    }

    // The opener writes the child's answer only while it is still shown.
    void pageClosedDuringAwait()
    {
        // Both leave: the wait ends on a later turn, never inside the removal, and finds its
        // page closed (or already deleted), so it acts on nothing.
        auto *opener = new OpenerPage();
        m_nav->push(opener);
        const auto gone = std::make_shared<PickOutcome>();
        opener->pick(new QWidget(), gone);
        m_nav->popToFirst();
        QVERIFY(!gone->resumed);
        QTRY_VERIFY(gone->resumed);
        QVERIFY(!gone->pageOpen);
        QVERIFY(gone->answer.isEmpty());

        // The opener stays: it gets the answer.
        auto *kept = new OpenerPage();
        m_nav->push(kept);
        const auto answered = std::make_shared<PickOutcome>();
        kept->pick(new QWidget(), answered);
        m_nav->pop(QStringLiteral("张三"));
        QVERIFY(!answered->resumed);
        QTRY_VERIFY(answered->resumed);
        QVERIFY(answered->pageOpen);
        QCOMPARE(answered->answer, QStringLiteral("张三"));
    }

    void bottomSheet()
    {
        // The content's own height, at the bottom edge, with the focus inside.
        std::optional<QVariant> result;
        auto *content = sizedContent(200);
        auto show = [](QWidget *ctx, QWidget *c, BottomSheet::Options o, std::optional<QVariant> *out) -> QCoro::Task<void> {
            *out = co_await BottomSheet::show(ctx, c, o);
        };
        show(m_nav->currentPage(), content, {}, &result);
        auto *sheet = qobject_cast<BottomSheet *>(m_nav->topModal());
        QVERIFY(sheet);
        QCOMPARE(sheet->panelGeometry(), QRect(0, 844 - 200, 390, 200));
        auto *field = content->findChild<QLineEdit *>(QStringLiteral("sheetField"));
        QTRY_VERIFY(field->hasFocus());
        QVERIFY(ModalOverlay::closeWith(field, QStringLiteral("ok")));
        QTRY_VERIFY(result);
        QCOMPARE(result->toString(), QStringLiteral("ok"));

        // A share of the window; Esc (from inside a field) closes it with nothing.
        result.reset();
        BottomSheet::Options half;
        half.heightFactor = 0.5;
        auto *content2 = sizedContent(10);
        show(m_nav->currentPage(), content2, half, &result);
        sheet = qobject_cast<BottomSheet *>(m_nav->topModal());
        QCOMPARE(sheet->panelGeometry().height(), 422);
        auto *field2 = content2->findChild<QLineEdit *>();
        QTRY_VERIFY(field2->hasFocus());
        QTest::keyClick(field2, Qt::Key_Escape);
        QTRY_VERIFY(result);
        QVERIFY(!result->isValid());
        QCOMPARE(m_nav->depth(), 1); // the back key did not reach the pages

        // A tap on the barrier.
        result.reset();
        show(m_nav->currentPage(), sizedContent(100), {}, &result);
        QTest::mouseClick(m_nav->topModal(), Qt::LeftButton, {}, QPoint(100, 100));
        QTRY_VERIFY(result);
        QVERIFY(!result->isValid());
    }

    // The desktop, whose pages no key leaves: Esc and Alt+Left close the layer on top as the
    // layer maps the back (a question answers 取消); the picture viewer does not page and
    // the player does not seek on Alt+Left. With no layer, Alt+Left is the Esc of the widget
    // with the keys. The page beneath and its field stay as they were.
    void desktopBackKeys_data()
    {
        QTest::addColumn<QString>("layer");
        QTest::addColumn<bool>("altLeft");
        for (const char *layer : {"popup", "question", "pictures", "video", "menu", "none"})
            for (const bool alt : {false, true})
                QTest::addRow("%s, %s", layer, alt ? "Alt+Left" : "Esc") << QString::fromLatin1(layer) << alt;
    }
    void desktopBackKeys()
    {
        QFETCH(QString, layer);
        QFETCH(bool, altLeft);
        m_nav->setBackKeysEnabled(false);
        m_nav->resize(980, 720);
        auto *page = m_nav->currentPage();
        auto *field = new EscField(QStringLiteral("abc"), page);
        field->show();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());

        std::optional<QCoro::Task<std::optional<bool>>> question;
        QPointer<QWidget> shown;
        const ViewerMessage none = ViewerMessage::none();
        if (layer == u"popup") {
            detach(DesktopPopup::show(page, new QLineEdit(), QStringLiteral("添加朋友")));
        } else if (layer == u"question") {
            question.emplace(showPcConfirmDialog(page, QStringLiteral("清空聊天记录"), QStringLiteral("确定清空？")));
        } else if (layer == u"pictures") {
            detach(FullImageGalleryViewPC::show(page, {QStringLiteral("https://h/a.png"), QStringLiteral("https://h/b.png")},
                                                1, QStringLiteral("h_"), none));
        } else if (layer == u"video") {
            detach(VideoFullPlayerPc::show(page, none, QStringLiteral("https://h/v.mp4")));
        } else if (layer == u"menu") {
            shown = showDesktopContextMenu(page, {DesktopContextMenuItem{LineIcon::Pin, QStringLiteral("置顶聊天"), [] {}}},
                                           QPoint(40, 40));
        }
        if (!shown)
            shown = m_nav->topModal();
        QCOMPARE(shown != nullptr, layer != u"none");
        if (auto *pictures = qobject_cast<FullImageGalleryViewPC *>(shown.data()))
            QTRY_VERIFY(pictures->isAncestorOf(QApplication::focusWidget()) || pictures->hasFocus());
        // The first video of the process comes before libmpv is up: the back keys close it
        // while it loads; later ones have their view at once and it takes Left as it plays.
        if (auto *video = qobject_cast<VideoPopupPc *>(shown.data()); video && video->video())
            video->video()->setFocus();
        pressBack(altLeft);

        if (layer == u"none") {
            QCOMPARE(field->escapes, 1);
        } else {
            QTRY_VERIFY2(!shown || shown->isHidden(), "the layer is still open");
            QCOMPARE(field->escapes, 0);
        }
        if (question)
            QCOMPARE(QCoro::waitFor(std::move(*question)), std::optional<bool>(false));
        QCOMPARE(m_nav->depth(), 1);
        QTRY_VERIFY(field->hasFocus());
        QCOMPARE(field->text(), QStringLiteral("abc"));
        QCOMPARE(field->cursorPosition(), 3);
    }

    void snackBar()
    {
        QCOMPARE(SnackBar::durationMs(), 4000);
        SnackBar::setDurationMs(1000); // the same schedule, a quarter of the time
        auto restore = qScopeGuard([] { SnackBar::setDurationMs(SnackBar::kDurationMs); });
        SnackBar::show(m_nav, QStringLiteral("修改失败，请稍后再试"));
        QWidget *first = SnackBar::current(m_nav);
        QVERIFY(first);
        QCOMPARE(first->geometry().bottom(), 843);
        QCOMPARE(first->width(), 390);
        QPointer<QWidget> firstGuard(first);
        SnackBar::show(m_nav, QStringLiteral("第二条"));
        QWidget *second = SnackBar::current(m_nav);
        QVERIFY(second && second != first);
        QCOMPARE(second->accessibleName(), QStringLiteral("第二条"));
        QTRY_VERIFY(!firstGuard);
        QPointer<QWidget> secondGuard(second);
        QTest::qWait(700);
        QVERIFY(secondGuard);
        QTRY_VERIFY_WITH_TIMEOUT(!secondGuard, 2000);
    }

private:
    AppNavigator *m_nav = nullptr;
};

JIXUN_TEST_MAIN(AppNavigatorTest)
#include "app_navigator_test.moc"
