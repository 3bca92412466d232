/*
 * Parses reply bodies on the background pool and lets their callers resume in ticket order: parse
 * does the work, and Turns::done passes the turn on.
 */
#include "core/api/reply_body.h"

#include "utils/program_end.h"

#include "utils/background_pool.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {
replybody::Pieces g_lastPieces;
}

replybody::Pieces replybody::lastPieces() { return g_lastPieces; }

QFuture<std::shared_ptr<Json>> replybody::parse(QByteArrayList pieces)
{
    g_lastPieces = {pieces.size(), 0};
    for (const QByteArray &piece : std::as_const(pieces))
        g_lastPieces.largest = std::max(g_lastPieces.largest, piece.size());
    return QtConcurrent::run(backgroundPool(), [pieces = std::move(pieces)]() mutable {
        // A single piece is used as it is, without a join.
        QByteArray body = pieces.size() == 1 ? pieces.first() : pieces.join();
        pieces.clear();
        auto value = std::make_shared<Json>(json::parse(body).value_or(Json()));
        return value;
    });
}

replybody::Turns &replybody::Turns::instance()
{
    static Turns self;
    return self;
}

void replybody::Turns::done()
{
    ++m_current;
    const auto waiting = m_waiting.find(m_current);
    // The next ticket is not waiting yet; it will find its turn already come in await_ready.
    if (waiting == m_waiting.end())
        return;
    const std::coroutine_handle<> handle = waiting.value();
    m_waiting.erase(waiting);
    // With no event loop left, a queued call would never run, so the waiter resumes at once.
    if (programend::ending())
        handle.resume();
    else if (QCoreApplication::instance())
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}
