/*
 * Carries commands and events between callers and the voice engine. The public operations pack
 * their arguments into a JSON object and go through call, which awaits the engine's error text.
 * The engine is held by a QPointer, so one that was destroyed reads as null and commands then
 * answer "no engine".
 */
#include "core/rtc/rtc_client.h"

#include "platform/rtc_engine.h"

#include <QDebug>

QMetaObject::Connection RtcClient::events(QObject *context, std::function<void(const Json &)> handler)
{
    // Without an engine the connection returned is empty. The subscription belongs to the engine
    // held now, so after setEngine the caller has to subscribe again.
    if (!m_engine)
        return {};
    return QObject::connect(m_engine.data(), &RtcEngine::event, context, [handler](const Json &e) {
        if (!e.is_object()) {
            qDebug().noquote() << "❌ [RTC] 引擎事件不是对象，已忽略";
            return;
        }
        handler(e);
    });
}

QCoro::Task<QString> RtcClient::call(QString method, Json args)
{
    RtcEngine *engine = m_engine.data();
    if (!engine)
        co_return QStringLiteral("no engine");
    auto task = engine->invoke(method, std::move(args));
    QString error = co_await std::move(task);
    co_return error;
}

QCoro::Task<QString> RtcClient::create() { return call(QStringLiteral("create"), Json::object()); }

QCoro::Task<QString> RtcClient::join(QString appId, QString channelId, QString userId,
                                     std::optional<QString> gslbServer, QString token)
{
    // The token is a credential: it goes to the engine only, never into a log line.
    Json args{{"appId", json::toStd(appId)},
              {"channelId", json::toStd(channelId)},
              {"userId", json::toStd(userId)},
              {"token", json::toStd(token)},
              {"nick", nullptr},
              {"gslbServer", nullptr}};
    // Without a server the key stays in the arguments as null.
    if (gslbServer)
        args["gslbServer"] = json::toStd(*gslbServer);
    return call(QStringLiteral("join"), std::move(args));
}

QCoro::Task<QString> RtcClient::muteMic(bool mute) { return call(QStringLiteral("muteMic"), Json{{"mute", mute}}); }

QCoro::Task<QString> RtcClient::leave() { return call(QStringLiteral("leave"), Json::object()); }

QCoro::Task<QString> RtcClient::destroy() { return call(QStringLiteral("destroy"), Json::object()); }
