#pragma once
#include <QList>
#include <QString>
#include <QUrl>

// Links and long numbers inside a message text. E-mail addresses stay plain and win over
// both kinds; web addresses win over digit runs; a digit run links only as a whole run of
// at least nine digits. The mobile bubbles link web addresses only (LinksOnly): every match
// of the address pattern, e-mail addresses included, and no numbers.
namespace TextTokenizer {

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

// The address a URL token opens: as written when it carries a scheme (any letter case),
// else with "https://" in front.
QString linkFor(const QString &tokenText);
// Only http and https addresses with a host are opened; anything else gives an invalid URL.
QUrl openableUrl(const QString &link);

} // namespace TextTokenizer
