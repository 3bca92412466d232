#pragma once
#include <QString>
#include <QStringView>
#include <optional>

// One text field of a long JSON object read straight from its UTF-16 text: the whole text
// is checked as JSON (as strictly as the general reader, nesting bounded by json::kMaxDepth)
// but no document is built, and the field's text is decoded into one string. A 1 MB message
// text took ~15 ms through a document (three copies of it in new memory); this makes one.
namespace json {

enum class FieldRead {
    Text,    // an object whose `key` is a string, given in `out`
    Other,   // valid, but not that: not an object, no such key, not a string, or the key twice
    Invalid, // not JSON, or nested too deep: the general reader gives nothing either
};

// UTF-16 texts holding an unpaired surrogate are Other, so the general reader decides how
// they read. Any thread.
FieldRead topLevelText(QStringView doc, QStringView key, QString &out);

// The first `units` of a text field that opens the object, as compact JSON writes it
// ('{"key":"' with no blank), read without looking at the rest of the document: for a
// document this program wrote (a stored payload), where a view needs only the start of a
// long text. `more` tells whether the text goes on. False when the document does not open
// that way, or the start is not valid JSON text: the caller reads it whole then.
bool leadingTextHead(QStringView doc, QStringView key, qsizetype units, QString &out, bool &more);

// The integer value of a top-level key of an object this program wrote (a stored payload),
// found by skipping over the other values without reading them: a megabyte of text is passed
// in a fraction of a millisecond. None when the key is missing or its value is no integer
// that fits 64 bits (a real, a text, anything else), or the document is no object.
std::optional<qint64> topLevelIntegerOfWritten(QStringView doc, QStringView key);

// The first `units` of the text field `key` of an object this program wrote, without the
// white space at either end (as QString::trimmed() gives the whole), found by skimming the
// values before it and reading no more of it than that: `more` tells whether the trimmed
// text goes on. False when there is no such text field, or its start is not valid JSON text.
bool topLevelTextHeadOfWritten(QStringView doc, QStringView key, qsizetype units, QString &out, bool &more);

// The JSON text of the value of a top-level key of an object this program wrote, found and
// delimited by skimming; none when the key is missing.
std::optional<QStringView> topLevelRawValueOfWritten(QStringView doc, QStringView key);

} // namespace json
