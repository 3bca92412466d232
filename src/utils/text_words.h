#pragma once
#include <QPair>
#include <QString>

namespace textwords {

// The word around text position `pos` (a double click's pick), [start, end); a position
// between words gives the one character there. {0, 0} for an empty text.
QPair<int, int> wordAround(const QString &text, int pos);

} // namespace textwords
