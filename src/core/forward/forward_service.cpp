/*
 * Forwards messages by making a new outgoing copy for each target, with its own message id and the
 * signed-in user as sender. forwardOne handles short payloads on the calling thread and passes
 * those of kLongUnits or more to forwardLong, which parses and encodes on a worker. Both store the
 * copy before sending it, so a copy that cannot be stored is not sent. The two list methods await
 * one copy at a time, which keeps the copies in order.
 */
#include "core/forward/forward_service.h"

#include "core/app/ui_bridge.h"
#include "core/auth/auth_store.h"
#include "core/db/db_helper.h"
#include "core/models/im_constants.h"
#include "core/sender/media_payloads.h"
#include "core/sender/own_frame.h"
#include "core/store/chat_store.h"
#include "core/ws/ws_client.h"
#include "core/models/msg_id_generator.h"

#include "utils/background_pool.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>

namespace {

void markForwarded(Json &payload, const MessageModel &source, qint64 at)
{
    MediaPayloads::stripLocal(payload);
    // Assigning replaces a "forward" entry already there, so a message forwarded twice names the
    // message it was last copied from, not the first one.
    payload["forward"] = Json{{"fromUid", source.fromUid},
                              {"fromMsgId", json::toStd(source.msgId)},
                              {"fromConvId", source.convId},
                              {"at", at}};
}

// The payload travels as a string holding JSON, not as a nested object. `replyTo` is null because
// the copy answers nothing in the target conversation.
Json frameData(const MessageModel &copy)
{
    return Json{{"convId", copy.convId},
                {"msgId", json::toStd(copy.msgId)},
                {"fromUid", copy.fromUid},
                {"toUid", copy.toUid},
                {"msgType", json::toStd(copy.msgType)},
                {"payload", json::toStd(copy.payload)},
                {"timestamp", copy.timestamp},
                {"replyTo", nullptr}};
}

// A long copy as built on a worker: its payload (an object, else the text as it is) and its
// frame, empty when longer than the link carries.
struct LongCopy {
    // Set on the worker instead of throwing there; forwardLong turns it into NotUploaded after the
    // await.
    bool unfinished = false;
    std::optional<Json> object;
    QString text;
    QByteArray frame;
};

// Runs on a pool thread and works only on its arguments, which are copies, so it must not reach
// for the stores or the bridge.
std::shared_ptr<LongCopy> buildLong(const MessageModel &source, MessageModel copy, bool isGroup)
{
    auto built = std::make_shared<LongCopy>();
    auto payload = json::parse(source.payload);
    if (payload && MediaPayloads::isUnfinishedUpload(*payload)) {
        built->unfinished = true;
        return built;
    }
    if (payload && payload->is_object()) {
        markForwarded(*payload, source, copy.timestamp);
        // Must come before the frame is encoded, since frameData() reads the payload from `copy`.
        copy.payload = json::dumpString(*payload);
        built->object = std::move(*payload);
    }
    built->frame = ownframe::encoded(WSClient::messageFrame(isGroup, frameData(copy)));
    if (!built->object && !built->frame.isEmpty())
        built->text = std::move(copy.payload);
    return built;
}

} // namespace

// A payload that is not a JSON object has no place for the forward mark and is returned unchanged.
QString ForwardService::forwardedPayload(const MessageModel &source, qint64 at)
{
    auto payload = json::parse(source.payload);
    if (!payload || !payload->is_object())
        return source.payload;
    markForwarded(*payload, source, at);
    return json::dumpString(*payload);
}

QCoro::Task<void> ForwardService::forwardOne(MessageModel message, ForwardTarget target)
{
    if (message.payload.size() >= ownframe::kLongUnits) {
        auto forwarding = forwardLong(std::move(message), target);
        co_await std::move(forwarding);
        co_return;
    }
    // The upload check comes before an id is generated or anything is stored, so a refused message
    // leaves no trace in the target conversation.
    if (const auto source = json::parse(message.payload); source && MediaPayloads::isUnfinishedUpload(*source))
        throw NotUploaded();
    const qint64 uid = AuthStore::instance().uid();
    // One reading of the clock serves both the copy's timestamp and the "at" of its forward mark,
    // so the two agree.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString msgId = MsgIdGenerator::generate(uid);
    // A group copy has no single receiver, so it carries 0; convId tells where it belongs.
    const qint64 toUid = target.isGroup ? 0 : target.targetId;
    MessageModel copy(msgId, target.convId, uid, toUid, message.msgType, forwardedPayload(message, now), now,
                      QString(MessageStatus::Sending));
    auto storing = storeCopy(copy, target);
    co_await std::move(storing);
    WSClient::instance().sendMessage(target.isGroup, frameData(copy));
}

QCoro::Task<void> ForwardService::storeCopy(MessageModel copy, ForwardTarget target)
{
    const QString frameType = target.isGroup ? QStringLiteral("GROUP") : QStringLiteral("PRIVATE");
    auto store = ChatStore::instance().addOutgoingMessage(std::move(copy), frameType);
    try {
        co_await std::move(store);
    } catch (const DbFull &) {
        // Not stored, so not sent: the user hears why here, the caller that it failed.
        UiBridge::instance().showToast(QStringLiteral("存储空间不足，消息未发送"));
        // Rethrown so that the caller stops before its send step.
        throw;
    }
}

QCoro::Task<void> ForwardService::forwardLong(MessageModel message, ForwardTarget target)
{
    const qint64 uid = AuthStore::instance().uid();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString msgId = MsgIdGenerator::generate(uid);
    const qint64 toUid = target.isGroup ? 0 : target.targetId;
    // In line with what is sent before and after it, however long this one takes to build.
    OutgoingPlace place = ChatStore::instance().takeOutgoingPlace();
    // Reading, marking and encoding megabytes held the UI thread well past a frame.
    MessageModel copy(msgId, target.convId, uid, toUid, message.msgType, QString(), now, QString(MessageStatus::Sending));
    // `message` and `copy` are copied into the job, so the worker shares no object with this
    // coroutine.
    auto building = QtConcurrent::run(backgroundPool(), buildLong, message, copy, target.isGroup);
    const std::shared_ptr<LongCopy> built = co_await std::move(building);
    if (built->unfinished)
        throw NotUploaded();
    // Neither stored nor sent to this target, nor to the next: a copy no receiver takes
    // would only ever read failed.
    if (built->frame.isEmpty()) {
        UiBridge::instance().showToast(ownframe::tooLongToForward());
        throw TooLong();
    }
    // The parsed object is moved on to the store, which spares this thread from parsing megabytes
    // again. `copy` still supplies the conversation and the message type.
    if (built->object) {
        // Stored as a long text of one's own is: its row written on a worker.
        auto store = ChatStore::instance().addLocalMessage(std::move(*built->object), copy.convId, uid, msgId,
                                                           copy.msgType, toUid, std::nullopt, std::move(place));
        try {
            co_await std::move(store);
        } catch (const DbFull &) {
            UiBridge::instance().showToast(QStringLiteral("存储空间不足，消息未发送"));
            throw;
        }
    } else {
        copy.payload = std::move(built->text);
        auto storing = storeCopy(copy, target);
        co_await std::move(storing);
    }
    // Signed out while the copy was stored: nothing goes out in the next session's name.
    if (AuthStore::instance().uid() != uid)
        throw std::runtime_error("signed out while forwarding");
    // The frame was encoded on the worker, so only finished bytes are handed over here, with the
    // id the copy was stored under.
    WSClient::instance().sendEncoded(std::move(built->frame), msgId);
}

// Goes target by target, so each conversation gets the messages in list order: messages 1 and 2 to
// A and B go as A1, A2, B1, B2. An exception from one copy ends both loops; the copies before it
// stay stored and sent.
QCoro::Task<void> ForwardService::forwardManyToManyTargets(QList<MessageModel> messages, QList<ForwardTarget> targets)
{
    for (const ForwardTarget &target : targets)
        for (const MessageModel &message : messages) {
            auto one = forwardOne(message, target);
            co_await std::move(one);
        }
}

QCoro::Task<ForwardService::Offered> ForwardService::forwardOffered(qint64 convId, QStringList msgIds,
                                                                   QList<ForwardTarget> targets)
{
    Offered done;
    for (const ForwardTarget &target : targets)
        for (const QString &id : std::as_const(msgIds)) {
            // Looked up anew for each copy, because the message can change or vanish while earlier
            // copies are awaited. One that is gone is skipped and the loop goes on, unlike a
            // failed forward, which throws.
            const offered::Found now = offered::find(convId, id);
            if (!now.message) {
                // Holds a single state, so with several messages left out the last one's is
                // reported.
                done.leftOut = now.state;
                continue;
            }
            auto one = forwardOne(*now.message, target);
            co_await std::move(one);
            // Counted only after the await, so a copy that threw is not included.
            ++done.copies;
        }
    co_return done;
}
