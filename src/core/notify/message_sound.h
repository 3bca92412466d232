#pragma once
#include <QString>
#include <memory>

// The short sound of a new message. The notification service owns one and debounces it.
class MessageSound
{
public:
    virtual ~MessageSound() = default;
    // Gets everything ready so that the first play starts at once; failures are ignored.
    virtual void preload() = 0;
    virtual void play() = 0;
    // Stops a sound that plays (a looping one); nothing for a short one.
    virtual void stop() {}

    // The message sound through Qt's sound effect (platform/effect_message_sound.h). Qt
    // Multimedia waits in the media module (platform/media_module.h) for the first play:
    // preload() only writes the file out.
    static std::unique_ptr<MessageSound> createDefault();

    static constexpr const char *kModuleKey = "MessageSound";
    using ModuleFactory = std::unique_ptr<MessageSound> (*)(QString resource);
};

// A sound that repeats until stopped (the ring of a call), from the same module.
struct LoopingSound {
    static constexpr const char *kModuleKey = "LoopingSound";
    using ModuleFactory = std::unique_ptr<MessageSound> (*)(QString resource);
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

