#include "platform/effect_message_sound.h"

#include "platform/media_module.h"

#include <QSoundEffect>
#include <QUrl>

namespace {
const mediamodule::Provider<MessageSound> provider([](QString resource) -> std::unique_ptr<MessageSound> {
    return std::make_unique<EffectMessageSound>(std::move(resource));
});
const mediamodule::Provider<LoopingSound> loopingProvider([](QString resource) -> std::unique_ptr<MessageSound> {
    return std::make_unique<EffectMessageSound>(std::move(resource), true);
});
} // namespace

EffectMessageSound::EffectMessageSound(QString resource, bool loop) : m_file(std::move(resource)), m_loop(loop) {}

EffectMessageSound::~EffectMessageSound() = default;

void EffectMessageSound::preload()
{
    // The file and its decoded samples: the effect loads them in the background.
    const QString path = m_file.file();
    if (path.isEmpty())
        return;
    if (!m_effect) {
        m_effect = std::make_unique<QSoundEffect>();
        if (m_loop)
            m_effect->setLoopCount(QSoundEffect::Infinite);
    }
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

void EffectMessageSound::stop()
{
    if (m_effect)
        m_effect->stop();
}
