#pragma once
#include <QString>
#include <memory>

class MpvPlayer;

// The short sound of a new message. The notification service owns one and debounces it.
class MessageSound
{
public:
    virtual ~MessageSound() = default;
    // Gets everything ready so that the first play starts at once; failures are ignored.
    virtual void preload() = 0;
    virtual void play() = 0;

    // The message sound through libmpv.
    static std::unique_ptr<MessageSound> createDefault();
};

// libmpv cannot read the application's resources: the sound is copied once into the
// private temporary folder and played from there.
class MpvMessageSound : public MessageSound
{
public:
    explicit MpvMessageSound(QString resource = QStringLiteral(":/assets/sounds/message.wav"));
    ~MpvMessageSound() override;

    void preload() override;
    void play() override;

    // The file the sound is played from ("" when it could not be written).
    QString file();

private:
    QString m_resource;
    QString m_file;
    std::unique_ptr<MpvPlayer> m_player;
};
