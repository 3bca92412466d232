#pragma once
// Strict readers of the fields a frame handler needs: a wrong type raises, and the
// link's dispatch drops the frame.
#include "utils/json.h"

#include <QString>
#include <stdexcept>
#include <string>

namespace framefields {

inline bool isInteger(const Json &v) { return v.is_number_integer() || v.is_number_unsigned(); }

// The integer under `key`; raises when it is missing, of another type or past 63 bits.
inline qint64 requireInt(const Json &obj, const char *key)
{
    if (obj.is_object()) {
        auto it = obj.find(key);
        if (it != obj.end() && isInteger(*it))
            if (const auto n = json::intOpt(*it))
                return *n;
    }
    throw std::invalid_argument(std::string("frame field is not an integer: ") + key);
}

// The text under `key`; raises when it is missing or of another type.
inline QString requireText(const Json &obj, const char *key)
{
    if (obj.is_object()) {
        auto it = obj.find(key);
        if (it != obj.end() && it->is_string())
            return json::toQString(it->get_ref<const std::string &>());
    }
    throw std::invalid_argument(std::string("frame field is not a text: ") + key);
}

// The id of a record under the first key that holds one; none when that value is not a
// positive 63-bit integer.
inline std::optional<qint64> recordId(const Json &record, const char *key, const char *otherKey)
{
    if (!record.is_object())
        return std::nullopt;
    for (const char *k : {key, otherKey}) {
        auto it = record.find(k);
        if (it != record.end() && !it->is_null())
            return json::positiveId(*it);
    }
    return std::nullopt;
}

} // namespace framefields
