#pragma once
// A scripted voice engine for tests: records every command, fails the methods it is told
// to fail, and reports the events the test emits.
#include "platform/rtc_engine.h"

#include <QHash>
#include <QList>
#include <QStringList>

class FakeRtcEngine : public RtcEngine
{
    Q_OBJECT
public:
    using RtcEngine::RtcEngine;

    QCoro::Task<QString> invoke(QString method, Json args) override
    {
        methods.append(method);
        arguments.append(args);
        co_return failures.value(method);
    }

    void report(const Json &e) { emit event(e); }
    int count(const QString &method) const { return int(methods.count(method)); }

    QStringList methods;
    QList<Json> arguments;
    QHash<QString, QString> failures; // method -> error text
};
