#include "core/media/call_sound_service.h"

#include "core/notify/message_sound.h"

#include <QDebug>
#include <QSoundEffect>
#include <QUrl>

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
    const QString path = m_file->file();
    if (path.isEmpty()) {
        qDebug().noquote() << "❌ [Call] 铃声无法播放";
        m_playing = false;
        return;
    }
    ++m_starts;
    if (m_audioOutput == u"null")
        return;
    if (!m_effect) {
        m_effect = std::make_unique<QSoundEffect>();
        m_effect->setLoopCount(QSoundEffect::Infinite);
    }
    const QUrl url = QUrl::fromLocalFile(path);
    if (m_effect->source() != url || m_effect->status() == QSoundEffect::Error) {
        m_effect->setSource(QUrl());
        m_effect->setSource(url); // loaded in the background, played once loaded
    }
    m_effect->play();
}

void CallSoundService::stop()
{
    if (!m_playing)
        return;
    m_playing = false;
    if (m_effect)
        m_effect->stop();
}
