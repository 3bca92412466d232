#include "platform/rtc_engine.h"

#include "platform/media_module.h"

#include <QDebug>

namespace {

// Stands for the module's engine and makes it at the first command; its events pass through.
class DeferredRtcEngine : public RtcEngine
{
public:
    QCoro::Task<QString> invoke(QString method, Json args) override
    {
        if (!m_engine) {
            const auto create = mediamodule::get<RtcEngine>();
            if (!create) {
                qWarning().noquote() << "❌ [RTC] 语音引擎不可用:" << mediamodule::error();
                co_return QStringLiteral("语音引擎无法加载");
            }
            m_engine = create();
            connect(m_engine.get(), &RtcEngine::event, this, &RtcEngine::event);
        }
        co_return co_await m_engine->invoke(std::move(method), std::move(args));
    }

private:
    std::unique_ptr<RtcEngine> m_engine;
};

} // namespace

std::unique_ptr<RtcEngine> RtcEngine::createDefault() { return std::make_unique<DeferredRtcEngine>(); }
