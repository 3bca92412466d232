#pragma once
// Starting a one-to-one voice call from the chat room's 语音通话 tile: refuse while a call
// runs or without a microphone, ask the server for the engine token of the channel of the
// two users, invite the peer, record the call in the conversation, hand the call to the
// call store, start the ring-back and open the call page. The caller's token is a secret:
// neither it nor the reply that holds it is ever logged.
#include "core/api/api_client.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace mobile {

struct RtcTokenResp
{
    QString appId;
    QString channelId;
    QString callerToken;
    QString callerUid;
};

class VoiceCallStart
{
public:
    VoiceCallStart() = delete;

    // "p_<smaller uid>_<larger uid>": the same from either side.
    static QString channelRequestId(qint64 a, qint64 b);
    // "c_<ms>_<uid>".
    static QString newCallId(qint64 uid, qint64 nowMs);
    // The token reply: envelope "code" 200 and "data" fields that are text when present.
    static std::optional<RtcTokenResp> parseTokenReply(const Json &body);
    static QCoro::Task<std::optional<RtcTokenResp>> fetchRtcToken(QString channelId, qint64 fromUid, qint64 toUid);
    // The friend's display name, else the first name of the friend record, else "对方".
    static QString peerName(qint64 uid);

    // The tile's action from `room` (toasts show over it; nothing goes on once it closed).
    // `beforeAsk` drops the focus and closes the panels once the call is not refused.
    static QCoro::Task<void> start(QPointer<QWidget> room, qint64 peer, std::function<void()> beforeAsk);
};

} // namespace mobile
