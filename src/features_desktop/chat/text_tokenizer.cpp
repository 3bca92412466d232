#include "features_desktop/chat/text_tokenizer.h"

#include <QRegularExpression>
#include <algorithm>

namespace TextTokenizer {
namespace {

struct Range
{
    int start;
    int end;
};

const QRegularExpression &urlReg()
{
    static const QRegularExpression re(
        QStringLiteral(R"(((https?:\/\/)?([a-zA-Z0-9\-]+\.)+[a-zA-Z]{2,}(:\d+)?(\/\S*)?))"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &emailReg()
{
    static const QRegularExpression re(QStringLiteral(R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})"));
    return re;
}

const QRegularExpression &numReg()
{
    static const QRegularExpression re(QStringLiteral(R"((?<!\d)\d{9,}(?!\d))"));
    return re;
}

QList<Range> matches(const QRegularExpression &re, const QString &text)
{
    QList<Range> out;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out.append({int(m.capturedStart()), int(m.capturedEnd())});
    }
    return out;
}

bool overlapsAny(const Range &r, const QList<Range> &ranges)
{
    return std::any_of(ranges.begin(), ranges.end(), [&](const Range &e) { return r.start < e.end && e.start < r.end; });
}

bool insideAny(int pos, const QList<Range> &ranges)
{
    return std::any_of(ranges.begin(), ranges.end(), [&](const Range &u) { return u.start <= pos && pos < u.end; });
}

} // namespace

QList<Token> tokenize(const QString &text, Mode mode)
{
    const QList<Range> urls = matches(urlReg(), text);
    QList<Token> tokens;
    if (mode == Mode::LinksOnly) {
        for (const Range &u : urls)
            tokens.append({u.start, u.end, text.mid(u.start, u.end - u.start), TokenType::Url});
        return tokens;
    }
    const QList<Range> emails = matches(emailReg(), text);
    for (const Range &u : urls) {
        if (!overlapsAny(u, emails))
            tokens.append({u.start, u.end, text.mid(u.start, u.end - u.start), TokenType::Url});
    }
    for (const Range &n : matches(numReg(), text)) {
        // Dropped URL matches (inside e-mails) still hide their digits.
        if (insideAny(n.start, urls) || insideAny(n.end - 1, urls) || overlapsAny(n, emails))
            continue;
        tokens.append({n.start, n.end, text.mid(n.start, n.end - n.start), TokenType::Number});
    }
    std::stable_sort(tokens.begin(), tokens.end(), [](const Token &a, const Token &b) { return a.start < b.start; });
    return tokens;
}

QString linkFor(const QString &tokenText)
{
    static const QRegularExpression scheme(QStringLiteral("^https?://"), QRegularExpression::CaseInsensitiveOption);
    if (scheme.match(tokenText).hasMatch())
        return tokenText;
    return QStringLiteral("https://") + tokenText;
}

QUrl openableUrl(const QString &link)
{
    const QUrl url(link, QUrl::TolerantMode);
    const QString s = url.scheme().toLower();
    if (!url.isValid() || (s != QLatin1String("http") && s != QLatin1String("https")) || url.host().isEmpty())
        return {};
    return url;
}

} // namespace TextTokenizer
