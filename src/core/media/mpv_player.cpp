/*
 * Drives one libmpv handle from a QObject: calls go out as property writes and asynchronous
 * commands, and mpv's events come back through drainEvents(), which turns them into state and
 * signals. makeHandle() prepares the handle, then the constructor takes it over and subscribes to
 * its properties. play() and stop() change m_playing at once, while mpv reports the end of the old
 * load later; m_endsExpected counts those late ends so that they are not taken for the current
 * load's.
 */
#include "core/media/mpv_player.h"

#include "core/media/media_engine.h"
#include "core/media/plain_http.h"
#include "platform/media_library.h"
#include "utils/log_util.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QUrl>
#include <clocale>

namespace {
// Passed when observing and returned in reply_userdata, so drainEvents() can tell the properties
// apart without comparing names.
constexpr quint64 kDurationId = 1;
constexpr quint64 kPositionId = 2;
constexpr quint64 kPauseId = 3;
constexpr quint64 kEofId = 4;
}

MpvPlayer::MpvPlayer(QObject *parent)
    : MpvPlayer(Options{}, parent)
{
}

MpvPlayer::MpvPlayer(Options options, QObject *parent)
    : MpvPlayer(options, makeHandle(options), parent)
{
}

mpv_handle *MpvPlayer::makeHandle(const Options &options)
{
    // A library that cannot be loaded becomes a null handle here, so the exception does not reach
    // the constructors.
    try {
        MediaEngine::ensureInitialized();
    } catch (const std::exception &e) {
        qWarning().noquote() << "❌ [Mpv]" << e.what();
        return nullptr;
    }
    // libmpv refuses to create a handle under another numeric locale. The setting is process-wide
    // and has to come before mpv_create().
    std::setlocale(LC_NUMERIC, "C");
    const medialib::Mpv *api = medialib::mpv(); // loaded by ensureInitialized()
    mpv_handle *mpv = api->mpv_create();
    if (!mpv)
        return nullptr;
    const auto opt = [api, mpv](const char *name, const QString &value) {
        api->mpv_set_option_string(mpv, name, value.toUtf8().constData());
    };
    // Options go in before mpv_initialize(), since configuration files and scripts are dealt with
    // during initialization.
    opt("config", QStringLiteral("no"));
    opt("load-scripts", QStringLiteral("no"));
    opt("ytdl", QStringLiteral("no"));
    opt("osc", QStringLiteral("no"));
    opt("input-default-bindings", QStringLiteral("no"));
    opt("load-auto-profiles", QStringLiteral("no"));
    opt("access-references", QStringLiteral("no")); // a media file may not pull in others
    opt("sub-auto", QStringLiteral("no"));
    opt("audio-file-auto", QStringLiteral("no"));
    // Keeps the core alive with nothing loaded, before the first play() and after stop().
    opt("idle", QStringLiteral("yes"));
    opt("vo", options.videoOutput);
    if (!options.audioOutput.isEmpty())
        opt("ao", options.audioOutput);
    opt("audio-fallback-to-null", QStringLiteral("yes"));
    opt("loop-file", options.loop ? QStringLiteral("inf") : QStringLiteral("no"));
    opt("volume", QString::number(options.volume));
    opt("keep-open", options.keepOpen ? QStringLiteral("yes") : QStringLiteral("no"));
    if (api->mpv_initialize(mpv) < 0) {
        api->mpv_terminate_destroy(mpv);
        qWarning().noquote() << "❌ [Mpv] 初始化失败";
        return nullptr;
    }
    return mpv;
}

void MpvPlayer::destroyHandle(mpv_handle *handle)
{
    if (handle)
        medialib::mpv()->mpv_terminate_destroy(handle);
}

MpvPlayer::MpvPlayer(Options options, mpv_handle *made, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // Both m_mpv and m_api stay null, which is why the other methods test m_mpv or m_playing
    // first.
    if (!made)
        return;
    m_api = medialib::mpv(); // loaded when the handle was made
    m_mpv = made;
    m_api->mpv_observe_property(m_mpv, kDurationId, "duration", MPV_FORMAT_DOUBLE);
    m_api->mpv_observe_property(m_mpv, kPositionId, "time-pos", MPV_FORMAT_DOUBLE);
    m_api->mpv_observe_property(m_mpv, kPauseId, "pause", MPV_FORMAT_FLAG);
    // With keep-open the file is not unloaded at its end, so this property tells the end in place
    // of an end-file event.
    if (m_options.keepOpen)
        m_api->mpv_observe_property(m_mpv, kEofId, "eof-reached", MPV_FORMAT_FLAG);
    // mpv wakes us from its own thread; events are read on ours.
    m_api->mpv_set_wakeup_callback(
        m_mpv,
        [](void *ctx) {
            // Queued because mpv's API must not be called from inside the wakeup callback.
            QMetaObject::invokeMethod(static_cast<MpvPlayer *>(ctx), &MpvPlayer::drainEvents, Qt::QueuedConnection);
        },
        this);
}

MpvPlayer::~MpvPlayer()
{
    if (m_mpv) {
        // Cleared first, so mpv's thread cannot call back with a pointer to an object that is
        // going away.
        m_api->mpv_set_wakeup_callback(m_mpv, nullptr, nullptr);
        m_api->mpv_terminate_destroy(m_mpv);
    }
}

QString MpvPlayer::acceptedSource(const QString &source)
{
    const QString s = source.trimmed();
    if (s.isEmpty())
        return {};
    if (plainhttp::isHttpUrl(s))
        return s;
    QString local;
    if (s.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
        const QUrl u(s);
        if (!u.isLocalFile() || !u.host().isEmpty())
            return {};
        local = u.toLocalFile();
    } else if (!s.contains(QLatin1String("://"))) {
        local = s;
    }
    if (local.isEmpty() || !QFileInfo(local).isAbsolute())
        return {};
    // An absolute path cannot be read as a protocol prefix by mpv.
    return QDir::cleanPath(local);
}

void MpvPlayer::command(std::initializer_list<const char *> args)
{
    if (!m_mpv)
        return;
    // mpv wants a null-terminated array and copies the strings during the call, so callers may
    // pass temporaries.
    std::vector<const char *> argv(args);
    argv.push_back(nullptr);
    m_api->mpv_command_async(m_mpv, 0, argv.data());
}

bool MpvPlayer::play(const QString &source)
{
    // A refused source returns before any state changes, so what was playing goes on.
    const QString accepted = acceptedSource(source);
    if (accepted.isEmpty() || !m_mpv) {
        const QString msg = m_mpv ? QStringLiteral("不支持的媒体地址") : QStringLiteral("播放器不可用");
        qDebug().noquote() << "❌ [Mpv]" << msg << logutil::safeUrl(source);
        emit error(msg);
        return false;
    }
    // For play(a) then play(b) the count goes from 0 to 1; a's end-file event takes it back to 0,
    // and b's file-loaded event then emits started().
    if (m_playing)
        ++m_endsExpected;
    ++m_loadSerial;
    m_source = accepted;
    m_durationMs = -1;
    m_positionMs = -1;
    m_atEnd = false;
    m_playing = true;
    const QByteArray path = accepted.toUtf8();
    // Pause is a property of the player, not of the file, and would otherwise carry over to the
    // new load.
    m_api->mpv_set_property_string(m_mpv, "pause", "no");
    command({"loadfile", path.constData(), "replace"});
    return true;
}

void MpvPlayer::stop()
{
    if (!m_playing)
        return;
    // stopped() is emitted right here, so the end-file event that follows must be swallowed or it
    // would be told twice.
    ++m_endsExpected;
    m_playing = false;
    command({"stop"});
    emit stopped();
}

void MpvPlayer::setPaused(bool paused)
{
    // m_paused is left alone: it follows mpv's own report, which also emits pausedChanged().
    if (m_mpv)
        m_api->mpv_set_property_string(m_mpv, "pause", paused ? "yes" : "no");
}

void MpvPlayer::setLoop(bool loop)
{
    m_options.loop = loop;
    if (m_mpv)
        m_api->mpv_set_property_string(m_mpv, "loop-file", loop ? "inf" : "no");
}

void MpvPlayer::setVolume(double volume)
{
    m_options.volume = volume;
    if (m_mpv) {
        const QByteArray v = QByteArray::number(volume);
        m_api->mpv_set_property_string(m_mpv, "volume", v.constData());
    }
}

void MpvPlayer::seek(qint64 ms)
{
    if (!m_playing)
        return;
    m_atEnd = false;
    // mpv takes seconds: 1500 becomes "1.500", and a negative position becomes "0.000".
    const QByteArray target = QByteArray::number(double(qMax<qint64>(0, ms)) / 1000.0, 'f', 3);
    command({"seek", target.constData(), "absolute+exact"});
}

void MpvPlayer::drainEvents()
{
    // A slot connected to these signals may delete the player; the loop then ends before touching
    // a member again.
    QPointer<MpvPlayer> self(this);
    while (self && m_mpv) {
        // Timeout 0 never blocks. One wakeup can stand for several events, so the queue is read
        // until it is empty.
        mpv_event *ev = m_api->mpv_wait_event(m_mpv, 0);
        if (!ev || ev->event_id == MPV_EVENT_NONE)
            break;
        switch (ev->event_id) {
        case MPV_EVENT_FILE_LOADED:
            if (m_endsExpected == 0)
                emit started();
            break;
        case MPV_EVENT_PROPERTY_CHANGE: {
            auto *prop = static_cast<mpv_event_property *>(ev->data);
            // A property without a value arrives in another format and has no number to read.
            if (ev->reply_userdata == kDurationId && prop->format == MPV_FORMAT_DOUBLE) {
                // Seconds to rounded milliseconds: 2.0006 gives 2001.
                m_durationMs = qint64(*static_cast<double *>(prop->data) * 1000.0 + 0.5);
                emit durationChanged(m_durationMs);
            } else if (ev->reply_userdata == kPositionId && prop->format == MPV_FORMAT_DOUBLE) {
                m_positionMs = qint64(*static_cast<double *>(prop->data) * 1000.0 + 0.5);
                emit positionChanged(m_positionMs);
            } else if (ev->reply_userdata == kPauseId && prop->format == MPV_FORMAT_FLAG) {
                const bool paused = *static_cast<int *>(prop->data) != 0;
                if (paused != m_paused) {
                    m_paused = paused;
                    emit pausedChanged(paused);
                }
            } else if (ev->reply_userdata == kEofId && prop->format == MPV_FORMAT_FLAG) {
                const bool eof = *static_cast<int *>(prop->data) != 0;
                // m_atEnd lets finished() out once per arrival at the end; seek() and play() clear
                // it. m_playing stays true, so a seek still works from here.
                if (eof && !m_atEnd && m_playing && m_endsExpected == 0) {
                    m_atEnd = true;
                    emit finished();
                }
            }
            break;
        }
        case MPV_EVENT_END_FILE: {
            auto *end = static_cast<mpv_event_end_file *>(ev->data);
            if (m_endsExpected > 0) {
                // The end of a load that stop() or a later play() replaced.
                --m_endsExpected;
                break;
            }
            // Cleared before the signals, so a slot that calls play() does not count an end that
            // has already come.
            m_playing = false;
            if (end->reason == MPV_END_FILE_REASON_ERROR) {
                const QString msg = QString::fromUtf8(m_api->mpv_error_string(end->error));
                qDebug().noquote() << "❌ [Mpv] 播放失败:" << msg;
                emit error(msg);
            } else if (end->reason == MPV_END_FILE_REASON_EOF) {
                emit finished();
            } else {
                emit stopped();
            }
            break;
        }
        default:
            break;
        }
    }
}
