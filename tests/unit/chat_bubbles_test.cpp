// The media bodies of the desktop message list and what is done with them: sizes and
// texts, quotes and their jump, clicks on images, the message menu, forwarding and the
// multi-select bar. A real database, the local test server and the pane in a window.
#include "chat_store_fixture.h"

#include "core/audio/audio_manager.h"
#include "core/audio/voice_clip_cache.h"
#include "core/media/disk_file_cache.h"
#include "core/media/global_image_cache.h"
#include "core/media/file_downloads.h"
#include "core/media/image_decoder.h"
#include "core/media/message_files.h"
#include "core/store/friend_store.h"
#include "core/store/group_store.h"
#include "features_desktop/chat/bubble_metrics.h"
#include "features_desktop/chat/chat_desktop_page.h"
#include "features_desktop/chat/chat_media_controller.h"
#include "core/store/chat_selection_controller.h"
#include "features_desktop/chat/desktop_forward_body.h"
#include "features_desktop/chat/desktop_message_list.h"
#include "features_desktop/chat/chat_page_parts.h"
#include "features_desktop/chat/desktop_chat_input.h"
#include "features_desktop/chat/message_item_desktop.h"
#include "features_desktop/chat/message_menu_desktop.h"
#include "features_desktop/chat/multi_select_bar.h"
#include "features_desktop/chat/reply_jump_system_pc.h"
#include "platform/media_library.h"
#include "widgets/app_navigator.h"
#include "widgets/desktop_popup.h"
#include "widgets/dialog_overlay.h"
#include "widgets/pc/desktop_context_menu.h"
#include "widgets/pc/full_image_gallery_view_pc.h"
#include "widgets/hover_button.h"
#include "widgets/pc/pc_confirm_dialog.h"
#include "platform/system_opener.h"
#include "platform/system_shell.h"
#include "platform/ui/save_file_dialog.h"
#include "streamed_replies.h"

#include <QDir>
#include <limits>
#include <QScopeGuard>
#include <QFileInfo>

#include <QFileDialog>
#include <QLineEdit>
#include <QRegularExpression>
#include <thread>

using namespace chattest;

namespace {

// Milliseconds since the epoch. Tests add small offsets to it, so the order of rows is fixed and
// does not depend on the clock or on the order of the stored() calls. menuActions uses the current
// time instead, because there the age of a message decides what the menu offers.
const qint64 kBase = 1700000000000;

// The optional tells two cases apart: it stays unset while the dialog is open and holds an empty
// string after a cancel. The caller drops the returned task and polls the optional, so the object
// behind the answer pointer has to live until the dialog has answered.
QCoro::Task<void> askSavePath(QWidget *window, std::optional<QString> *answer)
{
    *answer = co_await SaveFileDialog::instance().getSavePath(window, QStringLiteral("另存为"), QStringLiteral("a.pdf"),
                                                              QStringLiteral("pdf"));
}

// Answers the save dialog with a fixed path and remembers what was proposed.
struct FakeSaveDialog : SaveFileDialog {
    // Set by the test before the call, and returned for each request whatever name or suffix was
    // asked for.
    QString answer;
    QStringList proposed;
    QCoro::Task<QString> getSavePath(QWidget *, QString, QString name, QString) override
    {
        proposed.append(name);
        co_return QString(answer); // a copy: returning the member would move it out

    }
};

// Writes one message and makes sure its conversation exists first. The receiver is derived: 0 in
// kGroup, otherwise kBob for an own message and kMe for anything else. So it suits kBobConv and
// kGroup; another one-to-one conversation would get kBob as its peer. The one-argument
// chattest::stored reads a row back and is called with its namespace.
MessageModel stored(const QString &id, qint64 convId, qint64 from, const QString &type, const Json &payload,
                    qint64 ts, const std::optional<QString> &replyTo = std::nullopt)
{
    const qint64 to = convId == kGroup ? 0 : (from == kMe ? kBob : kMe);
    wait(ChatStore::instance().ensureConvExists(convId, convId == kGroup ? 0 : kBob));
    return storeMessage(MessageModel(id, convId, from, to, type, json::dumpString(payload), ts,
                                     QStringLiteral("sent"), std::nullopt, replyTo));
}

// Builds the text of a message's reply_to field. The content may be a string, an object or null,
// which is how the file rows of quotes_data vary it. local_seq is null, so the quoted message can
// be found by msg_id alone.
QString quote(const char *type, const Json &content, const char *msgId = "q1")
{
    return json::dumpString(Json{{"msg_id", msgId}, {"from_uid", 42}, {"msg_type", type}, {"content", content}, {"local_seq", nullptr}});
}

} // namespace

// Qt Test runs init() before and cleanup() after each test function, and also around each row of a
// data-driven one. A test stores its rows first and then calls open(), so the pane loads them as
// its first screen. What the tests share is the fixture's store and server, m_nav and the
// singletons they adjust.
class ChatBubblesTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        start();
        // The jump polls until its target row is attached; at 1 ms between polls the jump tests do
        // not spend their time waiting.
        ReplyJumpSystemPC::setAttachPollMs(1);
        // Overlays are looked up right after they open or close, so a transition would only add
        // time to each check.
        DialogOverlay::setAnimationsEnabled(false);
    }
    void init() { reset(); }
    // The order counts: the menu goes while the window it belongs to still exists, then the window
    // is destroyed, and only then are the downloads looked at, since they have to be judged
    // without a pane.
    void cleanup()
    {
        if (DesktopContextMenu *menu = DesktopContextMenu::current())
            menu->dismiss();
        m_nav.reset();
        // File downloads outlive the pane: one still running was not waited for, or not stopped.
        const auto running = [] {
            // The pattern is anchored and the folder escaped, so a part file counts only when its
            // path starts with the download folder. Part files written elsewhere, such as a cache,
            // do not fail a test here.
            return plainhttp::partFiles().filter(QRegularExpression(
                u'^' + QRegularExpression::escape(MessageFiles::downloadFolder() + u'/')));
        };
        // The list is taken before cancelAll(), otherwise the cancelling would hide the very
        // downloads to be reported. They are still stopped and waited for before the verdict, so
        // that a failing test does not pass its transfers on to the next one.
        const QStringList left = running();
        FileDownloads::instance().cancelAll();
        QTRY_VERIFY(running().isEmpty());
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u' ')));
    }

    void sizes_data();
    void sizes();
    void texts();
    void quotes_data();
    void quotes();
    void rowsShowBodies();
    void quoteJumps();
    void imageClicks();
    void refusedPictureIsFetchedOncePerRetry();
    void pictures();
    void voiceClips();
    void stickerLibraryRequests();
    void menuPlacement_data();
    void menuPlacement();
    void menuActions();
    void downloads();
    void saveAs();
    void systemSaveDialogAnswers();
    void forwardPopup();
    void multiSelectBar();

private:
    // Shows the conversation in a new window and waits for activation and for the first screen.
    // Both waits drop their result, so a test has to check the row count itself before it uses row
    // positions. The page pointer is good until the next open() or cleanup().
    ChatDesktopPage *open(qint64 convId, qint64 target, bool group)
    {
        wait(store.ensureConvExists(convId, group ? 0 : target));
        // The new navigator is built before the assignment destroys the old one, together with its
        // pane. refusedPictureIsFetchedOncePerRetry calls open() in a loop and relies on this to
        // get a fresh pane each time.
        m_nav = std::make_unique<AppNavigator>();
        // The same 980 x 720 window that the rows of menuPlacement_data calculate with.
        m_nav->resize(980, 720);
        auto *page = new ChatDesktopPage(convId, target, group);
        m_nav->replaceAll(page);
        m_nav->show();
        m_nav->activateWindow();
        (void)QTest::qWaitForWindowActive(m_nav.get());
        (void)QTest::qWaitFor([page] { return !page->isFirstScreenPending(); }, 5000);
        return page;
    }
    // Gives -1 for an id that is not in the list. Rows move when messages come or go, so tests
    // look the row up again at each use instead of keeping the number.
    int rowOf(DesktopMessageList *list, const QString &id)
    {
        return list->rowOf(id);
    }
    // Looks through the navigator's overlays first and then through its whole widget tree, which
    // also covers a T nested inside another overlay. Null means that neither holds one, and the
    // tests use that to wait for an overlay to go.
    template <class T>
    T *overlay()
    {
        for (QWidget *w : m_nav->overlays())
            if (auto *t = qobject_cast<T *>(w))
                return t;
        return m_nav->findChild<T *>();
    }
    // Null until a test calls open(), and again after cleanup().
    std::unique_ptr<AppNavigator> m_nav;
};

// A width and height of -1 stand for a payload without these keys, 0 for keys that are present but
// useless. Both end at the default size of their kind.
void ChatBubblesTest::sizes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("w");
    QTest::addColumn<qint64>("h");
    QTest::addColumn<QSizeF>("size");
    // The longer side is brought to 280 px: 1000 x 500 is scaled by 0.28 to 280 x 140.
    QTest::newRow("image 1000x500") << "image" << qint64(1000) << qint64(500) << QSizeF(280, 140);
    QTest::newRow("image 500x1000") << "image" << qint64(500) << qint64(1000) << QSizeF(140, 280);
    // The scale alone would give 280 x 9.3, so the height is raised to 110. The next row shows
    // that the width has no such floor: 100 x 1000 becomes 28 x 280.
    QTest::newRow("image 3000x100") << "image" << qint64(3000) << qint64(100) << QSizeF(280, 110);
    QTest::newRow("image 100x1000") << "image" << qint64(100) << qint64(1000) << QSizeF(28, 280);
    QTest::newRow("image 100x100") << "image" << qint64(100) << qint64(100) << QSizeF(140, 140);
    QTest::newRow("image none") << "image" << qint64(-1) << qint64(-1) << QSizeF(140, 140);
    QTest::newRow("image zero") << "image" << qint64(0) << qint64(0) << QSizeF(140, 140);
    // Videos follow the same idea with 240 px for the longer side, so 1000 x 500 is scaled by 0.24
    // to 240 x 120.
    QTest::newRow("video 1000x500") << "video" << qint64(1000) << qint64(500) << QSizeF(240, 120);
    QTest::newRow("video 500x1000") << "video" << qint64(500) << qint64(1000) << QSizeF(120, 240);
    QTest::newRow("video 100x1000") << "video" << qint64(100) << qint64(1000) << QSizeF(24, 240);
    QTest::newRow("video 100x100") << "video" << qint64(100) << qint64(100) << QSizeF(140, 140);
    // Stickers are fitted to 110 px on the longer side, upwards too: 50 x 100 grows to 55 x 110. A
    // small square such as 40 x 40 gives 60 x 60 instead, yet the short side of a flat one may
    // stay below that, as 200 x 50 does with 27.5.
    QTest::newRow("sticker 512") << "sticker" << qint64(512) << qint64(512) << QSizeF(110, 110);
    QTest::newRow("sticker 40") << "sticker" << qint64(40) << qint64(40) << QSizeF(60, 60);
    QTest::newRow("sticker 50x100") << "sticker" << qint64(50) << qint64(100) << QSizeF(55, 110);
    QTest::newRow("sticker 200x50") << "sticker" << qint64(200) << qint64(50) << QSizeF(110, 27.5);
    QTest::newRow("sticker none") << "sticker" << qint64(-1) << qint64(-1) << QSizeF(120, 120);
}

void ChatBubblesTest::sizes()
{
    QFETCH(QString, kind);
    QFETCH(qint64, w);
    QFETCH(qint64, h);
    QFETCH(QSizeF, size);
    Json payload = Json::object();
    // Leaving the keys out and writing 0 are separate cases, so only a negative number skips them.
    if (w >= 0) {
        payload["width"] = w;
        payload["height"] = h;
    }
    const MessageModel m(QStringLiteral("s"), kBobConv, kBob, kMe, kind, json::dumpString(payload), kBase,
                         QStringLiteral("received"));
    const QSizeF got = BubbleData::of(m, false).bodySize();
    // Scaled sizes are reals, so they are compared with a tolerance of 0.01 px; the size actually
    // got is printed on failure.
    QVERIFY2(qAbs(got.width() - size.width()) < 0.01 && qAbs(got.height() - size.height()) < 0.01,
             qPrintable(QStringLiteral("%1 x %2").arg(got.width()).arg(got.height())));
}

void ChatBubblesTest::texts()
{
    // Sizes read from texts and reals: an integer text counts, a real only for stickers.
    const auto sticker = [](const Json &p) { return BubbleMetrics::stickerSize(BubbleMetrics::stickerWhole(p, "width"),
                                                                            BubbleMetrics::stickerWhole(p, "height")); };
    // The width is the text "300" and the height a number, yet both read as 300, so the square
    // shrinks to 110 x 110.
    QCOMPARE(sticker(Json{{"width", "300"}, {"height", 300}}), QSizeF(110, 110));
    // The fraction is cut off, not rounded: 300.7 gives 300. payloadInt refuses the same value
    // below, and an image with such a width is then treated as having none.
    QCOMPARE(BubbleMetrics::stickerWhole(Json{{"width", 300.7}}, "width"), std::optional<qint64>(300));
    QCOMPARE(BubbleMetrics::payloadInt(Json{{"width", 300.7}}, "width"), std::nullopt);
    QCOMPARE(BubbleMetrics::payloadInt(Json{{"width", "640"}}, "width"), std::optional<qint64>(640));
    // A text that is no number reads as absent, and with both sides absent the default of 140 x
    // 140 applies.
    QCOMPARE(BubbleMetrics::imageSize(BubbleMetrics::payloadInt(Json{{"width", "abc"}}, "width"), std::nullopt), QSizeF(140, 140));

    // 30 seconds add 40 px to the 60 px of an empty clip. At that rate 75 seconds would reach 160,
    // so the third value pins the upper limit of 140.
    QCOMPARE(BubbleMetrics::voiceWidth(0), 60);
    QCOMPARE(BubbleMetrics::voiceWidth(30), 100);
    QCOMPARE(BubbleMetrics::voiceWidth(75), 140);
    // The percentage is cut, not rounded, so 100% is not shown before the upload is complete.
    QCOMPARE(BubbleMetrics::uploadPercentText(0.999), QStringLiteral("99%"));
    QCOMPARE(BubbleMetrics::uploadPercentText(1.0), QStringLiteral("100%"));
    QCOMPARE(BubbleMetrics::formatSize(1023), QStringLiteral("1023 B"));
    QCOMPARE(BubbleMetrics::formatSize(1024), QStringLiteral("1.00 KB"));
    // The unit is chosen by the byte count and not by the rounded figure: 1048575 bytes are
    // 1023.999 KB, which prints as 1024.00 KB, and one byte more moves on to MB.
    QCOMPARE(BubbleMetrics::formatSize(1048575), QStringLiteral("1024.00 KB"));
    QCOMPARE(BubbleMetrics::formatSize(1048576), QStringLiteral("1.00 MB"));
    // A peer's absurd "size" is bounded, not a long figure (10^15 read "931322.57 GB").
    QCOMPARE(BubbleMetrics::formatSize(qint64(1) << 40), QStringLiteral("1024.00 GB"));
    // The limit itself still prints as a figure, and one byte above it switches to the fixed text.
    // The cast before the shift is needed, because 1 << 40 does not fit an int.
    QCOMPARE(BubbleMetrics::formatSize((qint64(1) << 40) + 1), QStringLiteral("超过 1 TB"));
    QCOMPARE(BubbleMetrics::formatSize(std::numeric_limits<qint64>::max()), QStringLiteral("超过 1 TB"));
    // The extension is matched without regard to case; a name without one gets the generic icon.
    QCOMPARE(BubbleMetrics::fileIcon(QStringLiteral("A.PDF")), LineIcon::DocPdf);
    QCOMPARE(BubbleMetrics::fileIcon(QStringLiteral("noext")), LineIcon::DocGeneric);

    // A file's name: "name", the URL's last segment, "未知文件".
    QCOMPARE(BubbleMetrics::fileDisplayName(Json{{"content", "https://x.cn/d/report.pdf"}}), QStringLiteral("report.pdf"));
    // With neither a name nor an address to take one from, the last of the three sources is used.
    QCOMPARE(BubbleMetrics::fileDisplayName(Json::object()), QStringLiteral("未知文件"));

    // The state line of a file bubble.
    BubbleData d;
    // The null second argument means that no transfer is known for the message, so the line comes
    // from the stored data alone.
    d.sizeBytes = 2048;
    QCOMPARE(MessageBubbles::fileStateText(d, nullptr), QStringLiteral("2.00 KB"));
    // This stays set for the next two cases on purpose: they show that a running or failed
    // download takes precedence over the downloaded mark.
    d.downloaded = true;
    QCOMPARE(MessageBubbles::fileStateText(d, nullptr), QStringLiteral("已下载 · 2.00 KB"));
    BubbleMedia running;
    running.downloading = true;
    // Cut like the upload percentage, so 0.426 reads 42%.
    running.downloadProgress = 0.426;
    QCOMPARE(MessageBubbles::fileStateText(d, &running), QStringLiteral("2.00 KB · 下载中 42%"));
    BubbleMedia failed;
    failed.downloadFailed = true;
    QCOMPARE(MessageBubbles::fileStateText(d, &failed), QStringLiteral("2.00 KB · 下载失败，点击重试"));
    // A size of 0 counts as unknown: no "0 B" is shown, just the invitation to click.
    d.sizeBytes = 0;
    d.downloaded = false;
    QCOMPARE(MessageBubbles::fileStateText(d, nullptr), QStringLiteral("点击下载"));
}

// Columns are the stored reply text, the expected header and the expected body line. Media types
// replace the bracketed placeholder with a plain word, while a type without a header of its own
// keeps the content as it is.
void ChatBubblesTest::quotes_data()
{
    QTest::addColumn<QString>("replyTo");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("body");
    QTest::newRow("text") << quote("text", "原来的话") << "引用 消息" << "原来的话";
    QTest::newRow("image") << quote("image", "[图片]") << "引用 图片" << "图片";
    QTest::newRow("video") << quote("video", "[视频]") << "引用 视频" << "视频";
    QTest::newRow("voice") << quote("voice", "[语音]") << "引用 语音" << "语音";
    // The content of a quoted file comes in several shapes: a JSON payload inside a string, an
    // object, a bare name, or null. The first two are searched for a name, the bare text is the
    // name, and null falls back to the word for file.
    QTest::newRow("file payload text") << quote("file", R"({"name":"a.pdf","size":1})") << "引用 文件" << "a.pdf";
    QTest::newRow("file map") << quote("file", Json{{"name", "b.zip"}}) << "引用 文件" << "b.zip";
    QTest::newRow("file plain text") << quote("file", "c.docx") << "引用 文件" << "c.docx";
    QTest::newRow("file nothing") << quote("file", nullptr) << "引用 文件" << "文件";
    // Stickers have no header of their own here, so they get the general one and keep the
    // brackets.
    QTest::newRow("sticker") << quote("sticker", "[贴纸]") << "引用 消息" << "[贴纸]";
    // Text that does not parse still gives a box, with the general header and an empty body.
    QTest::newRow("not json") << "oops" << "引用 消息" << "";
}

void ChatBubblesTest::quotes()
{
    QFETCH(QString, replyTo);
    const ReplyQuoteBox box(replyTo, true, 320);
    QTEST(box.header(), "header");
    QTEST(box.bodyText(), "body");
    QVERIFY(box.size().width() <= 320);
    // The height must hold 38 px of content between 8 px above and 8 px below, 54 in total, also
    // when the body is empty as in the "not json" row.
    QVERIFY(box.size().height() >= 8 + 38 + 8);
}

// Each type gets its body, sized by the rules; an unknown type stays a text bubble.
void ChatBubblesTest::rowsShowBodies()
{
    stored("t", kBobConv, kBob, "text", Json{{"content", "你好"}}, kBase);
    stored("i", kBobConv, kBob, "image", Json{{"content", "https://x/i.png"}, {"width", 1000}, {"height", 500}}, kBase + 1);
    stored("v", kBobConv, kBob, "video", Json{{"content", "https://x/v.mp4"}, {"width", 1000}, {"height", 500}}, kBase + 2);
    stored("a", kBobConv, kMe, "voice", Json{{"content", "https://x/a.m4a"}, {"duration", 30}}, kBase + 3);
    stored("f", kBobConv, kBob, "file", Json{{"content", "https://x/r.pdf"}, {"name", "r.pdf"}, {"size", 1024}}, kBase + 4);
    stored("s", kBobConv, kBob, "sticker", Json{{"url", "https://x/s.webp"}, {"width", 512}, {"height", 512}}, kBase + 5);
    // No body exists for this type; the check at the end asks for a valid text rectangle to show
    // that the row fell back to text.
    stored("u", kBobConv, kBob, "location", Json{{"content", "x"}}, kBase + 6);
    // The reply quotes the image "i", so this row has a quote box and a body, and their distance
    // can be measured.
    stored("r", kBobConv, kMe, "text", Json{{"content", "回答"}}, kBase + 7, quote("image", "[图片]", "i"));
    ChatDesktopPage *page = open(kBobConv, kBob, false);
    DesktopMessageList *list = page->messageList();
    QTRY_COMPARE(int(list->messages().size()), 8);
    // These are the results of the size rules after layout: 1000 x 500 gives 280 x 140 as an image
    // and 240 x 120 as a video, 30 seconds of voice give a width of 100, and a 512 px sticker
    // gives 110 x 110.
    const QList<QPair<QString, QSize>> expected{{"i", {280, 140}}, {"v", {240, 120}}, {"a", {100, 36}},
                                                {"s", {110, 110}}};
    for (const auto &[id, size] : expected)
        QCOMPARE(list->bodyRectOf(rowOf(list, id)).size(), size);
    // Only the width is fixed for a file.
    QCOMPARE(list->bodyRectOf(rowOf(list, "f")).width(), 320);
    // Own bodies stand right, others left.
    QVERIFY(list->bodyRectOf(rowOf(list, "a")).right() > list->viewport()->width() - 80);
    QVERIFY(list->bodyRectOf(rowOf(list, "i")).left() < 80);
    // The quote stands above its body, 6 px apart.
    const QRect q = list->quoteRectOf(rowOf(list, "r"));
    QVERIFY(q.isValid());
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the first pixel
    // below the quote, and then the 6 px gap.
    QCOMPARE(list->bodyRectOf(rowOf(list, "r")).top(), q.bottom() + 1 + 6);
    QVERIFY(!list->quoteRectOf(rowOf(list, "t")).isValid());
    QVERIFY(list->textRectOf(rowOf(list, "u")).isValid());
}

// The bad quote has to be clicked first. The highlight is static state of ReplyJumpSystemPC, so
// after a jump that worked it could no longer be shown that the bad one sets nothing.
void ChatBubblesTest::quoteJumps()
{
    // The rows run up to 39 seconds after kBase. The two replies at 50 and 60 seconds therefore
    // stand at the end of the list, well away from their target m20.
    for (int i = 0; i < 40; ++i)
        stored(QStringLiteral("m%1").arg(i), kBobConv, kBob, "text", Json{{"content", "第几条"}}, kBase + i * 1000);
    stored("r", kBobConv, kMe, "text", Json{{"content", "回答"}}, kBase + 50000, quote("text", "第几条", "m20"));
    stored("bad", kBobConv, kMe, "text", Json{{"content", "坏引用"}}, kBase + 60000, QStringLiteral("not json"));
    ChatDesktopPage *page = open(kBobConv, kBob, false);
    DesktopMessageList *list = page->messageList();
    // The quote box exists once the row has been laid out, and its centre is needed for the clicks
    // below.
    QTRY_VERIFY(list->quoteRectOf(rowOf(list, "r")).isValid());
    // A quote that does not parse does nothing.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->quoteRectOf(rowOf(list, "bad")).center());
    // That nothing happens cannot be polled for, so a fixed wait gives a wrong jump the time to
    // show.
    QTest::qWait(100);
    QVERIFY(!ReplyJumpSystemPC::highlightSeq().has_value());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->quoteRectOf(rowOf(list, "r")).center());
    // The highlight is kept as a local sequence number, which the quote does not carry, so the
    // expected value is read from the database by message id.
    const auto target = MessageDAO().findLocalSeqByMsgId(kBobConv, QStringLiteral("m20"));
    QVERIFY(target);
    QTRY_COMPARE_WITH_TIMEOUT(ReplyJumpSystemPC::highlightSeq(), target, 5000);
    // The highlight alone would not prove the scrolling: the target's top edge has to rest at the
    // inset below the top of the viewport.
    QTRY_COMPARE(list->rowRect(rowOf(list, "m20")).top(), ReplyJumpSystemPC::TopInsetPx);
}

// A click while uploading, or on a peer picture the viewer cannot show, does nothing; a
// peer's burn image starts its countdown from the bubble, an own one only from the viewer.
void ChatBubblesTest::imageClicks()
{
    // The content is still a local path, as the upload has not finished.
    stored("up", kBobConv, kMe, "image", Json{{"content", "/tmp/x.png"}, {"uploading", true}, {"progress", 0.5}}, kBase);
    const std::string own = json::toStd(m_server.baseUrl() + QStringLiteral("/media/photo.png"));
    const std::string peer = json::toStd(m_server.baseUrl() + QStringLiteral("/media/clip-cover.jpg"));
    stored("own", kBobConv, kMe, "image", Json{{"content", own}, {"burnSeconds", 30}}, kBase + 1);
    stored("peer", kBobConv, kBob, "image", Json{{"content", peer}, {"burnSeconds", 30}}, kBase + 2);
    stored("path", kBobConv, kBob, "image", Json{{"content", "/etc/hostname"}, {"burnSeconds", 30}}, kBase + 3);
    ChatDesktopPage *page = open(kBobConv, kBob, false);
    DesktopMessageList *list = page->messageList();
    QTRY_COMPARE(int(list->messages().size()), 4);
    // Goes through real mouse events on the body, unlike the later steps, which call clickImage()
    // directly to see what the click does before the viewer is up.
    const auto click = [&](const char *id) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->bodyRectOf(rowOf(list, id)).center());
    };
    click("up");
    QTest::qWait(50);
    QVERIFY(!overlay<FullImageGalleryViewPC>());
    // A peer picture the viewer does not show opens nothing (not the first picture in its
    // place) and starts no countdown for what was never seen.
    click("path");
    QTest::qWait(50);
    QVERIFY(!overlay<FullImageGalleryViewPC>());
    QVERIFY(!store.isBurning(QStringLiteral("path")));

    // The bubble itself: no countdown for an own image, one for a peer's.
    ChatMediaController *media = list->media();
    // A copy taken once, so the messages handed to clickImage() stay the same during the test.
    // find() falls back to the first one for an unknown id and needs the list not to be empty.
    const QList<MessageModel> held = store.getMessagesSync(kBobConv);
    const auto find = [&held](const char *id) {
        for (const MessageModel &m : held)
            if (m.msgId == QLatin1String(id))
                return m;
        return held.first();
    };
    // The viewer's list is in time order. The own local path is in it, while the peer's is left
    // out; so "own" has index 1 and "peer" index 2, the values expected of the viewer below.
    QCOMPARE(ChatMediaController::viewableImages(kBobConv, kMe),
             (QStringList{"/tmp/x.png", QString::fromStdString(own), QString::fromStdString(peer)}));
    // The bubble itself starts nothing for an own image; the viewer it opens does.
    media->clickImage(find("own"), BubbleData::of(find("own"), true));
    // Checked straight after the call, before the event loop runs again, so it sees the effect of
    // the bubble and not yet that of the viewer.
    QVERIFY(!store.isBurning(QStringLiteral("own")));
    QTRY_VERIFY(overlay<FullImageGalleryViewPC>());
    auto *viewer = overlay<FullImageGalleryViewPC>();
    QCOMPARE(viewer->index(), 1);
    // The viewer starts an own message's countdown once it is open.
    QTRY_VERIFY(store.isBurning(QStringLiteral("own")));
    // The first viewer has to be gone before the next click, or overlay() would find it again and
    // the index check would read the wrong one.
    viewer->finish();
    QTRY_VERIFY(!overlay<FullImageGalleryViewPC>());
    media->clickImage(find("peer"), BubbleData::of(find("peer"), false));
    // Not a waiting check: a peer's countdown has to be running by the time clickImage() returns,
    // whether the viewer is up yet or not.
    QVERIFY(store.isBurning(QStringLiteral("peer")));
    QTRY_VERIFY(overlay<FullImageGalleryViewPC>());
    QCOMPARE(overlay<FullImageGalleryViewPC>()->index(), 2);
}

// A picture whose body never ends is cut at the cap once: shown again later it keeps its
// placeholder without a new download; a click on it asks once more instead of opening the
// viewer.
void ChatBubblesTest::refusedPictureIsFetchedOncePerRetry()
{
    // Static so that the request counter below can use it without capturing it.
    static const QString path = QStringLiteral("/endless/desk.png");
    serveStreamed(m_server, path, {kEndlessBody, false});
    // The cap refuses the endless body; a small one does so at once, however busy the machine.
    DiskFileCache &cache = GlobalImageCache::instance().disk();
    // The cap belongs to the shared image cache, so the old value is kept and put back by the
    // guard, also when a failed check leaves the function early.
    const qint64 cap = cache.config().maxFileBytes;
    cache.setMaxFileBytes(256 * 1024);
    const auto restore = qScopeGuard([&cache, cap] { cache.setMaxFileBytes(cap); });
    // Counts what reached the server for this path. It is the proof of a download, since the
    // bubble looks the same whether the refusal is new or remembered.
    const auto fetches = [this] {
        return std::count_if(m_server.requests().cbegin(), m_server.requests().cend(),
                             [](const auto &r) { return r.path == path; });
    };
    const QString address = m_server.baseUrl() + path;
    stored("big", kBobConv, kBob, "image", Json{{"content", json::toStd(address)}, {"width", 80}, {"height", 60}}, kBase);
    qint64 now = 1'700'000'000'000;
    ImageDecoder::instance().setClock([&now] { return now; });
    // The chat opened anew, until the picture shows its placeholder.
    DesktopMessageList *list = nullptr;
    // Captures the list pointer by reference, so it follows each pane opened in the loop. A state
    // that does not exist yet counts as not failed.
    const auto failed = [&list] {
        const BubbleMedia *s = list->media()->state(QStringLiteral("big"));
        return s && s->picture == BubbleMedia::Load::Failed;
    };
    for (int shown = 0; shown < 4; ++shown) {
        // The clock moves one second past the retry interval in each pass. If that interval were
        // all that held the download back, the second pass would fetch again and the count would
        // no longer be 1.
        now += ImageDecoder::kRetryFetchMs + 1000; // long after the last time
        // A new pane has no media state of its own, so a failure it shows without a request comes
        // from what is remembered outside the pane.
        list = open(kBobConv, kBob, false)->messageList();
        QTRY_VERIFY_WITH_TIMEOUT(failed(), 20000);
        QCOMPARE(fetches(), 1);
    }
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->bodyRectOf(rowOf(list, "big")).center());
    // The count is waited for before failed(), because the placeholder from before the click could
    // satisfy failed() at once.
    QTRY_COMPARE_WITH_TIMEOUT(fetches(), 2, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(failed(), 20000);
    QVERIFY(!overlay<FullImageGalleryViewPC>());
    // Asked again after the second refusal: one click is worth one request.
    QCOMPARE(fetches(), 2);
    ImageDecoder::instance().setClock(nullptr);
}

// Pictures come decoded at the body's size; a peer's local path is never read; a burn
// image gets its blurred cover; an animated sticker turns its frames while shown.
void ChatBubblesTest::pictures()
{
    // The photo is used twice, once plain and once as a burn image, and the video names its cover
    // separately from the clip.
    const std::string base = json::toStd(m_server.baseUrl() + QStringLiteral("/media/"));
    stored("img", kBobConv, kBob, "image", Json{{"content", base + "photo.png"}, {"width", 800}, {"height", 600}}, kBase);
    stored("path", kBobConv, kBob, "image", Json{{"content", "/etc/hostname"}, {"width", 10}, {"height", 10}}, kBase + 1);
    stored("burn", kBobConv, kBob, "image",
           Json{{"content", base + "photo.png"}, {"width", 800}, {"height", 600}, {"burnSeconds", 10}}, kBase + 2);
    stored("vid", kBobConv, kBob, "video",
           Json{{"content", base + "clip.mp4"}, {"cover", base + "clip-cover.jpg"}, {"width", 320}, {"height", 180}}, kBase + 3);
    stored("stk", kBobConv, kBob, "sticker", Json{{"url", base + "sticker.gif"}, {"width", 128}, {"height", 128}}, kBase + 4);
    ChatDesktopPage *page = open(kBobConv, kBob, false);
    DesktopMessageList *list = page->messageList();
    ChatMediaController *media = list->media();
    QTRY_COMPARE(int(list->messages().size()), 5);
    // A row that has not been painted may have no state yet, so the null check comes first.
    const auto ready = [media](const char *id) {
        const BubbleMedia *s = media->state(QLatin1String(id));
        return s && s->picture == BubbleMedia::Load::Ready;
    };
    const auto paintAll = [list] { list->viewport()->repaint(); };
    // Rows ask for their pictures when painted: each is brought into view.
    for (const char *id : {"img", "burn", "vid", "stk"}) {
        // Each row is brought to the top before it is waited for; with several tall pictures they
        // do not all have to fit the view at once.
        list->jumpToIndex(rowOf(list, id), 0);
        // The comma repaints before each poll, so the request is made by painting and the result
        // is looked at right after.
        QTRY_VERIFY_WITH_TIMEOUT((paintAll(), ready(id)), 15000);
    }
    // Painted as well, so that its state exists when it is read through the pointer below.
    list->jumpToIndex(rowOf(list, "path"), 0);
    paintAll();
    const QSize body = list->bodyRectOf(rowOf(list, "img")).size();
    // The pixmap is measured in device pixels; dividing by its ratio gives the units of the body
    // rectangle.
    const QSize px = media->state("img")->pixmap.size() / media->state("img")->pixmap.devicePixelRatio();
    QVERIFY(px.width() <= body.width() && px.height() <= body.height());
    // Together with the check above: the picture fits inside the body and touches it on at least
    // one side, so it was decoded for this size and not smaller.
    QVERIFY(px.width() == body.width() || px.height() == body.height());
    // The path is refused as a source, so the state is Failed and not still loading.
    QCOMPARE(media->state("path")->picture, BubbleMedia::Load::Failed);
    list->jumpToIndex(rowOf(list, "burn"), 0);
    // The cover is a second result beside the picture, so Ready alone does not promise it and it
    // is waited for on its own.
    QTRY_VERIFY((paintAll(), !media->state("burn")->blurred.isNull()));

    list->jumpToIndex(rowOf(list, "stk"), 0);
    const BubbleMedia *sticker = media->state("stk");
    QCOMPARE(sticker->frames.size(), 12);
    // The number is kept and not compared with 0, as the animation may have moved on while other
    // rows were checked. The state is asked for anew at each poll.
    const int first = sticker->frame;
    QTRY_VERIFY((paintAll(), media->state("stk")->frame != first));
}

// A clip is fetched once through the voice cache and played; a click on it again stops it.
void ChatBubblesTest::voiceClips()
{
    AudioManager::instance().setAudioOutput(QStringLiteral("null"));
    // The clip the stand-in server makes on this thread is encoded with FFmpeg: loaded on a
    // worker first, as the program loads it.
    std::thread([] { (void)medialib::av(); }).join();
    // The address serves three purposes here: the message's content, the key of the cached file
    // and the playing key of the audio manager.
    const QString url = m_server.baseUrl() + QStringLiteral("/media/voice.m4a");
    stored("v", kBobConv, kBob, "voice", Json{{"content", json::toStd(url)}, {"duration", 3}}, kBase);
    stored("peerpath", kBobConv, kBob, "voice", Json{{"content", "/etc/hostname"}, {"duration", 3}}, kBase + 1);
    ChatDesktopPage *page = open(kBobConv, kBob, false);
    DesktopMessageList *list = page->messageList();
    QTRY_COMPARE(int(list->messages().size()), 2);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->bodyRectOf(rowOf(list, "v")).center());
    QTRY_COMPARE_WITH_TIMEOUT(AudioManager::instance().playingKey(), url, 10000);
    // Once the clip plays it has to be on disk in the voice cache, so the next click needs no
    // download.
    QVERIFY(!VoiceClipCache::instance().disk().cachedFile(url).isEmpty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->bodyRectOf(rowOf(list, "v")).center());
    // An empty key means that nothing is playing.
    QTRY_COMPARE(AudioManager::instance().playingKey(), QString());
    // A peer's path is never played.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->bodyRectOf(rowOf(list, "peerpath")).center());
    // A fixed wait again, to give a wrong playback time to begin.
    QTest::qWait(200);
    QCOMPARE(AudioManager::instance().playingKey(), QString());
}

// A sticker opens the library on its pack (the first pack for an unknown one), for the
// same conversation: the peer as target in a one-to-one chat, the group's id in a group.
void ChatBubblesTest::stickerLibraryRequests()
{
    wait(store.ensureConvExists(kBobConv, kBob));
    // The request takes its burn time from the conversation row and not from the message, so the
    // row gets its 30 seconds before the first request is built.
    storeRows([&] { ConversationDAO().updateFields(kBobConv, {{QStringLiteral("burn_seconds"), 30}}); });
    // Builds the message in memory only, since stickerRequest() is static and gets all it needs as
    // arguments. It can therefore be tried from both sides and for a group without a pane.
    const auto request = [](qint64 convId, qint64 from, qint64 to, const char *pack) {
        const MessageModel m(QStringLiteral("st"), convId, from, to, QStringLiteral("sticker"),
                             json::dumpString(Json{{"url", "https://x/s.webp"}, {"packId", pack}}), kBase,
                             QStringLiteral("sent"));
        return ChatMediaController::stickerRequest(m, BubbleData::of(m, from == kMe), kMe);
    };
    const StickerLibraryRequest sent = request(kBobConv, kMe, kBob, "bq1");
    QCOMPARE(sent.targetId, kBob);
    QVERIFY(!sent.isGroup);
    QCOMPARE(sent.burnSeconds, qint64(30));
    QCOMPARE(sent.pack.id, QStringLiteral("bq1"));
    QCOMPARE(sent.pack.name, QStringLiteral("贴纸2"));
    // Sender and receiver are swapped against the first case, yet the target is again kBob: it is
    // the other side of the chat and not the receiver of the message. The pack "nope" does not
    // exist, which leads to the first one, "webp".
    const StickerLibraryRequest received = request(kBobConv, kBob, kMe, "nope");
    QCOMPARE(received.targetId, kBob);
    QCOMPARE(received.pack.id, QStringLiteral("webp"));
    // The receiver is 0 in a group, so the target has to come from the conversation id.
    const StickerLibraryRequest group = request(kGroup, kBob, 0, "webp");
    QVERIFY(group.isGroup);
    QCOMPARE(group.targetId, kGroup);
    QCOMPARE(group.convId, kGroup);

    // A click on the sticker in the pane asks for it.
    stored("s", kBobConv, kBob, "sticker", Json{{"url", "https://x/s.webp"}, {"packId", "bq1"}}, kBase);
    ChatDesktopPage *page = open(kBobConv, kBob, false);
    // The spy records the signal's argument, so the type has to be known to the meta-type system
    // before the spy is made.
    qRegisterMetaType<StickerLibraryRequest>();
    QSignalSpy asked(page, &ChatDesktopPage::stickerLibraryRequested);
    DesktopMessageList *list = page->messageList();
    QTRY_COMPARE(int(list->messages().size()), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->bodyRectOf(0).center());
    QTRY_COMPARE(asked.count(), 1);
}

// Each entry is 40 px high and the card 130 px wide. At the right edge 975 + 6 would run out of
// the window, so x becomes 980 - 130 - 8 = 842. Six entries take 240 px, so at the bottom y
// becomes 720 - 240 - 8 = 472. A point outside at -20 gives -14, which is raised to 8.
void ChatBubblesTest::menuPlacement_data()
{
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<int>("entries");
    QTest::addColumn<QPoint>("topLeft");
    QTest::newRow("free") << QPoint(100, 100) << 5 << QPoint(106, 106);
    QTest::newRow("right edge") << QPoint(975, 100) << 5 << QPoint(980 - 130 - 8, 106);
    QTest::newRow("bottom edge") << QPoint(100, 715) << 6 << QPoint(106, 720 - 6 * 40 - 8);
    QTest::newRow("corner") << QPoint(979, 719) << 9 << QPoint(842, 720 - 9 * 40 - 8);
    QTest::newRow("top left") << QPoint(-20, -20) << 5 << QPoint(8, 8);
}

// The card hangs 6 px right of and below the point and stays 8 px inside the window.
void ChatBubblesTest::menuPlacement()
{
    QFETCH(QPoint, pointer);
    QFETCH(int, entries);
    // The geometry is that of the message menu, so the expected positions change if its width,
    // entry height or margins do.
    QTEST(DesktopContextMenu::placement(QSize(980, 720), pointer, entries, MessageMenuDesktop::geometry()), "topLeft");
}

void ChatBubblesTest::menuActions()
{
    // The two messages differ in age, one hour against one second, and only the fresh one gets the
    // recall entry. Both times are therefore taken from the clock and not from kBase.
    stored("old", kBobConv, kMe, "text", Json{{"content", "旧的"}}, QDateTime::currentMSecsSinceEpoch() - 3600000);
    stored("new", kBobConv, kMe, "text", Json{{"content", "刚发的"}}, QDateTime::currentMSecsSinceEpoch() - 1000);
    ChatDesktopPage *page = open(kBobConv, kBob, false);
    DesktopMessageList *list = page->messageList();
    QTRY_COMPARE(int(list->messages().size()), 2);
    // Sends press and release separately and computes the position for each. It returns whatever
    // menu is current then, which is null if none opened.
    const auto openMenu = [&](const char *id) -> DesktopContextMenu * {
        QTest::mousePress(list->viewport(), Qt::RightButton, {}, list->bodyRectOf(rowOf(list, id)).center());
        QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, list->bodyRectOf(rowOf(list, id)).center());
        return DesktopContextMenu::current();
    };
    // std::get throws for an entry that is not a DesktopContextMenuItem, so this relies on the
    // message menu holding plain items only.
    const auto labels = [](DesktopContextMenu *menu) {
        QStringList out;
        for (const auto &e : menu->entries())
            out.append(std::get<DesktopContextMenuItem>(e).label);
        return out;
    };
    // Picks the entry by its label, because the index of an action depends on whether the recall
    // entry is there.
    const auto tap = [](DesktopContextMenu *menu, const QString &label) {
        for (int i = 0; i < menu->entries().size(); ++i)
            if (std::get<DesktopContextMenuItem>(menu->entries()[i]).label == label)
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->entryRect(i).center());
    };
    DesktopContextMenu *menu = openMenu("old");
    QVERIFY(menu);
    QCOMPARE(labels(menu), (QStringList{"回复", "复制文本", "删除", "转发", "多选"}));
    // Twice: the second replaces the first.
    menu = openMenu("new");
    QVERIFY(menu);
    QCOMPARE(labels(menu), (QStringList{"回复", "复制文本", "删除", "撤回", "转发", "多选"}));
    QCOMPARE(menu->width(), 130);
    QCOMPARE(menu->entryRect(0).height(), 40);
    const QRect card(menu->pos(), menu->size());
    // The window reduced by the 8 px margin on each side has to hold the whole card, which checks
    // the placement rule on the real menu.
    QVERIFY(QRect(8, 8, m_nav->width() - 16, m_nav->height() - 16).contains(card));
    // A press of any button elsewhere closes it: a right or a middle one too.
    for (const Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton, Qt::LeftButton}) {
        // Opened anew in each pass, since the press before has closed it.
        QVERIFY(openMenu("old"));
        QTest::mouseClick(page->header(), button, {}, QPoint(page->header()->width() / 2, 20));
        QTRY_VERIFY(!DesktopContextMenu::current());
    }
    menu = openMenu("new");

    tap(menu, QStringLiteral("撤回"));
    QTRY_COMPARE_WITH_TIMEOUT(m_server.framesOfType(QStringLiteral("RECALL_PRIVATE")).size(), 1, 10000);
    QCOMPARE(int(list->messages().size()), 2); // nothing changes before the server's event

    tap(openMenu("new"), QStringLiteral("回复"));
    QTRY_VERIFY(page->replyTo().has_value());
    QCOMPARE(page->replyTo()->msgId, QStringLiteral("new"));

    tap(openMenu("old"), QStringLiteral("多选"));
    QTRY_VERIFY(page->selection()->isSelecting());
    // The message the menu was opened on is already selected when the mode begins.
    QCOMPARE(page->selection()->selectedIds(), QStringList{QStringLiteral("old")});
    // Ends the mode so that the last step starts from an ordinary list.
    page->selection()->exit();

    tap(openMenu("old"), QStringLiteral("删除"));
    QTRY_COMPARE(int(list->messages().size()), 1);
    // The list is checked first and the database second: the row has to be deleted, not just
    // hidden.
    QTRY_VERIFY(!chattest::stored(QStringLiteral("old")));
}

// Files go to their own path in the download folder through a ".part" file; a failure
// leaves nothing; executables open their folder.
void ChatBubblesTest::downloads()
{
    const QString folder = MessageFiles::downloadFolder();
    // Emptied first, because the names expected below, such as "report (2).pdf", depend on what is
    // already there.
    QDir(folder).removeRecursively();
    // The unique_ptr passes ownership to SystemShell, while the plain pointer stays behind to read
    // what was opened. It must not be used after install(nullptr) at the end.
    auto *shell = new FakeSystemShell;
    SystemShell::install(std::unique_ptr<SystemShell>(shell));
    QStringList folders;
    // Records the folder and reports success without opening anything on the desktop.
    systemopener::setHandler([&folders](const QString &p) {
        folders.append(p);
        return true;
    });
    putMedia(m_server, QStringLiteral("setup.exe"), "MZ not really");
    putMedia(m_server, QStringLiteral("app.desktop"), "[Desktop Entry]\nExec=true\n");
    const QString base = m_server.baseUrl() + QStringLiteral("/media/");
    // The served path and the shown name are separate, so a test can serve a broken transfer under
    // its own name. The size of 1000 is what the message claims, and it is this number that the
    // state line prints, not the length of the file.
    const auto file = [&](const char *id, const QString &path, const char *name, qint64 ts) {
        stored(id, kBobConv, kBob, "file", Json{{"content", json::toStd(base + path)}, {"name", name}, {"size", 1000}}, kBase + ts);
    };
    file("pdf", "report.pdf", "report.pdf", 1);
    file("pdf2", "report.pdf", "report.pdf", 2);
    file("missing", "none.pdf", "none.pdf", 3);
    file("drop", "drop/report.pdf", "broken.pdf", 4);
    file("escape", "report.pdf", "../../x", 5);
    file("exe", "setup.exe", "setup.exe", 6);
    file("desk", "app.desktop", "app.desktop", 7);
    ChatDesktopPage *page = open(kBobConv, kBob, false);
    DesktopMessageList *list = page->messageList();
    QTRY_COMPARE(int(list->messages().size()), 7);
    ChatMediaController *media = list->media();
    // Reads the message from the store each time. A download writes the local path into the
    // payload, so a copy taken before it would still look as if nothing had been fetched.
    const auto held = [&](const char *id) {
        for (const MessageModel &m : store.getMessagesSync(kBobConv))
            if (m.msgId == QLatin1String(id))
                return m;
        return MessageModel::empty();
    };
    // Calls the controller directly and so goes past the question that a click on the row asks.
    const auto download = [&](const char *id) {
        const MessageModel m = held(id);
        return wait(media->download(m, BubbleData::of(m, false)));
    };

    // Through the row: a click asks first, then downloads and opens the file.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->bodyRectOf(rowOf(list, "pdf")).center());
    PcConfirmDialog *ask = nullptr;
    // The assignment inside the condition is meant: the dialog is looked for at each poll and the
    // pointer is kept once it is there. The second pair of parentheses marks it as intended.
    QTRY_VERIFY((ask = m_nav->findChild<PcConfirmDialog *>()));
    ask->confirmButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(shell->opened, QStringList{folder + "/report.pdf"}, 10000);
    QVERIFY(QFileInfo(folder + "/report.pdf").size() > 0);
    // The path is recorded in the stored payload, which ties the file to this message and not to
    // its name.
    QCOMPARE(MessageFiles::ownPath(chattest::stored(QStringLiteral("pdf"))->payload), folder + "/report.pdf");
    QCOMPARE(MessageBubbles::fileStateText(BubbleData::of(held("pdf"), false), media->state("pdf")),
             QStringLiteral("已下载 · 1000 B"));
    // A second click opens the same file, without asking.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->bodyRectOf(rowOf(list, "pdf")).center());
    QTRY_COMPARE(shell->opened.size(), 2);
    QVERIFY(!m_nav->findChild<PcConfirmDialog *>());

    // Another message of the same name is not "已下载": it gets its own file.
    QVERIFY(!BubbleData::of(held("pdf2"), false).downloaded);
    QVERIFY(download("pdf2"));
    // The first message still has report.pdf, so the second gets a number before the extension.
    QCOMPARE(MessageFiles::ownPath(held("pdf2").payload), folder + "/report (2).pdf");

    // 404 and a dropped connection: the failed line, no file, no ".part".
    QVERIFY(!download("missing"));
    QVERIFY(!download("drop"));
    for (const char *name : {"none.pdf", "none.pdf.part", "broken.pdf", "broken.pdf.part"})
        QVERIFY2(!QFileInfo::exists(folder + u'/' + QLatin1String(name)), name);
    QCOMPARE(MessageBubbles::fileStateText(BubbleData::of(held("drop"), false), media->state("drop")),
             QStringLiteral("1000 B · 下载失败，点击重试"));
    // No path is recorded for a failed download, so the bubble offers a retry and does not claim a
    // file.
    QVERIFY(!held("drop").payload.contains(QLatin1String("localPath")));

    // A name with parent references stays in the folder.
    QVERIFY(download("escape"));
    // Of "../../x" only the last segment is used, so the file lands directly in the download
    // folder.
    QCOMPARE(MessageFiles::ownPath(held("escape").payload), folder + "/x");

    // Executables open their folder; a document opens itself.
    shell->opened.clear();
    QVERIFY(download("exe"));
    QVERIFY(download("desk"));
    // Both files are on disk by now, so clickFile() goes straight to opening. Each adds the folder
    // once to the handler's list and nothing to the shell's, and .desktop is treated like .exe.
    for (const char *id : {"exe", "desk"})
        wait(media->clickFile(held(id), BubbleData::of(held(id), false)));
    QCOMPARE(folders, (QStringList{folder, folder}));
    QVERIFY(shell->opened.isEmpty());
    QCOMPARE(QDir(folder).entryList({QStringLiteral("*.part")}, QDir::Files), QStringList());
    SystemShell::install(nullptr);
    systemopener::setHandler({});
}

// Save as writes a 200 body or an own file, through a part file; anything else leaves
// the target as it was.
void ChatBubblesTest::saveAs()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("saved.pdf"));
    // setInstance() takes a plain pointer, so the fake stays owned by this function and the dialog
    // is set back before it goes.
    FakeSaveDialog fake;
    fake.answer = target;
    SaveFileDialog::setInstance(&fake);
    // saveAs() takes its widget as a QPointer, which turns null if the widget is deleted while the
    // call waits. This one has no parent and is deleted by hand at the end.
    auto *host = new QWidget;
    QPointer<QWidget> context(host);
    // The payload carries no name, so the name proposed to the dialog has to come from the address
    // or path.
    const auto message = [this](qint64 from, const QString &content) {
        return MessageModel(QStringLiteral("s1"), kBobConv, from, from == kMe ? kBob : kMe, QStringLiteral("file"),
                            json::dumpString(Json{{"content", json::toStd(content)}}), kBase, QStringLiteral("sent"));
    };
    const QString url = m_server.baseUrl() + QStringLiteral("/media/report.pdf");
    wait(MessageMenuDesktop::saveAs(context, message(kBob, url)));
    QCOMPARE(fake.proposed, QStringList{QStringLiteral("report.pdf")});
    // Compared with the size the server holds, so a shortened file would be noticed.
    QCOMPARE(QFileInfo(target).size(), mediaSize(m_server, QStringLiteral("report.pdf")));

    // An error page or a broken transfer writes nothing over it.
    QFile::remove(target);
    for (const QString &bad : {QStringLiteral("/media/none.pdf"), QStringLiteral("/media/drop/report.pdf")}) {
        QVERIFY(!wait(MessageMenuDesktop::saveSourceTo(m_server.baseUrl() + bad, target, false)));
        QVERIFY(!QFileInfo::exists(target));
        // The whole folder is listed and not just the target, so a forgotten part file fails the
        // test too.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }

    // A local path: copied for the user's own message, refused for a peer's.
    const QString own = dir.filePath(QStringLiteral("own.txt"));
    QFile f(own);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("mine");
    f.close();
    // The last argument says whether the source belongs to the user's own message. With false a
    // local path is refused even though the file exists and can be read.
    QVERIFY(!wait(MessageMenuDesktop::saveSourceTo(own, target, false)));
    QVERIFY(!QFileInfo::exists(target));
    wait(MessageMenuDesktop::saveAs(context, message(kMe, own)));
    // The four bytes of "mine".
    QCOMPARE(QFileInfo(target).size(), qint64(4));
    // A missing own file does nothing visible.
    QFile::remove(target);
    wait(MessageMenuDesktop::saveAs(context, message(kMe, dir.filePath(QStringLiteral("gone.txt")))));
    QVERIFY(!QFileInfo::exists(target));
    SaveFileDialog::setInstance(nullptr);
    delete host;
}

// The system dialog hands back the chosen path (and nothing when cancelled).
void ChatBubblesTest::systemSaveDialogAnswers()
{
    QWidget window;
    window.show();
    // Unset until the dialog answers, see askSavePath().
    std::optional<QString> answer;
    const auto ask = [&answer, &window] { askSavePath(&window, &answer); };
    QTemporaryDir dir;
    ask();
    QFileDialog *dlg = nullptr;
    QTRY_VERIFY((dlg = window.findChild<QFileDialog *>()));
    // The directory is set before the file is selected, so the bare name is taken inside it. The
    // name differs from the proposed a.pdf, so the result has to be the choice and not the
    // proposal.
    dlg->setDirectory(dir.path());
    dlg->selectFile(QStringLiteral("b.pdf"));
    // Invoked by name, because accept() is protected in QFileDialog.
    QMetaObject::invokeMethod(dlg, "accept");
    QTRY_VERIFY(answer.has_value());
    QCOMPARE(*answer, dir.filePath(QStringLiteral("b.pdf")));
    // Has to be unset again, or the wait after the second question would pass with the first
    // answer.
    answer.reset();
    ask();
    // The closed dialog may still be a child of the window at this point, so the one found must
    // also be visible.
    QTRY_VERIFY((dlg = window.findChild<QFileDialog *>()) && dlg->isVisible());
    QMetaObject::invokeMethod(dlg, "reject");
    QTRY_VERIFY(answer.has_value());
    QVERIFY(answer->isEmpty());
}

// The popup lists each target once, filters by name, and hands back what was ticked,
// also rows the search hides.
void ChatBubblesTest::forwardPopup()
{
    // Friends, groups and the conversation are loaded before the popup opens. kBob is then known
    // as a friend and through his conversation, which is what makes the check for single entries
    // meaningful.
    wait(FriendStore::instance().preload());
    wait(GroupStore::instance().preload());
    wait(store.ensureConvExists(kBobConv, kBob));
    ChatDesktopPage *page = open(kBobConv, kBob, false);
    std::optional<QList<ForwardTarget>> result;
    // The lambda has no captures on purpose: the closure dies at the end of this statement while
    // the coroutine is still waiting. The parameters are copied into the coroutine's frame and
    // stay valid.
    [](QWidget *ctx, std::optional<QList<ForwardTarget>> *out) -> QCoro::Task<void> {
        *out = co_await DesktopForwardBody::pick(ctx);
    }(page, &result);
    QTRY_VERIFY(overlay<DesktopPopup>());
    auto *body = m_nav->findChild<DesktopForwardBody *>();
    QVERIFY(body);
    // The focus matters further down as well, where Escape is sent to the search field to close
    // the popup.
    QTRY_VERIFY(body->searchField()->hasFocus());
    QCOMPARE(body->footerText(), QStringLiteral("请选择目标"));
    QVERIFY(!body->canSend());
    QSet<QString> keys;
    for (const ForwardItem &i : body->allItems()) {
        QVERIFY(!keys.contains(i.key));
        keys.insert(i.key);
    }
    // Keys carry their kind as a prefix, "u:" for a person and "g:" for a group, so equal numbers
    // of both kinds cannot collide.
    QVERIFY(keys.contains(QStringLiteral("u:42")) && keys.contains(QStringLiteral("g:3001")));
    QCOMPARE(body->allItems().first().key, QStringLiteral("u:42")); // the conversation first

    // Tick a row by clicking it, then hide it behind a search; it still counts.
    DesktopForwardList *list = body->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(0).center());
    QCOMPARE(body->selectedKeys(), QSet<QString>{QStringLiteral("u:42")});
    body->searchField()->setText(QStringLiteral("测试"));
    // The search leaves just the group, so the next click on row 0 ticks another target than the
    // first click did.
    QCOMPARE(list->rows().size(), 1);
    QCOMPARE(list->rows().first().key, QStringLiteral("g:3001"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(0).center());
    // Two, although one of the ticked rows is hidden by the search at this moment.
    QCOMPARE(body->footerText(), QStringLiteral("已选择 2 个"));
    body->submit();
    QTRY_VERIFY(result.has_value());
    QCOMPARE(result->size(), 2);
    QCOMPARE(result->at(0).convId, kBobConv);
    QCOMPARE(result->at(1).convId, kGroup);

    // Closed without a choice: nothing.
    result.reset();
    [](QWidget *ctx, std::optional<QList<ForwardTarget>> *out) -> QCoro::Task<void> {
        *out = co_await DesktopForwardBody::pick(ctx);
    }(page, &result);
    QTRY_VERIFY(m_nav->findChild<DesktopForwardBody *>());
    QTest::keyClick(m_nav->findChild<DesktopForwardBody *>()->searchField(), Qt::Key_Escape);
    QTRY_VERIFY(result.has_value());
    // Closing sets the result to an empty list; the optional being set is what shows that the
    // coroutine was resumed.
    QVERIFY(result->isEmpty());
}

// Two messages to three targets: six copies, per target in time order; then the mode
// ends. A failing forward keeps it. Delete removes the rows without asking.
void ChatBubblesTest::multiSelectBar()
{
    wait(FriendStore::instance().preload());
    // "b" is stored and later selected before "a" but is the newer one. Time order thus differs
    // from the order of storing and of selecting, and the checks below can tell them apart.
    stored("b", kBobConv, kBob, "text", Json{{"content", "第二"}}, kBase + 2000);
    stored("a", kBobConv, kBob, "text", Json{{"content", "第一"}}, kBase + 1000);
    stored("c", kBobConv, kMe, "image", Json{{"content", "/tmp/c.png"}, {"uploading", true}}, kBase + 3000);
    ChatDesktopPage *page = open(kBobConv, kBob, false);
    ChatSelectionController *sel = page->selection();
    MultiSelectBar *bar = page->multiSelectBar();
    QVERIFY(!bar->isVisible());
    sel->enter(QStringLiteral("b"));
    sel->toggle(QStringLiteral("a"));
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->countText(), QStringLiteral("已选择 2 条"));
    // QRect::bottom() is the last row inside, hence the height less 1.
    QCOMPARE(bar->geometry().bottom(), page->height() - 1);
    // The bar takes the input's place: nothing can be typed or sent mid-selection, and the
    // list ends where the bar begins.
    QVERIFY(!page->input()->isVisible());
    DesktopMessageList *rows = page->messageList();
    // The y just below the list, mapped to the page, has to be the bar's top edge. It is waited
    // for, since the layout may follow later than the change of mode.
    QTRY_COMPARE(rows->mapTo(page, QPoint(0, rows->height())).y(), bar->geometry().top());

    const QList<MessageModel> picked = MultiSelectBar::selectedMessages(kBobConv, sel->selectedIds());
    QCOMPARE(picked.size(), 2);
    QCOMPARE(picked[0].msgId, QStringLiteral("a"));
    const QList<ForwardTarget> targets{{kBobConv, kBob, false}, {kGroup, kGroup, true}, {kCarolConv, kCarol, false}};
    // Only the frames of the forward below are to be counted.
    m_server.clearLogs();
    QVERIFY(wait(MultiSelectBar::forwardAll(kBobConv, {picked[0].msgId, picked[1].msgId}, targets)));
    // Reduces each message frame to "conversation/source message", in the order the server got
    // them, and skips other frame types. The payload is JSON text inside the JSON frame and so is
    // parsed a second time.
    const auto forwarded = [this] {
        QStringList out;
        for (const LoggedFrame &f : m_server.frames()) {
            const QString type = json::str(f.frame, "type");
            if (type != QLatin1String("PRIVATE") && type != QLatin1String("GROUP"))
                continue;
            const Json data = f.frame["data"];
            const Json payload = json::parse(json::str(data, "payload")).value_or(Json());
            out.append(QString::number(json::int64(data, "convId")) + u'/'
                       + json::str(payload.value("forward", Json()), "fromMsgId"));
        }
        return out;
    };
    QTRY_COMPARE_WITH_TIMEOUT(forwarded().size(), 6, 10000);
    const QStringList sent = forwarded();
    // The targets are the outer order and the time the inner one: "a" before "b" for each target,
    // then the next target.
    QCOMPARE(sent, (QStringList{QStringLiteral("%1/a").arg(kBobConv), QStringLiteral("%1/b").arg(kBobConv),
                                QStringLiteral("%1/a").arg(kGroup), QStringLiteral("%1/b").arg(kGroup),
                                QStringLiteral("%1/a").arg(kCarolConv), QStringLiteral("%1/b").arg(kCarolConv)}));

    // Through the bar and the popup; a message still uploading cannot go: the mode stays.
    sel->enter(QStringLiteral("c"));
    QTest::mouseClick(bar->forwardButton(), Qt::LeftButton);
    QTRY_VERIFY(m_nav->findChild<DesktopForwardBody *>());
    auto *body = m_nav->findChild<DesktopForwardBody *>();
    // Ticked through toggle() here; clicking the rows is covered by forwardPopup.
    body->toggle(QStringLiteral("u:42"));
    body->submit();
    QTRY_VERIFY(!m_nav->findChild<DesktopForwardBody *>());
    // The popup closes before the forward has failed, so the mode gets a moment in which it could
    // wrongly end.
    QTest::qWait(100);
    QVERIFY(sel->isSelecting());

    // Delete: no question, the rows go.
    sel->enter(QStringLiteral("a"));
    sel->toggle(QStringLiteral("b"));
    QTest::mouseClick(bar->deleteButton(), Qt::LeftButton);
    // The mode ends within the click itself, while the deletion is waited for in the next line.
    QVERIFY(!sel->isSelecting());
    QTRY_VERIFY(!chattest::stored(QStringLiteral("a")) && !chattest::stored(QStringLiteral("b")));
    // Compared with the store and not with a fixed number, because the forward above also had this
    // conversation as a target.
    QTRY_COMPARE(int(page->messageList()->messages().size()), int(store.getMessagesSync(kBobConv).size()));
    QCOMPARE(page->messageList()->rowOf(QStringLiteral("a")), -1);

    // Cancel leaves the mode; the bar goes.
    sel->enter(QStringLiteral("c"));
    QTest::mouseClick(bar->cancelButton(), Qt::LeftButton);
    QVERIFY(!sel->isSelecting());
    QVERIFY(!bar->isVisible());
    QVERIFY(page->input()->isVisible());
}

// The class with Q_OBJECT is defined in a source file and not in a header, so the moc output has
// to be included after it.
JIXUN_TEST_MAIN(ChatBubblesTest)
#include "chat_bubbles_test.moc"
