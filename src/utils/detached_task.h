#pragma once
#include <QCoro/QCoroTask>
#include <QDebug>
#include <exception>

// Runs work nobody waits for (a send started from a click, say); a failure is logged with
// `what`, never thrown into the event loop.
inline QCoro::Task<void> runDetached(QCoro::Task<void> task, const char *what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        qWarning().noquote() << "❌" << what << e.what();
    }
}
