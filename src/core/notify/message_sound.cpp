#include "core/notify/message_sound.h"

#include "utils/private_dir.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSoundEffect>
#include <QUrl>

std::unique_ptr<MessageSound> MessageSound::createDefault() { return std::make_unique<EffectMessageSound>(); }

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

EffectMessageSound::EffectMessageSound(QString resource) : m_file(std::move(resource)) {}

EffectMessageSound::~EffectMessageSound() = default;

void EffectMessageSound::preload()
{
    // The file and its decoded samples: the effect loads them in the background.
    const QString path = m_file.file();
    if (path.isEmpty())
        return;
    if (!m_effect)
        m_effect = std::make_unique<QSoundEffect>();
    const QUrl url = QUrl::fromLocalFile(path);
    if (m_effect->source() == url && m_effect->status() != QSoundEffect::Error)
        return;
    // A file that could not be read (removed while it loaded, say) is loaded again.
    m_effect->setSource(QUrl());
    m_effect->setSource(url);
}

void EffectMessageSound::play()
{
    preload();
    if (m_effect)
        m_effect->play();
}
