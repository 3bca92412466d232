#pragma once
// Keeps what a user types into a field within a number of user-perceived characters (an
// emoji or a Chinese character counts as one). Only edits that make the text longer are
// held back: text over the limit from the start stays until the user shortens it, and a
// paste into a shorter text is cut at the limit. Attach once the field holds its starting
// text; text the program sets later is not watched.
class QLineEdit;
class QPlainTextEdit;

namespace graphemelimit {

void attach(QLineEdit *field, int max);
void attach(QPlainTextEdit *field, int max);

} // namespace graphemelimit
