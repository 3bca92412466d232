#include "features/chat/voice/voice_call_start.h"

#include "core/audio/audio_service.h"
#include "core/auth/auth_store.h"
#include "core/media/call_sound_service.h"
#include "core/store/call_store.h"
#include "core/store/chat_store.h"
#include "core/store/friend_store.h"
#include "core/ws/ws_client.h"
#include "features_desktop/call/voice_call_page.h"
#include "platform/audio_input.h"
#include "platform/media_module.h"
#include "widgets/app_navigator.h"
#include "widgets/top_toast.h"

#include <QDateTime>
#include <QDebug>
#include <QWidget>

namespace mobile {

namespace {

// Text when present and text, "" when absent or null; nullopt for any other kind.
std::optional<QString> textField(const Json &data, const char *key)
{
    const auto it = data.find(key);
    if (it == data.end() || it->is_null())
        return QString();
    if (!it->is_string())
        return std::nullopt;
    return json::toQString(it->get_ref<const std::string &>());
}

bool microphoneAvailable()
{
    // A desktop asks no permission: a microphone that exists counts as granted.
    if (AudioInput *in = AudioService::instance().input())
        return in->available();
    try {
        const std::unique_ptr<AudioInput> probe = AudioInput::create();
        return probe && probe->available();
    } catch (...) {
        return false;
    }
}

// The room is still there and, when it stands on a navigator, has not left it.
bool stillOpen(const QPointer<QWidget> &room)
{
    if (!room)
        return false;
    for (QWidget *p = room->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<AppNavigator *>(p))
            return AppNavigator::isOpen(room);
    return true;
}

} // namespace

QString VoiceCallStart::channelRequestId(qint64 a, qint64 b)
{
    return QStringLiteral("p_%1_%2").arg(std::min(a, b)).arg(std::max(a, b));
}

QString VoiceCallStart::newCallId(qint64 uid, qint64 nowMs)
{
    return QStringLiteral("c_%1_%2").arg(nowMs).arg(uid);
}

std::optional<RtcTokenResp> VoiceCallStart::parseTokenReply(const Json &reply)
{
    const Json body = reply.is_object() ? reply : Json::object();
    const auto code = body.find("code");
    if (code == body.end() || !code->is_number() || code->get<double>() != 200.0)
        return std::nullopt;
    const Json data = body.contains("data") && body["data"].is_object() ? body["data"] : Json::object();
    RtcTokenResp r;
    const auto appId = textField(data, "appId");
    const auto channelId = textField(data, "channelId");
    const auto callerToken = textField(data, "callerToken");
    const auto callerUid = textField(data, "callerUid");
    // The callee's fields are read (a malformed one fails the reply) but not kept.
    const auto calleeToken = textField(data, "calleeToken");
    const auto calleeUid = textField(data, "calleeUid");
    if (!appId || !channelId || !callerToken || !callerUid || !calleeToken || !calleeUid)
        return std::nullopt;
    r.appId = *appId;
    r.channelId = *channelId;
    r.callerToken = *callerToken;
    r.callerUid = *callerUid;
    return r;
}

QCoro::Task<std::optional<RtcTokenResp>> VoiceCallStart::fetchRtcToken(QString channelId, qint64 fromUid,
                                                                       qint64 toUid)
{
    try {
        auto request = ApiClient::instance().post(
            QStringLiteral("/rtc/token"),
            Json{{"channelId", json::toStd(channelId)}, {"fromUid", fromUid}, {"toUid", toUid}});
        const ApiResponse r = co_await std::move(request);
        co_return parseTokenReply(r.body);
    } catch (const std::exception &e) {
        // The error's text holds no body or header.
        qDebug().noquote() << "[Call] ❌ 获取通话Token失败:" << e.what();
        co_return std::nullopt;
    }
}

QString VoiceCallStart::peerName(qint64 uid)
{
    const FriendStore &friends = FriendStore::instance();
    const QString name = friends.getDisplayName(uid, QString()).trimmed();
    if (!name.isEmpty())
        return name;
    if (const std::optional<Json> record = friends.friendRecord(uid)) {
        for (const char *key : {"remark", "name", "nickname", "username"}) {
            const auto it = record->find(key);
            if (it == record->end() || it->is_null())
                continue;
            const QString v = (it->is_string() ? json::toQString(it->get_ref<const std::string &>())
                                               : json::dumpString(*it))
                                  .trimmed();
            if (!v.isEmpty())
                return v;
            break; // the first present one decides
        }
    }
    return QStringLiteral("对方");
}

QCoro::Task<void> VoiceCallStart::start(QPointer<QWidget> room, qint64 peer, std::function<void()> beforeAsk)
{
    if (!stillOpen(room))
        co_return;
    if (CallStore::instance().active()) {
        TopToast::show(room, QStringLiteral("通话进行中"));
        co_return;
    }
    if (beforeAsk)
        beforeAsk();
    // A desktop asks no permission; without any microphone the call still goes ahead (the
    // engine sends silence) and the user is told why he will not be heard. The microphone
    // is asked once its module opened off this thread.
    if (!AudioService::instance().input() && !AudioInput::ready()) {
        co_await mediamodule::opened();
        if (!stillOpen(room))
            co_return;
    }
    if (!microphoneAvailable())
        TopToast::show(room, QStringLiteral("未检测到麦克风"));
    const qint64 uid = AuthStore::instance().uid();
    const QString name = peerName(peer);
    if (peer <= 0) {
        TopToast::show(room, QStringLiteral("对方ID无效"));
        co_return;
    }
    const QString channel = channelRequestId(uid, peer);
    const QString callId = newCallId(uid, QDateTime::currentMSecsSinceEpoch());
    auto fetch = fetchRtcToken(channel, uid, peer);
    const std::optional<RtcTokenResp> resp = co_await std::move(fetch);
    if (!stillOpen(room))
        co_return;
    if (!resp) {
        TopToast::show(room, QStringLiteral("获取通话Token失败"));
        co_return;
    }
    if (AuthStore::instance().uid() != uid)
        co_return; // signed out meanwhile
    // A call placed meanwhile (an incoming one answered) keeps the line.
    if (CallStore::instance().active()) {
        TopToast::show(room, QStringLiteral("通话进行中"));
        co_return;
    }
    // The channel is the one the server answered, not the one asked for.
    WSClient::instance().send(Json{{"type", "CALL_INVITE"},
                                   {"data", Json{{"callId", json::toStd(callId)},
                                                 {"appId", json::toStd(resp->appId)},
                                                 {"channelId", json::toStd(resp->channelId)},
                                                 {"fromUid", uid},
                                                 {"fromNick", json::toStd(AuthStore::instance().nickname())},
                                                 {"toUid", peer},
                                                 {"toNick", json::toStd(name)}}}});
    qInfo().noquote() << "[Call] 📞 呼叫" << peer << "callId=" << callId;
    auto record = ChatStore::instance().upsertCallText(callId, uid, peer);
    co_await std::move(record);
    auto outgoing = CallStore::instance().startOutgoing(resp->appId, callId, resp->channelId, name, resp->callerToken);
    co_await std::move(outgoing);
    CallSoundService::instance().play();
    VoiceCallPage::open();
}

} // namespace mobile
