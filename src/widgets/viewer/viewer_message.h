#pragma once
// What a media viewer needs of the message it was opened for: its burn-after-reading
// state, the step that starts the countdown (the chat store's), and whether local paths in
// it may be read (only the user's own messages and pickers).
#include "core/media/source_trust.h"
#include "core/models/message_model.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

struct ViewerMessage
{
    qint64 burnSeconds = 0;
    bool burnStarted = false;
    std::shared_ptr<BurnLeftNotifier> burnLeftNotifier;
    // Starts the countdown (ChatStore::burnAfterRead of the message); may be empty.
    std::function<void()> burnAfterRead;
    SourceTrust trust = SourceTrust::Peer;
    // The message the viewer was opened for (none for pickers and moments): the viewer closes
    // when it is recalled, deleted or burnt.
    qint64 convId = 0;
    QString msgId;
    // A gallery of a conversation's pictures: each page's message, in page order. A page
    // whose message went is not saved.
    QStringList pageMsgIds;

    static ViewerMessage fromMessage(const MessageModel &message, SourceTrust trust,
                                     std::function<void()> burnAfterRead = {});
    // A file that belongs to no message (pickers, moments): no countdown, own content.
    static ViewerMessage none();
};

// Follows one viewer's burn countdown. Signals stop with the watch (the viewer owns it),
// so a countdown that ends after the viewer closed touches nothing.
class BurnWatch : public QObject
{
    Q_OBJECT
public:
    BurnWatch(ViewerMessage message, QObject *parent);

    bool isBurn() const { return m_msg.burnSeconds > 0; }
    // Seconds the badge shows: the countdown's value, the full time before it started.
    qint64 secondsLeft() const;
    // Starts the countdown when this is a burn message that has not started it yet; once.
    void startOnce();
    const ViewerMessage &message() const { return m_msg; }
    // Whether page `index`'s message is still there to save; when not, why (offered::goneText).
    QString pageGone(int index) const;

signals:
    void ticked(qint64 left);
    // The countdown reached 0, or the message was recalled, deleted or burnt: the viewer closes.
    void expired();

private:
    ViewerMessage m_msg;
};
