#pragma once
// Plays voice clips, one at a time. The bubbles show a clip as playing while playingKey()
// equals their key (the clip's content URL).
#include "core/media/mpv_player.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>
#include <QString>
#include <optional>

class AudioManager : public QObject
{
    Q_OBJECT
public:
    static AudioManager &instance();

    // Creates the player on the first call; later calls return at once. Opens libmpv on the
    // calling thread unless ready() did.
    void init();
    // The player, made once libmpv was opened and its handle set up on a worker (at once
    // after); true when there is one. The window's way to init().
    QCoro::Task<bool> ready();
    // ready() with nobody waiting: a page about to show a clip to play.
    void prepare();
    // Same key as the clip playing: stops it. Otherwise stops any clip and plays the local
    // file `path` under `key`. False when the file cannot be played (playingKey is then
    // empty and playbackFailed follows).
    bool togglePlay(const QString &key, const QString &path);
    void stop();
    // The key of the clip playing, "" when none.
    QString playingKey() const { return m_playingKey; }

    // The duration of a local audio file in milliseconds, or nullopt when it cannot be
    // read ("❌ 获取语音时长失败: " goes to the log). Reads the file's header off the UI thread.
    static QCoro::Task<std::optional<qint64>> getFileDuration(QString path);

    // Tests and machines without a sound device: the output mpv uses ("" = its choice).
    void setAudioOutput(const QString &ao) { m_audioOutput = ao; }
    MpvPlayer *player() const { return m_player; }

signals:
    void playingKeyChanged(const QString &key);
    void playbackFailed(const QString &key, const QString &message);

private:
    AudioManager();
    void setPlayingKey(const QString &key);
    MpvPlayer::Options playerOptions() const;
    void adopt(mpv_handle *made);

    MpvPlayer *m_player = nullptr;
    std::optional<QFuture<mpv_handle *>> m_making; // a handle being made on a worker
    QString m_playingKey;
    QString m_audioOutput;
};
