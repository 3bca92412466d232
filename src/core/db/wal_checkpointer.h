#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <memory>

struct sqlite3;

// Keeps the write-ahead log short without checkpointing on the UI thread. SQLite's own
// checkpoint runs inside whichever commit takes the log past 1000 pages and stalls that
// frame; instead the UI connection only reports the log's length after each commit, and
// a short-lived worker connection checkpoints (PASSIVE: never blocking readers or the
// writer) once the database has been quiet for a moment, or at once when the log is long.
class WalCheckpointer : public QObject
{
    Q_OBJECT
public:
    static constexpr int kQuietMs = 400;
    static constexpr int kIdlePages = 64;    // below this nothing is scheduled
    static constexpr int kLongPages = 4000;  // ~16 MB: checkpoint now, quiet or not
    // ~64 MB: the worker is not keeping up with a writer that never pauses, and the log
    // can only start over once a checkpoint has caught up with its end. The committing
    // connection finishes that checkpoint itself (what SQLite's own hook does at 1000
    // pages), so the log stays bounded; reads slow down as the log grows.
    static constexpr int kHardPages = 16000;
    static constexpr int kRunStepPages = 1000; // a long log: another worker run per ~4 MB

    static WalCheckpointer &instance();
    // Takes over checkpointing for the open connection `db` of the file `path`.
    void attach(sqlite3 *db, const QString &path);
    // Before the connection closes.
    void detach(sqlite3 *db);
    int finishedCheckpoints() const { return m_done; }
    // The log is long and the worker is copying it: a writer that can wait (a replay of
    // held writes) pauses, so that the log starts over instead of growing until this
    // thread has to checkpoint it itself.
    // Pages in the log after the last commit.
    int logPages() const { return m_lastPages; }
    bool behind() const { return m_lastPages >= kLongPages && m_running->load(); }
    // Frames of the log the worker's last checkpoint had copied into the file (-1 when it
    // could not run).
    int lastCheckpointedFrames() const { return m_lastFrames->load(); }

private:
    WalCheckpointer();
    static int onCommit(void *self, sqlite3 *db, const char *name, int pages);
    void committed(sqlite3 *db, int pages);
    void run();
    void armQuiet();
    void quietTimeout();

    QString m_path;
    QTimer m_quiet;
    QElapsedTimer m_sinceCommit;
    // Cleared by the worker itself, so long logs keep being checkpointed even while this
    // thread's event loop is busy.
    std::shared_ptr<std::atomic<bool>> m_running = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> m_lastFrames = std::make_shared<std::atomic<int>>(-1);
    bool m_again = false;
    int m_lastPages = 0;
    int m_nextRunAt = kLongPages;
    int m_nextHardAt = kHardPages;
    int m_done = 0;
};
