#pragma once
// Records voice clips: AAC-LC, 128 kbit/s, 44.1 kHz, 2 channels, in "voice_<ms>.m4a" in the
// application's private temporary folder. The views poll getVolumeLevel() for their bars.
#include <QObject>
#include <QString>
#include <memory>

class AudioInput;
class M4aEncoder;
class QTimer;

class AudioService : public QObject
{
    Q_OBJECT
public:
    static AudioService &instance();

    static constexpr int kAmplitudeIntervalMs = 80;
    static constexpr qint64 kMinClipBytes = 500;
    static constexpr double kFullScaleAmplitude = 3000.0;

    static constexpr const char *kNoMicrophone = "未检测到麦克风";
    static constexpr const char *kNoPermission = "没有麦克风权限";

    // Begins recording; does nothing while a recording runs. Answers "" on success, else the
    // reason for the user: "未检测到麦克风" when the machine has no input device,
    // "没有麦克风权限" when the device refused to open. The microphone lives in the media
    // module: pressed before the module has opened (off the window's thread; see prepare),
    // the recording is on at once and records from when it has; a device that turns out
    // missing or refused then (or once the sound server answers) ends it with
    // `recordingFailed`.
    QString start();
    // Opens the microphone's media module off the window's thread unless it is: what shows
    // a recorder calls it, so that the press that follows finds it.
    void prepare();
    // Ends the recording: the clip's path, or "" when nothing was recording or the clip is
    // under 500 bytes (that file is deleted). The clip holds what was heard up to now.
    QString stop();
    // Ends the recording and deletes its file.
    void cancel();
    // 0.0 to 1.0 from the last amplitude reading; 0.0 before the first.
    double getVolumeLevel() const;
    bool isRecording() const { return m_recording; }
    // On, and still waiting for the encoder's libraries or the microphone's module.
    bool isPreparing() const { return m_preparing; }
    QString currentPath() const { return m_currentPath; }

    // min(1, |amplitude| / 3000).
    static double levelOf(double amplitude);

    // Tests: the folder of new clips (default: the private temporary folder).
    void setOutputDirectory(const QString &dir) { m_outputDir = dir; }
    // Tests and the virtual microphone: replaces the input (not while recording).
    void setInput(std::unique_ptr<AudioInput> input);
    AudioInput *input() const { return m_input.get(); }

signals:
    void recordingChanged(bool recording);
    // A recording that was on cannot go on (see start): the reason for the user. The
    // recording ends right after (recordingChanged(false)) and nothing of it is kept.
    void recordingFailed(const QString &reason);
    // Each amplitude tick's level.
    void levelChanged(double level);

private:
    AudioService();
    ~AudioService() override;
    bool hasInputDevice();
    // Opens the file and the input: "" or the reason it cannot record.
    QString begin();
    // The recording that was on ends with `reason` (the module or the device said so later).
    void fail(const QString &reason);
    void onInputFailed(bool refused);
    void onSamples(const QByteArray &pcm);
    void onTick();
    void stopRecorder();

    std::unique_ptr<AudioInput> m_input;
    std::unique_ptr<M4aEncoder> m_encoder;
    QTimer *m_amplitudeTimer;
    QString m_outputDir;
    QString m_currentPath;
    bool m_encodeFailed = false; // a write of this recording failed: the clip is discarded
    bool m_recording = false;
    void beginWhenReady(quint64 attempt);

    bool m_preparing = false; // on, waiting for FFmpeg to load and the media module to open
    quint64 m_attempt = 0;    // the recording a late word of the module is for
    int m_peakSinceTick = 0;
    bool m_hasAmplitude = false;
    double m_lastAmplitude = 0.0;
};
