// A full disk under the user's database: an own message that cannot be stored is not sent
// and keeps its text; messages that arrive are shown and written once there is room; what
// the user did meanwhile (a read conversation, a deleted one) is written too, nothing twice.
#include "chat_store_fixture.h"
#include "full_disk.h"
#include "stored_rows.h"
#include "turn_probe.h"

#include "core/forward/forward_service.h"
#include "core/sender/media_senders.h"
#include "core/sender/text_sender.h"
#include "core/db/wal_checkpointer.h"
#include "core/store/unsaved_spill.h"
#include "core/store/unsaved_writes.h"
#include "features/chat/chat_input_bar.h"
#include "features_desktop/chat/desktop_chat_input_parts.h"
#include "features_desktop/chat/desktop_chat_input.h"
#include "platform/media_module.h"
#include "platform/video_compressor.h"

#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>

using namespace chattest;

namespace {

using ToastUi = FakeUi;

// Stands in for the media module's compressor and counts the compressions it is asked for.
std::atomic<int> g_compressions{0};
const VideoCompressorBackend *countingCompressor()
{
    static const VideoCompressorBackend backend{
        [] { return true; }, [] { return QStringLiteral("counting"); },
        [](const QString &, const QString &, VideoCompressSettings, const VideoCompressCancel &,
           const std::function<void(double)> &) {
            ++g_compressions;
            return VideoCompressor::Result{VideoCompressor::Status::Failed, QStringLiteral("not a video")};
        }};
    return &backend;
}

// Forwarding throws when it fails; waitFor never returns from a task that throws.
QCoro::Task<bool> forwarded(MessageModel message, ForwardTarget target)
{
    try {
        co_await ForwardService::forwardOne(std::move(message), target);
        co_return true;
    } catch (const std::exception &) {
        co_return false;
    }
}

int framesFor(const TestServer &server, const char *type, qint64 convId)
{
    int n = 0;
    for (const LoggedFrame &f : server.framesOfType(QString::fromLatin1(type)))
        n += json::int64(json::parse(f.raw).value_or(Json()).value("data", Json()), "convId") == convId;
    return n;
}

} // namespace

class FullDiskTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Registered before the module could load, so it stays the one used.
        mediamodule::provide(VideoCompressorBackend::kModuleKey,
                             reinterpret_cast<mediamodule::AnyFunction>(&countingCompressor));
        fulldisk::install();
        start();
        UiBridge::set(&m_toasts);
    }
    void init()
    {
        fulldisk::setFull(false);
        reset();
        m_toasts.toasts.clear();
        g_compressions = 0;
    }
    void cleanup()
    {
        fulldisk::setFull(false);
        UnsavedWrites::instance().flush();
    }

    void sendsThatCannotBeStoredAreNotSent_data();
    void sendsThatCannotBeStoredAreNotSent();
    void arrivalsAreShownAndWrittenOnceThereIsRoom_data();
    void arrivalsAreShownAndWrittenOnceThereIsRoom();
    void whatTheUserDidIsWrittenLater();
    void aBurstOnAFullDiskNeverHoldsTheWindow();
    void aSendWhileHeldWritesGoInComesAfterThem();

private:
    ToastUi m_toasts;
    QTemporaryDir m_dir;
};

void FullDiskTest::sendsThatCannotBeStoredAreNotSent_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("desktop input") << "desktop";
    QTest::newRow("mobile input") << "mobile";
    QTest::newRow("long text (stored on a worker)") << "long";
    QTest::newRow("sticker") << "sticker";
    QTest::newRow("picture") << "picture";
    QTest::newRow("video to compress") << "video";
    QTest::newRow("forward") << "forward";
}

// The copy on this machine comes first: without it nothing goes to the server, the text
// stays where it was typed, and the user is told why. With room again the same send goes.
void FullDiskTest::sendsThatCannotBeStoredAreNotSent()
{
    QFETCH(QString, how);
    seedBobMessage();
    const QString picture = m_dir.filePath(QStringLiteral("p.png"));
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::red);
    QVERIFY(img.save(picture));
    const MessageModel original = store.getMessages(kBobConv).first();
    DesktopChatInput1 desktop(kBobConv, kBob, false, [] {});
    mobile::ChatInputBar room(kBobConv, kBob, false);
    const auto send = [&] {
        if (how == QLatin1String("desktop")) {
            desktop.textEdit()->setPlainText(QStringLiteral("你好"));
            desktop.sendText();
        } else if (how == QLatin1String("mobile")) {
            room.findChild<QPlainTextEdit *>()->setPlainText(QStringLiteral("你好"));
            room.sendButton()->click();
        } else if (how == QLatin1String("long")) {
            OutgoingText out;
            out.convId = kBobConv;
            out.targetId = kBob;
            out.content = QString(300000, u'长');
            wait(TextSender::send(out));
        } else if (how == QLatin1String("sticker")) {
            wait(StickerSender::sendSticker(0, kBobConv, false, StickerItem{"p", "s", "https://s/1.webp"}, kBob));
        } else if (how == QLatin1String("picture")) {
            wait(ImageSender::send(kBobConv, kBob, false, picture, 0));
        } else if (how == QLatin1String("video")) {
            // Not a video: compression gives up and the file itself goes up.
            wait(VideoSender::sendAnnounced(kBobConv, kBob, false, picture, 0, QStringLiteral("v.mp4"), QSize(8, 8)));
        } else {
            wait(forwarded(original, ForwardTarget{kBobConv, kBob, false}));
        }
    };
    const Conversation before = *store.conversation(kBobConv);

    fulldisk::setFull(true);
    send();
    QTRY_COMPARE(m_toasts.toasts, QStringList{QStringLiteral("存储空间不足，消息未发送")});
    settleLink(); // nothing goes out late
    QCOMPARE(framesFor(m_server, "PRIVATE", kBobConv), 0);
    QCOMPARE(store.getMessages(kBobConv).size(), 1);
    QCOMPARE(store.conversation(kBobConv)->lastMsg, before.lastMsg);
    QCOMPARE(desktop.textEdit()->toPlainText(), how == QLatin1String("desktop") ? QStringLiteral("你好") : QString());
    QCOMPARE(room.text(), how == QLatin1String("mobile") ? QStringLiteral("你好") : QString());
    QVERIFY(UnsavedWrites::instance().isEmpty());
    // A video is not even compressed when it cannot be stored.
    QCOMPARE(g_compressions.load(), 0);

    fulldisk::setFull(false);
    if (how == QLatin1String("desktop"))
        desktop.sendText(); // the text kept
    else if (how == QLatin1String("mobile"))
        room.sendButton()->click();
    else
        send();
    QTRY_COMPARE(framesFor(m_server, "PRIVATE", kBobConv), 1);
    QCOMPARE(g_compressions.exchange(0), how == QLatin1String("video") ? 1 : 0);
    QCOMPARE(store.getMessages(kBobConv).size(), 2);
    QCOMPARE(storedrows::number(QStringLiteral("SELECT count(*) FROM im_message_local WHERE conv_id = %1").arg(kBobConv)), 2);
    QVERIFY(desktop.textEdit()->toPlainText().isEmpty());
    QVERIFY(room.text().isEmpty());
}

// Messages that arrive on a full disk are shown in the list and the chat at once; the user
// is told once. A second delivery of one of them changes nothing. Once there is room, the
// next arrival (or the timer) writes them all, each once, in their order.
void FullDiskTest::arrivalsAreShownAndWrittenOnceThereIsRoom_data()
{
    QTest::addColumn<int>("sliceMs");
    // Each frame on its own, writing as it goes; or each in a slice of its own whose
    // transaction fails only when it commits.
    QTest::newRow("one by one") << ChatStoreTimings().sliceMs;
    QTest::newRow("in slices") << 0;
}

void FullDiskTest::arrivalsAreShownAndWrittenOnceThereIsRoom()
{
    QFETCH(int, sliceMs);
    seedBobMessage();
    ChatStoreTimings timings = store.timings();
    timings.sliceMs = sliceMs;
    store.setTimings(timings);
    fulldisk::setFull(true);
    QStringList ids;
    for (int i = 0; i < 10; ++i) {
        ids.append(QString::number(8200000 + i));
        m_server.pushFrame(kMe, Json{{"type", "PRIVATE"}, {"data", privateData(kBob, kMe, ids.last(), text(QStringLiteral("第%1条").arg(i)))}});
    }
    m_server.pushFrame(kMe, Json{{"type", "GROUP"},
                                 {"data", Json{{"convId", kGroup}, {"msgId", "8200100"}, {"fromUid", kBob}, {"toUid", 0},
                                               {"msgType", "text"}, {"payload", text(QStringLiteral("群里"))}}}});
    QTRY_COMPARE(store.getMessages(kBobConv).size(), 11);
    QTRY_COMPARE(store.getMessages(kGroup).size(), 1);
    QCOMPARE(store.conversation(kBobConv)->lastMsg, QStringLiteral("第9条"));
    QCOMPARE(store.getUnread(kBobConv), 11);
    QVERIFY(store.hasConversation(kGroup));
    QCOMPARE(m_toasts.toasts, QStringList{QStringLiteral("存储空间不足")});
    for (const QString &id : ids)
        QVERIFY(!stored(id));

    // Delivered again while it waits: not counted, not listed twice.
    m_server.pushFrame(kMe, Json{{"type", "PRIVATE"}, {"data", privateData(kBob, kMe, ids.first(), text(QStringLiteral("第0条")))}});
    m_server.pushFrame(kMe, Json{{"type", "PING"}});
    QTRY_VERIFY(!m_server.framesOfType(QStringLiteral("PONG")).isEmpty());
    QCOMPARE(store.getMessages(kBobConv).size(), 11);
    QCOMPARE(store.getUnread(kBobConv), 11);
    QCOMPARE(m_toasts.toasts.size(), 1);

    fulldisk::setFull(false);
    QTest::qWait(1100); // past the pause between tries, so the next arrival tries
    m_server.pushFrame(kMe, Json{{"type", "PRIVATE"}, {"data", privateData(kBob, kMe, "8200050", text(QStringLiteral("有空间了")))}});
    // Written by the time it shows: the arrival wrote what waited, then itself.
    QTRY_COMPARE(store.getMessages(kBobConv).size(), 12);
    QVERIFY(stored(QStringLiteral("8200050")));
    QVERIFY(UnsavedWrites::instance().isEmpty());
    QCOMPARE(storedrows::number(QStringLiteral("SELECT count(*) FROM im_message_local WHERE conv_id = %1").arg(kBobConv)), 12);
    QCOMPARE(storedrows::number(QStringLiteral("SELECT count(*) FROM im_message_local WHERE conv_id = %1").arg(kGroup)), 1);
    // In arrival order, and memory knows where each one is stored.
    const QList<MessageModel> rows = MessageDAO().loadTail(kBobConv);
    QStringList storedOrder;
    for (const MessageModel &m : rows)
        storedOrder.append(m.msgId);
    QCOMPARE(storedOrder.mid(1, 10), ids);
    for (const MessageModel &m : store.getMessages(kBobConv))
        QVERIFY2(m.localSeq && *m.localSeq == *stored(m.msgId)->localSeq, qPrintable(m.msgId));
    const auto row = ConversationDAO().findById(kBobConv);
    QCOMPARE(row->lastMsg, QStringLiteral("有空间了"));
    QCOMPARE(row->unread, 12);
    QVERIFY(ConversationDAO().findById(kGroup));
    QCOMPARE(m_toasts.toasts.size(), 1);
}

// Reading a conversation and deleting another while the disk is full: the screen shows it
// at once and the database follows once there is room (on the timer, with no arrival).
void FullDiskTest::whatTheUserDidIsWrittenLater()
{
    seedBobMessage();
    wait(store.onGroupMessage(Json{{"convId", kGroup}, {"msgId", "8200101"}, {"fromUid", kBob}, {"toUid", 0},
                                   {"msgType", "text"}, {"payload", text(QStringLiteral("群里"))}}));
    QCOMPARE(ConversationDAO().findById(kBobConv)->unread, 1);
    fulldisk::setFull(true);
    wait(store.clearUnread(kBobConv));
    wait(store.deleteConversation(kGroup));
    QCOMPARE(store.getUnread(kBobConv), 0);
    QVERIFY(!store.hasConversation(kGroup));
    QCOMPARE(m_toasts.toasts, QStringList{QStringLiteral("存储空间不足")});
    QCOMPARE(ConversationDAO().findById(kBobConv)->unread, 1);

    fulldisk::setFull(false);
    QTRY_VERIFY_WITH_TIMEOUT(UnsavedWrites::instance().isEmpty(), UnsavedWrites::kRetryMs * 3);
    QCOMPARE(ConversationDAO().findById(kBobConv)->unread, 0);
    QVERIFY(!ConversationDAO().findById(kGroup));
    QVERIFY(!stored(QStringLiteral("8200101")));
}

// A burst on a full disk: every frame is handled and shown while the disk refuses, no try
// grows with what waits, and once there is room again everything goes in, each message
// once and in arrival order, in transactions small enough to hold neither the window nor
// a log the size of the whole burst.
void FullDiskTest::aBurstOnAFullDiskNeverHoldsTheWindow()
{
    constexpr int kArrivals = 100000;
    constexpr qint64 kFirstId = 9000000;
    seedBobMessage();
    fulldisk::setFull(true);
    testsupport::TurnProbe probe;
    // Pushed a piece per pass, as a link delivers a burst: the server shares this thread,
    // and its own work is not the client's (the probe counts it: small pieces).
    int pushed = 0;
    QTimer pusher;
    pusher.setInterval(0);
    connect(&pusher, &QTimer::timeout, this, [&] {
        for (const int end = std::min(pushed + 100, kArrivals); pushed < end; ++pushed)
            m_server.pushFrame(kMe, Json{{"type", "PRIVATE"},
                                         {"data", privateData(kBob, kMe, QString::number(kFirstId + pushed),
                                                              text(QStringLiteral("第%1条").arg(pushed)))}});
        if (pushed == kArrivals)
            pusher.stop();
    });
    pusher.start();
    QTRY_COMPARE_WITH_TIMEOUT(store.getUnread(kBobConv), kArrivals + 1, int(120000 * testsupport::slowdown()));
    QCOMPARE(store.conversation(kBobConv)->lastMsg, QStringLiteral("第%1条").arg(kArrivals - 1));
    QCOMPARE(m_toasts.toasts, QStringList{QStringLiteral("存储空间不足")});
    QCOMPARE(storedrows::number(QStringLiteral("SELECT count(*) FROM im_message_local WHERE conv_id = %1").arg(kBobConv)), 1);

    // The log's length while everything goes in, looked at on every pass.
    int logPeak = 0;
    QTimer logWatch;
    logWatch.setInterval(0);
    const QString wal = DBHelper::databasePath(kMe) + QStringLiteral("-wal");
    qint64 walFile = 0; // its file keeps the largest size it had
    connect(&logWatch, &QTimer::timeout, this, [&] {
        logPeak = std::max(logPeak, WalCheckpointer::instance().logPages());
        walFile = std::max(walFile, QFileInfo(wal).size());
    });
    logWatch.start();
    fulldisk::resetCommits();
    fulldisk::setFull(false);
    QElapsedTimer sinceRoom;
    sinceRoom.start();
    QTRY_VERIFY_WITH_TIMEOUT(UnsavedWrites::instance().isEmpty(), int(60000 * testsupport::slowdown()));
    const qint64 tookMs = sinceRoom.elapsed();
    logWatch.stop();
    const fulldisk::Commits commits = fulldisk::commits();
    qInfo().noquote() << QStringLiteral("longest turn %1 ms, all stored %2 ms after room came back, log at most %3 pages, its file %4 MiB, "
                                        "%5 transactions of %6 pages at most, %7 in all")
                             .arg(probe.longestMs())
                             .arg(tookMs)
                             .arg(logPeak)
                             .arg(double(walFile) / (1 << 20), 0, 'f', 1)
                             .arg(commits.count)
                             .arg(commits.largestPages)
                             .arg(commits.pages);
    JIXUN_VERIFY_TURNS(probe, 50);
    // Short of the length at which this thread would have to checkpoint the log itself.
    QVERIFY2(logPeak < WalCheckpointer::kHardPages / 2, qPrintable(QStringLiteral("log of %1 pages").arg(logPeak)));
    QVERIFY2(walFile < 32 << 20, qPrintable(QStringLiteral("log file of %1 bytes").arg(walFile)));
    // Many small transactions, not one of everything (which may still fit in a turn's bound).
    QVERIFY2(commits.largestPages * 20 <= commits.pages,
             qPrintable(QStringLiteral("a transaction of %1 of %2 pages").arg(commits.largestPages).arg(commits.pages)));
    // Written, the messages leave the journal of what is held.
    QVERIFY(!QFileInfo::exists(unsavedspill::path(kMe)));

    const QStringList order = storedrows::order(kBobConv);
    QCOMPARE(order.size(), kArrivals + 1);
    for (int i = 0; i < kArrivals; ++i)
        if (order[i + 1] != QString::number(kFirstId + i))
            QFAIL(qPrintable(QStringLiteral("stored %1th: %2").arg(i).arg(order[i + 1])));
    QCOMPARE(ConversationDAO().findById(kBobConv)->unread, kArrivals + 1);
}

// A message the user sends while what the full disk held goes in is stored after all of it
// (it waits for them, it does not fail), and goes out once stored.
void FullDiskTest::aSendWhileHeldWritesGoInComesAfterThem()
{
    constexpr int kHeld = 3000;
    seedBobMessage();
    fulldisk::setFull(true);
    for (int i = 0; i < kHeld; ++i)
        m_server.pushFrame(kMe, Json{{"type", "PRIVATE"},
                                     {"data", privateData(kBob, kMe, QString::number(8400000 + i), text(QStringLiteral("第%1条").arg(i)))}});
    QTRY_COMPARE_WITH_TIMEOUT(store.getUnread(kBobConv), kHeld + 1, 30000);
    DesktopChatInput1 desktop(kBobConv, kBob, false, [] {});
    desktop.textEdit()->setPlainText(QStringLiteral("你好"));
    // Sent with room again before the next try: the send tries at once, and waits for the rest.
    fulldisk::setFull(false);
    QVERIFY(UnsavedWrites::instance().refused());
    desktop.sendText();
    QVERIFY(!UnsavedWrites::instance().refused());
    QVERIFY(!UnsavedWrites::instance().isEmpty());
    QCOMPARE(framesFor(m_server, "PRIVATE", kBobConv), 0);
    QTRY_COMPARE_WITH_TIMEOUT(framesFor(m_server, "PRIVATE", kBobConv), 1, 30000);
    QTRY_VERIFY(UnsavedWrites::instance().isEmpty());
    const QStringList order = storedrows::order(kBobConv);
    QCOMPARE(order.size(), kHeld + 2);
    QCOMPARE(order.at(kHeld), QString::number(8400000 + kHeld - 1));
    QCOMPARE(stored(order.last())->fromUid, kMe);
    QVERIFY(m_toasts.toasts.filter(QStringLiteral("未发送")).isEmpty());
}

JIXUN_TEST_MAIN(FullDiskTest)
#include "full_disk_test.moc"
