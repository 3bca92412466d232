// A jump to a message several pages up, in both interfaces: a click on a quote and a picked
// search result. Twenty runs per way, at several depths, the message in memory (the user had
// scrolled up to it) or only in the database, with the database's pages coming fast and
// coming slowly; each time the message ends in view, 80 px under the top where the
// list can scroll that far, and flashes, and stays in view when the pages the list asked for
// meanwhile come in.
#include "chat_store_fixture.h"

#include "core/models/reply_ref.h"
#include "core/store/reply_jump_system.h"
#include "features/chat/chat_room_page.h"
#include "features/chat/item/message_item.h"
#include "features/chat/message_list.h"
#include "features_desktop/chat/chat_desktop_page.h"
#include "features_desktop/chat/desktop_message_list.h"
#include "widgets/app_navigator.h"
#include "widgets/dialog_overlay.h"
#include "widgets/placeholder_page.h"

#include "held_workers.h"

#include <QScopeGuard>

using namespace chattest;

namespace {

const qint64 kBase = 1700000000000;
constexpr int kStored = 700;
constexpr int kRuns = 20;

QString idOf(int i) { return QStringLiteral("m%1").arg(i); }

// The message a run jumps to: one to three pages of 100 up from the first screen, near the top
// of what the jump brings in (where the list, reaching it, asks for older pages itself).
int targetOf(int run) { return kStored - 30 - 100 * (1 + run % 3) + run / 3; }

// Bob's messages m0 … m699, one second apart, then one reply of his per run, quoting its target.
void seed()
{
    wait(ChatStore::instance().ensureConvExists(kBobConv, kBob));
    storeRows([] {
        for (int i = 0; i < kStored; ++i)
            MessageDAO().insert(MessageModel(idOf(i), kBobConv, kBob, kMe, QStringLiteral("text"),
                                             MessageModel::textPayload(QStringLiteral("第 %1 条").arg(i)), kBase + i * 1000,
                                             QStringLiteral("read")));
        for (int run = 0; run < kRuns; ++run) {
            const MessageModel quoted = *stored(idOf(targetOf(run)));
            MessageDAO().insert(MessageModel(QStringLiteral("rep%1").arg(run), kBobConv, kBob, kMe, QStringLiteral("text"),
                                             MessageModel::textPayload(QStringLiteral("回复 %1").arg(run)),
                                             kBase + (kStored + run) * 1000, QStringLiteral("read"), std::nullopt,
                                             ReplyRef::of(quoted).toText()));
        }
    });
}

// The database's pages come late: every page read waits for the next release of the program's
// workers, one every `periodMs`.
class SlowPages : public QObject
{
public:
    explicit SlowPages(int periodMs) : m_held(std::make_unique<testsupport::HeldWorkers>())
    {
        connect(&m_tick, &QTimer::timeout, this, [this] {
            m_held.reset(); // what waited runs, then the workers are held again
            m_held = std::make_unique<testsupport::HeldWorkers>();
        });
        m_tick.start(periodMs);
    }
    bool holding() const { return m_held && m_held->holding(); }

private:
    std::unique_ptr<testsupport::HeldWorkers> m_held;
    QTimer m_tick;
};

// Where a list shows a row, against where the jump puts it.
struct Landing
{
    QRect row;      // in the viewport
    int height = 0; // of the viewport
    double offset = 0;
    bool inView() const { return row.isValid() && row.top() >= 0 && row.bottom() < height; }
    // 80 px under the top, or as near as the list goes (its top row shown at its top).
    bool placed() const
    {
        return row.top() == ReplyJumpSystem::TopInsetPx || (offset == 0 && row.top() < ReplyJumpSystem::TopInsetPx);
    }
    QString text() const
    {
        return QStringLiteral("row %1..%2 of %3, offset %4").arg(row.top()).arg(row.bottom()).arg(height).arg(offset);
    }
};

} // namespace

class MessageJumpTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        DialogOverlay::setAnimationsEnabled(false);
        start();
        ReplyJumpSystem::setAttachPollMs(1);
    }
    void init()
    {
        reset();
        // The store's own pacing between pages, as in the program.
        ChatStoreTimings t = store.timings();
        t.frameMs = 16;
        store.setTimings(t);
        seed();
    }
    void cleanup()
    {
        m_desktop.reset();
        delete m_nav;
        m_nav = nullptr;
    }

    void desktop_data() { ways(); }
    void desktop();
    void phone_data() { ways(); }
    void phone();

private:
    static void ways()
    {
        QTest::addColumn<bool>("quote"); // else a search result
        QTest::addColumn<int>("slowMs"); // 0: pages as fast as the database gives them
        for (const bool quote : {true, false})
            for (const int slow : {0, 90})
                QTest::addRow("%s, %s pages", quote ? "quote" : "search result", slow ? "slow" : "fast") << quote << slow;
    }

    // Waits for the jump to publish `key` and checks where its row is, that it flashes, and that
    // it is still in view once the pages asked for meanwhile are in.
    template <typename List>
    void landsOn(List *list, const QString &msgId, const std::function<bool()> &loading, const QList<qint64> &flashes,
                 int run)
    {
        const qint64 key = *stored(msgId)->localSeq;
        QVERIFY2(QTest::qWaitFor([&flashes, key] { return flashes.contains(key); }, 20000),
                 qPrintable(QStringLiteral("run %1: no flash of %2").arg(run).arg(msgId)));
        const auto rowOf = [list, msgId] {
            for (int i = 0; i < list->messages().size(); ++i)
                if (list->messages().at(i).msgId == msgId)
                    return i;
            return -1;
        };
        const auto landing = [list, rowOf] {
            return Landing{list->rowRect(rowOf()), list->viewport()->height(), list->offset()};
        };
        const Landing at = landing();
        QVERIFY2(at.inView() && at.placed(), qPrintable(QStringLiteral("run %1, %2: %3").arg(run).arg(msgId, at.text())));
        QTRY_VERIFY2(list->flashOf(rowOf()) > 0.5, qPrintable(QStringLiteral("run %1: %2 does not flash").arg(run).arg(msgId)));
        QTRY_VERIFY_WITH_TIMEOUT(!loading(), 10000);
        const Landing after = landing();
        QVERIFY2(after.inView(), qPrintable(QStringLiteral("run %1, %2 after the pages: %3").arg(run).arg(msgId, after.text())));
    }

    std::unique_ptr<ChatDesktopPage> m_desktop;
    AppNavigator *m_nav = nullptr;
};

void MessageJumpTest::desktop()
{
    QFETCH(bool, quote);
    QFETCH(int, slowMs);
    for (int run = 0; run < kRuns; ++run) {
        // A pane opened afresh on the conversation, its first screen at the newest message;
        // every other run the user had scrolled up a page before coming back down.
        m_desktop.reset();
        store.clearMessages(kBobConv);
        m_desktop = std::make_unique<ChatDesktopPage>(kBobConv, kBob, false);
        m_desktop->resize(600, 700);
        m_desktop->show();
        QTRY_VERIFY(!m_desktop->isFirstScreenPending());
        DesktopMessageList *list = m_desktop->messageList();
        QTRY_VERIFY(list->maxExtent() > 0 && list->offset() == list->maxExtent());
        // Every other run the user has scrolled up as far as the message (it is in memory)
        // and come back down; else it is still in the database only.
        const QString target = idOf(targetOf(run));
        for (int pages = 0; run % 2 && list->rowOf(target) < 0 && pages < 40; ++pages) {
            bool loaded = false;
            m_desktop->loadMoreHistory([&loaded](bool) { loaded = true; });
            QTRY_VERIFY(loaded);
        }
        QCOMPARE(list->rowOf(target) >= 0, run % 2 == 1);
        list->jumpToOffset(list->maxExtent());
        QList<qint64> flashes;
        const auto watch = connect(&ReplyJumpSystem::instance(), &ReplyJumpSystem::highlightSeqChanged, this,
                                   [&flashes](std::optional<qint64> key) {
                                       if (key)
                                           flashes << *key;
                                   });
        const auto unwatch = qScopeGuard([watch] { disconnect(watch); });
        std::unique_ptr<SlowPages> slow;
        if (quote) {
            // The reply on screen, once the pages the pane asked for meanwhile are in.
            QRect at;
            const auto quoteShown = [&] {
                const int reply = list->rowOf(QStringLiteral("rep%1").arg(run));
                return !m_desktop->isLoadingMore() && list->jumpToIndex(reply, std::nullopt)
                    && (at = list->quoteRectOf(reply)).isValid();
            };
            QTRY_VERIFY(quoteShown());
            if (slowMs)
                slow = std::make_unique<SlowPages>(slowMs);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at.center());
        } else {
            if (slowMs)
                slow = std::make_unique<SlowPages>(slowMs);
            m_desktop->jumpToSeqFromSearch(*stored(target)->localSeq);
        }
        QVERIFY(!slow || slow->holding());
        ChatDesktopPage *page = m_desktop.get();
        landsOn(list, target, [page] { return page->isLoadingMore(); }, flashes, run);
        if (QTest::currentTestFailed())
            return;
    }
}

void MessageJumpTest::phone()
{
    QFETCH(bool, quote);
    QFETCH(int, slowMs);
    m_nav = new AppNavigator();
    m_nav->resize(390, 844);
    m_nav->push(new PlaceholderPage(QStringLiteral("消息"), false));
    m_nav->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_nav));
    for (int run = 0; run < kRuns; ++run) {
        m_nav->popToFirst();
        QTRY_VERIFY(m_nav->depth() == 1 && m_nav->findChildren<mobile::ChatRoomPage *>().isEmpty());
        store.clearMessages(kBobConv);
        auto *room = new mobile::ChatRoomPage(kBob, false);
        m_nav->push(room);
        QTRY_VERIFY(room->isFirstScreenLoaded());
        mobile::MessageList *list = room->messageList();
        QTRY_VERIFY(list->maxExtent() > 0 && list->offset() == list->maxExtent());
        const QString target = idOf(targetOf(run));
        const auto held = [list, &target] {
            return std::any_of(list->messages().cbegin(), list->messages().cend(),
                               [&target](const MessageModel &m) { return m.msgId == target; });
        };
        for (int pages = 0; run % 2 && !held() && pages < 40; ++pages) {
            auto more = list->loadMoreHistory();
            wait(std::move(more));
        }
        QCOMPARE(held(), run % 2 == 1);
        list->jumpToOffset(list->maxExtent());
        QList<qint64> flashes;
        const auto watch = connect(&ReplyJumpSystem::instance(), &ReplyJumpSystem::highlightSeqChanged, this,
                                   [&flashes](std::optional<qint64> key) {
                                       if (key)
                                           flashes << *key;
                                   });
        const auto unwatch = qScopeGuard([watch] { disconnect(watch); });
        std::unique_ptr<SlowPages> slow;
        if (quote) {
            QPoint at;
            const auto quoteShown = [&] {
                int reply = -1;
                for (int i = 0; i < list->messages().size(); ++i)
                    if (list->messages().at(i).msgId == QStringLiteral("rep%1").arg(run))
                        reply = i;
                if (list->isLoadingHistory() || !list->jumpToIndex(reply, std::nullopt))
                    return false;
                at = list->rowRect(reply).topLeft() + list->itemAt(reply)->quoteRect().center();
                return list->viewport()->rect().contains(at);
            };
            QTRY_VERIFY(quoteShown());
            if (slowMs)
                slow = std::make_unique<SlowPages>(slowMs);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        } else {
            if (slowMs)
                slow = std::make_unique<SlowPages>(slowMs);
            room->jumpFromSearchResult(QVariantMap{{QStringLiteral("convId"), kBobConv}, {QStringLiteral("msgId"), target}});
        }
        QVERIFY(!slow || slow->holding());
        landsOn(list, target, [list] { return list->isLoadingHistory(); }, flashes, run);
        if (QTest::currentTestFailed())
            return;
    }
}

JIXUN_TEST_MAIN(MessageJumpTest)
#include "message_jump_test.moc"
