#pragma once
// Where a short message (a toast, a question) ends its lines: never inside a word ("消息", by
// the dictionary's words once textwords::prepareInBackground() has loaded them), a 《title》
// or a 「name」; after its clauses where they fit a line each; and never leaving a last line of
// a few characters alone ("号？"): the first line ends after its sentence instead, or the
// lines are evened out.
#include <QString>

class QFont;

namespace linebreaks {

// `text` with "\n" where its lines end `width` px wide in `font`. A text that fits one line,
// one with its own line breaks, or a long one (past kMaxPlaced characters: not a short
// message) stays as it is.
QString placed(const QString &text, const QFont &font, int width);
inline constexpr int kMaxPlaced = 200;

} // namespace linebreaks
