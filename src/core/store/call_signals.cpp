// The call-signalling frames, as the link hands them to the call store.
#include "core/app/ui_bridge.h"
#include "core/media/call_sound_service.h"
#include "core/store/call_store.h"

#include <QDebug>

namespace {

// The text form of a field: "" when absent or null.
QString textOf(const Json &data, const char *key)
{
    const auto it = data.find(key);
    if (it == data.end() || it->is_null())
        return {};
    return it->is_string() ? json::toQString(it->get<std::string>()) : json::toQString(it->dump());
}

std::optional<QString> optionalText(const Json &data, const char *key)
{
    const auto it = data.find(key);
    if (it == data.end() || it->is_null())
        return std::nullopt;
    return textOf(data, key);
}

// Parsed from its text form; 0 when absent or not a number.
qint64 uidOf(const Json &data, const char *key)
{
    bool ok = false;
    const qint64 n = textOf(data, key).trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

void stopRing() { CallSoundService::instance().stop(); }

} // namespace

QCoro::Task<void> CallStore::handleCallSignal(QString type, Json data)
{
    if (!data.is_object())
        co_return;
    if (type == u"CALL_INVITE") {
        auto task = onInvite(std::move(data));
        co_await std::move(task);
    } else if (type == u"CALL_CANCEL") {
        UiBridge::instance().hideCallBubble();
        const QString id = textOf(data, "callId");
        if (!id.isEmpty() && id == m_callId) {
            auto task = hangup();
            co_await std::move(task);
        }
        stopRing();
    } else if (type == u"CALL_REJECTED" || type == u"CALL_BUSY") {
        // A late refusal of another call must not end (or hide) the one now running.
        if (!namesCurrentCall(data))
            co_return;
        UiBridge::instance().hideCallBubble();
        stopRing();
        UiBridge::instance().showToast(type == u"CALL_BUSY" ? QStringLiteral("对方忙线中")
                                                            : QStringLiteral("对方未接通"));
        hangupDetached();
    } else if (type == u"CALL_HANGUP") {
        UiBridge::instance().hideCallBubble();
        stopRing();
        // The peer hung up: a call the channel ended just before was not interrupted.
        if (const QString id = textOf(data, "callId");
            !m_interruptedCallId.isEmpty() && (id.isEmpty() || id == m_interruptedCallId)) {
            m_interruptedCallId.clear();
            m_interruptGrace.stop();
        }
        if (!namesCurrentCall(data))
            co_return;
        hangupDetached();
    } else if (type == u"CALL_START") {
        auto task = onStart(std::move(data));
        co_await std::move(task);
    } else if (type == u"CALL_INVITE_ACK" || type == u"CALL_ACCEPT") {
        // Only the answer to the call this side placed: a stray accept while idle would
        // leave a "connecting" state without a call that refuses every later call as busy.
        if (m_phase != CallPhase::outgoing || !namesCurrentCall(data)) {
            qInfo().noquote() << "[Call] 忽略不属于当前通话的" << type;
            co_return;
        }
        if (type == u"CALL_ACCEPT")
            set(m_phase, CallPhase::connecting);
        set(m_statusText, type == u"CALL_ACCEPT" ? QStringLiteral("对方已接听，正在建立通话...")
                                                 : QStringLiteral("正在呼叫..."));
    }
}

bool CallStore::namesCurrentCall(const Json &data) const
{
    const QString id = textOf(data, "callId");
    return active() && !m_callId.isEmpty() && (id.isEmpty() || id == m_callId);
}

QCoro::Task<void> CallStore::onInvite(Json data)
{
    const QString callId = textOf(data, "callId");
    const QString channelId = textOf(data, "channelId");
    const qint64 fromUid = uidOf(data, "fromUid");
    // A blocked caller is refused without a word to the user: no record, ring or page.
    if (hooks().blocked(fromUid)) {
        qInfo().noquote() << "[Call] 拒绝黑名单用户的来电" << callId;
        hooks().send(Json{{"type", "CALL_REJECT"},
                          {"data",
                           {{"callId", json::toStd(callId)},
                            {"channelId", json::toStd(channelId)},
                            {"reason", "REJECT"}}}});
        co_return;
    }
    std::optional<qint64> timestamp;
    if (const auto it = data.find("timestamp"); it != data.end() && it->is_number_integer())
        timestamp = it->get<qint64>();
    // The record line is written for every invitation, also one refused as busy.
    auto record = hooks().recordCall(callId, fromUid, uidOf(data, "toUid"), timestamp);
    co_await std::move(record);
    if (active() && m_callId != callId) {
        qInfo().noquote() << "[Call] 通话中，回复忙线" << callId;
        hooks().send(Json{{"type", "CALL_BUSY"},
                          {"data", {{"callId", json::toStd(callId)}, {"channelId", json::toStd(channelId)}}}});
        co_return;
    }
    // A friend is shown as this user named him; the frame's name only stands for a stranger
    // (anyone can claim a friend's nickname), so a stranger is marked as one on the pages.
    QString nick = hooks().friendName(fromUid);
    if (nick.isEmpty())
        nick = textOf(data, "fromNick");
    onIncoming(textOf(data, "appId"), callId, channelId, nick, optionalText(data, "gslbServer"),
               textOf(data, "token"), !hooks().isFriend(fromUid));
    if (m_callId == callId)
        m_peerUid = fromUid;
    hooks().noteName(fromUid, textOf(data, "fromNick"));
    CallSoundService::instance().play();
    UiBridge::instance().showIncomingCallPage();
}

QCoro::Task<void> CallStore::onStart(Json data)
{
    UiBridge::instance().hideCallBubble();
    const QString id = textOf(data, "callId");
    if (id.isEmpty() || id != m_callId)
        co_return;
    // Only a call placed or answered here starts: a start for a call still ringing would
    // open the microphone without the user's answer.
    if (!m_takenPart) {
        qInfo().noquote() << "[Call] 忽略未接听通话的 CALL_START" << id;
        co_return;
    }
    if (data.contains("appId"))
        m_appId = textOf(data, "appId");
    if (data.contains("channelId"))
        m_channelId = textOf(data, "channelId");
    if (data.contains("gslbServer"))
        m_gslbServer = optionalText(data, "gslbServer");
    const QString tokenSelf = textOf(data, "tokenSelf");
    if (!tokenSelf.isEmpty())
        m_token = tokenSelf;
    const QString nick = textOf(data, "peerNick").trimmed();
    if (!nick.isEmpty())
        m_peerNick = nick;
    if (m_peerUid > 0)
        hooks().noteName(m_peerUid, nick);
    emit changed();
    if (!m_callPageShown) {
        set(m_callPageShown, true);
        UiBridge::instance().showVoiceCallPage();
    }
    if (!m_joined) {
        auto task = startJoin(tokenSelf, QString::number(hooks().ownUid()));
        co_await std::move(task);
    }
    stopRing();
}
