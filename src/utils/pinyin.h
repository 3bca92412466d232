#pragma once
// Chinese names to toneless pinyin, and the A-Z letters that lists and avatars file names under.
#include <QString>
#include <QStringList>

namespace pinyin {

struct NameKeys
{
    QString letter;   // index letter: "A".."Z" or "#"
    QString full;     // toneless pinyin of the whole name, lower case, no separators ("zhangsan")
    QString initials; // first letter of every syllable / word character, lower case ("zs")
};

// Reads the converter's tables on a worker, once per run, so that the first name converted on
// the UI thread (an avatar's letter) finds them ready.
void prepareInBackground();

// Toneless, lower-case pinyin of `text` without separators; characters without a reading and
// non-Chinese characters are kept as they are (Latin letters lower-cased).
QString toneless(const QString &text);

// The same with the syllables separated by blanks, as the converter writes them
// ("zhang san"); text without Chinese is only lower-cased.
QString tonelessSpaced(const QString &text);
// Whether tonelessSpaced(text) is answered from memory (or needs no conversion).
bool isSpacedCached(const QString &text);
// Converts the texts now, for tonelessSpaced (call it on a worker).
void warmSpaced(const QStringList &texts);

// Index letter of a display name: the pinyin initial of a leading Chinese character, the
// upper-cased leading Latin letter, otherwise "#" (digits, emoji, empty names).
QString indexLetter(const QString &name);
// What a leading Chinese character gives when the pinyin handed in is empty.
enum class EmptyPinyin {
    Convert, // the name is converted here
    Hash,    // "#": the caller's pinyin is the only one looked at (the mobile contacts' rule)
};
// The same when the toneless pinyin of the trimmed name is already at hand.
QString indexLetter(const QString &name, const QString &tonelessPinyin, EmptyPinyin empty = EmptyPinyin::Convert);

// The letter drawn on a letter avatar: like the index letter, but a leading digit is kept and
// a Chinese character is converted on its own.
QString avatarLetter(const QString &name);

// Letter, full pinyin and initials in one pass (for lists that also match typed pinyin).
// Remembered per name for the run, so lists and searches pay the conversion once.
NameKeys keys(const QString &name);

// Whether keys(name) is answered from memory (or needs no conversion).
bool isCached(const QString &name);
// Converts the names now (call it on a worker, so the UI thread later finds them ready).
void warm(const QStringList &names);

// Sort key that puts "#" after "Z".
inline int letterOrder(const QString &letter)
{
    if (letter.size() == 1 && letter.at(0) >= u'A' && letter.at(0) <= u'Z')
        return letter.at(0).unicode() - u'A';
    return 26;
}

} // namespace pinyin
