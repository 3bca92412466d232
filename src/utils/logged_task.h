#pragma once
// Runs a task nobody awaits: an exception it raises is logged with `what` instead of being lost.
#include <QCoro/QCoroTask>
#include <QDebug>
#include <exception>

inline QCoro::Task<void> detachedLogged(QCoro::Task<void> task, const char *what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        qWarning() << "❌" << what << e.what();
    }
}
