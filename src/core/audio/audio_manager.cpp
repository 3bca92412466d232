#include "core/audio/audio_manager.h"

#include "core/audio/media_probe.h"
#include "core/media/media_engine.h"
#include "core/media/mpv_player.h"
#include "utils/background_pool.h"
#include "utils/logged_task.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

AudioManager &AudioManager::instance()
{
    static AudioManager *s_instance = new AudioManager;
    return *s_instance;
}

AudioManager::AudioManager() = default;

MpvPlayer::Options AudioManager::playerOptions() const
{
    MpvPlayer::Options opts;
    opts.audioOutput = m_audioOutput;
    return opts;
}

void AudioManager::init()
{
    if (!m_player)
        adopt(MpvPlayer::makeHandle(playerOptions()));
}

void AudioManager::adopt(mpv_handle *made)
{
    m_player = new MpvPlayer(playerOptions(), made, this);
    connect(m_player, &MpvPlayer::finished, this, [this] { setPlayingKey({}); });
    connect(m_player, &MpvPlayer::error, this, [this](const QString &msg) {
        const QString key = m_playingKey;
        setPlayingKey({});
        if (!key.isEmpty())
            emit playbackFailed(key, msg);
    });
}

QCoro::Task<bool> AudioManager::ready()
{
    QPointer<AudioManager> self(this);
    const bool opened = co_await MediaEngine::initialized();
    if (!self)
        co_return false;
    if (opened && !m_player) {
        // The handle is made on a worker too: mpv_initialize starts mpv's threads.
        if (!m_making)
            m_making = QtConcurrent::run(backgroundPool(), [opts = playerOptions()] { return MpvPlayer::makeHandle(opts); });
        QFuture<mpv_handle *> making = *m_making;
        co_await making;
        if (!self)
            co_return false;
        if (m_making) { // the first caller back takes it
            mpv_handle *made = m_making->result();
            m_making.reset();
            if (m_player) // init() made one meanwhile
                backgroundPool()->start([made] { MpvPlayer::destroyHandle(made); });
            else
                adopt(made);
        }
    }
    co_return m_player != nullptr;
}

namespace {
constexpr int kPrepareDelayMs = 300;
QCoro::Task<void> readied(AudioManager *manager) { co_await manager->ready(); }
} // namespace

void AudioManager::prepare()
{
    // Started once the page that asked has been laid out and painted: the worker's opening
    // holds the dynamic loader's lock for its whole length, and the window's thread takes
    // that lock itself when it starts a thread (Qt's painting helpers), opens a plugin or
    // makes a thread's first object of some kinds: a page built during the opening waited
    // for it. A clip played before then opens the library at once (ready()).
    QTimer::singleShot(kPrepareDelayMs, this, [this] { detachedLogged(readied(this), "voice player"); });
}

void AudioManager::setPlayingKey(const QString &key)
{
    if (m_playingKey == key)
        return;
    m_playingKey = key;
    emit playingKeyChanged(key);
}

bool AudioManager::togglePlay(const QString &key, const QString &path)
{
    init();
    if (!m_playingKey.isEmpty() && m_playingKey == key) {
        m_player->stop();
        setPlayingKey({});
        return true;
    }
    m_player->stop();
    // Voice clips are played from the local copy the bubble made sure of.
    if (path.contains(QLatin1String("://")) && !path.startsWith(QLatin1String("file://"))) {
        setPlayingKey({});
        emit playbackFailed(key, QStringLiteral("语音文件不存在"));
        return false;
    }
    setPlayingKey(key);
    if (!m_player->play(path)) {
        setPlayingKey({});
        return false;
    }
    return true;
}

void AudioManager::stop()
{
    if (m_player)
        m_player->stop();
    setPlayingKey({});
}

QCoro::Task<std::optional<qint64>> AudioManager::getFileDuration(QString path)
{
    // Temporaries inside a co_await expression are destroyed twice by GCC 12: name them.
    QFuture<MediaProbe::Result> probe = QtConcurrent::run(backgroundPool(), [path] { return MediaProbe::durationOf(path); });
    const MediaProbe::Result r = co_await probe;
    if (!r.error.isEmpty()) {
        qDebug().noquote() << "❌ 获取语音时长失败: " + r.error;
        co_return std::nullopt;
    }
    co_return r.durationMs;
}
