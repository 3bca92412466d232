#pragma once
// The ".part" files that downloads of file messages have under way, listed in a small file
// of the application's data folder as they start and end. A run that was killed leaves its
// parts listed, and the sweep at the next start removes those and nothing else: a file of
// the user's, or a finished download that a peer named "movie.part", ends the same way.
#include <QString>
#include <QStringList>

namespace partjournal {

// The list's file (one per interface: each has its own data folder).
QString file();

// A download is about to write `part` (UI thread). A list that cannot be written costs only
// the clean-up after a kill, never the download.
void add(const QString &part);
// The download of `part` ended: the part was renamed or removed (UI thread).
void drop(const QString &part);

// What the sweep did: how many parts went, and the listed parts that stay listed (held
// by a download, written a moment ago, or not removable now).
struct Swept {
    int removed = 0;
    QStringList kept;
};
// Removes the parts listed in `journal` that lie in `folder` and that no download of any
// process holds. Blocking file work: any thread but the UI's.
Swept sweep(const QString &journal, const QString &folder);
// After a sweep: the list becomes `kept` and the parts under way now (UI thread).
void rewrite(const QStringList &kept);

} // namespace partjournal
