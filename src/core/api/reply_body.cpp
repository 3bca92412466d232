#include "core/api/reply_body.h"

#include "utils/background_pool.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QtConcurrent/QtConcurrentRun>

QFuture<std::shared_ptr<Json>> replybody::parse(QByteArray body)
{
    return QtConcurrent::run(backgroundPool(), [body = std::move(body)]() mutable {
        auto value = std::make_shared<Json>(json::parse(body).value_or(Json()));
        body.clear();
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
    if (waiting == m_waiting.end())
        return;
    const std::coroutine_handle<> handle = waiting.value();
    m_waiting.erase(waiting);
    if (QCoreApplication::instance())
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}
