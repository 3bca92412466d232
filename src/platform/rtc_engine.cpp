#include "platform/rtc_engine.h"

#include <QPointer>
#include <QTimer>

std::unique_ptr<RtcEngine> RtcEngine::createDefault() { return std::make_unique<UnsupportedRtcEngine>(); }

QCoro::Task<QString> UnsupportedRtcEngine::invoke(QString method, Json args)
{
    (void)args;
    if (method == u"muteMic")
        co_return QStringLiteral("unsupported");
    if (method == u"join") {
        // Reported like an engine would: as an event after the call returned.
        QPointer<UnsupportedRtcEngine> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                emit self->event(Json{{"type", "join_fail"}, {"code", "unsupported"}});
        });
    }
    co_return QString();
}
