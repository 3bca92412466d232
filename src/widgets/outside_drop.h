#pragma once
// Drops from another program without the UI thread waiting on it. Qt asks a drop's source
// for its data on the UI thread when a widget reads it, and waits up to seconds per ask: a
// source that stopped answering froze the window. On X11 the drop is held as it arrives
// (XdndDrop), its addresses and text are read through clipboardreader on a thread of their
// own, within its limit, and only then is the drop delivered, with what was read; a source
// that gives nothing in time is told as "拖放的内容无响应" and the drag ends there. While
// a drag passes, widgets decide from the formats it announced (hasUrls(), hasText()),
// which ask the source nothing.
#include <QList>
#include <QString>
#include <QUrl>

class QMimeData;

namespace outsidedrop {

// Installs the filter on the application, once (the main window and the chat pane do).
void install();

// The addresses a drop being delivered carries (`mime` is its data): what was read ahead
// for a drop from another program, the data's own for one from this program.
QList<QUrl> urls(const QMimeData *mime);
// The text a drop being delivered carries, the same way.
QString text(const QMimeData *mime);

inline QString noAnswerText() { return QStringLiteral("拖放的内容无响应"); }

} // namespace outsidedrop
