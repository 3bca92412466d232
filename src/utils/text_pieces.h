#pragma once
// A long text held as pieces of bounded length: a text widget lays out and re-lays out a
// paragraph whole, so a pasted megabyte in one paragraph cost seconds per key. Pieces end
// after a line break when one is near, else after a blank, else between two characters.
#include <QList>
#include <QString>

namespace textpieces {

inline constexpr int kPieceUnits = 1024;

// Where `text` is cut into pieces of at most `units` UTF-16 units each, ascending, without 0
// and the end. A piece ends after the last line break in its second half when there is one,
// else after its last blank there, else at a character boundary (between code points only
// when one character is longer than half a piece).
QList<qsizetype> cuts(const QString &text, int units = kPieceUnits);

} // namespace textpieces
