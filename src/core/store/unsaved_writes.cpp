#include "core/store/unsaved_writes.h"

#include "core/app/ui_bridge.h"
#include "core/db/db_helper.h"
#include "core/db/wal_checkpointer.h"
#include "core/db/worker_connection.h"
#include "core/store/unsaved_spill.h"

#include <QCoreApplication>
#include <QDebug>
#include <algorithm>
#include <iterator>
#include <limits>

namespace {
// The last try writes in transactions of this many, so that the log stays bounded.
constexpr int kFlushBatch = 2000;
// The pause between slices while the log's checkpoint catches up.
constexpr int kLogPauseMs = 20;
} // namespace

UnsavedWrites &UnsavedWrites::instance()
{
    static UnsavedWrites *self = new UnsavedWrites();
    return *self;
}

UnsavedWrites::UnsavedWrites()
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &UnsavedWrites::replaySlice);
    // A timer rather than a posted call: the event loop runs its timers between two slices
    // too (a chain of posted calls keeps them waiting, and runs slices back to back).
    m_slice.setSingleShot(true);
    connect(&m_slice, &QTimer::timeout, this, &UnsavedWrites::replaySlice);
    // What was kept behind a worker's write goes in once the worker is done.
    connect(&WorkerWrites::instance(), &WorkerWrites::ended, this, [this] {
        if (!m_items.empty())
            scheduleSlice();
    });
    // The last chance before the process goes.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { lastTry(); });
}

void UnsavedWrites::keep(const QString &key, Write write, qsizetype at, const Json &record, Refusal why)
{
    const bool spellStarts = m_items.empty();
    const qsizetype count = size();
    Items::iterator pos = m_items.end();
    if (at >= 0 && at < count) {
        // From the nearer end: writes found late go near the end of a long list.
        if (at <= count / 2) {
            pos = std::next(m_items.begin(), at);
        } else {
            pos = m_items.end();
            std::advance(pos, -(count - at));
        }
    }
    if (spellStarts)
        m_index.reserve(kMaxKept); // grown on the way, it would rehash 100 000 keys in one turn
    QList<quint64> moot;
    if (const auto found = m_index.constFind(key); found != m_index.cend()) {
        Items::iterator old = *found;
        if (old->running) {
            m_index.remove(key); // in a transaction right now: it finishes, this one follows
        } else {
            if (pos == old)
                pos = std::next(pos);
            if (old->journaled)
                moot.append(old->seq);
            erase(old);
        }
    }
    if (size() >= kMaxKept) {
        qWarning().noquote() << "[DB] ❌ 待写入过多，丢弃最早的一项:" << m_items.front().key;
        if (pos == m_items.begin())
            pos = std::next(pos);
        if (m_items.front().journaled)
            moot.append(m_items.front().seq);
        erase(m_items.begin());
    }
    const Items::iterator it = m_items.insert(pos, Item{key, std::move(write), m_nextSeq++});
    m_index.insert(key, it);
    retire(moot);
    const std::optional<qint64> uid = DBHelper::instance().dbUid();
    if (!record.empty() && uid) {
        // Where it stands among the journal's writes: before the next one that is there.
        std::optional<quint64> before;
        for (auto next = std::next(it); next != m_items.end() && !before; ++next)
            if (next->journaled)
                before = next->seq;
        it->journaled = m_journal.held(*uid, it->seq, before, record);
    }
    // Kept while a worker writes: the worker's end starts the writing (a full disk then
    // refuses it there). Else the database refused it: the next try is a probe after a pause.
    if (spellStarts && !WorkerWrites::instance().underWay()) {
        m_refused = true;
        m_full = why == Refusal::Full;
        m_retryMs = kFirstRetryMs;
        m_retry.start(m_retryMs);
    }
    if (m_refused && m_full)
        tellFull();
}

bool UnsavedWrites::mayWriteNow() const { return m_items.empty() && !WorkerWrites::instance().underWay(); }

void UnsavedWrites::tellFull()
{
    if (m_told)
        return;
    m_told = true;
    qWarning().noquote() << "[DB] ⚠️ 存储空间不足，暂存于内存，稍后写入";
    UiBridge::instance().showToast(QStringLiteral("存储空间不足"));
}

void UnsavedWrites::erase(Items::iterator it)
{
    m_index.remove(it->key);
    m_items.erase(it);
}

void UnsavedWrites::drop(const QString &prefix)
{
    QList<quint64> moot;
    for (auto it = m_items.begin(); it != m_items.end();) {
        if (it->key.startsWith(prefix)) {
            if (it->journaled)
                moot.append(it->seq);
            erase(std::exchange(it, std::next(it)));
        } else {
            ++it;
        }
    }
    retire(moot);
    if (m_items.empty()) {
        m_index.clear();
        m_retry.stop();
        m_refused = false;
    }
}

bool UnsavedWrites::writeSome(qint64 budgetMs, int maxItems)
{
    DBHelper &db = DBHelper::instance();
    m_lastTry.start();
    QElapsedTimer clock;
    clock.start();
    // Taken out while they run, back in front when the transaction is refused.
    Items taken;
    m_afterCommit.clear();
    try {
        db.withLock([&] {
            int n = 0;
            while (!m_items.empty() && (n == 0 || (n < maxItems && clock.elapsed() < budgetMs))) {
                taken.splice(taken.end(), m_items, m_items.begin());
                ++n;
                Item &item = taken.back();
                item.running = true;
                try {
                    item.write();
                } catch (const DbFull &) {
                    throw;
                } catch (const DbBusy &) {
                    throw; // another connection's lock: the same write goes in later
                } catch (const std::exception &e) {
                    // Refused for another reason, it would never go in: dropped, not retried.
                    qWarning().noquote() << "[DB] ❌ 暂存的写入无法完成，已放弃:" << item.key << e.what();
                }
            }
        });
    } catch (const std::exception &e) {
        for (Item &item : taken)
            item.running = false;
        m_items.splice(m_items.begin(), taken);
        m_afterCommit.clear();
        if (!m_refused)
            qWarning().noquote() << "[DB] ⚠️ 暂存的写入仍无法写入:" << e.what();
        refuse(dynamic_cast<const DbFull *>(&e) != nullptr);
        return false;
    }
    for (const std::function<void()> &then : std::exchange(m_afterCommit, {}))
        then();
    QList<quint64> written;
    for (auto it = taken.begin(); it != taken.end(); ++it) {
        if (const auto found = m_index.constFind(it->key); found != m_index.cend() && *found == it)
            m_index.erase(found);
        if (it->journaled)
            written.append(it->seq);
    }
    retire(written);
    if (m_refused) {
        m_refused = false;
        m_retryMs = kFirstRetryMs;
        m_retry.stop();
        qDebug().noquote() << QStringLiteral("[DB] ✅ 数据库可以写入了，剩余 %1 项分批写入").arg(size());
    }
    if (m_items.empty()) {
        m_index.clear(); // gives back the table reserved for the spell
        qDebug().noquote() << "[DB] ✅ 暂存的写入已全部完成";
        m_told = false;
        emit flushed();
    }
    return true;
}

void UnsavedWrites::refuse(bool full)
{
    m_refused = true;
    m_full = full;
    if (full)
        tellFull();
    m_retry.start(m_retryMs);
    m_retryMs = std::min(m_retryMs * 2, kRetryMs);
}

void UnsavedWrites::scheduleSlice()
{
    if (!m_slice.isActive())
        m_slice.start(WalCheckpointer::instance().behind() ? kLogPauseMs : 0);
}

void UnsavedWrites::replaySlice()
{
    if (m_items.empty()) {
        wakeWaiters(); // emptied meanwhile (a deletion, a sign-out)
        return;
    }
    // The worker's end schedules the next slice.
    if (WorkerWrites::instance().underWay())
        return;
    DBHelper &db = DBHelper::instance();
    if (db.inTransaction() || !db.isOpen()) {
        if (!m_retry.isActive())
            m_retry.start(m_retryMs);
        return;
    }
    // While the log's checkpoint runs, more writes would keep it from starting over.
    if (!m_refused && WalCheckpointer::instance().behind()) {
        scheduleSlice();
        return;
    }
    // A refused disk: the head item alone first, then the slice.
    const bool written = (!m_refused || writeSome(0, 1)) && writeSome(kSliceMs, std::numeric_limits<int>::max());
    if (written && !m_items.empty())
        scheduleSlice();
    wakeWaiters();
}

void UnsavedWrites::flushSoon()
{
    if (m_refused && !m_items.empty() && (!m_lastTry.isValid() || m_lastTry.elapsed() >= 1000))
        replaySlice();
}

bool UnsavedWrites::flush()
{
    if (m_items.empty())
        return true;
    DBHelper &db = DBHelper::instance();
    if (db.inTransaction() || !db.isOpen())
        return false;
    while (!m_items.empty())
        if (!writeSome(std::numeric_limits<qint64>::max(), kFlushBatch))
            break;
    wakeWaiters();
    return m_items.empty();
}

void UnsavedWrites::wakeWaiters()
{
    if (m_waiters.isEmpty())
        return;
    QTimer::singleShot(0, this, [this] {
        for (std::coroutine_handle<> waiter : std::exchange(m_waiters, {}))
            waiter.resume();
    });
}

bool UnsavedWrites::anyBefore(quint64 seq) const
{
    return std::any_of(m_items.cbegin(), m_items.cend(), [seq](const Item &item) { return item.seq < seq; });
}

QCoro::Task<bool> UnsavedWrites::writtenSoFar()
{
    const quint64 mark = m_nextSeq;
    if (!anyBefore(mark))
        co_return true;
    if (m_refused)
        replaySlice(); // the user is waiting: probe now
    while (anyBefore(mark)) {
        if (m_refused)
            co_return false;
        scheduleSlice();
        co_await NextTry{this};
    }
    co_return true;
}

void UnsavedWrites::lastTry()
{
    if (m_items.empty())
        return;
    const std::optional<qint64> uid = DBHelper::instance().dbUid();
    if (flush() || !uid)
        return;
    // What still cannot go in waits in the journal, outside the full disk, for the next sign-in.
    const qsizetype saved = m_journal.heldCount();
    if (saved > 0)
        qWarning().noquote() << QStringLiteral("[DB] ⚠️ %1 项消息未能写入数据库，已暂存至 %2，下次登录时写入")
                                    .arg(saved)
                                    .arg(unsavedspill::path(*uid));
    if (saved < size())
        qWarning().noquote() << QStringLiteral("[DB] ❌ %1 项写入未能保存").arg(size() - saved);
    forget();
}

void UnsavedWrites::clear()
{
    lastTry();
    forget();
}

void UnsavedWrites::forget()
{
    m_journal.close();
    m_items.clear();
    m_index.clear();
    m_retry.stop();
    m_refused = false;
    m_full = false;
    m_retryMs = kFirstRetryMs;
    m_told = false;
}
