#pragma once
// Peer text next to other text: an explicit direction override (U+202E and its kin) in a
// message would otherwise reverse everything after it on the line, links and names
// included. Each run is wrapped in a first-strong isolate (U+2068 … U+2069), which keeps
// its direction rules inside.
#include <QList>
#include <QString>

namespace bidi {

inline constexpr QChar kFirstStrongIsolate = QChar(0x2068);
inline constexpr QChar kPopIsolate = QChar(0x2069);

// `text` between FSI and PDI.
QString isolate(const QString &text);

// `text` without the characters that change the order of what is drawn (isFormatChar): for a
// name joined with other text where it is stored (a notice line), so that an override in it
// cannot reverse what follows.
QString withoutControls(const QString &text);

// The invisible characters that change the order in which text is drawn: marks (U+200E,
// U+200F, U+061C), embeddings and overrides (U+202A–U+202E), isolates (U+2066–U+2069).
bool isFormatChar(QChar c);

// `text` cut at `cuts` (UTF-16 indices) and at every line break, each run between two cuts
// wrapped in its own isolate; line breaks stay outside. Inside the ranges `bare` ([start,
// end) pairs, sorted, disjoint: links) the format characters are left out, so that such a
// range is drawn in the order in which it is read and opened. The index maps lead from
// `text` to the result (size text + 1; a left-out character maps to what follows it) and
// back (size result + 1).
struct Isolated {
    QString shown;
    QList<int> toShown;
    QList<int> toSource;
};
Isolated isolateRuns(const QString &text, QList<int> cuts, const QList<QPair<int, int>> &bare = {});

} // namespace bidi
