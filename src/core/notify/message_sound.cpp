#include "core/notify/message_sound.h"

#include "platform/media_module.h"

#include <QDebug>
#include <QObject>
#include <utility>

namespace {

const QString kMessageSound = QStringLiteral(":/assets/sounds/message.wav");

// Makes the module's player at the first play, once the module has opened off this thread;
// plays asked for meanwhile make one play.
class DeferredMessageSound : public MessageSound
{
public:
    void preload() override {}
    void play() override
    {
        if (m_sound) {
            m_sound->play();
            return;
        }
        if (m_unavailable)
            return;
        m_wanted = true;
        if (m_opening)
            return;
        m_opening = true;
        mediamodule::whenOpened(&m_context, [this] {
            m_opening = false;
            if (const auto create = mediamodule::get<MessageSound>()) {
                m_sound = create(kMessageSound);
                m_sound->preload();
            } else {
                m_unavailable = true;
                qDebug().noquote() << "❌ [Notify] 提示音不可用:" << mediamodule::error();
            }
            if (m_sound && std::exchange(m_wanted, false))
                m_sound->play();
        });
    }

private:
    std::unique_ptr<MessageSound> m_sound;
    bool m_unavailable = false;
    bool m_opening = false;
    bool m_wanted = false;
    QObject m_context; // declared last, so gone first: no reply of the opening comes after
};

} // namespace

std::unique_ptr<MessageSound> MessageSound::createDefault() { return std::make_unique<DeferredMessageSound>(); }
