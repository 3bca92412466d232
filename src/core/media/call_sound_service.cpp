#include "core/media/call_sound_service.h"

#include "core/media/mpv_player.h"
#include "core/notify/message_sound.h"

#include <QDebug>

CallSoundService &CallSoundService::instance()
{
    // Kept for the life of the process, like the player inside.
    static CallSoundService *service = new CallSoundService();
    return *service;
}

CallSoundService::CallSoundService()
    : m_file(std::make_unique<SoundFile>(QStringLiteral(":/assets/sounds/call.wav")))
{
}

CallSoundService::~CallSoundService() = default;

void CallSoundService::play()
{
    if (m_playing)
        return;
    m_playing = true;
    if (!m_player) {
        MpvPlayer::Options options;
        options.audioOutput = m_audioOutput;
        options.loop = true;
        m_player = std::make_unique<MpvPlayer>(options);
    }
    const QString path = m_file->file();
    if (path.isEmpty() || !m_player->play(path)) {
        qDebug().noquote() << "❌ [Call] 铃声无法播放";
        m_playing = false;
        return;
    }
    m_player->setLoop(true);
    ++m_starts;
}

void CallSoundService::stop()
{
    if (!m_playing)
        return;
    m_playing = false;
    if (m_player)
        m_player->stop();
}
