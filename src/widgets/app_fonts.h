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
// Adds the resized emoji face to the chain. The copy (read from the 11 MB colour face and
// written into the cache folder on the first start) is made on a worker; meanwhile emoji
// come from the emoji face itself, and the application font changes once when the copy is
// registered, which repaints the windows. Start-up calls it after the first frame.
void installScaledEmoji();
// Whether the resized face is in the chain.
bool scaledEmojiReady();

} // namespace appfonts
