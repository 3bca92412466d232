#pragma once
// The default input device through Qt Multimedia's QAudioSource (in the media module).
#include "platform/audio_input.h"

class QtAudioInput : public AudioInput
{
    Q_OBJECT
public:
    explicit QtAudioInput(QObject *parent = nullptr);
    ~QtAudioInput() override;
    bool available() const override;
    bool start(Format wanted) override;
    Format format() const override { return m_format; }
    void stop() override;

private:
    void readAvailable();

    class QAudioSource *m_source = nullptr;
    class QIODevice *m_io = nullptr;
    Format m_format;
    bool m_float = false;
};

