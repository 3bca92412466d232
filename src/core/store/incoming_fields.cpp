/*
 * Each check looks at the JSON type before reading the value, so a wrong type gives none. A quote
 * passes the payload check first, then the id check on its "msg_id".
 */
#include "core/store/incoming_fields.h"

namespace incoming {

std::optional<QString> messageId(const Json &value)
{
    if (value.is_string()) {
        const std::string &text = value.get_ref<const std::string &>();
        if (text.empty() || text.size() > 20)
            return std::nullopt;
        // Signs, spaces and non-ASCII digits fail; "007" passes with its zeros kept.
        for (const char c : text)
            if (c < '0' || c > '9')
                return std::nullopt;
        return QString::fromLatin1(text.data(), qsizetype(text.size()));
    }
    // An unsigned JSON integer has at most 20 digits.
    if (value.is_number_unsigned() && value.get<quint64>() > 0)
        return QString::number(value.get<quint64>());
    // Signed values are taken here; an unsigned 0 reaches this line too and fails the same test.
    if (value.is_number_integer() && value.get<qint64>() > 0)
        return QString::number(value.get<qint64>());
    return std::nullopt;
}

std::optional<Json> payloadObject(const Json &value)
{
    if (value.is_object())
        return value;
    if (value.is_string()) {
        auto parsed = json::parse(QByteArray::fromStdString(value.get_ref<const std::string &>()));
        if (parsed && parsed->is_object())
            return parsed;
    }
    return std::nullopt;
}

std::optional<QString> replyRef(const Json &value)
{
    const auto quote = payloadObject(value);
    if (!quote)
        return std::nullopt;
    const auto id = quote->find("msg_id");
    if (id == quote->end() || !messageId(*id))
        return std::nullopt;
    // A text quote is handed back as it came, not rebuilt from the parsed object.
    return value.is_string() ? json::toQString(value.get_ref<const std::string &>()) : json::dumpString(value);
}

} // namespace incoming
