#pragma once
// The looping ring tone of a voice call (callee while it rings, caller while it waits).
// Played by the media module's short-sound player, like the message sound: a media player
// (and the decoders and filters it brings) would cost the first call some 50 MB and its
// window a long pause.
#include <QObject>
#include <QString>
#include <memory>

class MessageSound;

class CallSoundService
{
public:
    static CallSoundService &instance();

    // Starts the ring unless it already plays; a failure leaves it ready for the next play.
    void play();
    // Stops the ring if it plays.
    void stop();
    bool playing() const { return m_playing; }
    // How many times the ring was started (tests).
    int starts() const { return m_starts; }

    // "null" keeps the state without sounding anything (tests); set before the first play.
    void setAudioOutput(const QString &output) { m_audioOutput = output; }

private:
    CallSoundService();
    ~CallSoundService();

    std::unique_ptr<MessageSound> m_sound; // made by the media module at the first ring
    QString m_audioOutput;
    bool m_playing = false;
    bool m_opening = false; // the module opens off this thread
    int m_starts = 0;
    QObject m_context; // what the module's opening answers to (declared last, so gone first)
};
