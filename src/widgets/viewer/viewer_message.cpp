/*
 * Copies what a viewer needs from a message and turns countdown ticks and the loss of the message
 * into two signals, ticked and expired. The watch works on its own copy of the data.
 */
#include "widgets/viewer/viewer_message.h"

#include "core/store/offered_message.h"

ViewerMessage ViewerMessage::fromMessage(const MessageModel &message, SourceTrust trust,
                                         std::function<void()> burnAfterRead)
{
    ViewerMessage v;
    v.burnSeconds = message.burnSeconds();
    v.burnStarted = message.burnStarted;
    v.burnLeftNotifier = message.burnLeftNotifier;
    v.burnAfterRead = std::move(burnAfterRead);
    v.trust = trust;
    v.convId = message.convId;
    v.msgId = message.msgId;
    return v;
}

ViewerMessage ViewerMessage::none()
{
    ViewerMessage v;
    // Set explicitly, as the default is Peer.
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
    if (!m_msg.msgId.isEmpty())
        OfferWatch::whenGone(this, m_msg.convId, {m_msg.msgId}, [this](offered::State) { emit expired(); });
}

// An empty result means the page may be saved; an index outside pageMsgIds gives the same.
QString BurnWatch::pageGone(int index) const
{
    if (index < 0 || index >= m_msg.pageMsgIds.size())
        return {};
    const offered::Found now = offered::find(m_msg.convId, m_msg.pageMsgIds[index]);
    return now.message ? QString() : offered::goneText(now.state);
}

// Unstarted with a notifier value of 0, a 30 s message shows 30; once started, the value counts
// even at 0.
qint64 BurnWatch::secondsLeft() const
{
    const qint64 v = m_msg.burnLeftNotifier ? m_msg.burnLeftNotifier->value() : 0;
    return m_msg.burnStarted || v > 0 ? v : m_msg.burnSeconds;
}

void BurnWatch::startOnce()
{
    if (m_msg.burnSeconds <= 0 || m_msg.burnStarted)
        return;
    // Set before the callback, so a nested call cannot start the countdown twice.
    m_msg.burnStarted = true;
    if (m_msg.burnAfterRead)
        m_msg.burnAfterRead();
}
