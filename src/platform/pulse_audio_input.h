#pragma once
// The voice recorder's microphone: the sound server's default source, captured as a call
// captures it (platform/pulse_link.h). The device opens on a worker (the server may be
// slow, stopped or gone: the window's thread never waits for it). Its samples are handed
// over as their time comes, by their position in the stream: a device that hands over
// seconds at once (one that renders ahead) gives a clip what was heard between start and
// stop, and a level that moves with the voice, not one burst every two seconds.
#include "platform/audio_input.h"

#include <memory>

class PulseAudioInput : public AudioInput
{
    Q_OBJECT
public:
    explicit PulseAudioInput(QObject *parent = nullptr);
    ~PulseAudioInput() override;
    // Whether there is one is the server's to say, when it opens.
    bool available() const override { return true; }
    bool start(Format wanted) override;
    Format format() const override { return m_format; }
    void stop() override;

    struct Session;

private:
    void drain(quint64 session);
    void openFailed(quint64 session, bool refused);

    std::shared_ptr<Session> m_session;
    Format m_format;
};
