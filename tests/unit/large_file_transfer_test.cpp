// A file over 4 MiB from one user to another on the local test server: sent in parts, the
// address the server answers serves the assembled object (GET, HEAD, byte ranges), and
// the receiver's client downloads the very bytes and shows "已下载" on both interfaces.
#include "chat_store_fixture.h"

#include "core/media/file_downloads.h"
#include "core/media/message_files.h"
#include "core/sender/media_senders.h"
#include "features/chat/bubble/bubble_voice_file.h"
#include "features_desktop/chat/chat_desktop_page.h"
#include "features_desktop/chat/chat_media_controller.h"
#include "features_desktop/chat/desktop_message_list.h"
#include "features_desktop/chat/message_bubbles_desktop.h"
#include "platform/system_shell.h"
#include "widgets/app_navigator.h"
#include "widgets/dialog_overlay.h"
#include "widgets/hover_button.h"
#include "widgets/pc/pc_confirm_dialog.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWebSocket>

using namespace chattest;

namespace {

QByteArray sha256(const QByteArray &bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); }

// An unreadable or absent file gives an empty array, so a download that did not land fails at the
// hash comparison.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A plain request to the object store: status, headers and body.
struct Answer
{
    int status = 0;
    QByteArray body;
    QByteArray contentRange;
    // -1 stands for an answer without a readable Content-Length, which keeps it apart from a true
    // length of 0.
    qint64 length = -1;
};

// Sends one request and runs the event loop until the reply finishes or 20 seconds pass, so
// callers can use it like a plain function. An empty `range` leaves the header out and asks for
// the whole object. A status of 0 means that no HTTP status came back.
Answer fetch(const QString &url, const QByteArray &method, const QByteArray &range = {})
{
    QNetworkAccessManager nam;
    QNetworkRequest request{QUrl(url)};
    if (!range.isEmpty())
        request.setRawHeader("Range", range);
    QNetworkReply *reply = method == "HEAD" ? nam.head(request) : nam.get(request);
    (void)QTest::qWaitFor([reply] { return reply->isFinished(); }, 20000);
    Answer a;
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.body = reply->readAll();
    a.contentRange = reply->rawHeader("Content-Range");
    bool ok = false;
    a.length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    if (!ok)
        a.length = -1;
    // The reply is a child of the local manager, so its values are copied into `a` before either
    // of them goes.
    delete reply;
    return a;
}

} // namespace

class LargeFileTransferTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        start();
        DialogOverlay::setAnimationsEnabled(false);
        // SystemShell owns the fake from the next line on; this pointer is kept only to read which
        // files the client opened.
        m_shell = new FakeSystemShell;
        SystemShell::install(std::unique_ptr<SystemShell>(m_shell));
    }
    void init() { reset(); }

    void multipartFileReachesThePeer();

private:
    FakeSystemShell *m_shell = nullptr;
};

void LargeFileTransferTest::multipartFileReachesThePeer()
{
    // Bob's other device listens on the link while alice sends.
    QWebSocket bob;
    QList<Json> bobFrames;
    // Frames are kept in the order they arrive, and text that does not parse as JSON is dropped.
    connect(&bob, &QWebSocket::textMessageReceived, &bob, [&bobFrames](const QString &text) {
        if (auto f = json::parse(text))
            bobFrames.append(*f);
    });
    bob.open(QUrl(m_server.wsUrl()));
    QTRY_VERIFY_WITH_TIMEOUT(bob.state() == QAbstractSocket::ConnectedState, 10000);
    bob.sendTextMessage(json::dumpString(Json{{"type", "AUTH"}, {"data", "token-bob-42"}}));
    // Gives the first frame of a type, or a null Json while none has come, which is what the waits
    // below poll for.
    const auto bobGot = [&bobFrames](const char *type) {
        for (const Json &f : bobFrames)
            if (f.value("type", "") == type)
                return f;
        return Json();
    };
    // The upload starts only after bob's link is ready, so the link is there to receive the
    // PRIVATE frame.
    QTRY_VERIFY_WITH_TIMEOUT(!bobGot("WS_READY").is_null(), 10000);

    // 5 MiB goes in two parts.
    QTemporaryDir dir;
    const qint64 size = 5 * 1024 * 1024;
    const QString path = testsupport::writePatternFile(dir, QStringLiteral("季度报告.pdf"), size);
    const QByteArray hash = sha256(fileBytes(path));
    wait(FileSender::send(kBobConv, kBob, false, path, 0));
    // The send has finished by now, so the server's log holds its uploads; requests to other paths
    // are not counted.
    int parts = 0;
    for (const LoggedRequest &r : m_server.requests())
        parts += r.path == QLatin1String("/api/upload/multipart/upload");
    QCOMPARE(parts, 2);
    QTRY_VERIFY_WITH_TIMEOUT(!bobGot("PRIVATE").is_null(), 10000);
    // Kept whole because the same frame is pushed to bob's client later, with the same message id
    // and address.
    const Json frame = bobGot("PRIVATE");
    const QString url = json::str(frame["data"]["payload"], "content");
    QVERIFY2(url.startsWith(m_server.baseUrl() + QStringLiteral("/oss/")), qPrintable(url));

    // The address serves the object as an object store does.
    const Answer whole = fetch(url, "GET");
    QCOMPARE(whole.status, 200);
    QCOMPARE(sha256(whole.body), hash);
    const Answer head = fetch(url, "HEAD");
    QCOMPARE(head.status, 200);
    // HEAD tells the full 5 242 880 bytes in its header while its body stays empty.
    QCOMPARE(head.length, size);
    QVERIFY(head.body.isEmpty());
    // Both ends of a byte range are included, so this asks for 10 bytes: 4 before the 4 MiB mark
    // at 4 194 304 and 6 from it on.
    const Answer range = fetch(url, "GET", "bytes=4194300-4194309");
    QCOMPARE(range.status, 206);
    QCOMPARE(range.body, fileBytes(path).mid(4194300, 10));
    QCOMPARE(range.contentRange, QByteArray("bytes 4194300-4194309/5242880"));
    // The last byte is 5 242 879, so a range from 6 000 000 has nothing to serve.
    QCOMPARE(fetch(url, "GET", "bytes=6000000-").status, 416);
    QCOMPARE(fetch(m_server.baseUrl() + QStringLiteral("/oss/file/1/none.pdf"), "GET").status, 404);

    // Bob's desktop client gets the message as his device did, downloads it, and has the bytes.
    wait(AuthService::instance().logout());
    QVERIFY(wait(AuthService::instance().loginByQr(QStringLiteral("token-bob-42"),
                                                   Json{{"userId", kBob}, {"username", "bob"}, {"nickname", "鲍勃"}})));
    QTRY_VERIFY_WITH_TIMEOUT(WSClient::instance().isReady(), 10000);
    // With the folder gone, a file found at `saved` later can only come from this run.
    QDir(MessageFiles::downloadFolder()).removeRecursively();
    m_server.pushFrame(kBob, frame);
    const QString msgId = json::str(frame["data"], "msgId");
    // The page is built only once the message is in the store, so the list has a row to load for
    // it.
    QTRY_VERIFY_WITH_TIMEOUT(stored(msgId).has_value(), 10000);

    AppNavigator nav;
    nav.resize(980, 720);
    auto *page = new ChatDesktopPage(kBobConv, kMe, false);
    nav.replaceAll(page);
    nav.show();
    DesktopMessageList *list = page->messageList();
    QTRY_VERIFY(list->rowOf(msgId) >= 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->bodyRectOf(list->rowOf(msgId)).center());
    PcConfirmDialog *ask = nullptr;
    // The click is answered by a question first; the download waits for its confirm button.
    QTRY_VERIFY((ask = nav.findChild<PcConfirmDialog *>()));
    ask->confirmButton()->click();
    const QString saved = MessageFiles::downloadFolder() + QStringLiteral("/季度报告.pdf");
    // The client opens the file once it has it, so the fake's record marks the end of the
    // download. The comparison also fails if a second file was opened or the name differs.
    QTRY_COMPARE_WITH_TIMEOUT(m_shell->opened, QStringList{saved}, 20000);
    QCOMPARE(sha256(fileBytes(saved)), hash);

    const MessageModel held = *stored(msgId);
    // 5 242 880 / 1 048 576 gives the 5.00 in the text.
    QCOMPARE(MessageBubbles::fileStateText(BubbleData::of(held, false), list->media()->state(msgId)),
             QStringLiteral("已下载 · 5.00 MB"));
    QCOMPARE(mobile::BubbleFile(held, false, 390, 390).statusText(), QStringLiteral("已下载 · 5.00 MB"));
}

JIXUN_TEST_MAIN(LargeFileTransferTest)
#include "large_file_transfer_test.moc"
