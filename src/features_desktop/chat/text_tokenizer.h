#pragma once
#include <QList>
#include <QString>
#include <QUrl>

// Links and long numbers inside a message text. E-mail addresses stay plain and win over
// both kinds; web addresses win over digit runs; a digit run links only as a whole run of
// at least nine digits. The mobile bubbles link web addresses only (LinksOnly): every match
// of the address pattern, e-mail addresses included, and no numbers.
// Linear in the text's length whatever it holds.
namespace TextTokenizer {

// A match longer than this (UTF-16 units) is no token and stays plain text; an address
// match that long still keeps the digits inside it from becoming a number.
inline constexpr int MaxTokenLength = 8192;

enum class TokenType { Url, Number };
enum class Mode { Message, LinksOnly };

struct Token
{
    int start = 0; // UTF-16 index
    int end = 0;   // exclusive
    QString text;
    TokenType type = TokenType::Url;
    bool operator==(const Token &) const = default;
};

QList<Token> tokenize(const QString &text, Mode mode = Mode::Message);

// What a text bubble lays out of a message: a whole text up to ShownUnits of weight and
// ShownLines lines; of a longer one its start, cut between two characters, and the bubble
// says so ("… 显示全部" under it, which opens the whole text). Weight counts UTF-16 units,
// those of marks and emoji sequences several times (textpieces::weight: an emoji sequence of
// seven code points weighs about sixty letters). A character longer than ShownClusterUnits
// (a letter under a pile of marks) ends the start before it, or is itself cut there when it
// comes first. The bubble also stops after ShownLines lines as it wraps them. So a bubble
// costs the same for a megabyte as for a page, whatever its script.
inline constexpr int ShownUnits = 2048;
inline constexpr int ShownLines = 64;
inline constexpr int ShownClusterUnits = 32;
// How much of a message's text a bubble reads: what it may show and room for a link that
// ends inside that.
inline constexpr int HeadUnits = ShownUnits + MaxTokenLength + 64;
inline const QString MoreText = QStringLiteral("显示全部");
struct Shown
{
    QString text;          // the start of the message that is shown (all of it when not cut)
    QList<Token> tokens;   // those that end inside `text`, so a link is never cut short
    int kept = 0;          // text.size()
    bool cut = false;      // the message goes on after `text`
};
// `head` is the message's text, or only its start when `more` is set (the rest unread).
Shown shownPart(const QString &head, Mode mode = Mode::Message, bool more = false);
// `shown` cut further, to its first `kept` units (a bubble that wrapped it into too many lines).
Shown shortened(const Shown &shown, int kept);

// How a link is written in the question before it opens: as it opens, each direction
// control character in it written as the percent-encoded bytes that the address carries.
QString displayLink(const QString &link);

// The address a URL token opens: as written when it carries a scheme (any letter case, any
// scheme), else with "https://" in front.
QString linkFor(const QString &tokenText);
// Only http and https addresses with a host are opened; anything else gives an invalid URL.
QUrl openableUrl(const QString &link);

} // namespace TextTokenizer
