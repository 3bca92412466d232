#pragma once
// Sends copies of existing messages into other conversations. A copy reuses the source's
// uploaded content and carries a "forward" marker pointing at the message it came from.
#include "core/forward/forward_target.h"
#include "core/models/message_model.h"
#include "core/store/offered_message.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <stdexcept>

class ForwardService
{
public:
    ForwardService() = delete;

    // Raised for a media message whose upload has not finished: its payload still points
    // at a file on this machine.
    struct NotUploaded : std::runtime_error {
        NotUploaded() : std::runtime_error("message not uploaded") {}
    };

    // Raised for a copy whose frame is longer than the link carries: nothing is stored or
    // sent, and the user is told ("消息过长，无法转发").
    struct TooLong : std::runtime_error {
        TooLong() : std::runtime_error("message too long to forward") {}
    };

    // Stores the copy and hands its frame to the link; a long one is built on a worker.
    // Errors reach the caller.
    static QCoro::Task<void> forwardOne(MessageModel message, ForwardTarget target);
    // For each target in order, each message in list order, one at a time.
    static QCoro::Task<void> forwardManyToManyTargets(QList<MessageModel> messages, QList<ForwardTarget> targets);

    // What forwardOffered did: the copies made, and why a message was left out, if one was.
    struct Offered {
        int copies = 0;
        std::optional<offered::State> leftOut;
    };
    // What the menus, sheets and bars forward: for each target in order, the messages of
    // `msgIds` in that order, each found in the chat store as its copy is made; one recalled,
    // deleted or burnt meanwhile is left out. Errors reach the caller.
    static QCoro::Task<Offered> forwardOffered(qint64 convId, QStringList msgIds, QList<ForwardTarget> targets);
    // The copy's payload text: the source's with the marker set and the local-only members
    // removed; a text that is not a JSON object stays as it is.
    static QString forwardedPayload(const MessageModel &source, qint64 at);

private:
    static QCoro::Task<void> forwardLong(MessageModel message, ForwardTarget target);
    static QCoro::Task<void> storeCopy(MessageModel copy, ForwardTarget target);
};
