#pragma once
// The native real-time voice engine behind the call store. Commands go in as a method
// name plus arguments (text, boolean or null values); what the engine reports comes back
// as event maps carrying a "type": "join_ok" once the channel's relay took the join,
// "join_fail" with a short code ("denied", "expired", "busy", "full", "timeout",
// "no_server", "bad_token"), "remote_left", "no_microphone" when the call runs without
// one (silence is sent) and "microphone_back" when it was picked up again.
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <memory>

class RtcEngine : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~RtcEngine() override = default;

    // Runs one method ("create", "join", "muteMic", "leave", "destroy"); "" when it
    // succeeded, else the error text.
    virtual QCoro::Task<QString> invoke(QString method, Json args) = 0;
    // A call is coming (its ring starts): gets ready off the window's thread so that the
    // join, if it is answered, does not wait for the engine's libraries.
    virtual void prepare() {}

    // The engine this machine has (GStreamer, gst_rtc_engine.h), made by the media module
    // (platform/media_module.h) at its first command: start-up loads none of GStreamer.
    static std::unique_ptr<RtcEngine> createDefault();

    static constexpr const char *kModuleKey = "RtcEngine";
    using ModuleFactory = std::unique_ptr<RtcEngine> (*)();

signals:
    // One event as the engine reported it (normally a map with "type").
    void event(const Json &event);
};

// What the media module runs on a worker to get a call ready (RtcEngine::prepare): starts
// GStreamer and loads the elements a call's pipelines are made of.
struct RtcEngineWarmup {
    static constexpr const char *kModuleKey = "RtcEngineWarmup";
    using ModuleFactory = void (*)();
};
