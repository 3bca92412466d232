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

    // The message sound of the media module (platform/pulse_sounds.cpp), played from the
    // resources on a thread of its own that never holds the caller up. The module waits
    // (platform/media_module.h) for the first play: preload() does nothing.
    static std::unique_ptr<MessageSound> createDefault();

    static constexpr const char *kModuleKey = "MessageSound";
    using ModuleFactory = std::unique_ptr<MessageSound> (*)(QString resource);
};

// A sound that repeats until stopped (the ring of a call), from the same module.
struct LoopingSound {
    static constexpr const char *kModuleKey = "LoopingSound";
    using ModuleFactory = std::unique_ptr<MessageSound> (*)(QString resource);
};

// How many sounds the module's player has started on the sound server, and skipped
// because the server was not there or did not answer in time (tests).
struct SoundCounters {
    int started = 0;
    int skipped = 0;
    static constexpr const char *kModuleKey = "SoundCounters";
    using ModuleFactory = SoundCounters (*)();
};
