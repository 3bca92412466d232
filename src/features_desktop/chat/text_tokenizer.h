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

// What a text bubble lays out of a message: a whole text up to ShownUnits UTF-16 units (a
// long chat message and then some); of a longer one its start, cut between two characters,
// and "…" (copying the message still gives all of it). The tokens are those of the whole
// text that end inside the shown part, so a link is never cut short.
inline constexpr int ShownUnits = 4096;
struct Shown
{
    QString text;
    QList<Token> tokens;
    int kept = 0; // units of the message in `text` (its length when not cut)
};
Shown shownPart(const QString &text, Mode mode = Mode::Message);

// How a link is written in the question before it opens: as it opens, each direction
// control character in it written as the percent-encoded bytes that the address carries.
QString displayLink(const QString &link);

// The address a URL token opens: as written when it carries a scheme (any letter case, any
// scheme), else with "https://" in front.
QString linkFor(const QString &tokenText);
// Only http and https addresses with a host are opened; anything else gives an invalid URL.
QUrl openableUrl(const QString &link);

} // namespace TextTokenizer
