#pragma once
// Text lengths as the user sees them: a letter with its accents, or a whole emoji, is one.
#include <QString>

namespace graphemes {

qsizetype count(const QString &s);
// The first `n` user-perceived characters of `s`.
QString left(const QString &s, qsizetype n);
// Where a text cut to at most `units` UTF-16 units ends: `units` itself or the nearest
// character boundary before it (the length of `s` when it is shorter). Looks only near the
// cut, so it costs the same on a text of any length.
qsizetype cutBefore(const QString &s, qsizetype units);
// `s` when at most `units` long; else its start up to cutBefore() and "…".
QString head(const QString &s, qsizetype units);

} // namespace graphemes
