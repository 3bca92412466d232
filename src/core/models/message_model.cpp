/*
 * Turns loosely typed records into messages and messages into database rows, and reads what a
 * message's JSON payload holds. fromMap accepts mixed value forms, and toDbMap writes keys that
 * fromMap reads. The payload stays plain text: burnSeconds, contentText and contentHead read it
 * afresh on each call, so a changed payload needs no other update. From kLongPayload units on they
 * scan it, with a full parse as the fallback for the content. textPayloadJson builds the layout
 * they read.
 */
#include "core/models/message_model.h"

#include "core/models/im_constants.h"
#include "utils/json_text_field.h"

#include <QDateTime>
#include <stdexcept>

void BurnLeftNotifier::setValue(qint64 v)
{
    // An unchanged value sends no signal. The new value is stored before the signal goes out, so a
    // slot reading it back sees the new one.
    if (v == m_value)
        return;
    m_value = v;
    emit valueChanged(v);
}

MessageModel::MessageModel(QString msgId_, qint64 convId_, qint64 fromUid_, qint64 toUid_, QString msgType_,
                           QString payload_, qint64 timestamp_, QString status_, std::optional<qint64> localSeq_,
                           std::optional<QString> replyTo_)
    : localSeq(localSeq_), msgId(std::move(msgId_)), convId(convId_), fromUid(fromUid_), toUid(toUid_),
      msgType(std::move(msgType_)), payload(std::move(payload_)), timestamp(timestamp_), status(std::move(status_)),
      replyTo(std::move(replyTo_))
{
}

namespace {

// From this size on, a payload's text is read without building a document (the general
// reader took 40 ms for a 1 MB text, read again for each row built from it).
constexpr qsizetype kLongPayload = 64 * 1024;

// The "content" text of a long payload; nullopt where the general reader must decide (not
// an object, no text content, the key written twice).
std::optional<QString> longContentText(const QString &payload)
{
    QString text;
    // Invalid returns an empty but set optional, which stops the caller from parsing the payload
    // again; only Other leaves it unset and leads to the full parse.
    switch (json::topLevelText(payload, u"content", text)) {
    case json::FieldRead::Text:
        return text;
    case json::FieldRead::Invalid:
        return QString(); // as the general reader: nothing
    case json::FieldRead::Other:
        break;
    }
    return std::nullopt;
}

// The text form of any JSON value: a string as it is, everything else as compact JSON.
QString textForm(const Json &v)
{
    if (v.is_string())
        return json::toQString(v.get_ref<const std::string &>());
    return json::dumpString(v);
}

// An integer as it is; anything else through its text form as a decimal integer.
std::optional<qint64> lenientId(const Json &map, const char *key)
{
    auto it = map.find(key);
    if (it == map.end())
        return std::nullopt;
    if (it->is_number_integer() || it->is_number_unsigned())
        return json::intOpt(*it);
    // The text step lets "42" in quotes through as 42, while null, true and 1.5 fail the
    // conversion and give nullopt.
    bool ok = false;
    const qint64 n = textForm(*it).toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// A missing key and a JSON null look the same to the caller. The pointer refers into `map`, so it
// holds only while that object lives unchanged.
const Json *present(const Json &map, const char *key)
{
    auto it = map.find(key);
    return (it == map.end() || it->is_null()) ? nullptr : &*it;
}

QString requiredText(const Json &v, const char *what)
{
    if (!v.is_string())
        throw std::invalid_argument(std::string("message ") + what + " is not a string");
    return json::toQString(v.get_ref<const std::string &>());
}

} // namespace

MessageModel MessageModel::fromMap(const Json &map)
{
    // Anything but an object is read as an empty one, giving a message made of defaults.
    static const Json kEmpty = Json::object();
    const Json &m = map.is_object() ? map : kEmpty;

    std::optional<qint64> localSeq;
    if (const Json *v = present(m, "local_seq")) {
        // Unlike the ids, a wrong type here throws instead of falling back, as it does for the
        // message type and the status.
        if (!v->is_number_integer() && !v->is_number_unsigned())
            throw std::invalid_argument("message local_seq is not an integer");
        localSeq = json::intOpt(*v);
    }
    auto msgIdIt = m.find("msg_id");
    const QString msgId = msgIdIt == m.end() ? QStringLiteral("null") : textForm(*msgIdIt);

    // A null "msg_type" falls through to "msgType", but a non-string one throws before the second
    // key is tried.
    QString msgType = QString(MessageType::Text);
    if (const Json *v = present(m, "msg_type"))
        msgType = requiredText(*v, "type");
    else if (const Json *alt = present(m, "msgType"))
        msgType = requiredText(*alt, "type");

    auto payloadIt = m.find("payload");
    // An object payload is stored as its JSON text and a string one unchanged, so both forms read
    // alike later.
    const QString payload = payloadIt == m.end() ? QStringLiteral("null") : textForm(*payloadIt);

    // A missing or unreadable time becomes the present moment.
    const qint64 timestamp = lenientId(m, "timestamp").value_or(QDateTime::currentMSecsSinceEpoch());
    QString status = QString(MessageStatus::Received);
    if (const Json *v = present(m, "status"))
        status = requiredText(*v, "status");

    std::optional<QString> replyTo;
    if (const Json *v = present(m, "reply_to"))
        replyTo = textForm(*v);

    return MessageModel(msgId, lenientId(m, "conv_id").value_or(0), lenientId(m, "from_uid").value_or(0),
                        lenientId(m, "to_uid").value_or(0), msgType, payload, timestamp, status, localSeq, replyTo);
}

MessageModel MessageModel::empty()
{
    return MessageModel(QStringLiteral("temp"), 0, 0, 0, QString(MessageType::Video), QStringLiteral("{}"),
                        QDateTime::currentMSecsSinceEpoch(), QStringLiteral("temp"));
}

Json MessageModel::toDbMap() const
{
    // localSeq is left out, so a message read back from this map has none; a null "reply_to" reads
    // back as no reply.
    Json row = Json::object();
    row["msg_id"] = json::toStd(msgId);
    row["conv_id"] = convId;
    row["from_uid"] = fromUid;
    row["to_uid"] = toUid;
    row["msg_type"] = json::toStd(msgType);
    row["payload"] = json::toStd(payload);
    row["timestamp"] = timestamp;
    row["status"] = json::toStd(status);
    row["reply_to"] = replyTo ? Json(json::toStd(*replyTo)) : Json(nullptr);
    return row;
}

// msgId, convId and replyTo carry over as they are; a patch field left unset keeps the source's
// value.
MessageModel MessageModel::copyWith(const MessagePatch &p) const
{
    MessageModel copy = *this; // shares burnLeftNotifier with the source
    if (p.fromUid)
        copy.fromUid = *p.fromUid;
    if (p.localSeq)
        copy.localSeq = *p.localSeq;
    if (p.msgType)
        copy.msgType = *p.msgType;
    if (p.payload)
        copy.payload = *p.payload;
    if (p.status)
        copy.status = *p.status;
    if (p.timestamp)
        copy.timestamp = *p.timestamp;
    if (p.toUid)
        copy.toUid = *p.toUid;
    return copy;
}

qint64 MessageModel::burnSeconds() const
{
    // A long payload (a long text) is skimmed, not parsed: the lists ask for every row.
    if (payload.size() >= kLongPayload)
        return json::topLevelIntegerOfWritten(payload, u"burnSeconds").value_or(0);
    const auto doc = json::parse(payload);
    if (!doc || !doc->is_object())
        return 0;
    auto it = doc->find("burnSeconds");
    // The type is strict: "30" in quotes or 30.0 counts as no burn time.
    if (it == doc->end() || !(it->is_number_integer() || it->is_number_unsigned()))
        return 0;
    return json::intOpt(*it).value_or(0);
}

QString MessageModel::contentText() const
{
    if (payload.isEmpty())
        return {};
    if (payload.size() >= kLongPayload) {
        if (std::optional<QString> text = longContentText(payload))
            return *std::move(text);
    }
    const auto doc = json::parse(payload);
    if (!doc || !doc->is_object())
        return {};
    auto it = doc->find("content");
    if (it == doc->end() || it->is_null())
        return {};
    return textForm(*it);
}

QString MessageModel::contentHead(qsizetype units, bool *more) const
{
    bool goesOn = false;
    QString head;
    // A long payload as this program writes it opens with its "content"; anything else is
    // read whole.
    if (payload.size() < kLongPayload || !json::leadingTextHead(payload, u"content", units, head, goesOn)) {
        head = contentText();
        goesOn = head.size() > units;
        // If the last unit kept would be the first half of a surrogate pair, the cut moves back
        // one: with `units` 5 and a pair at offsets 4 and 5, 4 units stay. `units` must be at
        // least 1 here.
        if (goesOn)
            head.truncate(units - (head.at(units - 1).isHighSurrogate() ? 1 : 0));
    }
    if (more)
        *more = goesOn;
    return head;
}

QString MessageModel::textPayload(const QString &content, const QList<qint64> &atList, qint64 burnSeconds)
{
    return json::dumpString(textPayloadJson(content, atList, burnSeconds));
}

Json MessageModel::textPayloadJson(const QString &content, const QList<qint64> &atList, qint64 burnSeconds)
{
    Json p = Json::object();
    p["content"] = json::toStd(content);
    // Repeated ids are dropped in order of first appearance: 7, -1, 7 becomes 7, -1. An empty list
    // writes no "atList".
    QList<qint64> unique;
    for (qint64 uid : atList)
        if (!unique.contains(uid))
            unique.append(uid);
    if (!unique.isEmpty()) {
        Json at = Json::array();
        for (qint64 uid : unique)
            at.push_back(uid);
        p["atList"] = std::move(at);
    }
    // 0 or less writes no key, which burnSeconds() reads back as 0.
    if (burnSeconds > 0)
        p["burnSeconds"] = burnSeconds;
    return p;
}
