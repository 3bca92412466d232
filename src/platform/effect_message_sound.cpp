#include "platform/effect_message_sound.h"

#include "platform/media_module.h"

#include <QSoundEffect>
#include <QUrl>

namespace {
const mediamodule::Provider<MessageSound> provider([](QString resource) -> std::unique_ptr<MessageSound> {
    return std::make_unique<EffectMessageSound>(std::move(resource));
});
} // namespace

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
