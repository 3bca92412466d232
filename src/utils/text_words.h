#pragma once
#include <QList>
#include <QPair>
#include <QString>

namespace textwords {

// The word around text position `pos` (a double click's pick), [start, end); a position
// between words gives the one character there. {0, 0} for an empty text.
QPair<int, int> wordAround(const QString &text, int pos);

// Loads ICU's word dictionary on a worker, once per run: its first use costs tens of
// milliseconds, which no window turn pays.
void prepareInBackground();
// The dictionary is loaded (wordEdges() answers).
bool wordsReady();
// The positions of `text` where one word ends and the next begins, dictionary words for
// Chinese ("消息", "删除"), in order, 0 and the length included. Empty while the dictionary
// is not loaded (nothing waits for it), or for a text longer than kMaxWordText.
QList<int> wordEdges(const QString &text);
inline constexpr int kMaxWordText = 1024;

} // namespace textwords
