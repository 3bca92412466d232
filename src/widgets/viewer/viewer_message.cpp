#include "widgets/viewer/viewer_message.h"

ViewerMessage ViewerMessage::fromMessage(const MessageModel &message, SourceTrust trust,
                                         std::function<void()> burnAfterRead)
{
    ViewerMessage v;
    v.burnSeconds = message.burnSeconds();
    v.burnStarted = message.burnStarted;
    v.burnLeftNotifier = message.burnLeftNotifier;
    v.burnAfterRead = std::move(burnAfterRead);
    v.trust = trust;
    return v;
}

ViewerMessage ViewerMessage::none()
{
    ViewerMessage v;
    v.trust = SourceTrust::Own;
    return v;
}

BurnWatch::BurnWatch(ViewerMessage message, QObject *parent) : QObject(parent), m_msg(std::move(message))
{
    if (m_msg.burnLeftNotifier) {
        connect(m_msg.burnLeftNotifier.get(), &BurnLeftNotifier::valueChanged, this, [this](qint64 left) {
            if (left > 0)
                emit ticked(left);
            else
                emit expired();
        });
    }
}

qint64 BurnWatch::secondsLeft() const
{
    const qint64 v = m_msg.burnLeftNotifier ? m_msg.burnLeftNotifier->value() : 0;
    return m_msg.burnStarted || v > 0 ? v : m_msg.burnSeconds;
}

void BurnWatch::startOnce()
{
    if (m_msg.burnSeconds <= 0 || m_msg.burnStarted)
        return;
    m_msg.burnStarted = true;
    if (m_msg.burnAfterRead)
        m_msg.burnAfterRead();
}
