#pragma once
#include "core/notify/message_sound.h"

#include <QString>
#include <memory>

class QSoundEffect;

// The message sound is a short WAV played through Qt's sound effect (in the media module).
// The media engine (libmpv, with FFmpeg and its ~170 libraries, about 45 MB resident once
// loaded) is left to video, voice clips and the ring, so a window that only receives
// messages never loads it.
class EffectMessageSound : public MessageSound
{
public:
    explicit EffectMessageSound(QString resource = QStringLiteral(":/assets/sounds/message.wav"), bool loop = false);
    ~EffectMessageSound() override;

    void preload() override;
    void play() override;
    void stop() override;

private:
    SoundFile m_file;
    std::unique_ptr<QSoundEffect> m_effect;
    bool m_loop = false;
};
