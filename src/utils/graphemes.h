#pragma once
// Text lengths as the user sees them: a letter with its accents, or a whole emoji, is one.
#include <QString>

namespace graphemes {

qsizetype count(const QString &s);
// The first `n` user-perceived characters of `s`.
QString left(const QString &s, qsizetype n);

} // namespace graphemes
