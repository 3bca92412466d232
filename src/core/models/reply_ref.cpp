#include "core/models/reply_ref.h"

#include "core/models/im_constants.h"
#include "core/models/message_model.h"

ReplyRef ReplyRef::of(const MessageModel &quoted)
{
    return ReplyRef{quoted.msgId, quoted.fromUid, quoted.msgType, previewOf(quoted.msgType, quoted.payload),
                    quoted.localSeq};
}

ReplyRef ReplyRef::withContent(const MessageModel &quoted)
{
    ReplyRef r = of(quoted);
    r.content = contentOf(quoted.payload);
    return r;
}

QString ReplyRef::contentOf(const QString &payload)
{
    const auto doc = json::parse(payload);
    if (!doc)
        return payload;
    return json::str(*doc, "content");
}

std::optional<ReplyRef> ReplyRef::fromText(const QString &text)
{
    const auto doc = json::parse(text);
    if (!doc || !doc->is_object())
        return std::nullopt;
    ReplyRef r;
    r.msgId = json::str(*doc, "msg_id");
    r.fromUid = json::int64(*doc, "from_uid");
    r.msgType = json::str(*doc, "msg_type");
    r.content = json::str(*doc, "content");
    if (auto it = doc->find("local_seq"); it != doc->end())
        r.localSeq = json::intOpt(*it);
    return r;
}

Json ReplyRef::toJson() const
{
    Json j = Json::object();
    j["msg_id"] = json::toStd(msgId);
    j["from_uid"] = fromUid;
    j["msg_type"] = json::toStd(msgType);
    j["content"] = json::toStd(content);
    j["local_seq"] = localSeq ? Json(*localSeq) : Json(nullptr);
    return j;
}

QString ReplyRef::previewOf(const QString &msgType, const QString &payload)
{
    if (msgType == MessageType::Text)
        return json::str(json::parse(payload).value_or(Json()), "content");
    if (msgType == MessageType::Image)
        return QStringLiteral("[图片]");
    if (msgType == MessageType::Voice)
        return QStringLiteral("[语音]");
    if (msgType == MessageType::Video)
        return QStringLiteral("[视频]");
    if (msgType == MessageType::Sticker)
        return QStringLiteral("[贴纸]");
    if (msgType == MessageType::File) {
        const QString name = json::str(json::parse(payload).value_or(Json()), "name");
        return name.isEmpty() ? QStringLiteral("[文件]") : name;
    }
    return QStringLiteral("[消息]");
}
