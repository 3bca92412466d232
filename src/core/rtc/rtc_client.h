#pragma once
// The thin bridge to the voice engine: one engine command per operation, and the
// engine's events as maps. Every operation answers "" on success, else the error text.
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "platform/rtc_engine.h"

class RtcClient
{
public:
    explicit RtcClient(RtcEngine *engine = nullptr) : m_engine(engine) {}
    void setEngine(RtcEngine *engine) { m_engine = engine; }
    RtcEngine *engine() const { return m_engine; }

    // Subscribes to the engine's events; only maps reach `handler`, anything else is
    // dropped with a log line. Disconnect the returned connection to cancel.
    QMetaObject::Connection events(QObject *context, std::function<void(const Json &)> handler);

    QCoro::Task<QString> create();
    QCoro::Task<QString> join(QString appId, QString channelId, QString userId, std::optional<QString> gslbServer,
                              QString token);
    QCoro::Task<QString> muteMic(bool mute);
    QCoro::Task<QString> leave();
    QCoro::Task<QString> destroy();

private:
    QCoro::Task<QString> call(QString method, Json args);

    QPointer<RtcEngine> m_engine;
};
