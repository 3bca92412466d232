#include "core/db/wal_checkpointer.h"
#include "utils/background_pool.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <sqlite3.h>

WalCheckpointer &WalCheckpointer::instance()
{
    static WalCheckpointer *self = new WalCheckpointer;
    return *self;
}

WalCheckpointer::WalCheckpointer()
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kQuietMs);
    connect(&m_quiet, &QTimer::timeout, this, &WalCheckpointer::quietTimeout);
    m_sinceCommit.start();
}

void WalCheckpointer::attach(sqlite3 *db, const QString &path)
{
    m_path = path;
    // Replaces SQLite's automatic checkpoint (which is itself a log hook).
    sqlite3_wal_hook(db, &WalCheckpointer::onCommit, this);
}

void WalCheckpointer::detach(sqlite3 *db)
{
    if (db)
        sqlite3_wal_hook(db, nullptr, nullptr);
    m_quiet.stop();
    m_path.clear();
    m_lastPages = 0;
    m_nextRunAt = kLongPages;
    m_nextHardAt = kHardPages;
}

int WalCheckpointer::onCommit(void *self, sqlite3 *db, const char *, int pages)
{
    static_cast<WalCheckpointer *>(self)->committed(db, pages);
    return SQLITE_OK;
}

void WalCheckpointer::committed(sqlite3 *db, int pages)
{
    if (pages < m_lastPages) { // the log started over
        m_lastPages = 0;
        m_nextRunAt = kLongPages;
        m_nextHardAt = kHardPages;
    }
    const int grown = pages - std::exchange(m_lastPages, pages);
    // Each threshold is passed on by a step once acted on, so a writer that keeps
    // committing does not start a worker (or a checkpoint here) at every commit.
    // While the worker runs, this connection could not take the checkpoint lock anyway.
    // Only a stream of small commits is checkpointed here: after one large commit the
    // copy would stall this thread, and the worker gets a quiet log to catch up on.
    if (pages >= m_nextHardAt && grown < kRunStepPages && !*m_running) {
        m_nextHardAt = pages + kLongPages;
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    } else if (pages >= m_nextRunAt && !*m_running) {
        m_nextRunAt = pages + kRunStepPages;
        run();
    } else if (pages >= kIdlePages) {
        armQuiet();
    }
}

// Runs once writes have paused for kQuietMs. A commit only notes its time: restarting
// the timer on every commit costs a timer re-registration each, which a writer
// committing thousands of times a second pays for.
void WalCheckpointer::armQuiet()
{
    m_sinceCommit.restart();
    if (!m_quiet.isActive())
        m_quiet.start(kQuietMs);
}

void WalCheckpointer::quietTimeout()
{
    const qint64 quietFor = m_sinceCommit.elapsed();
    if (quietFor < kQuietMs)
        m_quiet.start(int(kQuietMs - quietFor));
    else
        run();
}

void WalCheckpointer::run()
{
    if (m_path.isEmpty())
        return;
    if (m_running->exchange(true)) {
        m_again = true;
        return;
    }
    const QByteArray path = m_path.toUtf8();
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
        watcher->deleteLater();
        ++m_done;
        if (std::exchange(m_again, false))
            armQuiet();
    });
    std::shared_ptr<std::atomic<bool>> running = m_running;
    std::shared_ptr<std::atomic<int>> frames = m_lastFrames;
    watcher->setFuture(QtConcurrent::run(backgroundPool(), [path, running, frames] {
        // Never creates the file: a database closed and removed meanwhile stays gone.
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 1000);
            // A new connection learns that the file is in WAL mode only when it first reads
            // it; until then a checkpoint does nothing (and says -1 frames).
            sqlite3_exec(db, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr);
            int copied = -1;
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, &copied);
            frames->store(copied);
        }
        sqlite3_close(db);
        *running = false;
    }));
}
