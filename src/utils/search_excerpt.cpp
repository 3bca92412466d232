/*
 * Cuts a short context around a keyword and splits text into plain and marked pieces, matching
 * case-sensitively and counting in UTF-16 units.
 */
#include "utils/search_excerpt.h"

#include "utils/graphemes.h"

namespace searchexcerpt {

namespace {
// A result row shows one line: of a huge text only its start is handed on.
constexpr int kWholeUnits = 512;
} // namespace

QString extractContext(const QString &content, const QString &keyword)
{
    constexpr int kSide = 10;
    const qsizetype i = keyword.isEmpty() ? -1 : content.indexOf(keyword);
    if (i < 0)
        return graphemes::head(content, kWholeUnits);
    // A 2-unit keyword at 25 in a text of 60 gives 15 to 37, with dots at both ends.
    qsizetype start = std::max<qsizetype>(0, i - kSide);
    qsizetype end = std::min(content.size(), i + keyword.size() + kSide);
    if (start > 0 && content.at(start).isLowSurrogate())
        --start;
    // end is exclusive: a low surrogate there belongs to the last unit kept, so it is taken along.
    if (end < content.size() && content.at(end).isLowSurrogate())
        ++end;
    QString out;
    if (start > 0)
        out += QStringLiteral("...");
    out += content.mid(start, end - start);
    if (end < content.size())
        out += QStringLiteral("...");
    return out;
}

QList<Piece> highlightPieces(const QString &text, const QString &keyword)
{
    QList<Piece> pieces;
    // An empty keyword must leave here, since its matches would never move the loop below forward.
    if (keyword.isEmpty() || !text.contains(keyword)) {
        pieces.append({text, false});
        return pieces;
    }
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(keyword, from);
        if (at < 0)
            break;
        if (at > from)
            pieces.append({text.mid(from, at - from), false});
        pieces.append({keyword, true});
        // Matches do not overlap: "aa" in "aaa" gives a marked "aa" and a plain "a".
        from = at + keyword.size();
    }
    if (from < text.size())
        pieces.append({text.mid(from), false});
    return pieces;
}

} // namespace searchexcerpt
