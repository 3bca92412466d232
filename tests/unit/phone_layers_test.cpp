// Every layer of the phone's catalogue, in a window of the phone's size: a toast stands in one
// place, its top edge 80 px below the top of the window and centred, whether the page has a
// title bar (settings) or none (the sign-in page, the scanner, a friend's profile and its
// cover); and every text field's edit menu stays within the window and names no access key
// and no desktop shortcut ("撤消(U) Ctrl+Z").
#include "chat_store_fixture.h"

#include "core/app/app_profile.h"
#include "features/discover/scan_qr_code_page.h"
#include "widgets/app_navigator.h"
#include "widgets/dialog_overlay.h"
#include "widgets/field_paste.h"
#include "widgets/placeholder_page.h"
#include "widgets/top_toast.h"

#include "catalog_subject.h"
#include "window_driver.h"

#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace chattest;

namespace {

const QString kToast = QStringLiteral("好友申请已发送");

bool isTextField(const QWidget *w)
{
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QTextEdit *>(w) || qobject_cast<const QPlainTextEdit *>(w);
}

} // namespace

class PhoneLayersTest : public ChatStoreFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        AppProfile::select(AppProfile::Ui::Mobile);
        start();
        fieldpaste::install(); // as the main window does
        // Who the layers show, a stranger for the friend request the catalogue asks among them.
        m_subject = catalogSubject(m_server.state());
        DialogOverlay::setAnimationsEnabled(false);
        m_window = std::make_unique<QWidget>();
        auto *col = new QVBoxLayout(m_window.get());
        col->setContentsMargins(0, 0, 0, 0);
        m_nav = new AppNavigator(m_window.get());
        col->addWidget(m_nav);
        m_nav->push(new PlaceholderPage(QStringLiteral("消息"), false));
        m_window->resize(390, 844);
        m_window->show();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }
    void cleanupTestCase() { m_window.reset(); }
    void init()
    {
        // Each row starts from the first page, with no toast or menu left from the last one.
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        while (ModalOverlay *open = m_nav->topModal())
            open->finish();
        m_nav->popToFirst();
        qDeleteAll(shownToasts());
    }

    void toasts_data()
    {
        layers();
        // Not in the catalogue (it needs a camera for its picture), but a page without a bar.
        QTest::addRow("phone: scanner") << kScanner;
    }
    void toasts();
    void editMenus_data() { layers(); }
    void editMenus();

private:
    static void layers()
    {
        QTest::addColumn<int>("layer");
        const QList<pagecatalog::Layer> all = pagecatalog::layers(pagecatalog::Ui::Phone);
        for (int i = 0; i < all.size(); ++i)
            QTest::addRow("%s", qPrintable(all[i].name)) << i;
    }
    static constexpr int kScanner = -1;
    // Opens the layer as the program does; what it shows (its page or overlay), else the top page.
    QWidget *open(int layer)
    {
        if (layer == kScanner) {
            auto *scanner = new ScanQRCodePage();
            m_nav->push(scanner);
            return scanner;
        }
        const pagecatalog::Layer entry = pagecatalog::layers(pagecatalog::Ui::Phone).at(layer);
        if (entry.host)
            entry.host(m_nav, m_subject);
        const pagecatalog::Shown before = pagecatalog::shownOn(m_nav);
        entry.open(m_nav, m_subject);
        QPointer<QWidget> opened;
        (void)QTest::qWaitFor([&] { return (opened = pagecatalog::openedSince(m_nav, before)) && opened->isVisible(); },
                              3000);
        return opened ? opened.data() : m_nav->currentPage();
    }
    QList<QWidget *> shownToasts() const
    {
        QList<QWidget *> out;
        for (QWidget *w : m_nav->findChildren<QWidget *>(QStringLiteral("TopToast")))
            if (w->isVisible())
                out << w;
        std::sort(out.begin(), out.end(), [this](const QWidget *a, const QWidget *b) {
            return a->mapTo(m_nav, QPoint()).y() < b->mapTo(m_nav, QPoint()).y();
        });
        return out;
    }

    std::unique_ptr<QWidget> m_window;
    AppNavigator *m_nav = nullptr;
    pagecatalog::Subject m_subject;
};

// A toast from the layer: the first pill's top edge 80 px down and centred, ours among them.
void PhoneLayersTest::toasts()
{
    QFETCH(int, layer);
    TopToast::show(open(layer), kToast);
    QList<QWidget *> pills;
    QTRY_VERIFY(!(pills = shownToasts()).isEmpty());
    const QWidget *first = pills.first();
    const QRect at(first->mapTo(m_nav, QPoint()), first->size());
    QVERIFY2(at.top() == 80, qPrintable(QStringLiteral("the toast's top at %1").arg(at.top())));
    QVERIFY2(std::abs(at.center().x() - m_nav->width() / 2) <= 1, qPrintable(QStringLiteral("the toast at x %1").arg(at.x())));
    QVERIFY(std::any_of(pills.cbegin(), pills.cend(), [](const QWidget *p) { return p->accessibleName() == kToast; }));
}

// Each text field the layer shows, pressed with the right button near its right end (where a
// menu opening rightwards would leave the window): the menu that opens lies within the window,
// and none of its entries names an access key or a shortcut.
void PhoneLayersTest::editMenus()
{
    QFETCH(int, layer);
    QWidget *shown = open(layer);
    QCoreApplication::processEvents(); // the layer's own first turns (a field it gives the keys)
    QWindow *win = m_window->windowHandle();
    const QRect window(m_window->mapToGlobal(QPoint()), m_window->size());
    static const QRegularExpression accessKey(QStringLiteral("&|\\([A-Za-z]\\)"));
    int pressed = 0;
    for (QWidget *field : shown->findChildren<QWidget *>()) {
        if (!isTextField(field) || !field->isVisible())
            continue;
        // Where the user can reach it: under the pointer there is the field (or where its text
        // is, in a text edit).
        auto *area = qobject_cast<QAbstractScrollArea *>(field);
        QWidget *text = area ? area->viewport() : field;
        const QRect r = windowdriver::inWindow(m_window.get(), text);
        const QPoint at(std::min(r.right() - 2, m_window->width() - 3), r.center().y());
        if (m_window->childAt(at) != text)
            continue;
        // Its scroll bar, where it shows one, opens no menu.
        if (area && area->verticalScrollBar()->isVisible()) {
            QScrollBar *bar = area->verticalScrollBar();
            // Qt's own menu there waits in an event loop of its own until it is closed: a look
            // a moment later closes what opened.
            auto menuShown = std::make_shared<bool>(false);
            auto looked = std::make_shared<bool>(false);
            QTimer::singleShot(300, bar, [menuShown, looked] {
                *looked = true;
                if (QWidget *popup = QApplication::activePopupWidget()) {
                    *menuShown = true;
                    popup->close();
                }
            });
            QTest::mouseClick(win, Qt::RightButton, {}, windowdriver::inWindow(m_window.get(), bar).center());
            QTRY_VERIFY(*looked);
            QVERIFY2(!*menuShown, "the scroll bar opened a menu");
        }
        ++pressed;
        QTest::mouseClick(win, Qt::RightButton, {}, at);
        QMenu *menu = nullptr;
        QTRY_VERIFY2((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())),
                     qPrintable(pagecatalog::classOf(field) + QStringLiteral(": no menu")));
        const QRect placed(menu->pos(), menu->size());
        QVERIFY2(window.contains(placed), qPrintable(QStringLiteral("%1: the menu at %2,%3 %4x%5 leaves the window")
                                                        .arg(pagecatalog::classOf(field))
                                                        .arg(placed.x())
                                                        .arg(placed.y())
                                                        .arg(placed.width())
                                                        .arg(placed.height())));
        QVERIFY(!menu->actions().isEmpty());
        for (const QAction *a : menu->actions()) {
            QVERIFY2(!a->text().contains(accessKey), qPrintable(a->text()));
            QVERIFY2(a->shortcut().isEmpty(), qPrintable(a->text() + u' ' + a->shortcut().toString()));
        }
        const QPointer<QMenu> gone(menu);
        menu->close();
        QTRY_VERIFY(!gone || gone->isHidden());
    }
    if (pressed == 0)
        QSKIP("no text field");
}

QTEST_MAIN(PhoneLayersTest)
#include "phone_layers_test.moc"
