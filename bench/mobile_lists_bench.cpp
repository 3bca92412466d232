// The mobile contacts and chats tabs over 5 000 friends and 1 000 conversations: time from
// opening each tab to its rows and to its first painted frame, and the worst frame while
// scrolling through each list; the global search over all friends. The contacts tab is
// compared with a bare pass that computes the same names' pinyin keys, each in a process of
// its own over the same database (ICU loads its data on first use: both pay for that once).
// Prints; asserts nothing.
//   mobile_lists_bench          seeds, runs both children and compares
//   mobile_lists_bench bare|lists   one side over an already seeded home (the children)
#include "core/app/server_config.h"
#include "core/auth/auth_store.h"
#include "core/auth/token_storage.h"
#include "core/db/conversation_dao.h"
#include "core/db/db_helper.h"
#include "core/db/friend_dao.h"
#include "core/models/im_constants.h"
#include "core/store/chat_store.h"
#include "core/store/friend_store.h"
#include "features/chat/chat_list_page.h"
#include "features/chat/chat_list_rows.h"
#include "features/contacts/contact_list_page.h"
#include "features/contacts/contact_rows.h"
#include "features/global/global_search_page.h"
#include "utils/pinyin.h"
#include "bench_env.h"
#include "child_run.h"
#include "widgets/app_navigator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

constexpr int kFriends = 5000;
constexpr int kConversations = 1000;
constexpr qint64 kMe = 7;

QString nameOf(int i)
{
    static const QStringList family{QStringLiteral("张"), QStringLiteral("王"), QStringLiteral("李"), QStringLiteral("赵"),
                                    QStringLiteral("陈"), QStringLiteral("刘"), QStringLiteral("杨"), QStringLiteral("黄"),
                                    QStringLiteral("周"), QStringLiteral("吴"), QStringLiteral("徐"), QStringLiteral("孙")};
    static const QStringList given{QStringLiteral("伟"), QStringLiteral("芳"), QStringLiteral("娜"), QStringLiteral("敏"),
                                   QStringLiteral("静"), QStringLiteral("丽"), QStringLiteral("强"), QStringLiteral("磊"),
                                   QStringLiteral("军"), QStringLiteral("洋"), QStringLiteral("勇"), QStringLiteral("艳")};
    if (i % 7 == 0)
        return QStringLiteral("User%1").arg(i);
    if (i % 31 == 0)
        return QStringLiteral("%1号").arg(i);
    return family[i % family.size()] + given[(i / 12) % given.size()] + given[(i / 144) % given.size()]
         + QString::number(i % 97);
}

void signIn()
{
    TokenStorage::install(std::make_unique<MemoryTokenStorage>());
    AuthStore::Session session;
    session.uid = kMe;
    session.token = QStringLiteral("bench");
    QCoro::waitFor(AuthStore::instance().save(session));
    DBHelper::instance().switchUser(kMe);
    // Nothing listens there: the stores keep what the tables hold.
    ServerConfig::baseUrl = QStringLiteral("http://127.0.0.1:9");
}

void seed()
{
    QList<Json> friends;
    for (int i = 0; i < kFriends; ++i)
        friends.append(Json{{"ownerId", kMe}, {"friendId", 100000 + i}, {"name", json::toStd(nameOf(i))}, {"remark", ""}});
    FriendDAO().insertOrReplaceAll(friends); // one transaction of its own
    const qint64 now = 1700000000000;
    for (int i = 0; i < kConversations; ++i) {
        Conversation c;
        c.convId = PrivateConvId(kMe, 100000 + i);
        c.ownerUid = kMe;
        c.type = ConversationType::Private;
        c.targetId = 100000 + i;
        c.name = nameOf(i);
        c.lastMsg = QStringLiteral("今天下午三点开会，记得带上资料 #%1").arg(i);
        c.lastMsgType = QStringLiteral("text");
        c.lastMsgAt = Conversation::isoFromMillis(now - qint64(i) * 60000);
        c.unread = i % 5 == 0 ? i % 120 : 0;
        ConversationDAO().insertOrReplace(c);
    }
}

// Milliseconds from `t` until `list` holds rows.
qint64 firstRows(VirtualListView *list, const QElapsedTimer &t)
{
    qint64 ms = list->rowCount() > 0 ? t.elapsed() : -1;
    QEventLoop loop;
    QObject::connect(list, &VirtualListView::visibleRowsChanged, &loop, [&] {
        if (ms < 0 && list->rowCount() > 0) {
            ms = t.elapsed();
            loop.quit();
        }
    });
    if (ms < 0) {
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return ms;
}

// Milliseconds from `t` to the first frame `list` paints with rows.
qint64 firstFrame(VirtualListView *list, const QElapsedTimer &t)
{
    qint64 ms = -1;
    QEventLoop loop;
    QObject::connect(list, &VirtualListView::painted, &loop, [&] {
        if (ms < 0 && list->rowCount() > 0) {
            ms = t.elapsed();
            loop.quit();
        }
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    return ms;
}

struct Scroll
{
    double worstMs = 0, meanMs = 0;
    int frames = 0;
};

Scroll scrollThrough(VirtualListView *list)
{
    Scroll s;
    qint64 worst = 0, total = 0;
    const int step = list->viewport()->height() / 2;
    QElapsedTimer frame;
    for (double off = 0; off <= list->maxExtent(); off += step) {
        frame.start();
        list->jumpToOffset(off);
        list->viewport()->repaint();
        const qint64 ns = frame.nsecsElapsed();
        worst = std::max(worst, ns);
        total += ns;
        ++s.frames;
    }
    s.worstMs = worst / 1e6;
    s.meanMs = s.frames ? total / 1e6 / s.frames : 0.0;
    return s;
}

QStringList displayNames()
{
    QStringList names;
    const QMap<qint64, Json> &friends = FriendStore::instance().friends();
    for (auto it = friends.cbegin(); it != friends.cend(); ++it)
        names.append(mobile::contactrows::displayName(it.key(), *it));
    return names;
}

// The same names' letters and pinyin, nothing else: the first pass (ICU loading its data, as
// the tab's first open does) and a second one.
void runBare()
{
    const QStringList names = displayNames();
    qint64 ms[2] = {0, 0};
    int letters = 0;
    for (int pass = 0; pass < 2; ++pass) {
        QElapsedTimer t;
        t.start();
        letters = 0;
        for (const QString &n : names) {
            const QString full = pinyin::toneless(n.trimmed());
            letters += pinyin::indexLetter(n, full, pinyin::EmptyPinyin::Hash).size();
        }
        ms[pass] = t.elapsed();
    }
    std::printf("RESULT bare names=%lld first_ms=%lld second_ms=%lld letters=%d\n", qint64(names.size()), ms[0], ms[1],
                letters);
}

void runLists()
{
    auto *nav = new AppNavigator();
    nav->resize(390, 844);
    nav->show();
    QCoreApplication::processEvents();

    QElapsedTimer t;
    t.start();
    auto *contacts = new mobile::ContactListPage();
    nav->push(contacts);
    const qint64 contactsRows = firstRows(contacts->friendRows(), t);
    const qint64 contactsFrame = firstFrame(contacts->friendRows(), t);
    const Scroll contactsScroll = scrollThrough(contacts->friendRows());

    t.start();
    auto *chats = new mobile::ChatListPage();
    nav->push(chats);
    const qint64 chatsFrame = firstFrame(chats->rows(), t);
    const Scroll chatsScroll = scrollThrough(chats->rows());

    // The global search over every friend: the window's own share of a search (the tables
    // are read on a worker) and the wait for its results.
    auto *search = new mobile::GlobalSearchPage();
    nav->push(search);
    QCoreApplication::processEvents();
    qint64 searchShare = 0, searchWait = 0;
    for (const QString &keyword : {QString(), QStringLiteral("张"), QStringLiteral("100"), QStringLiteral("User")}) {
        QElapsedTimer s;
        s.start();
        QCoro::Task<void> task = search->search(keyword);
        searchShare = std::max(searchShare, s.elapsed());
        QCoro::waitFor(std::move(task));
        searchWait = std::max(searchWait, s.elapsed());
    }
    std::printf("RESULT lists contacts_rows_ms=%lld contacts_frame_ms=%lld contacts_worst_ms=%.2f contacts_mean_ms=%.2f "
                "contacts_frames=%d chats_frame_ms=%lld chats_worst_ms=%.2f chats_mean_ms=%.2f chats_frames=%d "
                "search_share_ms=%lld search_wait_ms=%lld\n",
                contactsRows, contactsFrame, contactsScroll.worstMs, contactsScroll.meanMs, contactsScroll.frames,
                chatsFrame, chatsScroll.worstMs, chatsScroll.meanMs, chatsScroll.frames, searchShare, searchWait);
    delete nav;
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    const auto home = benchutil::homeForRuns(mode);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("jixun-mobile-lists-bench"));
    qSetMessagePattern(QStringLiteral("%{if-critical}%{message}%{endif}"));
    signIn();
    if (mode.isEmpty()) {
        seed();
        DBHelper::instance().close();
        const auto bare = benchutil::child(QStringLiteral("bare"));
        const auto lists = benchutil::child(QStringLiteral("lists"));
        if (!bare || !lists) {
            std::printf("a child run failed\n");
            return 1;
        }
        const auto &b = *bare;
        const auto &l = *lists;
        std::printf("bare pinyin pass over %.0f names: %.0f ms (a second pass in the same process: %.0f ms)\n",
                    b["names"], b["first_ms"], b["second_ms"]);
        std::printf("contacts tab: rows built %.0f ms = %.2fx the bare pass (goal <= 1.5), first frame %.0f ms; "
                    "scrolled %.0f frames, worst %.2f ms (goal <= 16), mean %.2f ms\n",
                    l["contacts_rows_ms"], b["first_ms"] > 0 ? l["contacts_rows_ms"] / b["first_ms"] : 0.0,
                    l["contacts_frame_ms"], l["contacts_frames"], l["contacts_worst_ms"], l["contacts_mean_ms"]);
        std::printf("chats tab: first frame %.0f ms; scrolled %.0f frames, worst %.2f ms (goal <= 16), mean %.2f ms\n",
                    l["chats_frame_ms"], l["chats_frames"], l["chats_worst_ms"], l["chats_mean_ms"]);
        std::printf("global search over all friends: the window's share %.0f ms (goal <= 16), results within %.0f ms\n",
                    l["search_share_ms"], l["search_wait_ms"]);
        return 0;
    }
    QCoro::waitFor(FriendStore::instance().preload());
    QCoro::waitFor(ChatStore::instance().loadLocalCache());
    if (mode == QLatin1String("bare"))
        runBare();
    else
        runLists();
    return 0;
}
