#pragma once
#include <QtGlobal>

// One clock for the UI thread's work in each pass of the event loop. Code that handles a
// burst in pieces (frames taken from the link, frames applied by the chat store) asks it
// whether the pass is spent, so that together they stay within one slice instead of each
// taking a slice of its own in the same pass. UI thread only.
namespace uislice {

// Milliseconds of the current pass so far; the clock starts at the first call in a pass.
qint64 elapsed();
inline bool spent(int budgetMs) { return elapsed() >= budgetMs; }

} // namespace uislice
