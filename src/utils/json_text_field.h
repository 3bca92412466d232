#pragma once
#include <QString>
#include <QStringView>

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

} // namespace json
