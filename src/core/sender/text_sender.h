#pragma once
// Outgoing text messages: the local "sending" copy in the chat store, then the frame on
// the link; a message whose copy cannot be stored is not sent.
#include "core/models/message_model.h"
#include "core/models/reply_ref.h"
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <optional>

struct OutgoingText
{
    qint64 convId = 0;
    qint64 targetId = 0; // the peer in a one-to-one chat, the group in a group
    bool isGroup = false;
    QString content; // as it goes out (the desktop trims its end first, the mobile room does not)
    QList<qint64> atList; // mentioned members, repeats allowed
    qint64 burnSeconds = 0;
    std::optional<ReplyRef> replyTo;
    // A long quoted payload whose text replyTo is yet to carry (ReplyRef::carried): read
    // where a long frame is built, off the UI thread.
    QString quotedPayload;
    ReplyRef::Carries quotedCarries = ReplyRef::Carries::Preview;
    // The mobile room writes the frame's members in its own order (both carry the same).
    enum class Order { Desktop, Room };
    Order order = Order::Desktop;

    // Quotes `message` in replyTo; a long payload is read when the text is sent.
    void quote(const MessageModel &message, ReplyRef::Carries carries);
};

class TextSender
{
public:
    TextSender() = delete;

    // The text without its trailing white space; leading white space is part of the message.
    static QString trimTrailing(const QString &text);

    // The "data" of a text message's frame, members in wire order.
    static Json frameData(const OutgoingText &text, qint64 fromUid, const QString &msgId);
    // The same with the payload built already.
    static Json frameData(const OutgoingText &text, qint64 fromUid, const QString &msgId, Json payload);

    // Stores the local copy, then hands the frame to the link. The new message id; none
    // when the frame is too long for the link ("消息过长，无法发送") or the copy could not be
    // stored: the user is told, nothing is stored or sent, and the input keeps its text.
    static QCoro::Task<std::optional<QString>> send(OutgoingText text);
};
