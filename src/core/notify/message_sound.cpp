#include "core/notify/message_sound.h"

#include "core/media/mpv_player.h"
#include "utils/private_dir.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

std::unique_ptr<MessageSound> MessageSound::createDefault() { return std::make_unique<MpvMessageSound>(); }

MpvMessageSound::MpvMessageSound(QString resource) : m_resource(std::move(resource)) {}

MpvMessageSound::~MpvMessageSound() = default;

QString MpvMessageSound::file()
{
    if (!m_file.isEmpty() && QFileInfo::exists(m_file))
        return m_file;
    m_file.clear();
    const QString dir = privatedir::temporary();
    QFile src(m_resource);
    if (dir.isEmpty() || !src.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = src.readAll();
    const QString path = dir + u'/' + QFileInfo(m_resource).fileName();
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes) {
        m_file = path;
        return m_file;
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        qDebug().noquote() << "❌ [Notify] 提示音无法写出";
        return {};
    }
    m_file = path;
    return m_file;
}

void MpvMessageSound::preload()
{
    // Only the file: the player (libmpv with its audio output) is made on the first sound,
    // so a window that never rings does not carry it.
    file();
}

void MpvMessageSound::play()
{
    if (!m_player)
        m_player = std::make_unique<MpvPlayer>();
    const QString path = file();
    if (!path.isEmpty())
        m_player->play(path);
}
