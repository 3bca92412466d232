#pragma once
// Pastes into every text field of the program without the UI thread waiting on another
// program. Qt's fields ask the clipboard's owner on the UI thread and wait for its answer:
// on a paste key, on the middle button (X11's selection), and when their standard menu is
// built (it asks whether there is text to paste). One filter on the application takes these
// from every editable QLineEdit, QTextEdit and QPlainTextEdit and reads through
// clipboardreader instead; an owner that does not answer is told as "剪贴板无响应".
// LongTextEdit reads through it itself (the chat inputs see its paste keys first); the
// filter leaves it alone, and it shares the menu made here.
class QMenu;
class QWidget;

namespace fieldpaste {

// Installs the filter on the application, once; the main window does it when it is made.
void install();

// The edit menu of a text field (QLineEdit, QTextEdit or QPlainTextEdit), as Qt's standard
// one but for 粘贴: offered whenever the field takes text, and read when it is chosen. The
// menu deletes itself when closed.
QMenu *editMenu(QWidget *field);

} // namespace fieldpaste
