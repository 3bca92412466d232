#pragma once
#include <QString>
#include <memory>

class QSoundEffect;

// The short sound of a new message. The notification service owns one and debounces it.
class MessageSound
{
public:
    virtual ~MessageSound() = default;
    // Gets everything ready so that the first play starts at once; failures are ignored.
    virtual void preload() = 0;
    virtual void play() = 0;

    // The message sound through Qt's sound effect (see EffectMessageSound).
    static std::unique_ptr<MessageSound> createDefault();
};

// A sound of the application's resources as a file in the private temporary folder: the
// players read files, not resources. Copied once; written again if it went missing.
class SoundFile
{
public:
    explicit SoundFile(QString resource) : m_resource(std::move(resource)) {}
    // The file ("" when it could not be written).
    QString file();

private:
    QString m_resource;
    QString m_file;
};

// The message sound is a short WAV played through Qt's sound effect, whose audio output is
// already part of the process. The media engine (libmpv, with FFmpeg and its ~170 libraries,
// about 45 MB resident once loaded) is left to video, voice clips and the ring, so a window
// that only receives messages never loads it.
class EffectMessageSound : public MessageSound
{
public:
    explicit EffectMessageSound(QString resource = QStringLiteral(":/assets/sounds/message.wav"));
    ~EffectMessageSound() override;

    void preload() override;
    void play() override;

private:
    SoundFile m_file;
    std::unique_ptr<QSoundEffect> m_effect;
};
