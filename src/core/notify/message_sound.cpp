#include "core/notify/message_sound.h"

#include "platform/media_module.h"
#include "utils/private_dir.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const QString kMessageSound = QStringLiteral(":/assets/sounds/message.wav");

// Writes the file at preload and makes the module's player at the first play.
class DeferredMessageSound : public MessageSound
{
public:
    void preload() override { m_file.file(); }
    void play() override
    {
        if (!m_sound && !m_unavailable) {
            if (const auto create = mediamodule::get<MessageSound>()) {
                m_sound = create(kMessageSound);
                m_sound->preload();
            } else {
                m_unavailable = true;
                qDebug().noquote() << "❌ [Notify] 提示音不可用:" << mediamodule::error();
            }
        }
        if (m_sound)
            m_sound->play();
    }

private:
    SoundFile m_file{kMessageSound};
    std::unique_ptr<MessageSound> m_sound;
    bool m_unavailable = false;
};

} // namespace

std::unique_ptr<MessageSound> MessageSound::createDefault() { return std::make_unique<DeferredMessageSound>(); }

QString SoundFile::file()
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

