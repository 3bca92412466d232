// Every open the user asks for (a downloaded file, its folder, a link) goes to the system's
// opener, which runs apart from the window; when it opens nothing (no opener program, or the
// program fails), the window says so in a toast, on both interfaces. The opener here is a
// stand-in script; the real one is never reached.
#include "chat_store_fixture.h"

#include "core/media/message_files.h"
#include "features/chat/chat_room_page.h"
#include "features/chat/message_list.h"
#include "features_desktop/chat/chat_desktop_page.h"
#include "features_desktop/chat/desktop_message_list.h"
#include "features_desktop/chat/link_confirm_dialog.h"
#include "platform/system_opener.h"
#include "platform/system_shell.h"
#include "widgets/app_navigator.h"
#include "widgets/confirm_dialog.h"
#include "widgets/dialog_overlay.h"
#include "widgets/pc/desktop_context_menu.h"
#include "widgets/top_toast.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWindow>

using namespace chattest;

namespace {

// Core toasts land on the window as the application's bridge puts them there.
struct ShownToasts : FakeUi {
    void showToast(const QString &text) override { TopToast::showGlobal(text); }
};

} // namespace

class OpenRefusalsTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        DialogOverlay::setAnimationsEnabled(false);
        start();
        // m_shown is a member of this class and is destroyed before the base class's members, so
        // cleanupTestCase hands the bridge back to m_ui first.
        UiBridge::set(&m_shown);
        SystemShell::install(std::make_unique<DesktopSystemShell>());
        QVERIFY(m_dir.isValid());
    }
    void init()
    {
        reset();
        QDir(MessageFiles::downloadFolder()).removeRecursively();
        QFile::remove(m_dir.filePath(QStringLiteral("asked")));
    }
    void cleanup()
    {
        // current() is not tied to m_nav, so a menu that a failing row left open is closed here.
        if (DesktopContextMenu *menu = DesktopContextMenu::current())
            menu->dismiss();
        // toasts() looks among the window's children, so dropping the window also drops the row's
        // toasts.
        m_nav.reset();
        // The environment belongs to the whole process: without this the empty PATH would last
        // into the next rows.
        qputenv("PATH", m_path);
        systemopener::setFileOpener(QString());
    }
    void cleanupTestCase() { UiBridge::set(&m_ui); }

    void refusalIsSaid_data();
    void refusalIsSaid();

private:
    // The opener: none on the PATH (the machine has no xdg-open: the system's own call is
    // asked), missing (it cannot start), or a script that exits with `code`.
    void useOpener(int code)
    {
        // Tested before the negative case below, since kNoneOnPath is -2 and would be taken for a
        // missing opener.
        if (code == kNoneOnPath) {
            QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("empty"))));
            qputenv("PATH", QFile::encodeName(m_dir.filePath(QStringLiteral("empty"))));
            systemopener::setFileOpener(QString());
            return;
        }
        if (code < 0) {
            systemopener::setFileOpener(m_dir.filePath(QStringLiteral("missing")));
            return;
        }
        QFile script(m_dir.filePath(QStringLiteral("opener%1").arg(code)));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // With code 3 the script appends its first argument as a line to "asked" and then runs
        // exit 3. The quotes around $1 keep a path with spaces in one piece.
        script.write(QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\nexit %2\n")
                         .arg(m_dir.filePath(QStringLiteral("asked")))
                         .arg(code)
                         .toUtf8());
        // Linux refuses to run a file that is still open for writing, so the script is closed
        // before it is used.
        script.close();
        // Without the owner's execute right the script could not start, and the row would test the
        // same as code -1.
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        systemopener::setFileOpener(script.fileName());
    }
    QStringList asked() const
    {
        // No file means that no script ran, which gives an empty list. Repeated requests stay as
        // separate entries, so an opener asked twice fails the comparison.
        QFile log(m_dir.filePath(QStringLiteral("asked")));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                             : QStringList();
    }
    // Reads the texts from the accessible names of the widgets called TopToast. Two toasts give
    // two entries, so a message shown twice is noticed too.
    QStringList toasts() const
    {
        QStringList out;
        for (const QWidget *t : m_nav->findChildren<QWidget *>(QStringLiteral("TopToast")))
            out.append(t->accessibleName());
        return out;
    }

    static constexpr int kNoneOnPath = -2;
    const QByteArray m_path = qgetenv("PATH");
    QTemporaryDir m_dir;
    ShownToasts m_shown;
    std::unique_ptr<AppNavigator> m_nav;
};

void OpenRefusalsTest::refusalIsSaid_data()
{
    QTest::addColumn<bool>("phone");
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("opener"); // -2: none on the PATH; -1: the opener cannot start; else its exit status
    // For one interface three targets take four openers and the unopenable link takes one: 3 x 4 +
    // 1 = 13, so 26 rows in all.
    for (const bool phone : {true, false})
        for (const char *what : {"file", "folder", "link", "unopenable link"})
            for (const int opener : {kNoneOnPath, -1, 3, 4}) {
                // An address no system could take is refused before any opener.
                if (QLatin1String(what) == QLatin1String("unopenable link") && opener != 3)
                    continue;
                QTest::addRow("%s, %s, %s", phone ? "phone" : "desktop", what,
                              opener == kNoneOnPath ? "none on the path"
                              : opener < 0          ? "no opener"
                              : opener == 3         ? "nothing for the type"
                                                    : "the application fails")
                    << phone << QString::fromLatin1(what) << opener;
            }
}

void OpenRefusalsTest::refusalIsSaid()
{
    QFETCH(bool, phone);
    QFETCH(QString, what);
    QFETCH(int, opener);
    useOpener(opener);

    // The message: a downloaded file (a script, for the folder: it is never run, its folder
    // opens), or a text that is a link.
    const QString folder = MessageFiles::downloadFolder();
    QVERIFY(QDir().mkpath(folder));
    // The folder row sends a file message too; it differs in the file's name and, on the desktop,
    // in what is clicked.
    const bool file = what == QLatin1String("file") || what == QLatin1String("folder");
    const QString name = what == QLatin1String("folder") ? QStringLiteral("setup.sh") : QStringLiteral("notes.xyz");
    const QString path = folder + u'/' + name;
    const QString link = what == QLatin1String("link") ? QStringLiteral("a.cn/x") : QStringLiteral("a.cn:99999/x");
    Json payload;
    if (file) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("notes");
        f.close();
        // The local path beside the server's address marks the file as already downloaded. The
        // size is that of "notes", 5 bytes.
        payload = Json{{"content", json::toStd(m_server.baseUrl() + QStringLiteral("/media/") + name)},
                       {"name", json::toStd(name)}, {"size", 5}, {MessageFiles::kLocalPathKey, json::toStd(path)}};
    } else {
        payload = Json{{"content", json::toStd(link)}};
    }
    wait(store.ensureConvExists(kBobConv, kBob));
    storeMessage(MessageModel(QStringLiteral("m"), kBobConv, kBob, kMe, file ? QStringLiteral("file") : QStringLiteral("text"),
                              json::dumpString(payload), QDateTime::currentMSecsSinceEpoch(), QStringLiteral("sent")));
    wait(store.loadLocalCache());

    QString target, said;
    if (what == QLatin1String("file")) {
        target = path;
        said = QStringLiteral("没有可打开此文件的应用");
    } else if (what == QLatin1String("folder")) {
        target = folder;
        said = QStringLiteral("打开文件夹失败：") + folder;
    } else {
        target = QStringLiteral("https://") + link;
        said = QStringLiteral("打开链接失败：") + target;
    }

    m_nav = std::make_unique<AppNavigator>();
    m_nav->resize(phone ? 390 : 980, phone ? 844 : 720);
    if (phone) {
        auto *room = new mobile::ChatRoomPage(kBob, false);
        m_nav->push(room);
        m_nav->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_nav.get()));
        QTRY_VERIFY(room->isFirstScreenLoaded());
        mobile::MessageList *list = room->messageList();
        QTRY_VERIFY(!list->messages().isEmpty() && list->itemAt(0));
        // The frame is measured from its own row; adding the row's corner gives viewport
        // coordinates. A frame at (60, 10) in a row at (0, 100) lands at (60, 110).
        const QRect f = list->itemAt(0)->frameRect().translated(list->rowRect(0).topLeft());
        QTest::mouseClick(m_nav->windowHandle(), Qt::LeftButton, {}, list->viewport()->mapTo(m_nav.get(), f.center()));
        if (!file) { // a link asks first
            ConfirmDialog *ask = nullptr;
            QTRY_VERIFY((ask = m_nav->findChild<ConfirmDialog *>()));
            ask->confirmButton()->click();
        }
    } else {
        auto *page = new ChatDesktopPage(kBobConv, kBob, false);
        m_nav->replaceAll(page);
        m_nav->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_nav.get()));
        QTRY_VERIFY(!page->isFirstScreenPending());
        DesktopMessageList *list = page->messageList();
        QTRY_VERIFY(list->rowOf(QStringLiteral("m")) >= 0);
        const int row = list->rowOf(QStringLiteral("m"));
        if (what == QLatin1String("folder")) {
            // The menu's 打开文件夹 (the script itself would open its folder as well).
            QTest::mouseClick(list->viewport(), Qt::RightButton, {}, list->bodyRectOf(row).center());
            DesktopContextMenu *menu = nullptr;
            QTRY_VERIFY((menu = DesktopContextMenu::current()));
            // std::get throws if an entry is not a DesktopContextMenuItem, so this loop relies on
            // a menu made of plain items. With no matching label nothing is clicked and the toast
            // check fails.
            for (int i = 0; i < menu->entries().size(); ++i)
                if (std::get<DesktopContextMenuItem>(menu->entries()[i]).label == QStringLiteral("打开文件夹"))
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->entryRect(i).center());
        } else if (file) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->bodyRectOf(row).center());
        } else {
            QTRY_VERIFY(list->textRectOf(row).isValid());
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->textRectOf(row).center());
            LinkConfirmDialog *dialog = nullptr;
            // The cast gives null while no dialog, or another one, is on top, so the wait goes on
            // until the right one is there.
            QTRY_VERIFY((dialog = qobject_cast<LinkConfirmDialog *>(m_nav->topModal())));
            dialog->openButton()->click();
        }
    }
    // The script is a separate process, so its line is waited for. With -1 there is no script that
    // could write one.
    if (opener >= 0 && what != QLatin1String("unopenable link"))
        QTRY_COMPARE(asked(), QStringList{target});
    QTRY_COMPARE(toasts(), QStringList{said});
    if (what == QLatin1String("unopenable link") || opener == kNoneOnPath)
        QCOMPARE(asked(), QStringList());
}

JIXUN_TEST_MAIN(OpenRefusalsTest)
#include "open_refusals_test.moc"
