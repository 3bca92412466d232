// The desktop chat pane over a conversation of 200 000 stored messages: time from opening
// the pane to its first painted frame, resident memory growth with 10 000 messages loaded
// by paging up, and the worst frame while scrolling through them. Prints; asserts nothing.
#include "bench_env.h"
#include "proc_status.h"
#include "core/auth/auth_store.h"
#include "core/auth/token_storage.h"
#include "core/db/db_helper.h"
#include "core/db/message_dao.h"
#include "core/models/im_constants.h"
#include "core/store/chat_scroller_pc.h"
#include "core/store/chat_store.h"
#include "features_desktop/chat/chat_desktop_page.h"
#include "features_desktop/chat/desktop_message_list.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

using benchutil::residentMb;

constexpr int kStored = 200000;
constexpr int kLoaded = 10000;
constexpr qint64 kMe = 7, kPeer = 42;

QString sentence(int i)
{
    static const QStringList parts{QStringLiteral("今天下午三点开会，记得带上资料。"),
                                   QStringLiteral("好的，收到"),
                                   QStringLiteral("看看这个 https://example.com/path/123 还有电话 13800138000"),
                                   QStringLiteral("A longer English line that wraps over more than one line in the bubble "
                                                  "so that heights differ from row to row."),
                                   QStringLiteral("👍")};
    return parts[i % parts.size()] + QStringLiteral(" #%1").arg(i);
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QTemporaryDir home;
    benchutil::isolateHome(home);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("jixun-chat-pane-bench"));
    qSetMessagePattern(QStringLiteral("%{if-critical}%{message}%{endif}"));

    TokenStorage::install(std::make_unique<MemoryTokenStorage>());
    AuthStore::Session session;
    session.uid = kMe;
    session.token = QStringLiteral("bench");
    session.username = QStringLiteral("alice");
    QCoro::waitFor(AuthStore::instance().save(session));
    DBHelper::instance().switchUser(kMe);
    QCoro::waitFor(ChatStore::instance().ensureConvExists(PrivateConvId(kMe, kPeer), kPeer));
    const qint64 convId = PrivateConvId(kMe, kPeer);
    QElapsedTimer clock;
    clock.start();
    {
        QSqlDatabase db = DBHelper::instance().database();
        db.transaction();
        MessageDAO dao;
        const qint64 base = 1700000000000;
        for (int i = 0; i < kStored; ++i) {
            const bool own = i % 3 == 0;
            dao.insert(MessageModel(QStringLiteral("b%1").arg(i), convId, own ? kMe : kPeer, own ? kPeer : kMe,
                                    QStringLiteral("text"), MessageModel::textPayload(sentence(i)),
                                    base + qint64(i) * 20000, QStringLiteral("read")));
        }
        db.commit();
    }
    std::printf("seeded %d messages in %lld ms\n", kStored, clock.elapsed());

    // Opening a pane until its first painted frame with messages. The first pane of the
    // process also pays for the font and text-shaping set-up that the app's window has
    // done before any chat opens; the second open is the one a user sees.
    const auto openPane = [&](std::unique_ptr<ChatDesktopPage> &page) {
        QElapsedTimer t;
        t.start();
        page = std::make_unique<ChatDesktopPage>(convId, kPeer, false);
        page->resize(700, 720);
        DesktopMessageList *l = page->messageList();
        qint64 ms = -1;
        QEventLoop opened;
        QObject::connect(l, &VirtualListView::painted, &opened, [&] {
            if (ms < 0 && !l->messages().isEmpty()) {
                ms = t.elapsed();
                opened.quit();
            }
        });
        page->show();
        QTimer::singleShot(5000, &opened, &QEventLoop::quit);
        opened.exec();
        while (page->isFirstScreenPending())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return ms;
    };
    const double rssBefore = residentMb();
    std::unique_ptr<ChatDesktopPage> pagePtr;
    const qint64 cold = openPane(pagePtr);
    pagePtr.reset();
    ChatStore::instance().clearMessages(convId);
    const qint64 warm = openPane(pagePtr);
    std::printf("open to first painted frame: %lld ms (goal <= 100); first pane of the process: %lld ms\n", warm,
                cold);
    ChatDesktopPage &page = *pagePtr;
    DesktopMessageList *list = page.messageList();

    // Older pages are asked for once the first screen has settled.
    while (page.isFirstScreenPending())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Page up until 10 000 messages are held, painting after each page as scrolling would.
    clock.restart();
    int pages = 0;
    while (ChatStore::instance().getMessagesSync(convId).size() < kLoaded && page.hasMore()) {
        list->jumpToOffset(0);
        bool done = false;
        page.loadMoreHistory([&done](bool) { done = true; });
        while (!done)
            QCoreApplication::processEvents();
        list->viewport()->repaint();
        QCoreApplication::processEvents();
        ++pages;
    }
    const qint64 held = ChatStore::instance().getMessagesSync(convId).size();
    std::printf("paged up %d pages to %lld messages in %lld ms\n", pages, held, clock.elapsed());
    QCoreApplication::processEvents();
    std::printf("resident growth with %lld messages: %.1f MB (goal <= 60)\n", held, residentMb() - rssBefore);

    // Scroll through everything, half a view per frame.
    qint64 worstNs = 0, totalNs = 0;
    int frames = 0;
    const int step = list->viewport()->height() / 2;
    QElapsedTimer frame;
    for (double off = 0; off <= list->maxExtent(); off += step) {
        frame.start();
        list->jumpToOffset(off);
        list->viewport()->repaint();
        const qint64 ns = frame.nsecsElapsed();
        worstNs = std::max(worstNs, ns);
        totalNs += ns;
        ++frames;
    }
    std::printf("scrolled %d frames: worst %.2f ms (goal <= 16), mean %.2f ms\n", frames, worstNs / 1e6,
                frames ? totalNs / 1e6 / frames : 0.0);
    return 0;
}
