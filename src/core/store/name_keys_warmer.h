#pragma once
#include "utils/json.h"

#include <QMap>
#include <QObject>
#include <QStringList>

// Converts the friends' and groups' names to pinyin on a worker whenever their stores change,
// so the pickers and the global search find every name's keys ready and never convert
// thousands of names on the UI thread.
class NameKeysWarmer : public QObject
{
    Q_OBJECT
public:
    static NameKeysWarmer &instance();
    // Follows the friend and group stores from now on.
    void start();
    // The names of the stores' records that are not converted yet.
    static QStringList coldNames();
    // The same of the given lists (any thread).
    static QStringList coldNames(const QMap<qint64, Json> &friends, const QMap<qint64, Json> &groups);
    bool isBusy() const { return m_busy; }

signals:
    // A batch of names was converted.
    void warmed();

private:
    NameKeysWarmer() = default;
    void schedule();
    void run();

    bool m_started = false;
    bool m_busy = false;
    bool m_again = false;
};
