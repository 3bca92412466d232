#include "utils/pinyin.h"

#include <QDebug>
#include <QTextBoundaryFinder>
#include <memory>
#include <unicode/translit.h>
#include <unicode/unistr.h>

namespace pinyin {

namespace {

bool isCjk(QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FA5; }
bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Building the transliterator parses ICU's rule tables (milliseconds): build one per thread.
icu::Transliterator *transliterator()
{
    thread_local std::unique_ptr<icu::Transliterator> t = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> made(icu::Transliterator::createInstance(
            icu::UnicodeString::fromUTF8("Han-Latin; Latin-ASCII; Lower"), UTRANS_FORWARD, status));
        if (U_FAILURE(status)) {
            qWarning().noquote() << "❌ [Pinyin] ICU Han-Latin unavailable:" << u_errorName(status);
            made.reset();
        }
        return made;
    }();
    return t.get();
}

// Raw conversion: syllables separated by spaces, as ICU writes them.
QString convert(const QString &text)
{
    icu::Transliterator *t = transliterator();
    if (!t)
        return text.toLower();
    icu::UnicodeString u(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
    t->transliterate(u);
    return QString(reinterpret_cast<const QChar *>(u.getBuffer()), u.length());
}

// First user-perceived character (base with combining marks, a whole emoji sequence).
QString firstGrapheme(const QString &s)
{
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
    const qsizetype end = f.toNextBoundary();
    return end > 0 ? s.left(end) : s.left(1);
}

template <typename Pred> QChar findChar(const QString &s, Pred pred)
{
    for (QChar c : s)
        if (pred(c))
            return c;
    return QChar();
}

QString upperAsciiOrHash(const QString &pinyinText)
{
    const QChar c = pinyinText.isEmpty() ? QChar() : pinyinText.at(0);
    return isAsciiLetter(c) ? QString(c.toUpper()) : QStringLiteral("#");
}

} // namespace

QString toneless(const QString &text)
{
    QString out = convert(text);
    out.remove(u' ');
    return out;
}

QString indexLetter(const QString &name) { return indexLetter(name, QString()); }

QString indexLetter(const QString &name, const QString &tonelessPinyin, EmptyPinyin empty)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("#");
    const QString first = firstGrapheme(trimmed);
    if (!findChar(first, isCjk).isNull()) {
        if (tonelessPinyin.isEmpty())
            return empty == EmptyPinyin::Hash ? QStringLiteral("#") : upperAsciiOrHash(toneless(trimmed));
        return upperAsciiOrHash(tonelessPinyin);
    }
    // Lists file under A-Z only, so a letter with a combining mark goes under its base letter.
    const QChar latin = findChar(first, isAsciiLetter);
    return latin.isNull() ? QStringLiteral("#") : QString(latin.toUpper());
}

QString avatarLetter(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("#");
    const QString first = firstGrapheme(trimmed);
    if (const QChar han = findChar(first, isCjk); !han.isNull())
        return upperAsciiOrHash(toneless(QString(han)));
    if (!findChar(first, isAsciiLetter).isNull())
        return first.toUpper();
    if (const QChar digit = findChar(first, isAsciiDigit); !digit.isNull())
        return QString(digit);
    return QStringLiteral("#");
}

NameKeys keys(const QString &name)
{
    NameKeys k;
    const QString trimmed = name.trimmed();
    k.letter = indexLetter(trimmed);
    k.full = toneless(trimmed);
    for (QChar c : trimmed) {
        if (isCjk(c)) {
            const QString syllable = toneless(QString(c));
            if (!syllable.isEmpty() && isAsciiLetter(syllable.at(0)))
                k.initials += syllable.at(0);
        } else if (isAsciiLetter(c) || isAsciiDigit(c)) {
            k.initials += c.toLower();
        }
    }
    return k;
}

} // namespace pinyin
