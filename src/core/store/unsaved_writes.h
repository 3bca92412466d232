#pragma once
// Writes the database refused for lack of room (a full disk), kept in order until it takes
// them: what the user already sees (messages that arrived, a conversation read or deleted)
// stays on screen and is written once there is room again. Tried again on each arrival,
// before each own message is stored and every few seconds; the user is told once per
// spell of a full disk ("存储空间不足").
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class UnsavedWrites : public QObject
{
    Q_OBJECT
public:
    static UnsavedWrites &instance();

    static constexpr int kRetryMs = 5000;
    // A flood of frames on a full disk keeps at most this many writes; older ones go first.
    static constexpr int kMaxKept = 100000;

    // Runs its statements; throws DbError when the database refuses them.
    using Write = std::function<void()>;
    // Keeps `write` under `key`: a later write under the same key replaces the earlier one
    // and takes its place at the end (it writes the state as it is by then). `at`, when
    // given, puts it before what was kept from that position on (older writes found late).
    void keep(const QString &key, Write write, qsizetype at = -1);
    bool holds(const QString &key) const;
    bool isEmpty() const { return m_items.isEmpty(); }
    qsizetype size() const { return m_items.size(); }
    // Forgets the writes whose key starts with `prefix` (what a deletion makes pointless).
    void drop(const QString &prefix);

    // Writes everything kept, in order, in one transaction; true when nothing is left. Not
    // inside another transaction (its failure would undo what this one reports written).
    bool flush();
    // flush(), unless the last try was less than a second ago (each arrival calls it).
    void flushSoon();
    // Sign-out: a last try, then whatever is left is dropped (logged).
    void clear();

signals:
    // Everything that was kept is written.
    void flushed();

private:
    UnsavedWrites();
    struct Item
    {
        QString key;
        Write write;
    };
    QList<Item> m_items;
    QTimer m_timer;
    QElapsedTimer m_lastTry;
    bool m_told = false;
};
