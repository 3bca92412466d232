// Pastes from another program on a real X server (Xvfb): its picture and its long text come
// into both chat inputs, and an owner that stopped answering holds neither the window nor
// the input, whichever way the paste was asked for (the keys, the middle button, the
// field's menu). Skipped, with a word, where no X server can be started.
#include "chat_store_fixture.h"
#include "turn_probe.h"
#include "x_peers.h"
#include "xvfb_display.h"

#include "app/main_window.h"
#include "features/chat/chat_input_bar.h"
#include "features_desktop/chat/desktop_chat_input.h"
#include "features_desktop/chat/chat_desktop_page.h"
#include "features_desktop/chat/desktop_chat_input_parts.h"
#include "platform/clipboard_reader.h"
#include "widgets/field_paste.h"
#include "widgets/app_navigator.h"
#include "widgets/dialog_overlay.h"
#include "widgets/pc/pc_paste_image_dialog.h"
#include "widgets/hover_button.h"
#include "widgets/mobile_text_field.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QRandomGenerator>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <csignal>
#include <cstdio>
#include <xcb/xcb.h>

using namespace chattest;

namespace {

const char kOwn[] = "--own-clipboard";

// Beyond what the field takes in one piece (LongTextEdit::kWorkerPasteUnits).
QString longText() { return u'头' + QString(300 * 1024, u'x') + u'尾'; }

// Some 9 MB of PNG: noise does not compress.
QByteArray bigPicture()
{
    QImage img(1800, 1300, QImage::Format_RGB32);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(img.bits()), int(img.sizeInBytes() / 4));
    QByteArray png;
    QBuffer out(&png);
    return out.open(QIODevice::WriteOnly) && img.save(&out, "PNG") ? png : QByteArray();
}

const char kShortText[] = "你好 jixun";

QByteArray smallPicture()
{
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray png;
    QBuffer out(&png);
    return out.open(QIODevice::WriteOnly) && img.save(&out, "PNG") ? png : QByteArray();
}

// The other program: holds the clipboard and X11's selection, says so, and waits. "picture"
// and "text" are large and leave a long text in the selection; "short text", "small picture"
// and "both" (the two) are in the selection too.
int ownClipboard(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QByteArray kind = argv[2];
    const auto make = [&kind] {
        auto *mime = new QMimeData;
        if (kind == "picture")
            mime->setData(QStringLiteral("image/png"), bigPicture());
        else if (kind == "text")
            mime->setText(longText());
        if (kind == "small picture" || kind == "both")
            mime->setData(QStringLiteral("image/png"), smallPicture());
        if (kind == "short text" || kind == "both")
            mime->setText(QString::fromUtf8(kShortText));
        return mime;
    };
    QApplication::clipboard()->setMimeData(make(), QClipboard::Clipboard);
    const bool large = kind == "picture" || kind == "text";
    auto *selection = large ? new QMimeData : make();
    if (large)
        selection->setText(longText());
    QApplication::clipboard()->setMimeData(selection, QClipboard::Selection);
    std::printf("owning\n");
    std::fflush(stdout);
    return app.exec();
}

// The program's other kinds of text field, as its pages and dialogs make them.
class FieldsPage : public QWidget
{
public:
    FieldsPage()
    {
        auto *column = new QVBoxLayout(this);
        line = new QLineEdit(this);
        phone = new MobileTextField(QPixmap(), QStringLiteral("手机号"), MobileTextField::Style{}, this);
        plain = new QPlainTextEdit(this);
        rich = new QTextEdit(this);
        for (QWidget *w : {static_cast<QWidget *>(line), static_cast<QWidget *>(phone), static_cast<QWidget *>(plain),
                           static_cast<QWidget *>(rich)})
            column->addWidget(w);
    }
    QWidget *field(const QString &name) const
    {
        if (name == QLatin1String("line edit"))
            return line;
        if (name == QLatin1String("phone form field"))
            return phone->edit();
        return name == QLatin1String("plain text edit") ? static_cast<QWidget *>(plain) : rich;
    }
    QLineEdit *line;
    MobileTextField *phone;
    QPlainTextEdit *plain;
    QTextEdit *rich;
};

QString textOf(const QWidget *field)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(field))
        return line->text();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(field))
        return plain->toPlainText();
    return qobject_cast<const QTextEdit *>(field)->toPlainText();
}

} // namespace

class ClipboardTest : public ChatStoreFixture
{
    Q_OBJECT
public:
    explicit ClipboardTest(QString display) : m_display(std::move(display)) {}

private slots:
    void initTestCase()
    {
        if (m_display.isEmpty())
            QSKIP(qPrintable(testsupport::XvfbDisplay::skipNote()));
        start();
        DialogOverlay::setAnimationsEnabled(false);
    }
    void init()
    {
        reset();
        m_nav = std::make_unique<AppNavigator>();
        m_nav->resize(900, 700);
        m_nav->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_nav.get()));
    }
    void cleanup()
    {
        m_window.reset();
        m_nav.reset();
        m_desktop = nullptr;
        m_phone = nullptr;
        if (m_owner.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_owner.processId()), SIGCONT);
            m_owner.kill();
            m_owner.waitForFinished(5000);
        }
    }

    void pasteFromAnotherProgram_data();
    void pasteFromAnotherProgram();
    void ownerThatStoppedHoldsNothing_data();
    void ownerThatStoppedHoldsNothing();
    void everyFieldPastesFromAnotherProgram_data();
    void everyFieldPastesFromAnotherProgram();
    void noFieldWaitsOnAStoppedOwner_data();
    void noFieldWaitsOnAStoppedOwner();
    void dragFromAStoppedProgram();
    void everyTriggerOfTheChatInput_data();
    void everyTriggerOfTheChatInput();

private:
    // The other program holds `kind` ("picture" or "text"); stopped when asked, as a hung one.
    void own(const QString &kind, bool stopped)
    {
        m_owner.start(QCoreApplication::applicationFilePath(), {QLatin1String(kOwn), kind});
        QByteArray out;
        // The other program is this one: as slow to start as the build is.
        QTRY_VERIFY_WITH_TIMEOUT((out += m_owner.readAllStandardOutput()).contains("owning"),
                                 int(20000 * testsupport::slowdown()));
        // The owner says so once it holds both; this program hears that it lost them a moment later.
        QTRY_VERIFY(!QApplication::clipboard()->ownsClipboard());
        QTRY_VERIFY(!QApplication::clipboard()->ownsSelection());
        if (stopped)
            QCOMPARE(::kill(pid_t(m_owner.processId()), SIGSTOP), 0);
    }
    // The field of the input the row names, in the navigator; the desktop input for "desktop".
    QPlainTextEdit *openInput(const QString &ui)
    {
        if (ui == QLatin1String("desktop")) {
            m_desktop = new DesktopChatInput1(kBobConv, kBob, false, [] {});
            m_nav->push(m_desktop);
            QTest::qWait(1); // the first frame: burn setting and focus
            return m_desktop->textEdit();
        }
        m_phone = new mobile::ChatInputBar(kBobConv, kBob, false);
        m_nav->push(m_phone);
        QTest::qWait(1);
        return m_phone->field();
    }
    // The real window, holding a page of the other kinds of field.
    FieldsPage *openFields()
    {
        m_window = std::make_unique<MainWindow>();
        auto *page = new FieldsPage;
        m_window->navigator()->push(page);
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            return nullptr;
        // The window's start ends on timers after it shows (first frames, deferred loads): under
        // a loaded machine their disk reads would count against the paste measured next.
        QTest::qWait(300);
        return page;
    }
    // Asks for a paste the way the row says: of a line edit, or of a text edit through its
    // viewport (where its mouse events and mouse menus go).
    static void paste(QWidget *field, const QString &how)
    {
        auto *area = qobject_cast<QAbstractScrollArea *>(field);
        QWidget *surface = area ? area->viewport() : field;
        field->setFocus();
        if (how == QLatin1String("Ctrl+V")) {
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        } else if (how == QLatin1String("Shift+Insert")) {
            QTest::keyClick(field, Qt::Key_Insert, Qt::ShiftModifier);
        } else if (how == QLatin1String("middle button")) {
            QTest::mouseClick(surface, Qt::MiddleButton, {}, QPoint(20, 10));
        } else {
            // The field's own menu, as a right click asks for it, and its 粘贴.
            const QPoint at(20, 10);
            QContextMenuEvent ask(QContextMenuEvent::Mouse, at, surface->mapToGlobal(at));
            QApplication::sendEvent(surface, &ask);
            QMenu *menu = nullptr;
            QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
            QAction *pasteAction = nullptr;
            for (QAction *a : menu->actions())
                if (a->shortcut() == QKeySequence(QKeySequence::Paste))
                    pasteAction = a;
            QVERIFY(pasteAction && pasteAction->isEnabled());
            pasteAction->trigger();
            menu->close();
        }
    }

    QString m_display;
    QProcess m_owner;
    std::unique_ptr<AppNavigator> m_nav;
    std::unique_ptr<MainWindow> m_window;
    DesktopChatInput1 *m_desktop = nullptr;
    mobile::ChatInputBar *m_phone = nullptr;
};

void ClipboardTest::pasteFromAnotherProgram_data()
{
    QTest::addColumn<QString>("ui");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("how");
    QTest::newRow("desktop: a picture asks first") << "desktop" << "picture" << "Ctrl+V";
    QTest::newRow("desktop: a long text") << "desktop" << "text" << "Ctrl+V";
    QTest::newRow("desktop: text only") << "desktop" << "text" << "Shift+Insert";
    QTest::newRow("desktop: the field's menu") << "desktop" << "text" << "menu";
    QTest::newRow("phone: a long text") << "phone" << "text" << "Ctrl+V";
    QTest::newRow("phone: the selection") << "phone" << "picture" << "middle button";
}

// What another program holds comes in whole, through the same flows as before: a picture
// through the dialog that asks whether to send it, a long text in pieces.
void ClipboardTest::pasteFromAnotherProgram()
{
    QFETCH(QString, ui);
    QFETCH(QString, kind);
    QFETCH(QString, how);
    own(kind, false);
    QPlainTextEdit *field = openInput(ui);
    paste(field, how);
    if (kind == QLatin1String("picture") && how == QLatin1String("Ctrl+V")) {
        PcPasteImageDialog *dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(!m_nav->overlays().isEmpty()
                                     && (dialog = qobject_cast<PcPasteImageDialog *>(m_nav->overlays().last())),
                                 10000);
        QTRY_COMPARE(dialog->preview()->image().width(), 800); // the 1800 × 1300 picture, scaled
        dialog->cancelButton()->click();
        QTRY_VERIFY(!m_desktop->isPasting());
        QCOMPARE(field->toPlainText(), QString()); // the owner had no text
        return;
    }
    const QString expected = longText();
    QTRY_COMPARE_WITH_TIMEOUT(qobject_cast<LongTextEdit *>(field)->text().size(), expected.size(), 10000);
    QCOMPARE(qobject_cast<LongTextEdit *>(field)->text(), expected);
}

void ClipboardTest::ownerThatStoppedHoldsNothing_data()
{
    QTest::addColumn<QString>("ui");
    QTest::addColumn<QString>("how");
    QTest::newRow("desktop: Ctrl+V") << "desktop" << "Ctrl+V";
    QTest::newRow("desktop: Shift+Insert") << "desktop" << "Shift+Insert";
    QTest::newRow("desktop: the field's menu") << "desktop" << "menu";
    QTest::newRow("desktop: the middle button") << "desktop" << "middle button";
    QTest::newRow("phone: Ctrl+V") << "phone" << "Ctrl+V";
    QTest::newRow("phone: the middle button") << "phone" << "middle button";
}

// A program that holds a large picture and has stopped: the paste gives up with a word,
// no turn of the UI thread waits for it, and the field takes keys again.
void ClipboardTest::ownerThatStoppedHoldsNothing()
{
    QFETCH(QString, ui);
    QFETCH(QString, how);
    own(QStringLiteral("picture"), true);
    QPlainTextEdit *field = openInput(ui);
    testsupport::TurnProbe probe;
    paste(field, how);
    QTRY_VERIFY_WITH_TIMEOUT(testsupport::toastShown(clipboardreader::noAnswerText()), 10000);
    QVERIFY2(probe.longestMs() <= 50, qPrintable(QStringLiteral("a turn of %1 ms").arg(probe.longestMs())));
    QVERIFY2(probe.longestBlockedMs() <= testsupport::kNoOutsideWaitMs,
             qPrintable(QStringLiteral("a turn blocked %1 ms").arg(probe.longestBlockedMs())));
    if (m_desktop)
        QTRY_VERIFY(!m_desktop->isPasting());
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("ok"));
    QCOMPARE(qobject_cast<LongTextEdit *>(field)->text(), QStringLiteral("ok"));
}

void ClipboardTest::everyFieldPastesFromAnotherProgram_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("how");
    QTest::newRow("line edit: Ctrl+V") << "line edit" << "Ctrl+V";
    QTest::newRow("phone form field: its menu") << "phone form field" << "menu";
    QTest::newRow("phone form field: the middle button") << "phone form field" << "middle button";
    QTest::newRow("plain text edit: Shift+Insert") << "plain text edit" << "Shift+Insert";
    QTest::newRow("rich text edit: its menu") << "rich text edit" << "menu";
}

// Search boxes, dialogs' inputs, the phone's form fields and the other text edits take
// another program's text as Qt's own paste did (a line edit up to its bound).
void ClipboardTest::everyFieldPastesFromAnotherProgram()
{
    QFETCH(QString, field);
    QFETCH(QString, how);
    own(QStringLiteral("text"), false);
    FieldsPage *page = openFields();
    QVERIFY(page);
    QWidget *target = page->field(field);
    paste(target, how);
    const auto *line = qobject_cast<QLineEdit *>(target);
    const QString expected = line ? longText().left(fieldpaste::lineBound(line)) : longText();
    QTRY_COMPARE_WITH_TIMEOUT(textOf(target).size(), expected.size(), 10000);
    QCOMPARE(textOf(target), expected);
}

void ClipboardTest::noFieldWaitsOnAStoppedOwner_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("how");
    QTest::newRow("line edit: Ctrl+V") << "line edit" << "Ctrl+V";
    QTest::newRow("line edit: Shift+Insert") << "line edit" << "Shift+Insert";
    QTest::newRow("line edit: the middle button") << "line edit" << "middle button";
    QTest::newRow("line edit: its menu") << "line edit" << "menu";
    QTest::newRow("phone form field: Ctrl+V") << "phone form field" << "Ctrl+V";
    QTest::newRow("plain text edit: Ctrl+V") << "plain text edit" << "Ctrl+V";
    QTest::newRow("plain text edit: the middle button") << "plain text edit" << "middle button";
    QTest::newRow("plain text edit: its menu") << "plain text edit" << "menu";
    QTest::newRow("rich text edit: its menu") << "rich text edit" << "menu";
    // Copying takes the clipboard over; it asks the stopped owner nothing.
    QTest::newRow("line edit: Ctrl+C") << "line edit" << "Ctrl+C";
    QTest::newRow("plain text edit: Ctrl+X") << "plain text edit" << "Ctrl+X";
}

// Another program holds the clipboard and has stopped: whichever field asks, and however,
// no turn of the UI thread waits for it, a paste gives up with a word, and the field takes
// keys again.
void ClipboardTest::noFieldWaitsOnAStoppedOwner()
{
    QFETCH(QString, field);
    QFETCH(QString, how);
    own(QStringLiteral("picture"), true);
    FieldsPage *page = openFields();
    QVERIFY(page);
    QWidget *target = page->field(field);
    const bool copies = how.startsWith(QLatin1String("Ctrl+")) && how != QLatin1String("Ctrl+V");
    if (copies) {
        target->setFocus();
        QTest::keyClicks(target, QStringLiteral("abc"));
        QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
    }
    testsupport::TurnProbe probe;
    if (copies) {
        QTest::keyClick(target, how.endsWith(u'C') ? Qt::Key_C : Qt::Key_X, Qt::ControlModifier);
        QTRY_VERIFY(QApplication::clipboard()->ownsClipboard());
    } else {
        paste(target, how);
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::toastShown(clipboardreader::noAnswerText()), 10000);
    }
    QVERIFY2(probe.longestMs() <= 50, qPrintable(QStringLiteral("a turn of %1 ms").arg(probe.longestMs())));
    QVERIFY2(probe.longestBlockedMs() <= testsupport::kNoOutsideWaitMs,
             qPrintable(QStringLiteral("a turn blocked %1 ms").arg(probe.longestBlockedMs())));
    target->setFocus();
    QTest::keyClicks(target, QStringLiteral("ok"));
    QCOMPARE(textOf(target), QStringLiteral("ok"));
}

// Another program drags files over the chat pane's input and has stopped: asked for the files it
// would never answer. The drag passing holds no turn of the UI thread, and the pane still
// says it takes the drop.
void ClipboardTest::dragFromAStoppedProgram()
{
    wait(ChatStore::instance().ensureConvExists(kBobConv, kBob));
    auto *page = new ChatDesktopPage(kBobConv, kBob, false);
    m_nav->push(page);
    QTRY_VERIFY(!page->isFirstScreenPending());
    testsupport::XPeer source(m_display.toLocal8Bit(), testsupport::XPeer::Answer::Never, QByteArray());
    const auto target = xcb_window_t(m_nav->winId());
    // Over the chat input, the field that would read what is dragged to judge it.
    QWidget *input = page->findChild<ChatTextEdit *>();
    QVERIFY(input);
    testsupport::TurnProbe probe;
    source.dragEnter(target, "text/uri-list");
    for (int i = 0; i < 3; ++i) // moving on
        source.dragMove(target, input->mapToGlobal(input->rect().center() + QPoint(i * 10, 0)));
    QTRY_VERIFY_WITH_TIMEOUT(source.accepted(), 10000);
    source.dragLeave(target);
    QVERIFY2(probe.longestMs() <= 50, qPrintable(QStringLiteral("a turn of %1 ms").arg(probe.longestMs())));
    QVERIFY2(probe.longestBlockedMs() <= testsupport::kNoOutsideWaitMs,
             qPrintable(QStringLiteral("a turn blocked %1 ms").arg(probe.longestBlockedMs())));
}

void ClipboardTest::everyTriggerOfTheChatInput_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("kind");
    for (const char *how : {"Ctrl+V", "Shift+Insert", "menu", "middle button"})
        for (const char *kind : {"short text", "small picture", "both"})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(how), QLatin1String(kind))))
                << QString::fromLatin1(how) << QString::fromLatin1(kind);
}

// Every way to paste into the desktop chat input runs its one paste: a picture asks
// "发送图片？" (declined here), and the text, alone or beside a picture declined, goes in.
void ClipboardTest::everyTriggerOfTheChatInput()
{
    QFETCH(QString, how);
    QFETCH(QString, kind);
    own(kind, false);
    QPlainTextEdit *field = openInput(QStringLiteral("desktop"));
    paste(field, how);
    if (kind != QLatin1String("short text")) {
        PcPasteImageDialog *dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(!m_nav->overlays().isEmpty()
                                     && (dialog = qobject_cast<PcPasteImageDialog *>(m_nav->overlays().last())),
                                 10000);
        QTRY_VERIFY(!dialog->preview()->image().isNull());
        dialog->cancelButton()->click();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!m_desktop->isPasting(), 10000);
    const QString expected = kind == QLatin1String("small picture") ? QString() : QString::fromUtf8(kShortText);
    QTRY_COMPARE(qobject_cast<LongTextEdit *>(field)->text(), expected);
    QVERIFY(m_nav->overlays().isEmpty() || !qobject_cast<PcPasteImageDialog *>(m_nav->overlays().last()));
}

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], kOwn) == 0)
        return ownClipboard(argc, argv);
    return testsupport::runOnXvfb<ClipboardTest>(argc, argv, "ClipboardTest", __FILE__);
}

#include "clipboard_test.moc"
