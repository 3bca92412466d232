#pragma once
// The forgiving readers of the moments records: a missing or mistyped field gives a
// default instead of failing the record.
#include "utils/json.h"
#include "utils/shown_text.h"

#include <QString>
#include <optional>

namespace lenient {

// Absent or null: the empty text; any other value its text form (a number its digits).
QString text(const Json &object, const char *key);
// text() as far as a view shows it (showntext::bounded): a text of megabytes from outside is
// neither decoded nor kept past that.
QString shown(const Json &object, const char *key, showntext::Limit limit);
QString shown(const Json &value, showntext::Limit limit);
// Absent or null: 0. An integer as it is; anything else through its text form: surrounding
// white space ignored, a sign and a "0x" prefix accepted, "012" is 12; text that is no
// integer ("12.5", "abc") or out of range gives 0.
qint64 toInt(const Json &value);
qint64 integer(const Json &object, const char *key);
qint64 parseInt(const QString &text);
// A boolean as it is; otherwise the lower-cased text form: "true"/"1" true,
// "false"/"0" false, anything else no answer.
std::optional<bool> toBool(const Json &value);
// The member, or null when absent.
Json member(const Json &object, const char *key);
// The same, in place (a text of megabytes is not copied).
const Json &memberRef(const Json &object, const char *key);

} // namespace lenient
