#pragma once
// A long text held as pieces of bounded length: a text widget lays out and re-lays out a
// paragraph whole, so a pasted megabyte in one paragraph cost seconds per key. Pieces end
// after a line break when one is near, else after a blank, else between two characters.
#include <QList>
#include <QString>

namespace textpieces {

inline constexpr int kPieceUnits = 1024;

// What a UTF-16 unit costs to lay out and draw, counted in plain letters: marks and the parts
// of emoji sequences (joiners, variation selectors, skin tones, the emoji planes) cost many
// times a letter (a sequence of seven code points, or a letter under a pile of marks).
inline constexpr int kHeavyWeight = 8;
inline int weight(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x0300)
        return 1;
    if (u == 0x200D || (u >= 0xFE00 && u <= 0xFE0F) || (u >= 0xD83C && u <= 0xD83E) || u == 0xDB40 || c.isMark())
        return kHeavyWeight;
    return 1;
}

// Where `text` is cut into pieces of at most `units` UTF-16 units each, and at most `units`
// of weight, ascending, without 0 and the end. A piece ends after the last line break in its
// second half when there is one, else after its last blank there, else at a character
// boundary (between code points only when one character is longer than half a piece).
QList<qsizetype> cuts(const QString &text, int units = kPieceUnits);

} // namespace textpieces
