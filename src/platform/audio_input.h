#pragma once
// A microphone as the voice recorder sees it: 16-bit signed PCM, interleaved, handed over
// as it is heard. The Linux implementation reads the sound server's default source (the
// call's capture, platform/pulse_link.h); tests and machines without a microphone use
// FakeAudioInput.
#include <QByteArray>
#include <QObject>
#include <functional>
#include <memory>

class AudioInput : public QObject
{
    Q_OBJECT
public:
    struct Format {
        int sampleRate = 44100;
        int channels = 2;
    };

    using QObject::QObject;
    ~AudioInput() override = default;

    // Whether an input device exists (stands in for the microphone permission on desktops).
    virtual bool available() const = 0;
    // Starts capturing, as close to `wanted` as the device allows; false when it cannot.
    // A device that opens later (off the calling thread) and cannot says so by `failed`.
    virtual bool start(Format wanted) = 0;
    // The format of the samples delivered since the last start().
    virtual Format format() const = 0;
    // Stops capturing: what was heard until now is delivered before it returns, nothing
    // heard later.
    virtual void stop() = 0;

    // The input the recorder uses: the sound server's default source, in the media module
    // (platform/media_module.h, opened here the first time); tests and the environment
    // variable JIXUN_FAKE_MIC=1 replace it.
    using Factory = std::function<std::unique_ptr<AudioInput>()>;
    static std::unique_ptr<AudioInput> create();
    // Whether `create` makes the input now without opening the media module on the calling
    // thread (the window's thread waits for none of its libraries); when not, the module
    // starts opening on a worker and `mediamodule::opened()` says when to ask again.
    static bool ready();
    static void setFactory(Factory factory);

    static constexpr const char *kModuleKey = "AudioInput";
    using ModuleFactory = std::unique_ptr<AudioInput> (*)();

signals:
    void samples(const QByteArray &pcm);
    // The device could not be opened after all: there is none (`refused` false), or it may
    // not be used. Capturing has stopped.
    void failed(bool refused);
};

// A generated tone: a virtual microphone for tests and machines without one.
class FakeAudioInput : public AudioInput
{
    Q_OBJECT
public:
    static constexpr int kToneHz = 440;
    static constexpr int kAmplitude = 8000;

    explicit FakeAudioInput(QObject *parent = nullptr);
    bool available() const override { return m_available; }
    bool start(Format wanted) override;
    Format format() const override { return m_format; }
    void stop() override;

    void setAvailable(bool available) { m_available = available; }
    // A device that exists but refuses to open (access not granted).
    void setRefusing(bool refusing) { m_refusing = refusing; }
    // Peak of the generated sine in 16-bit units (0 gives silence).
    void setAmplitude(int peak) { m_amplitude = peak; }
    // With a timer (default) samples come in real time every 20 ms; without one, only
    // feed() delivers them.
    void setRealTime(bool realTime) { m_realTime = realTime; }
    // Delivers `ms` milliseconds of tone at once.
    void feed(int ms);
    bool isRunning() const { return m_running; }

private:
    Format m_format;
    class QTimer *m_timer;
    int m_amplitude = kAmplitude;
    bool m_available = true;
    bool m_refusing = false;
    bool m_realTime = true;
    bool m_running = false;
    qint64 m_phase = 0;
};
