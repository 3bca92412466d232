#include "core/sender/text_sender.h"

#include "core/app/ui_bridge.h"
#include "core/auth/auth_store.h"
#include "core/models/im_constants.h"
#include "core/models/message_model.h"
#include "core/sender/local_copy.h"
#include "core/sender/own_frame.h"
#include "core/store/chat_store.h"
#include "core/ws/ws_client.h"
#include "core/models/msg_id_generator.h"

#include "utils/background_pool.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <memory>
#include <utility>

namespace {

// Below the long bound (text and quote each) a frame cannot come near the link's bound.
static_assert(2 * ownframe::kLongUnits * 6 + 64 * 1024 < WSClient::kMaxOwnFrameBytes);

Json payloadOf(const OutgoingText &text)
{
    return MessageModel::textPayloadJson(text.content, text.atList, text.burnSeconds);
}

void readQuote(OutgoingText &text)
{
    if (text.quotedPayload.isEmpty())
        return;
    text.replyTo->content = ReplyRef::carried(text.quotedCarries, text.replyTo->msgType, text.quotedPayload);
    text.quotedPayload.clear();
}

} // namespace

void OutgoingText::quote(const MessageModel &message, ReplyRef::Carries carries)
{
    replyTo = ReplyRef::withoutContent(message);
    quotedPayload.clear();
    quotedCarries = carries;
    if (message.payload.size() >= ownframe::kLongUnits)
        quotedPayload = message.payload;
    else
        replyTo->content = ReplyRef::carried(carries, message.msgType, message.payload);
}

QString TextSender::trimTrailing(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

Json TextSender::frameData(const OutgoingText &text, qint64 fromUid, const QString &msgId)
{
    return frameData(text, fromUid, msgId, payloadOf(text));
}

Json TextSender::frameData(const OutgoingText &text, qint64 fromUid, const QString &msgId, Json payload)
{
    Json data = Json::object();
    if (text.order == OutgoingText::Order::Room) {
        data["convId"] = text.convId;
        data["toUid"] = text.isGroup ? 0 : text.targetId;
        data["fromUid"] = fromUid;
        data["msgType"] = "text";
        data["payload"] = std::move(payload);
        data["msgId"] = json::toStd(msgId);
        data["replyTo"] = text.replyTo ? text.replyTo->toJson() : Json(nullptr);
        return data;
    }
    data["convId"] = text.convId;
    data["fromUid"] = fromUid;
    data["toUid"] = text.isGroup ? 0 : text.targetId;
    data["msgType"] = "text";
    data["msgId"] = json::toStd(msgId);
    data["payload"] = std::move(payload);
    data["replyTo"] = text.replyTo ? text.replyTo->toJson() : Json(nullptr);
    return data;
}

QCoro::Task<std::optional<QString>> TextSender::send(OutgoingText text)
{
    const qint64 uid = AuthStore::instance().uid();
    const QString msgId = MsgIdGenerator::generate(uid);
    const qint64 toUid = text.isGroup ? 0 : text.targetId;
    // Stored and sent after what was sent before, before what is sent after, however long
    // this one takes to prepare.
    OutgoingPlace place = ChatStore::instance().takeOutgoingPlace();
    std::optional<Json> reply;
    // The payload once and, for a long text or quote, it and its frame on a worker:
    // converting and encoding megabytes of text held the UI thread well past a frame.
    Json payload;
    QByteArray frame;
    const qsizetype quoted = text.replyTo ? std::max(text.replyTo->content.size(), text.quotedPayload.size()) : 0;
    if (text.content.size() >= ownframe::kLongUnits || quoted >= ownframe::kLongUnits) {
        struct Built {
            Json payload;
            QByteArray frame;
            std::optional<Json> reply;
        };
        auto building = QtConcurrent::run(backgroundPool(), [text, uid, msgId]() mutable {
            readQuote(text);
            Json message = WSClient::messageFrame(text.isGroup, frameData(text, uid, msgId, payloadOf(text)));
            auto built = std::make_shared<Built>();
            built->frame = ownframe::encoded(message);
            if (built->frame.isEmpty())
                return decltype(built)();
            built->payload = std::move(message["data"]["payload"]);
            if (text.replyTo)
                built->reply = text.replyTo->toJson();
            return built;
        });
        const auto built = co_await std::move(building);
        // Neither stored nor sent (a copy no receiver takes would only ever read failed); the
        // input keeps the text to be shortened.
        if (!built) {
            UiBridge::instance().showToast(ownframe::tooLongToSend());
            co_return std::nullopt;
        }
        payload = std::move(built->payload);
        frame = std::move(built->frame);
        reply = std::move(built->reply);
    } else {
        payload = payloadOf(text);
        if (text.replyTo)
            reply = text.replyTo->toJson();
    }
    // A short text's frame is made when it goes.
    std::optional<Json> framePayload;
    if (frame.isEmpty())
        framePayload = payload;
    auto store = ChatStore::instance().addLocalMessage(std::move(payload), text.convId, uid, msgId,
                                                       QString(MessageType::Text), toUid, std::move(reply),
                                                       std::move(place));
    if (!co_await localcopy::stored(std::move(store)))
        co_return std::nullopt;
    // Signed out while the copy was stored: nothing goes out in the next session's name.
    if (AuthStore::instance().uid() != uid)
        co_return std::nullopt;
    if (framePayload)
        WSClient::instance().sendMessage(text.isGroup, frameData(text, uid, msgId, std::move(*framePayload)));
    else
        WSClient::instance().sendEncoded(std::move(frame), msgId);
    co_return msgId;
}
