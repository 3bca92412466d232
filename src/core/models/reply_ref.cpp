/*
 * Builds the quote a reply carries and turns it to and from JSON. of() and withContent() both
 * start from withoutContent() and fill the content through carried(), which picks previewOf() or
 * contentOf() and bounds the result. fromText() reads back the member names that toJson() writes,
 * so the two must change together. shownPreview() serves display instead, and may finish later
 * than the call.
 */
#include "core/models/reply_ref.h"

#include "core/models/im_constants.h"
#include "core/models/message_model.h"
#include "utils/background_pool.h"
#include "utils/shown_text.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <limits>

namespace {

// Lines are not counted: the quote box shows two whichever they are.
// From here on a payload is read on a worker for a preview.
constexpr qsizetype kReadOnWorker = 64 * 1024;
constexpr showntext::Limit kCarried{4096, std::numeric_limits<int>::max()};

} // namespace

ReplyRef ReplyRef::of(const MessageModel &quoted)
{
    ReplyRef r = withoutContent(quoted);
    r.content = carried(Carries::Preview, quoted.msgType, quoted.payload);
    return r;
}

ReplyRef ReplyRef::withContent(const MessageModel &quoted)
{
    ReplyRef r = withoutContent(quoted);
    r.content = carried(Carries::Content, quoted.msgType, quoted.payload);
    return r;
}

ReplyRef ReplyRef::withoutContent(const MessageModel &quoted)
{
    // Filled by position: msgType and content are both QString, so reordering the struct's members
    // would still compile and mix them up.
    return ReplyRef{quoted.msgId, quoted.fromUid, quoted.msgType, QString(), quoted.localSeq};
}

QString ReplyRef::carried(Carries carries, const QString &msgType, const QString &payload)
{
    return showntext::bounded(carries == Carries::Preview ? previewOf(msgType, payload) : contentOf(payload),
                              kCarried);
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
    // JSON that parses but is no object, such as [1], is refused like unreadable text.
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
    // An unset order is written as null, so the object has the same five members either way.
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
        // A file without a name still needs something to show, so it gets the generic label.
        return name.isEmpty() ? QStringLiteral("[文件]") : name;
    }
    return QStringLiteral("[消息]");
}

// The parameters are taken by value because the coroutine may suspend and outlive the caller's
// strings.
QCoro::Task<QString> ReplyRef::shownPreview(QString msgType, QString payload)
{
    // Counted in UTF-16 units: 65535 are read right here without suspending, 65536 go to the
    // worker.
    if (payload.size() < kReadOnWorker)
        co_return showntext::bounded(previewOf(msgType, payload));
    auto reading = QtConcurrent::run(backgroundPool(), [msgType, payload] {
        return showntext::bounded(previewOf(msgType, payload));
    });
    co_return co_await std::move(reading);
}
