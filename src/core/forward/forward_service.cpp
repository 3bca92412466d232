#include "core/forward/forward_service.h"

#include "core/app/ui_bridge.h"
#include "core/auth/auth_store.h"
#include "core/db/db_helper.h"
#include "core/models/im_constants.h"
#include "core/sender/media_payloads.h"
#include "core/store/chat_store.h"
#include "core/ws/ws_client.h"
#include "core/models/msg_id_generator.h"

#include <QDateTime>

QString ForwardService::forwardedPayload(const MessageModel &source, qint64 at)
{
    auto payload = json::parse(source.payload);
    if (!payload || !payload->is_object())
        return source.payload;
    MediaPayloads::stripLocal(*payload);
    (*payload)["forward"] = Json{{"fromUid", source.fromUid},
                                 {"fromMsgId", json::toStd(source.msgId)},
                                 {"fromConvId", source.convId},
                                 {"at", at}};
    return json::dumpString(*payload);
}

QCoro::Task<void> ForwardService::forwardOne(MessageModel message, ForwardTarget target)
{
    if (const auto source = json::parse(message.payload); source && MediaPayloads::isUnfinishedUpload(*source))
        throw NotUploaded();
    const qint64 uid = AuthStore::instance().uid();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString msgId = MsgIdGenerator::generate(uid);
    const qint64 toUid = target.isGroup ? 0 : target.targetId;
    MessageModel copy(msgId, target.convId, uid, toUid, message.msgType, forwardedPayload(message, now), now,
                      QString(MessageStatus::Sending));
    const QString frameType = target.isGroup ? QStringLiteral("GROUP") : QStringLiteral("PRIVATE");
    auto store = ChatStore::instance().addOutgoingMessage(copy, frameType);
    try {
        co_await std::move(store);
    } catch (const DbFull &) {
        // Not stored, so not sent: the user hears why here, the caller that it failed.
        UiBridge::instance().showToast(QStringLiteral("存储空间不足，消息未发送"));
        throw;
    }
    WSClient::instance().sendMessage(target.isGroup, Json{{"convId", copy.convId},
                                                          {"msgId", json::toStd(copy.msgId)},
                                                          {"fromUid", copy.fromUid},
                                                          {"toUid", copy.toUid},
                                                          {"msgType", json::toStd(copy.msgType)},
                                                          {"payload", json::toStd(copy.payload)},
                                                          {"timestamp", copy.timestamp},
                                                          {"replyTo", nullptr}});
}

QCoro::Task<void> ForwardService::forwardManyToManyTargets(QList<MessageModel> messages, QList<ForwardTarget> targets)
{
    for (const ForwardTarget &target : targets)
        for (const MessageModel &message : messages) {
            auto one = forwardOne(message, target);
            co_await std::move(one);
        }
}
