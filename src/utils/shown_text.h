#pragma once
// Texts from outside (names, remarks, group names and notices, moments texts, comments and
// likers, notices, titles) as a view shows them: cut to what the view can show before
// anything lays them out, so that a megabyte costs a view what a page does. One helper for
// every such view.
#include "utils/json.h"

#include <QFontMetrics>
#include <QString>
#include <string_view>

namespace showntext {

struct Limit
{
    int weight; // UTF-16 units, those of marks and emoji sequences counting several times
    int lines;
};
// A name among other names or text (likers, a comment's author).
inline constexpr Limit kName{64, 1};
// A name, a remark, a title, a one-line summary.
inline constexpr Limit kLine{256, 1};
// A notice, a comment, a post shown in full in a page or a card.
inline constexpr Limit kBlock{2048, 32};

// `text` when within `limit`; else its start, whole characters only (a character piled with
// more than 32 units of marks cut), and "…". Looks at no more of `text` than it keeps.
QString bounded(const QString &text, Limit limit = kLine);
// bounded() of a UTF-8 text (a JSON field as stored), decoding no more of it than it keeps.
QString boundedUtf8(std::string_view utf8, Limit limit = kLine);
// boundedUtf8() of the text field `key` of a JSON object; empty when it is no text.
QString boundedField(const Json &object, const char *key, Limit limit = kLine);
// fm.elidedText() of the bounded text: what a one-line view draws.
QString elided(const QFontMetrics &fm, const QString &text, Qt::TextElideMode mode, int width, int flags = 0);
QString elided(const QFontMetricsF &fm, const QString &text, Qt::TextElideMode mode, qreal width, int flags = 0);

} // namespace showntext
