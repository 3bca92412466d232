#include "platform/rtc_engine.h"

#include "platform/media_module.h"
#include "utils/background_pool.h"

#include <QDebug>
#include <QPointer>

namespace {

// Stands for the module's engine and makes it at the first command, once the module has
// opened off the window's thread (a program holding the engine itself needs no opening);
// commands asked for meanwhile go on in their order. Its events pass through.
class DeferredRtcEngine : public RtcEngine
{
public:
    QCoro::Task<QString> invoke(QString method, Json args) override
    {
        if (!m_engine && !mediamodule::provided(RtcEngine::kModuleKey)) {
            QPointer<DeferredRtcEngine> self(this);
            co_await mediamodule::opened();
            if (!self)
                co_return QStringLiteral("语音引擎已关闭");
        }
        if (!m_engine && !makeEngine())
            co_return QStringLiteral("语音引擎无法加载");
        co_return co_await m_engine->invoke(std::move(method), std::move(args));
    }

    void prepare() override
    {
        // The module, GStreamer and the call's elements load while it rings: the answer
        // then waits for none of them.
        const auto start = [] {
            if (const auto warm = mediamodule::get<RtcEngineWarmup>())
                backgroundPool()->start(warm);
        };
        if (mediamodule::provided(RtcEngineWarmup::kModuleKey))
            start();
        else
            mediamodule::whenOpened(this, start);
    }

private:
    bool makeEngine()
    {
        const auto create = mediamodule::get<RtcEngine>();
        if (!create) {
            qWarning().noquote() << "❌ [RTC] 语音引擎不可用:" << mediamodule::error();
            return false;
        }
        m_engine = create();
        connect(m_engine.get(), &RtcEngine::event, this, &RtcEngine::event);
        return true;
    }

    std::unique_ptr<RtcEngine> m_engine;
};

} // namespace

std::unique_ptr<RtcEngine> RtcEngine::createDefault() { return std::make_unique<DeferredRtcEngine>(); }
