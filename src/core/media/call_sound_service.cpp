#include "core/media/call_sound_service.h"

#include "core/notify/message_sound.h"
#include "platform/media_module.h"

#include <QDebug>

namespace {
const QString kRing = QStringLiteral(":/assets/sounds/call.wav");
} // namespace

CallSoundService &CallSoundService::instance()
{
    // Kept for the life of the process, like the player inside.
    static CallSoundService *service = new CallSoundService();
    return *service;
}

CallSoundService::CallSoundService() = default;

CallSoundService::~CallSoundService() = default;

void CallSoundService::play()
{
    if (m_playing)
        return;
    m_playing = true;
    ++m_starts;
    if (m_audioOutput == u"null")
        return;
    if (m_sound) {
        m_sound->play(); // handed to the player's thread: never waits for the sound server
        return;
    }
    if (m_opening)
        return;
    // The player lives in the media module, opened off this thread if nothing opened it yet;
    // the ring starts then, unless it was stopped meanwhile.
    m_opening = true;
    mediamodule::whenOpened(&m_context, [this] {
        m_opening = false;
        const auto create = mediamodule::get<LoopingSound>();
        if (!create) {
            qDebug().noquote() << "❌ [Call] 铃声无法播放:" << mediamodule::error();
            return;
        }
        m_sound = create(kRing);
        if (m_playing)
            m_sound->play();
    });
}

void CallSoundService::stop()
{
    if (!m_playing)
        return;
    m_playing = false;
    if (m_sound)
        m_sound->stop();
}
