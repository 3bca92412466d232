#pragma once
// Reads the system clipboard for a paste without the UI thread waiting on another program.
// Qt asks the clipboard's owner on the calling thread and waits for its answer: an owner
// that stops answering (a stopped or hung program) froze the window for as long as it hung.
// On X11 the owner is asked on a worker through a connection of its own to the X server,
// and an owner that does not answer within kAnswerMs gets no more time. What this process
// owns itself, and platforms that answer in-process, are read through Qt.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

namespace clipboardreader {

enum class Source { Clipboard, Selection }; // Ctrl+V's, or X11's selection (middle click)

enum Part { Text = 1, Image = 2 };

struct Content {
    bool answered = true; // false: the owner did not answer in time; nothing was read
    QString text;         // the clipboard's text, if asked for and there is one
    QByteArray image;     // a picture as PNG (the owner's own PNG bytes when it offers them)
};

// The most an owner is waited for, per answer (a large picture comes in many).
inline constexpr int kAnswerMs = 2000;
// What is taken of an owner's text and picture at most; more counts as none.
inline constexpr qint64 kMaxTextBytes = 64 * 1024 * 1024;
inline constexpr qint64 kMaxImageBytes = 40 * 1024 * 1024;

// What the clipboard holds of `parts` (a mask of Part).
QCoro::Task<Content> read(int parts, Source source = Source::Clipboard);

// What a paste says when the owner did not answer.
inline QString noAnswerText() { return QStringLiteral("剪贴板无响应"); }

} // namespace clipboardreader
