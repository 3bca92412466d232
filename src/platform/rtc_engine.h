#pragma once
// The native real-time voice engine behind the call store. Commands go in as a method
// name plus arguments (text, boolean or null values); what the engine reports comes back
// as event maps carrying a "type". A real engine plugs in behind this interface.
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

    // The engine this machine has: none, so every join reports "join_fail" "unsupported".
    static std::unique_ptr<RtcEngine> createDefault();

signals:
    // One event as the engine reported it (normally a map with "type").
    void event(const Json &event);
};

// No voice engine on this platform: commands succeed, but a join is answered by
// "join_fail" with the code "unsupported", so an answered call ends at once.
class UnsupportedRtcEngine : public RtcEngine
{
    Q_OBJECT
public:
    using RtcEngine::RtcEngine;
    QCoro::Task<QString> invoke(QString method, Json args) override;
};
