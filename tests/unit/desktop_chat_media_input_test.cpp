// What the desktop chat input sends besides typed text, on a real database and the local
// test server: routing of dropped and picked files, the drop's notices, Ctrl+V of pictures,
// stickers, hold-to-talk on the fake microphone and the burn-after-reading setting.
#include "chat_store_fixture.h"
#include "pulse_server.h"

#include "core/audio/audio_manager.h"
#include "core/audio/audio_service.h"
#include "core/db/conversation_dao.h"
#include "core/sticker/sticker_models.h"
#include "features_desktop/chat/chat_desktop_page.h"
#include "features/chat/burn/burn_picker.h"
#include "features_desktop/chat/desktop_burn_picker.h"
#include "features_desktop/chat/desktop_chat_input.h"
#include "features_desktop/chat/desktop_chat_input_parts.h"
#include "features_desktop/chat/desktop_voice_recorder.h"
#include "features_desktop/chat/desktop_emoji_popover.h"
#include "features_desktop/chat/pc_emoji_panel.h"
#include "features_desktop/chat/desktop_sticker_library_popup.h"
#include "core/sticker/sticker_config_mock.h"
#include "widgets/desktop_popup.h"
#include "platform/audio_input.h"
#include "platform/media_module.h"
#include "platform/ui/open_file_dialog.h"
#include "widgets/app_navigator.h"
#include "widgets/dialog_overlay.h"
#include "widgets/pc/pc_paste_image_dialog.h"
#include "widgets/hover_button.h"
#include "utils/logged_task.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QStandardPaths>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <thread>

using namespace chattest;

namespace {

// Stands in for the system's file dialog and answers at once with a list set by the test. The
// titles are kept in the order of the calls, so a test can tell which dialog was asked for.
struct FakeOpenDialog : OpenFileDialog
{
    QStringList answer;
    QStringList titles;
    QCoro::Task<QString> getOpenPath(QWidget *, QString title, QString) override
    {
        titles << title;
        // value(0) gives an empty string when no answer is set, where operator[] would be out of
        // range.
        co_return answer.value(0);
    }
    QCoro::Task<QStringList> getOpenPaths(QWidget *, QString title, QString) override
    {
        titles << title;
        co_return answer;
    }
};

// Builds a real PNG file in memory, either one flat colour, which packs very small, or random
// pixels, which hardly pack at all.
QByteArray png(int w, int h, bool noisy = false)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    if (noisy) { // does not compress: a large file from a modest picture
        auto *rng = QRandomGenerator::global();
        for (int y = 0; y < h; ++y) {
            // RGB32 keeps each pixel in one 32-bit word with the top byte at FF, so a line can be
            // filled word by word with only the lower 24 bits random.
            auto *line = reinterpret_cast<quint32 *>(img.scanLine(y));
            for (int x = 0; x < w; ++x)
                line[x] = 0xFF000000u | (rng->generate() & 0xFFFFFFu);
        }
    }
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out;
}

// Searches the widgets of the whole application, since a toast need not sit inside the widget
// under test. Its text is read from the accessible name.
bool toastShown(const QString &text)
{
    for (QWidget *t : QApplication::allWidgets())
        if (t->objectName() == QLatin1String("TopToast") && t->accessibleName() == text)
            return true;
    return false;
}

// Returns null when there is no overlay and also when the top one is of another type, so waiting
// for a result that is not null waits for that very kind of dialog.
template <typename T> T *topOverlay(AppNavigator *nav)
{
    const auto list = nav->overlays();
    return list.isEmpty() ? nullptr : qobject_cast<T *>(list.last());
}

} // namespace

// The input or page is pushed onto a real AppNavigator, because notices, dialogs, popups and the
// toasts of the recorder appear as its overlays, which the tests look up there. Files and clips
// live in m_dir, pictures come from m_dialog or the clipboard, and the outcome is read from the
// stored messages and from the server's log.
class DesktopChatMediaInputTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        start();
        DialogOverlay::setAnimationsEnabled(false);
        // The dialog is installed once for all tests, and cleanupTestCase() takes it out while
        // m_dialog still exists.
        OpenFileDialog::setInstance(&m_dialog);
        // Recordings go into the test's own folder, where clipsLeft() can look for leftovers.
        AudioService::instance().setOutputDirectory(m_dir.path());
    }
    void cleanupTestCase() { OpenFileDialog::setInstance(nullptr); }
    void init()
    {
        reset();
        // One fake dialog serves all tests, so the answer and titles of the last test must not
        // carry over.
        m_dialog.answer.clear();
        m_dialog.titles.clear();
        QApplication::clipboard()->clear();
        m_nav = std::make_unique<AppNavigator>();
        m_nav->resize(900, 700);
        m_nav->show();
    }
    void cleanup()
    {
        // The audio service is a singleton, so a recording left running by one test would still be
        // running in the next. It is stopped before the widgets go.
        AudioService::instance().cancel();
        m_nav.reset();
    }

    void routing_data();
    void routing();
    void dropSendsAcceptedAndExplainsRefused();
    void pickedImages();
    void systemPickersStartEmpty();
    void pasteImage_data();
    void pasteImage();
    void stickerCarriesNoReply();
    void holdToTalk_data();
    void holdToTalk();
    void closingWhileRecordingCancels();
    void recorderThatCannotStart_data();
    void recorderThatCannotStart();
    void holdOnTheSoundServer_data();
    void holdOnTheSoundServer();
    void burnSetting();
    void stickerLibrary();
    void emojiPanelHover();

private:
    // The navigator takes over the raw pointer: the input lives until m_nav is reset, and tests
    // must not delete it.
    DesktopChatInput1 *openInput(qint64 convId, qint64 target, bool group)
    {
        auto *input = new DesktopChatInput1(convId, target, group, [this] { ++m_cancels; });
        m_nav->push(input);
        QTest::qWait(1); // the first frame: burn setting and focus
        return input;
    }
    // Opens a whole page and waits up to 5 s for its first screen of messages. After that it
    // returns the page whether or not the screen is there.
    ChatDesktopPage *openPage(qint64 convId, qint64 target, bool group)
    {
        auto *page = new ChatDesktopPage(convId, target, group);
        m_nav->push(page);
        QElapsedTimer t;
        t.start();
        while (page->isFirstScreenPending() && t.elapsed() < 5000)
            QTest::qWait(10);
        return page;
    }
    // Writes a conversation with its burn setting before anything is opened on it. The row goes in
    // first, because the update needs a row to change.
    static void storeConversation(qint64 convId, qint64 peer, qint64 burn)
    {
        Conversation c;
        c.convId = convId;
        c.ownerUid = kMe;
        c.targetId = peer;
        storeRows([&] {
            ConversationDAO().insertOrReplace(c);
            ConversationDAO().updateFields(convId, {{QStringLiteral("burn_seconds"), burn}});
        });
    }
    // Puts a file into the temporary folder and returns its path. The file is flushed and closed
    // as f leaves scope, so the caller can read it at once. A failed open ends the whole run, as
    // the tests mean nothing without their files.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write");
        f.write(bytes);
        return path;
    }
    QList<MessageModel> stored(qint64 convId) const { return ChatStore::instance().getMessagesSync(convId); }
    // Installs a fake microphone and returns a plain pointer to it. The audio service owns it, so
    // the pointer holds only until the next setInput(). Tests that need sound hand it over with
    // feed().
    FakeAudioInput *fakeMic()
    {
        auto fake = std::make_unique<FakeAudioInput>();
        fake->setRealTime(false);
        FakeAudioInput *raw = fake.get();
        AudioService::instance().setInput(std::move(fake));
        return raw;
    }
    // The clips still in the output folder. An empty list after a cancelled recording shows that
    // its file was removed.
    QStringList clipsLeft() const
    {
        return QDir(m_dir.path()).entryList({QStringLiteral("voice_*")}, QDir::Files);
    }

    FakeOpenDialog m_dialog;
    QTemporaryDir m_dir;
    std::unique_ptr<AppNavigator> m_nav;
    int m_cancels = 0;
};

void DesktopChatMediaInputTest::routing_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("route");
    using R = DesktopChatInput1::Route;
    QTest::newRow("upper-case MOV") << "/home/u/Clip.MOV" << int(R::Video);
    QTest::newRow("upper-case JPG") << "/home/u/IMG_1.JPG" << int(R::Image);
    QTest::newRow("webp") << "/x/a.webp" << int(R::Image);
    // The route goes by the kind of file alone. An mkv counts as a video here, though the drop
    // test below shows that it is then refused with a notice.
    QTest::newRow("mkv") << "/x/a.mkv" << int(R::Video);
    QTest::newRow("txt") << "/x/notes.txt" << int(R::File);
    // Only the last ending counts, so .png in the middle of the name does not make a picture.
    QTest::newRow("picture name inside") << "/x/a.png.zip" << int(R::File);
    // The space after the ending is ignored when the route is chosen.
    QTest::newRow("trailing space") << "/x/a.gif " << int(R::Image);
}

void DesktopChatMediaInputTest::routing()
{
    QFETCH(QString, path);
    QFETCH(int, route);
    QCOMPARE(int(DesktopChatInput1::routeOf(path)), route);
}

void DesktopChatMediaInputTest::dropSendsAcceptedAndExplainsRefused()
{
    // Stored burn setting applies to dropped files; the sender keeps the path's case.
    storeConversation(kBobConv, kBob, 15);
    ChatDesktopPage *page = openPage(kBobConv, kBob, false);
    // The bytes are filler, so it is the name's ending that makes this a video, whatever the
    // content.
    const QString video = write("Clip.MOV", QByteArray(5000, 'v'));
    const QString refused = write("movie.mkv", QByteArray(100, 'm'));
    const QString text = write("Notes.txt", QByteArray(100, 't'));
    // Started without waiting for it, because the call stops at the notice that this test has to
    // click away. Waiting here would never end.
    detachedLogged(page->sendDroppedFiles({video, refused, text}), "test");

    // The first file goes out, then the notice for the second holds the third back.
    QTRY_COMPARE(stored(kBobConv).size(), 1);
    QTRY_VERIFY(topOverlay<DialogOverlay>(m_nav.get()));
    // Time for the third file to slip past the open notice. The count must still be 1 afterwards.
    QTest::qWait(50);
    QCOMPARE(stored(kBobConv).size(), 1);
    auto *notice = topOverlay<DialogOverlay>(m_nav.get());
    QCOMPARE(notice->objectName(), QStringLiteral("pc_notice"));
    auto *ok = notice->findChild<QPushButton *>(QStringLiteral("PcNoticeOk"));
    QVERIFY(ok);
    // Confirming the notice lets the waiting coroutine go on to the third file.
    ok->click();

    QTRY_COMPARE(stored(kBobConv).size(), 2);
    QTRY_COMPARE(m_server.framesOfType(QStringLiteral("PRIVATE")).size(), 2);
    const QList<MessageModel> msgs = stored(kBobConv);
    // The refused file leaves no message behind, so the text file comes second.
    QCOMPARE(msgs[0].msgType, QStringLiteral("video"));
    QCOMPARE(msgs[1].msgType, QStringLiteral("file"));
    // The stored name keeps its capitals, although the route ignores case.
    QVERIFY(msgs[0].payload.contains(QStringLiteral("Clip.MOV")));
    QVERIFY(msgs[1].payload.contains(QStringLiteral("Notes.txt")));
    for (const LoggedFrame &f : m_server.framesOfType(QStringLiteral("PRIVATE")))
        QCOMPARE(f.frame["data"]["payload"]["burnSeconds"].get<int>(), 15);
    QVERIFY(m_nav->overlays().isEmpty());
}

void DesktopChatMediaInputTest::pickedImages()
{
    // An earlier send may still come back from the server after the reset.
    const qint64 rowStart = QDateTime::currentMSecsSinceEpoch();
    DesktopChatInput1 *input = openInput(kBobConv, kBob, false);
    const QString one = write("a.png", png(20, 10));
    // The same path ten times is one more than the limit of 9. The whole choice is refused: no
    // message is stored, not even for the first nine.
    m_dialog.answer = QStringList(10, one);
    // The button's signal is raised directly, without a simulated mouse click.
    static_cast<Pressable *>(input->toolButton(DesktopChatInput1::Tool::Image))->clicked();
    QTRY_VERIFY(toastShown(QStringLiteral("最多选择 9 张图片")));
    QCOMPARE(m_dialog.titles, QStringList{QStringLiteral("选择图片")});
    QTest::qWait(50);
    // Rows older than rowStart come from an earlier test and do not count. A newer one would be a
    // picture sent in spite of the limit.
    for (const MessageModel &m : stored(kBobConv))
        QVERIFY2(m.timestamp < rowStart, qPrintable(m.payload));

    // Three go out one after another, in the dialog's order; the field is free meanwhile.
    m_dialog.answer = {write("1.png", png(11, 10)), write("2.png", png(12, 10)), write("3.png", png(13, 10))};
    detachedLogged(input->pickImage(), "test");
    // The messages of this test only, in the order in which the store lists them.
    auto sentHere = [this, rowStart] {
        QList<MessageModel> out;
        for (const MessageModel &m : stored(kBobConv))
            if (m.timestamp >= rowStart)
                out.append(m);
        return out;
    };
    QTRY_COMPARE(sentHere().size(), 3);
    QTRY_VERIFY(!input->isSending());
    const QList<MessageModel> msgs = sentHere();
    // Index 0 must hold 1.png, index 1 must hold 2.png and index 2 must hold 3.png.
    for (int i = 0; i < 3; ++i)
        QVERIFY2(msgs[i].payload.contains(QStringLiteral("%1.png").arg(i + 1)), qPrintable(msgs[i].payload));
}

// The system's dialogs behind 发送图片 and 发送文件 open in the pictures folder (the home
// folder while there is none) with nothing typed in their name box.
void DesktopChatMediaInputTest::systemPickersStartEmpty()
{
    // Without the fake dialog the program opens a real QFileDialog, which is what this test looks
    // at.
    OpenFileDialog::setInstance(nullptr);
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    QDir(pictures).removeRecursively();
    DesktopChatInput1 *input = openInput(kBobConv, kBob, false);
    // Finds the visible file dialog, whether it is a window of its own or a child of one. The cast
    // adds a null for a window that is not a file dialog, which is why d is tested first.
    const auto openDialog = [] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            QList<QFileDialog *> found = w->findChildren<QFileDialog *>();
            found.append(qobject_cast<QFileDialog *>(w));
            for (QFileDialog *d : std::as_const(found))
                if (d && d->isVisible())
                    return d;
        }
        // The cast gives both return statements the same type, as the lambda's deduced return type
        // requires.
        return static_cast<QFileDialog *>(nullptr);
    };
    // The first round has no pictures folder and expects the home folder. The second round creates
    // it and expects the dialogs to open there.
    for (const bool made : {false, true}) {
        if (made)
            QVERIFY(QDir().mkpath(pictures));
        for (const auto tool : {DesktopChatInput1::Tool::Image, DesktopChatInput1::Tool::File}) {
            static_cast<Pressable *>(input->toolButton(tool))->clicked();
            QFileDialog *dialog = nullptr;
            // The inner brackets hold an assignment: the macro repeats it until a dialog is found
            // and so leaves the pointer in dialog.
            QTRY_VERIFY((dialog = openDialog()));
            // This is the object name of the name box in Qt's own dialog.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            QCOMPARE(name->text(), QString());
            // Canonical paths are compared, so a symbolic link on the way to the folder makes no
            // difference.
            QCOMPARE(QFileInfo(dialog->directory().absolutePath()).canonicalFilePath(),
                     QFileInfo(made ? pictures : QDir::homePath()).canonicalFilePath());
            QMetaObject::invokeMethod(dialog, "reject");
            // The old dialog has to be gone before the next button is pressed, or openDialog()
            // would find it again.
            QTRY_VERIFY(!openDialog());
        }
    }
    // The tests after this one rely on the fake dialog again.
    OpenFileDialog::setInstance(&m_dialog);
}

void DesktopChatMediaInputTest::pasteImage_data()
{
    QTest::addColumn<QString>("kind"); // big, small, declined
    QTest::addColumn<QString>("name"); // sent file name, or "" for none
    QTest::newRow("large picture is shrunk") << "big" << "paste.jpg";
    QTest::newRow("small picture as it is") << "small" << "paste.png";
    QTest::newRow("declined: text instead") << "declined" << "";
}

void DesktopChatMediaInputTest::pasteImage()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    // An earlier send may still come back from the server after the reset.
    const qint64 rowStart = QDateTime::currentMSecsSinceEpoch();
    DesktopChatInput1 *input = openInput(kBobConv, kBob, false);
    // 1200 x 900 pixels with 3 random bytes each make 3 240 000 bytes, just above the 3 145 728
    // checked below. The check guards the row: a smaller file might be sent as it is.
    const QByteArray bytes = kind == "big" ? png(1200, 900, true) : png(40, 30);
    if (kind == "big")
        QVERIFY(bytes.size() > 3 * 1024 * 1024);
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("image/png"), bytes);
    // The clipboard offers text next to the picture, which is what the field falls back to when
    // the picture is declined.
    mime->setText(QStringLiteral("也是文字  \n"));
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(mime);

    QTest::keyClick(input->textEdit(), Qt::Key_V, Qt::ControlModifier);
    // True as soon as the key event returns, before the dialog is up. This state is what holds off
    // the second Ctrl+V.
    QVERIFY(input->isPasting());
    QTRY_VERIFY(topOverlay<PcPasteImageDialog>(m_nav.get()));
    // A second Ctrl+V meanwhile is swallowed.
    QTest::keyClick(input->textEdit(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(m_nav->overlays().size(), 1);
    auto *dialog = topOverlay<PcPasteImageDialog>(m_nav.get());
    (kind == "declined" ? dialog->cancelButton() : dialog->sendButton())->click();
    // Longer than the usual wait, because the big picture has to be made smaller and sent first.
    QTRY_VERIFY_WITH_TIMEOUT(!input->isPasting(), 10000);
    if (name.isEmpty()) {
        // The same trimming as for a plain Ctrl+V of text: the two spaces and the line break at
        // the end are dropped.
        QCOMPARE(input->textEdit()->toPlainText(), QStringLiteral("也是文字"));
        QTest::qWait(50);
        for (const MessageModel &m : stored(kBobConv))
            QVERIFY2(m.timestamp < rowStart, qPrintable(m.payload));
        return;
    }
    QTRY_COMPARE(m_server.framesOfType(QStringLiteral("PRIVATE")).size(), 1);
    const Json payload = m_server.framesOfType(QStringLiteral("PRIVATE"))[0].frame["data"]["payload"];
    // The ending tells the two ways apart: a shrunk picture goes out as a JPEG, a small one stays
    // a PNG.
    QCOMPARE(json::toQString(payload["name"].get<std::string>()), name);
    // The text from the clipboard must not land in the field as well when the picture is sent.
    QVERIFY(input->textEdit()->toPlainText().isEmpty());
}

void DesktopChatMediaInputTest::stickerCarriesNoReply()
{
    DesktopChatInput1 *input = openInput(kGroup, kGroup, true);
    input->setBurnSeconds(5);
    // A reply is open on purpose, so that its absence from the sticker's frame means something.
    input->setReplyTo(MessageModel(QStringLiteral("q1"), kGroup, kBob, kMe, QStringLiteral("text"),
                                   QStringLiteral("{\"content\":\"hi\"}"), 1, QStringLiteral("received"), 5));
    input->textEdit()->setPlainText(QStringLiteral("stays"));
    const StickerItem item{QStringLiteral("p1"), QStringLiteral("s1"), QStringLiteral("https://x/s.webp")};
    detachedLogged(input->sendStickerItem(item), "test");
    QTRY_COMPARE(m_server.framesOfType(QStringLiteral("GROUP")).size(), 1);
    const Json data = m_server.framesOfType(QStringLiteral("GROUP"))[0].frame["data"];
    // The key is missing altogether, unlike in a text frame without a reply, where it is present
    // and null.
    QVERIFY(!data.contains("replyTo"));
    QCOMPARE(data["msgType"].get<std::string>(), "sticker");
    QCOMPARE(data["payload"]["burnSeconds"].get<int>(), 5);
    // The sticker does not carry the reply, yet sending it still asks the owner to close the
    // reply.
    QCOMPARE(m_cancels, 1);
    // The unsent text is not touched by the sticker.
    QCOMPARE(input->textEdit()->toPlainText(), QStringLiteral("stays"));
}

void DesktopChatMediaInputTest::holdToTalk_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<bool>("sent");
    QTest::newRow("press, release") << "hold" << true;
    QTest::newRow("off and back on") << "offOn" << true;
    QTest::newRow("leave, then release") << "off" << false;
    // The button is let go before the recorder has started, so no recording may begin afterwards.
    QTest::newRow("release before the start") << "early" << false;
    // This row feeds no sound, so the clip is too short to be sent.
    QTest::newRow("quick click: too short") << "click" << false;
}

void DesktopChatMediaInputTest::holdToTalk()
{
    QFETCH(QString, gesture);
    QFETCH(bool, sent);
    // The previous row's clip may still come back from the server after the reset.
    const qint64 rowStart = QDateTime::currentMSecsSinceEpoch();
    FakeAudioInput *mic = fakeMic();
    DesktopChatInput1 *input = openInput(kBobConv, kBob, false);
    input->setBurnSeconds(10);
    auto *button = input->toolButton(DesktopChatInput1::Tool::Voice);
    DesktopVoiceRecorder *rec = input->voiceRecorder();
    const QPoint mid = button->rect().center();

    QTest::mousePress(button, Qt::LeftButton, {}, mid);
    // The release follows the press directly, with no event loop in between. The short wait then
    // shows that the delayed start does not happen after all.
    if (gesture == "early") {
        QTest::mouseRelease(button, Qt::LeftButton, {}, mid);
        QTest::qWait(20);
        QVERIFY(!AudioService::instance().isRecording());
        QVERIFY(!mic->isRunning());
    } else {
        QTRY_VERIFY(rec->isRecording());
        // The fake microphone speaks once the recording has begun (the encoder's libraries
        // load off the window's thread on the first press).
        QTRY_VERIFY(!AudioService::instance().isPreparing());
        QVERIFY(rec->hud());
        QCOMPARE(rec->hud()->hint(), QStringLiteral("正在录音… 松开发送"));
        if (gesture != "click")
            mic->feed(1500);
        if (gesture == "off" || gesture == "offOn") {
            // 80 px above the button's centre counts as having left it. The card's hint changes
            // with the state, so both are checked.
            QTest::mouseMove(button, mid + QPoint(0, -80));
            QVERIFY(rec->cancelOnRelease());
            QCOMPARE(rec->hud()->hint(), QStringLiteral("松开取消发送"));
        }
        if (gesture == "offOn") {
            QTest::mouseMove(button, mid);
            QVERIFY(!rec->cancelOnRelease());
        }
        // The release happens where the pointer is: above the button in the row that cancels, on
        // the button in the others.
        QTest::mouseRelease(button, Qt::LeftButton, {}, gesture == "off" ? mid + QPoint(0, -80) : mid);
        // The card's layer goes with the release and does not wait for the sending.
        QVERIFY(!rec->hudLayer());
    }
    QVERIFY(!rec->isHeld());
    if (!sent) {
        QTest::qWait(50);
        for (const MessageModel &m : stored(kBobConv))
            QVERIFY2(m.timestamp < rowStart, qPrintable(m.payload));
        // A clip that is not sent must not stay on disk.
        QCOMPARE(clipsLeft(), QStringList());
        return;
    }
    QTRY_COMPARE(m_server.framesOfType(QStringLiteral("PRIVATE")).size(), 1);
    const Json data = m_server.framesOfType(QStringLiteral("PRIVATE"))[0].frame["data"];
    QCOMPARE(data["msgType"].get<std::string>(), "voice");
    QCOMPARE(data["payload"]["burnSeconds"].get<int>(), 10);
}

// Two reasons for the same refusal, told apart by the toast: no device at all, or a device that
// may not be used.
void DesktopChatMediaInputTest::recorderThatCannotStart_data()
{
    QTest::addColumn<bool>("device");
    QTest::addColumn<QString>("toast");
    QTest::newRow("no input device") << false << "未检测到麦克风";
    QTest::newRow("access refused") << true << "没有麦克风权限";
}

void DesktopChatMediaInputTest::recorderThatCannotStart()
{
    QFETCH(bool, device);
    QFETCH(QString, toast);
    FakeAudioInput *mic = fakeMic();
    // One flag sets both: without a device nothing is there to refuse, and with a device the
    // refusal is the only obstacle.
    mic->setAvailable(device);
    mic->setRefusing(device);
    DesktopChatInput1 *input = openInput(kBobConv, kBob, false);
    auto *button = input->toolButton(DesktopChatInput1::Tool::Voice);
    DesktopVoiceRecorder *rec = input->voiceRecorder();
    QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
    // The press is over as soon as the recorder refuses: no card, the reason instead.
    const auto toastShown = [this, toast] {
        // Only the overlays of m_nav are searched here. The lambda hides the free function of the
        // same name, which looks through all widgets.
        for (QWidget *o : m_nav->overlays())
            if (o->objectName() == QLatin1String("TopToast") && o->accessibleName() == toast)
                return true;
        return false;
    };
    QTRY_VERIFY(toastShown());
    QVERIFY(!rec->isHeld());
    QVERIFY(!rec->hud() && !rec->hudLayer());
    QVERIFY(!AudioService::instance().isRecording());
    // The real button is still held when the recorder gives up, so its release comes later and
    // must neither send nor record.
    QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
    QTest::qWait(50);
    QVERIFY(stored(kBobConv).isEmpty());
    QCOMPARE(clipsLeft(), QStringList());
}

void DesktopChatMediaInputTest::holdOnTheSoundServer_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("loud");
    QTest::newRow("10 ms pieces") << "mic_a.monitor" << true;
    QTest::newRow("2 s blocks") << "bursty" << true;
    QTest::newRow("silence") << "mic_quiet.monitor" << false;
}

// The voice button held two seconds on the sound server's default source, as the program
// records: the clip holds what was heard between press and release and is labelled with its
// whole seconds; the card's bars rise while a loud source plays and stay low with a silent
// one, whether the source hands over 10 ms at a time or two seconds at once.
void DesktopChatMediaInputTest::holdOnTheSoundServer()
{
    QFETCH(QString, source);
    QFETCH(bool, loud);
    // Without the sound server's tools the test is skipped instead of failing.
    if (!PulseServer::available() || QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty())
        QSKIP("pulseaudio or pactl is not installed: no sound server to record from");
    PulseServer pulse({}, {{QStringLiteral("a"), 440, 10}, {QStringLiteral("quiet"), 0, 10}}, 550);
    QVERIFY(pulse.start());
    // Set before the recording starts, since the input records from the server's default source.
    QCOMPARE(QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), source}), 0);
    // Opened on a worker, as the program opens the module.
    AudioInput::ModuleFactory microphone = nullptr;
    // The thread is joined at once, so microphone is written before it is read here.
    std::thread([&microphone] { microphone = mediamodule::get<AudioInput>(); }).join();
    QVERIFY(microphone);
    AudioService::instance().setInput(microphone());
    // A failed check returns from the function early. The guard takes the real microphone out on
    // that way too.
    const auto restore = qScopeGuard([] { AudioService::instance().setInput(nullptr); });
    DesktopChatInput1 *input = openInput(kBobConv, kBob, false);
    auto *button = input->toolButton(DesktopChatInput1::Tool::Voice);
    DesktopVoiceRecorder *rec = input->voiceRecorder();

    QElapsedTimer held;
    QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
    held.start();
    QTRY_VERIFY(rec->isRecording() && rec->hud());
    // The bars as the card shows them, from when the device has surely answered.
    QList<double> levels;
    // Held a little over two seconds, so that the whole seconds come out as 2 even if the clock
    // was read slightly late.
    while (held.elapsed() < 2050) {
        QTest::qWait(20);
        // Readings start at 400 ms and come about every 20 ms, which makes some 80 of them by the
        // end.
        if (held.elapsed() >= 400 && rec->hud())
            levels << rec->hud()->bars()->volume();
    }
    QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
    // Read right after the release and used as the measure for both the label and the clip's
    // length.
    const qint64 heldMs = held.elapsed();
    QVERIFY(!levels.isEmpty());
    const auto raised = std::count_if(levels.cbegin(), levels.cend(), [](double v) { return v > 0.3; });
    const double top = *std::max_element(levels.cbegin(), levels.cend());
    // At least 8 in 10 readings must be raised: of 82 readings, 82 * 8 / 10 gives 65. A source
    // that comes in blocks of two seconds must not leave the bars flat in between. For silence the
    // highest single reading decides.
    if (loud)
        QVERIFY2(raised >= levels.size() * 8 / 10, qPrintable(QStringLiteral("%1 of %2 readings raised").arg(raised).arg(levels.size())));
    else
        QVERIFY2(top <= 0.05, qPrintable(QString::number(top)));

    QTRY_COMPARE_WITH_TIMEOUT(m_server.framesOfType(QStringLiteral("PRIVATE")).size(), 1, 10000);
    const Json data = m_server.framesOfType(QStringLiteral("PRIVATE"))[0].frame["data"];
    // Whole-number division drops the rest, so 2060 ms held gives a duration of 2.
    QCOMPARE(data["payload"]["duration"].get<qint64>(), heldMs / 1000);
    const QStringList clips = clipsLeft();
    QCOMPARE(clips.size(), 1);
    // The length is read from the file itself, apart from what the message says about it.
    const auto clipMs = QCoro::waitFor(AudioManager::getFileDuration(m_dir.filePath(clips[0])));
    QVERIFY(clipMs.has_value());
    QVERIFY2(qAbs(*clipMs - heldMs) <= 150, qPrintable(QStringLiteral("held %1 ms, the clip holds %2 ms").arg(heldMs).arg(*clipMs)));
    // The next row expects exactly one clip in the folder, and one left over from this row would
    // make two.
    QFile::remove(m_dir.filePath(clips[0]));
}

void DesktopChatMediaInputTest::closingWhileRecordingCancels()
{
    FakeAudioInput *mic = fakeMic();
    DesktopChatInput1 *input = openInput(kBobConv, kBob, false);
    auto *button = input->toolButton(DesktopChatInput1::Tool::Voice);
    QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
    QTRY_VERIFY(input->voiceRecorder()->isRecording());
    mic->feed(1500);
    // A QPointer turns null when its widget is deleted, so it can tell whether the layer is really
    // gone and not just hidden.
    QPointer<QWidget> layer = input->voiceRecorder()->hudLayer();
    QVERIFY(layer);
    // Another conversation on the same input throws the clip away too.
    input->setConversation(kCarolConv, kCarol, false);
    QVERIFY(!AudioService::instance().isRecording());
    // Checked without any waiting: the layer has to be deleted by the time setConversation()
    // returns.
    QVERIFY(!layer);
    // The same button records again, so the cancelled recording has left the recorder usable.
    QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
    QTRY_VERIFY(input->voiceRecorder()->isRecording());
    mic->feed(1500);
    m_nav.reset(); // the pane goes away with its input
    // From here on input, button and the recorder are dangling pointers; only the audio service
    // and the store may be asked.
    QVERIFY(!AudioService::instance().isRecording());
    QTest::qWait(50);
    QCOMPARE(clipsLeft(), QStringList());
    QVERIFY(stored(kBobConv).isEmpty() && stored(kCarolConv).isEmpty());
}

void DesktopChatMediaInputTest::burnSetting()
{
    storeConversation(kBobConv, kBob, 10);
    DesktopChatInput1 *input = openInput(kBobConv, kBob, false);
    auto *flame = static_cast<ChatBurnButton *>(input->toolButton(DesktopChatInput1::Tool::Burn));
    QCOMPARE(flame->label(), QStringLiteral("(10s)"));
    // Clicks the flame and returns the picker, or null if something else is on top.
    const auto openPicker = [&]() -> BurnPickerPc * {
        QTest::mouseClick(flame, Qt::LeftButton);
        return topOverlay<BurnPickerPc>(m_nav.get());
    };

    // Cancel and a click outside change nothing.
    BurnPickerPc *picker = openPicker();
    QVERIFY(picker);
    QCOMPARE(picker->card()->size(), QSize(360, 380));
    picker->cancelButton()->click();
    QTRY_VERIFY(m_nav->overlays().isEmpty());
    QVERIFY(openPicker());
    // The card is 360 x 380 in a window of 900 x 700, so the point (5, 5) in the corner lies
    // outside it.
    QTest::mouseClick(m_nav->overlays().last(), Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_VERIFY(m_nav->overlays().isEmpty());
    // Both places are checked, the input's own value and the stored one, since either could change
    // without the other.
    QCOMPARE(input->burnSeconds(), 10);
    QCOMPARE(ConversationDAO().getBurnSeconds(kBobConv), 10);

    // The wheel starts on 关闭 whatever is set: 确定 at once turns it off.
    picker = openPicker();
    QCOMPARE(picker->wheel()->selectedIndex(), 0);
    picker->confirmButton()->click();
    QTRY_COMPARE(input->burnSeconds(), 0);
    QCOMPARE(flame->label(), QString());
    QCOMPARE(ConversationDAO().getBurnSeconds(kBobConv), 0);

    // 30 s: the button, the row, the next text and a reopened conversation.
    picker = openPicker();
    // Entry 5 of the wheel is 30 seconds, as the checks below show.
    picker->wheel()->setSelectedIndex(5);
    picker->confirmButton()->click();
    QTRY_COMPARE(input->burnSeconds(), 30);
    QCOMPARE(flame->label(), QStringLiteral("(30s)"));
    QCOMPARE(ConversationDAO().getBurnSeconds(kBobConv), 30);
    input->textEdit()->setPlainText(QStringLiteral("hi"));
    input->sendText();
    QTRY_COMPARE(m_server.framesOfType(QStringLiteral("PRIVATE")).size(), 1);
    QCOMPARE(m_server.framesOfType(QStringLiteral("PRIVATE"))[0].frame["data"]["payload"]["burnSeconds"].get<int>(), 30);
    input->setConversation(kCarolConv, kCarol, false);
    // The other conversation has no setting stored, so it reads 0 and the 30 of the first one does
    // not carry over.
    QTRY_COMPARE(input->burnSeconds(), 0);
    input->setConversation(kBobConv, kBob, false);
    QTRY_COMPARE(input->burnSeconds(), 30);
    QCOMPARE(flame->label(), QStringLiteral("(30s)"));
}


void DesktopChatMediaInputTest::stickerLibrary()
{
    auto *host = new QWidget;
    m_nav->push(host);
    const QList<StickerPack> packs = StickerConfigMock::packs();
    QVERIFY(packs.size() >= 2);

    // One pack, as the sticker bubble opens it: its name as title, no pack column.
    detachedLogged(DesktopStickerLibraryPopup::show(host, 10, kBobConv, false, DesktopStickerLibraryPopup::catalogueLoader(),
                                                 {packs[0]}, kBob),
                "test");
    // No wait is needed: the coroutine runs up to its first suspension inside the call, and the
    // popup is up by then.
    auto *popup = topOverlay<DesktopPopup>(m_nav.get());
    QVERIFY(popup);
    QCOMPARE(popup->titleLabel()->text(), packs[0].name);
    auto *body = qobject_cast<StickerLibraryBody *>(popup->body());
    QVERIFY(body && !body->hasPackColumn());
    // The tiles come from a loader, so they can be counted only after it has finished.
    QTRY_VERIFY(!body->isLoading());
    QCOMPARE(body->tiles().size(), StickerConfigMock::stickersByPack(packs[0].id).size());
    // A double click sends once, then the popup closes.
    QPointer<StickerLibraryTile> tile = body->tiles().at(2);
    // Noted before the click, because the tile may be deleted with the popup.
    const QString expectedId = tile->item().stickerId;
    QTest::mouseClick(tile, Qt::LeftButton);
    if (tile) // the popup may already be going
        QTest::mouseDClick(tile, Qt::LeftButton);
    QTRY_VERIFY(m_nav->overlays().isEmpty());
    QTRY_COMPARE(m_server.framesOfType(QStringLiteral("PRIVATE")).size(), 1);
    QTest::qWait(100);
    // The pause before this gives a second sticker time to arrive, in case the double click was
    // taken as two.
    QCOMPARE(m_server.framesOfType(QStringLiteral("PRIVATE")).size(), 1);
    const Json data = m_server.framesOfType(QStringLiteral("PRIVATE"))[0].frame["data"];
    QCOMPARE(json::toQString(data["payload"]["stickerId"].get<std::string>()), expectedId);
    // This is the 10 given to show() above; no burn setting is stored for the conversation in this
    // test.
    QCOMPARE(data["payload"]["burnSeconds"].get<int>(), 10);
    QCOMPARE(data["toUid"].get<qint64>(), kBob);

    // Several packs: 表情库, the column, the first pack loaded; closing sends nothing.
    detachedLogged(DesktopStickerLibraryPopup::show(host, 0, kBobConv, false, DesktopStickerLibraryPopup::catalogueLoader(),
                                                 packs, kBob),
                "test");
    popup = topOverlay<DesktopPopup>(m_nav.get());
    QCOMPARE(popup->titleLabel()->text(), QStringLiteral("表情库"));
    body = qobject_cast<StickerLibraryBody *>(popup->body());
    QVERIFY(body->hasPackColumn());
    QCOMPARE(body->currentPack(), packs[0]);
    body->choosePack(1);
    // The chosen pack changes at once, while its tiles arrive later and are waited for.
    QCOMPARE(body->currentPack(), packs[1]);
    QTRY_COMPARE(body->tiles().size(), StickerConfigMock::stickersByPack(packs[1].id).size());
    popup->closeButton()->click();
    QTRY_VERIFY(m_nav->overlays().isEmpty());
    QTest::qWait(50);
    // Still the one frame from the first part of the test.
    QCOMPARE(m_server.framesOfType(QStringLiteral("PRIVATE")).size(), 1);
}


void DesktopChatMediaInputTest::emojiPanelHover()
{
    DesktopChatInput1 *input = openInput(kBobConv, kBob, false);
    DesktopEmojiPopover *pop = input->emojiPopover();
    QWidget *button = input->toolButton(DesktopChatInput1::Tool::Emoji);
    // The events are sent by hand, so the result does not depend on where the real pointer is.
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QApplication::sendEvent(button, &enter);
    QVERIFY(pop->isOpen() && pop->card()->isVisible());
    // From the button onto the card: it stays; off the card: gone after 150 ms.
    QApplication::sendEvent(button, &leave);
    QApplication::sendEvent(pop->card(), &enter);
    // Waits past the closing delay. Entering the card must have stopped the timer that leaving the
    // button started, or the panel would be gone by now.
    QTest::qWait(DesktopEmojiPopover::CloseDelayMs + 100);
    QVERIFY(pop->isOpen());
    QApplication::sendEvent(pop->card(), &leave);
    QTRY_VERIFY(!pop->isOpen());
    QVERIFY(pop->card() && !pop->card()->isVisible()); // kept for the next time
    // A click toggles; an emoji goes in at the caret and the panel stays.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(pop->isOpen());
    input->textEdit()->setPlainText(QStringLiteral("ab"));
    input->textEdit()->moveCursor(QTextCursor::End);
    // Calls the panel's callback directly, as if an emoji had been chosen there.
    pop->panel()->onEmojiSelected(QStringLiteral("😀"));
    QCOMPARE(input->textEdit()->toPlainText(), QStringLiteral("ab😀"));
    QVERIFY(pop->isOpen());
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!pop->isOpen());
    // A sticker goes out at once.
    QTest::mouseClick(button, Qt::LeftButton);
    // The click before this opened the panel again, and the sticker is chosen without sending any
    // text.
    pop->panel()->onStickerSelected(StickerConfigMock::stickersByPack(QStringLiteral("bq1")).first());
    QTRY_COMPARE(m_server.framesOfType(QStringLiteral("PRIVATE")).size(), 1);
    input->setConversation(kCarolConv, kCarol, false);
    // Switching the conversation closes the panel, so it cannot stay open over another chat.
    QVERIFY(!pop->isOpen());
}

// As the class is defined in this .cpp, its moc output is included below it.
JIXUN_TEST_MAIN(DesktopChatMediaInputTest)
#include "desktop_chat_media_input_test.moc"
