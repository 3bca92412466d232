#pragma once
// The stores that handle received frames register here at start-up. A frame whose
// handler is not registered is dropped quietly; the link does not depend on the stores.
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QStringList>

// Messages, read receipts and system notices (the chat store).
class ChatFrameSink
{
public:
    virtual ~ChatFrameSink() = default;
    virtual QCoro::Task<void> onMessage(Json data) = 0;
    virtual QCoro::Task<void> onGroupMessage(Json data) = 0;
    virtual QCoro::Task<void> onReadBatch(qint64 convId, QStringList msgIds) = 0;
    virtual QCoro::Task<void> handleSystemEvent(Json data) = 0;
    virtual QCoro::Task<void> handleSystemGlobal(Json data) = 0;
    // The frame of an own message ("PRIVATE" or "GROUP") left for the server: written, or
    // lost with the link while it was written. Frames still held in the link's queue have not.
    virtual void messageFrameWritten(const QString &msgId) { Q_UNUSED(msgId); }
};

// The link's state, shown by the views' connection indicators (the chat store).
class LinkStateSink
{
public:
    virtual ~LinkStateSink() = default;
    virtual void setConnecting(bool connecting) = 0;
    virtual void setConnected(bool connected) = 0;
};

class FriendFrameSink
{
public:
    virtual ~FriendFrameSink() = default;
    virtual QCoro::Task<void> handleFriendRequest() = 0;
    virtual QCoro::Task<void> handleFriendAccepted(Json data) = 0;
    virtual QCoro::Task<void> handleFriendRemove(Json data) = 0;
    virtual QCoro::Task<void> handleFriendBlocked(Json data) = 0;
    // The link is ready (WS_READY), after a sign-in or a loss.
    virtual void linkReady() {}
};

class GroupFrameSink
{
public:
    virtual ~GroupFrameSink() = default;
    virtual QCoro::Task<void> handleGroupEvent(Json data) = 0;
};

// Call signalling: "CALL_INVITE", "CALL_INVITE_ACK", "CALL_ACCEPT", "CALL_REJECTED",
// "CALL_BUSY", "CALL_CANCEL", "CALL_START", "CALL_HANGUP".
class CallFrameSink
{
public:
    virtual ~CallFrameSink() = default;
    virtual QCoro::Task<void> handleCallSignal(QString type, Json data) = 0;
};

// Registration points (not owned; nullptr unregisters).
struct FrameSinks {
    static ChatFrameSink *chat;
    static LinkStateSink *linkState;
    static FriendFrameSink *friends;
    static GroupFrameSink *groups;
    static CallFrameSink *calls;
};
