// Other programs on a real X server (Xvfb) that give the chat input a hard time: a clipboard
// owner that trickles its text, stalls, never answers or answers in the wrong type; a drag
// source that never gives its files, and one that does. No turn of the UI thread waits on
// them, keys typed meanwhile are kept and come after the paste, Esc cancels a paste, a quit
// never waits on them, and a real drop still sends its file. Skipped, with a word, where no
// X server can be started.
#include "chat_store_fixture.h"
#include "turn_probe.h"
#include "x_peers.h"
#include "xvfb_display.h"

#include "app/main_window.h"
#include "core/app/quit_signals.h"
#include "features_desktop/chat/chat_desktop_page.h"
#include "features_desktop/chat/desktop_chat_input.h"
#include "features_desktop/chat/desktop_chat_input_parts.h"
#include "platform/clipboard_reader.h"
#include "widgets/app_navigator.h"
#include "widgets/long_text_edit.h"
#include "widgets/outside_drop.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QVBoxLayout>
#include <csignal>
#include <cstdio>

using namespace chattest;
using testsupport::XPeer;

namespace {

const char kPasteAndWait[] = "--paste-and-wait";

// The quit test's program: a field pasting from the clipboard, quit by SIGTERM as the session
// quits it.
int pasteAndWait(int argc, char **argv)
{
    QApplication app(argc, argv);
    quitsignals::install();
    LongTextEdit edit;
    edit.show();
    edit.requestPaste(clipboardreader::Source::Clipboard, false);
    std::printf("pasting\n");
    std::fflush(stdout);
    return app.exec();
}

} // namespace

class HostilePeersTest : public ChatStoreFixture
{
    Q_OBJECT
public:
    explicit HostilePeersTest(QString display) : m_display(std::move(display)) {}

private slots:
    void initTestCase()
    {
        if (m_display.isEmpty())
            QSKIP(qPrintable(testsupport::XvfbDisplay::skipNote()));
        start();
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
        m_nav.reset();
        m_input = nullptr;
    }

    void keysWaitForAPaste_data();
    void keysWaitForAPaste();
    void escCancelsAPaste_data();
    void escCancelsAPaste();
    void quitDuringAStalledPaste();
    void dropFromASilentSource();
    void dropFromAWorkingSource();
    void textDropOnEveryField_data();
    void textDropOnEveryField();

private:
    QByteArray display() const { return m_display.toLocal8Bit(); }
    // The other program takes the clipboard; Qt here has heard of it.
    static void ownedBy(XPeer &peer)
    {
        peer.ownClipboard();
        QTRY_VERIFY(!QApplication::clipboard()->ownsClipboard());
    }
    LongTextEdit *openInput()
    {
        m_input = new DesktopChatInput1(kBobConv, kBob, false, [] {});
        m_nav->push(m_input);
        QTest::qWait(1); // the first frame: burn setting and focus
        m_input->textEdit()->setFocus();
        return m_input->textEdit();
    }
    static void checkTurns(const testsupport::TurnProbe &probe)
    {
        QVERIFY2(probe.longestMs() <= 50, qPrintable(QStringLiteral("a turn of %1 ms").arg(probe.longestMs())));
        QVERIFY2(probe.longestBlockedMs() <= testsupport::kNoOutsideWaitMs,
                 qPrintable(QStringLiteral("a turn blocked %1 ms").arg(probe.longestBlockedMs())));
    }

    QString m_display;
    std::unique_ptr<AppNavigator> m_nav;
    DesktopChatInput1 *m_input = nullptr;
};

void HostilePeersTest::keysWaitForAPaste_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("toast");
    // When the paste may end, from the key on: the trickle only by the whole transfer's limit
    // (each of its pieces comes well within the limit of one answer), a silent owner by the
    // limit of one answer.
    QTest::addColumn<int>("earliestMs");
    QTest::addColumn<int>("latestMs");
    using clipboardreader::kAnswerMs;
    using clipboardreader::kReadMs;
    QTest::newRow("in slow pieces") << int(XPeer::Answer::SlowPieces) << QByteArray("粘贴的文字") << "粘贴的文字abc" << false
                                    << 0 << kReadMs;
    QTest::newRow("trickling for minutes") << int(XPeer::Answer::Trickle) << QByteArray(200, 'x') << "abc" << true
                                           << kReadMs << kReadMs;
    QTest::newRow("pieces that never come") << int(XPeer::Answer::StalledIncr) << QByteArray(200, 'x') << "abc" << true
                                            << 0 << kAnswerMs;
    QTest::newRow("no answer") << int(XPeer::Answer::Never) << QByteArray("x") << "abc" << true << 0 << kAnswerMs;
    QTest::newRow("not text") << int(XPeer::Answer::WrongType) << QByteArray("ab\0cd", 5) << "abc" << false << 0
                              << kAnswerMs;
}

// Ctrl+V, then "abc" at once: the keys wait for the paste and come after its text, in order;
// an owner that does not give its text within the reader's limit, however it sends it, is
// told when that limit ends; an answer that is no text is not pasted; no turn of the UI
// thread waits meanwhile.
void HostilePeersTest::keysWaitForAPaste()
{
    QFETCH(int, answer);
    QFETCH(QByteArray, data);
    QFETCH(QString, expected);
    QFETCH(bool, toast);
    QFETCH(int, earliestMs);
    QFETCH(int, latestMs);
    XPeer peer(display(), XPeer::Answer(answer), data);
    ownedBy(peer);
    LongTextEdit *field = openInput();
    testsupport::TurnProbe probe;
    QElapsedTimer sincePaste;
    sincePaste.start();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClicks(field, QStringLiteral("abc"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_input->isPasting(), int(15000 * testsupport::slowdown()));
    // The reader's limits are times on the clock; a loaded machine adds its lateness to them.
    const qint64 ended = sincePaste.elapsed();
    QVERIFY2(ended >= earliestMs && ended <= latestMs + 1000 * testsupport::slowdown(),
             qPrintable(QStringLiteral("the paste ended after %1 ms").arg(ended)));
    QTRY_COMPARE(field->text(), expected);
    QCOMPARE(testsupport::toastShown(clipboardreader::noAnswerText()), toast);
    checkTurns(probe);
}

void HostilePeersTest::escCancelsAPaste_data()
{
    QTest::addColumn<bool>("phone");
    QTest::addColumn<bool>("altLeft");
    QTest::newRow("desktop, Esc") << false << false;
    QTest::newRow("desktop, Alt+Left") << false << true;
    QTest::newRow("phone, Esc") << true << false;
    QTest::newRow("phone, Alt+Left") << true << true;
}

// The back key while a paste trickles in cancels it: nothing is pasted, nothing is told, the
// keys around it stay, and the page stays (a phone's back would otherwise leave it).
void HostilePeersTest::escCancelsAPaste()
{
    QFETCH(bool, phone);
    QFETCH(bool, altLeft);
    m_nav->setBackKeysEnabled(phone);
    m_nav->push(new QWidget);
    XPeer peer(display(), XPeer::Answer::Trickle, QByteArray(200, 'x'));
    ownedBy(peer);
    LongTextEdit *field = openInput();
    const QPointer<LongTextEdit> alive(field);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_A);
    QTRY_VERIFY(peer.asked() > 0); // the text is on its way
    altLeft ? QTest::keyClick(field, Qt::Key_Left, Qt::AltModifier) : QTest::keyClick(field, Qt::Key_Escape);
    QCOMPARE(m_nav->currentPage(), m_input);
    QTest::keyClick(field, Qt::Key_B);
    QTRY_VERIFY_WITH_TIMEOUT(!m_input->isPasting(), int(15000 * testsupport::slowdown()));
    QVERIFY(alive);
    QTRY_COMPARE(field->text(), QStringLiteral("ab"));
    QVERIFY(!testsupport::toastShown(clipboardreader::noAnswerText()));
    QCOMPARE(m_nav->depth(), 2);
}

// The session quits the program (SIGTERM) while a paste trickles in: it ends at once, the
// read's thread not waited for.
void HostilePeersTest::quitDuringAStalledPaste()
{
    XPeer peer(display(), XPeer::Answer::Trickle, QByteArray(200, 'x'));
    ownedBy(peer);
    QProcess program;
    program.start(QCoreApplication::applicationFilePath(), {QLatin1String(kPasteAndWait)});
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += program.readAllStandardOutput()).contains("pasting"),
                             int(20000 * testsupport::slowdown()));
    QTRY_VERIFY_WITH_TIMEOUT(peer.asked() > 0, int(10000 * testsupport::slowdown()));
    QElapsedTimer quit;
    quit.start();
    QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(quit.elapsed() <= 2000 * testsupport::slowdown(), qPrintable(QStringLiteral("%1 ms").arg(quit.elapsed())));
}

// Another program drags files over the chat input and drops them there, then gives nothing:
// the input leaves the files to the pane, no turn of the UI thread waits for them, the drop
// is told and refused, and nothing is sent.
void HostilePeersTest::dropFromASilentSource()
{
    wait(ChatStore::instance().ensureConvExists(kBobConv, kBob));
    auto *page = new ChatDesktopPage(kBobConv, kBob, false);
    m_nav->push(page);
    QTRY_VERIFY(!page->isFirstScreenPending());
    XPeer source(display(), XPeer::Answer::Never, QByteArray());
    const auto target = xcb_window_t(m_nav->winId());
    QWidget *input = page->findChild<ChatTextEdit *>();
    QVERIFY(input);
    testsupport::TurnProbe probe;
    source.dragEnter(target, "text/uri-list");
    for (int i = 0; i < 3; ++i)
        source.dragMove(target, input->mapToGlobal(input->rect().center() + QPoint(i * 10, 0)));
    QTRY_VERIFY_WITH_TIMEOUT(source.accepted(), 10000);
    source.drop(target);
    QTRY_VERIFY_WITH_TIMEOUT(testsupport::toastShown(outsidedrop::noAnswerText()), int(15000 * testsupport::slowdown()));
    QTRY_VERIFY(source.finished());
    QVERIFY(!source.dropTaken());
    checkTurns(probe);
    QCOMPARE(ChatStore::instance().getMessagesSync(kBobConv).size(), 0);
}

// A file dropped on the chat input from a program that answers is sent, as before.
void HostilePeersTest::dropFromAWorkingSource()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(100, 't')) == 100);
    file.close();
    wait(ChatStore::instance().ensureConvExists(kBobConv, kBob));
    auto *page = new ChatDesktopPage(kBobConv, kBob, false);
    m_nav->push(page);
    QTRY_VERIFY(!page->isFirstScreenPending());
    XPeer source(display(), XPeer::Answer::Data, QUrl::fromLocalFile(path).toEncoded() + "\r\n");
    const auto target = xcb_window_t(m_nav->winId());
    QWidget *input = page->findChild<ChatTextEdit *>();
    source.dragEnter(target, "text/uri-list");
    source.dragMove(target, input->mapToGlobal(input->rect().center()));
    QTRY_VERIFY_WITH_TIMEOUT(source.accepted(), 10000);
    source.drop(target);
    QTRY_VERIFY_WITH_TIMEOUT(source.finished(), 10000);
    QVERIFY(source.dropTaken());
    QTRY_COMPARE_WITH_TIMEOUT(ChatStore::instance().getMessagesSync(kBobConv).size(), 1, 10000);
    const MessageModel sent = ChatStore::instance().getMessagesSync(kBobConv).first();
    QCOMPARE(sent.msgType, QStringLiteral("file"));
    QVERIFY(sent.payload.contains(QStringLiteral("notes.txt")));
}

void HostilePeersTest::textDropOnEveryField_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("line edit") << "line edit";
    QTest::newRow("plain text edit") << "plain text edit";
    QTest::newRow("rich text edit") << "rich text edit";
}

// Text dropped from another program on a search box, a dialog's input or another text edit
// is what the drop gate read ahead: the field takes it, and the source is asked once, so a
// source that stops answering after that holds nothing.
void HostilePeersTest::textDropOnEveryField()
{
    QFETCH(QString, field);
    MainWindow window;
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    QWidget *target = nullptr;
    if (field == QLatin1String("line edit"))
        target = new QLineEdit(page);
    else if (field == QLatin1String("plain text edit"))
        target = new QPlainTextEdit(page);
    else
        target = new QTextEdit(page);
    column->addWidget(target);
    window.navigator()->push(page);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *area = qobject_cast<QAbstractScrollArea *>(target);
    QWidget *surface = area ? area->viewport() : target;
    const QByteArray text = "拖进来的字";
    XPeer source(display(), XPeer::Answer::Data, text);
    const auto windowId = xcb_window_t(window.winId());
    source.dragEnter(windowId, "UTF8_STRING");
    source.dragMove(windowId, surface->mapToGlobal(surface->rect().center()));
    QTRY_VERIFY_WITH_TIMEOUT(source.accepted(), 10000);
    source.drop(windowId);
    QTRY_VERIFY_WITH_TIMEOUT(source.finished(), 10000);
    QVERIFY(source.dropTaken());
    const auto shown = [target] {
        if (auto *line = qobject_cast<QLineEdit *>(target))
            return line->text();
        if (auto *plain = qobject_cast<QPlainTextEdit *>(target))
            return plain->toPlainText();
        return static_cast<QTextEdit *>(target)->toPlainText();
    };
    QTRY_COMPARE(shown(), QString::fromUtf8(text));
    // A field that asked again would have had its answer before it showed the text.
    QCOMPARE(source.asked(), 1);
}

int main(int argc, char **argv)
{
    if (argc == 2 && qstrcmp(argv[1], kPasteAndWait) == 0)
        return pasteAndWait(argc, argv);
    return testsupport::runOnXvfb<HostilePeersTest>(argc, argv, "HostilePeersTest", __FILE__);
}

#include "hostile_peers_test.moc"
