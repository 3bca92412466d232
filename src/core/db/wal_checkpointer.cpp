#include "core/db/wal_checkpointer.h"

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
    connect(&m_quiet, &QTimer::timeout, this, &WalCheckpointer::run);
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
}

int WalCheckpointer::onCommit(void *self, sqlite3 *, const char *, int pages)
{
    static_cast<WalCheckpointer *>(self)->committed(pages);
    return SQLITE_OK;
}

void WalCheckpointer::committed(int pages)
{
    if (pages >= kLongPages && !*m_running)
        run();
    else if (pages >= kIdlePages)
        m_quiet.start(); // restarted by each commit: runs once writes pause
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
            m_quiet.start();
    });
    std::shared_ptr<std::atomic<bool>> running = m_running;
    watcher->setFuture(QtConcurrent::run([path, running] {
        // Never creates the file: a database closed and removed meanwhile stays gone.
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 1000);
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        }
        sqlite3_close(db);
        *running = false;
    }));
}
