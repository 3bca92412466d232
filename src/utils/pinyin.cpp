#include "utils/pinyin.h"

#include "utils/background_pool.h"
#include "utils/per_thread.h"

#include <QDebug>
#include <QHash>
#include <QMutex>
#include <QThreadPool>
#include <QTextBoundaryFinder>
#include <memory>
#include <mutex>
#include <optional>
#include <unicode/translit.h>
#include <unicode/unistr.h>

namespace pinyin {

namespace {

bool isCjk(QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FA5; }
bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Building the first transliterator parses ICU's Han-Latin rule tables: about 100 ms, which
// the UI thread must not pay on its first avatar. One is built per process (on a worker, by
// prepareInBackground, when a user signs in) and every thread uses a copy of it of its own,
// which shares the parsed tables.
icu::Transliterator *prototype()
{
    static const std::unique_ptr<icu::Transliterator> made = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(
            icu::UnicodeString::fromUTF8("Han-Latin; Latin-ASCII; Lower"), UTRANS_FORWARD, status));
        if (U_FAILURE(status)) {
            qWarning().noquote() << "❌ [Pinyin] ICU Han-Latin unavailable:" << u_errorName(status);
            t.reset();
        }
        return t;
    }();
    return made.get();
}

icu::Transliterator *transliterator()
{
    static PerThread<std::unique_ptr<icu::Transliterator>> own;
    return own.get([] {
               static QMutex cloning;
               icu::Transliterator *proto = prototype();
               QMutexLocker lock(&cloning);
               return std::unique_ptr<icu::Transliterator>(proto ? proto->clone() : nullptr);
           }).get();
}

// A name is read no further than this: no real name is longer, and a hostile one of a
// megabyte then costs what a long name does (ICU converted it for seconds).
constexpr qsizetype kNameUnits = 256;
QString head(const QString &text)
{
    if (text.size() <= kNameUnits)
        return text;
    return text.left(kNameUnits - (text.at(kNameUnits - 1).isHighSurrogate() ? 1 : 0));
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

bool isAscii(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// ICU's conversion costs a good fraction of a millisecond per name: every text is converted
// once per run and then read from here, from any thread. Bounded: past the cap it starts over.
struct Memo {
    QMutex lock;
    QHash<QString, QString> toneless;
    QHash<QString, QString> spaced;
    QHash<QString, NameKeys> keys;
};
constexpr qsizetype kMemoMax = 100000;

Memo &memo()
{
    static Memo m;
    return m;
}

template <typename V> std::optional<V> recall(QHash<QString, V> &table, const QString &key)
{
    QMutexLocker lock(&memo().lock);
    const auto it = table.constFind(key);
    return it == table.constEnd() ? std::nullopt : std::optional<V>(*it);
}

template <typename V> void remember(QHash<QString, V> &table, const QString &key, const V &value)
{
    QMutexLocker lock(&memo().lock);
    if (table.size() >= kMemoMax)
        table.clear();
    table.insert(key, value);
}

} // namespace

void prepareInBackground()
{
    static std::once_flag started;
    std::call_once(started, [] { backgroundPool()->start([] { prototype(); }); });
}

QString toneless(const QString &whole)
{
    const QString text = head(whole);
    if (isAscii(text)) {
        // No Chinese: the conversion is only lower-casing.
        QString out = text.toLower();
        out.remove(u' ');
        return out;
    }
    if (auto known = recall(memo().toneless, text))
        return *known;
    QString out = convert(text);
    out.remove(u' ');
    remember(memo().toneless, text, out);
    return out;
}

QString tonelessSpaced(const QString &whole)
{
    const QString text = head(whole);
    if (isAscii(text))
        return text.toLower();
    if (auto known = recall(memo().spaced, text))
        return *known;
    const QString out = convert(text);
    remember(memo().spaced, text, out);
    return out;
}

bool isSpacedCached(const QString &whole)
{
    const QString text = head(whole);
    return isAscii(text) || recall(memo().spaced, text).has_value();
}

void warmSpaced(const QStringList &texts)
{
    for (const QString &t : texts)
        tonelessSpaced(t);
}

bool isCached(const QString &whole)
{
    const QString name = head(whole);
    return isAscii(name) || recall(memo().keys, name).has_value();
}

void warm(const QStringList &names)
{
    for (const QString &n : names)
        keys(n);
}

QString indexLetter(const QString &name) { return indexLetter(name, QString()); }

QString indexLetter(const QString &name, const QString &tonelessPinyin, EmptyPinyin empty)
{
    const QString trimmed = head(name).trimmed();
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
    const QString trimmed = head(name).trimmed();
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

NameKeys keys(const QString &whole)
{
    const QString name = head(whole);
    if (auto known = recall(memo().keys, name))
        return *known;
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
    if (!isAscii(name))
        remember(memo().keys, name, k);
    return k;
}

} // namespace pinyin
