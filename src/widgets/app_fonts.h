#pragma once
#include <QStringList>

// One font fallback chain for every text of the client: a CJK face that also carries Latin,
// then the colour emoji face. Qt takes each character from the first family of the chain
// that has it, so emoji come out in colour instead of from a monochrome symbol font (some
// Latin faces carry black-and-white smileys a third smaller than the text); a resized copy
// of the emoji face draws them at the height of the text around them.
namespace appfonts {

inline constexpr const char *kEmojiFamily = "Noto Color Emoji";

// The chain on this machine: the first installed of the preferred text faces (else the
// system's default face), the resized emoji face once installed, then the emoji face.
QStringList families();
// Makes the chain the application font's; every font made after it inherits the chain.
void install();

} // namespace appfonts
