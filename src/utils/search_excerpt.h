#pragma once
// The short excerpt of a found message and the pieces its keyword is highlighted in (the
// chat-record search of both interfaces).
#include <QList>
#include <QString>

namespace searchexcerpt {

// The text around the keyword's first (case-sensitive) occurrence: up to 10 UTF-16 units on
// each side, with "..." where the text was cut; the whole text when the keyword is empty or
// absent (its first 512 units and "…" when longer). A cut never splits a surrogate pair.
QString extractContext(const QString &content, const QString &keyword);

struct Piece
{
    QString text;
    bool keyword = false;
    bool operator==(const Piece &) const = default;
};

// `text` split at every occurrence of `keyword`, the occurrences marked; one plain piece when
// the keyword is empty or absent. Empty plain pieces are left out.
QList<Piece> highlightPieces(const QString &text, const QString &keyword);

} // namespace searchexcerpt
