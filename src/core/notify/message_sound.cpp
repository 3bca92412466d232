#include "core/notify/message_sound.h"

#include "platform/media_module.h"

#include <QDebug>

namespace {

const QString kMessageSound = QStringLiteral(":/assets/sounds/message.wav");

// Makes the module's player at the first play.
class DeferredMessageSound : public MessageSound
{
public:
    void preload() override {}
    void play() override
    {
        if (!m_sound && !m_unavailable) {
            if (const auto create = mediamodule::get<MessageSound>()) {
                m_sound = create(kMessageSound);
                m_sound->preload();
            } else {
                m_unavailable = true;
                qDebug().noquote() << "❌ [Notify] 提示音不可用:" << mediamodule::error();
            }
        }
        if (m_sound)
            m_sound->play();
    }

private:
    std::unique_ptr<MessageSound> m_sound;
    bool m_unavailable = false;
};

} // namespace

std::unique_ptr<MessageSound> MessageSound::createDefault() { return std::make_unique<DeferredMessageSound>(); }
