#pragma once
// Keeps what a user types into a field within a number of user-perceived characters (an
// emoji or a Chinese character counts as one). Only edits that make the text longer are
// held back: text over the limit from the start stays until the user shortens it, and a
// paste into a shorter text is cut at the limit. Attach once the field holds its starting
// text; text the program sets later is not watched.
#include <QString>
#include <functional>

class QLineEdit;
class QPlainTextEdit;

namespace graphemelimit {

void attach(QLineEdit *field, int max);
// The field's count is kept as it changes: each edit counts only its own text and what lies
// next to it, never the whole. `counted` hears the count at once and after every change.
void attach(QPlainTextEdit *field, int max, std::function<void(qsizetype count)> counted = {});

// The first `max` characters of `text` (a text from outside a field that takes `max`),
// looking at no more of it than they can take.
QString fitted(const QString &text, int max);

} // namespace graphemelimit
