#include "core/sender/text_sender.h"

#include "core/auth/auth_store.h"
#include "core/models/im_constants.h"
#include "core/models/message_model.h"
#include "core/sender/local_copy.h"
#include "core/store/chat_store.h"
#include "core/ws/ws_client.h"
#include "core/models/msg_id_generator.h"

#include <QDebug>

namespace {

Json payloadOf(const OutgoingText &text)
{
    return MessageModel::textPayloadJson(text.content, text.atList, text.burnSeconds);
}

} // namespace

QString TextSender::trimTrailing(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

Json TextSender::frameData(const OutgoingText &text, qint64 fromUid, const QString &msgId)
{
    Json data = Json::object();
    if (text.order == OutgoingText::Order::Room) {
        data["convId"] = text.convId;
        data["toUid"] = text.isGroup ? 0 : text.targetId;
        data["fromUid"] = fromUid;
        data["msgType"] = "text";
        data["payload"] = payloadOf(text);
        data["msgId"] = json::toStd(msgId);
        data["replyTo"] = text.replyTo ? text.replyTo->toJson() : Json(nullptr);
        return data;
    }
    data["convId"] = text.convId;
    data["fromUid"] = fromUid;
    data["toUid"] = text.isGroup ? 0 : text.targetId;
    data["msgType"] = "text";
    data["msgId"] = json::toStd(msgId);
    data["payload"] = payloadOf(text);
    data["replyTo"] = text.replyTo ? text.replyTo->toJson() : Json(nullptr);
    return data;
}

QCoro::Task<std::optional<QString>> TextSender::send(OutgoingText text)
{
    const qint64 uid = AuthStore::instance().uid();
    const QString msgId = MsgIdGenerator::generate(uid);
    const qint64 toUid = text.isGroup ? 0 : text.targetId;
    std::optional<Json> reply;
    if (text.replyTo)
        reply = text.replyTo->toJson();
    auto store = ChatStore::instance().addLocalMessage(payloadOf(text), text.convId, uid, msgId,
                                                       QString(MessageType::Text), toUid, std::move(reply));
    if (!co_await localcopy::stored(std::move(store)))
        co_return std::nullopt;
    WSClient::instance().sendMessage(text.isGroup, frameData(text, uid, msgId));
    co_return msgId;
}
