#pragma once
// Pastes into every text field of the program without the UI thread waiting on another
// program. Qt's fields ask the clipboard's owner on the UI thread and wait for its answer:
// on a paste key, on the middle button (X11's selection), and when their standard menu is
// built (it asks whether there is text to paste). One filter on the application takes these
// from every editable QLineEdit, QTextEdit and QPlainTextEdit and reads through
// clipboardreader instead; an owner that does not answer is told as "剪贴板无响应".
// LongTextEdit reads through it itself (the chat inputs see its paste keys first); the
// filter leaves it alone, and it shares the menu made here.
//
// A line (QLineEdit) takes at most kLineBound characters, as the user counts them, from a paste
// or a drop, or its own smaller limit (kLimitProperty, set by graphemelimit): what is over is
// cut and said once, and keys typed after it still go in. Qt's own cap (32 767 UTF-16 units)
// would drop the rest of a long paste, and every key after it, without a word. (A phone form
// field that filters what it takes cuts to its limit after its filter, itself.)
class QLineEdit;
class QMenu;
class QPoint;
class QWidget;

namespace fieldpaste {

inline constexpr int kLineBound = 500;
// The property a character limit leaves on its line (an int).
inline constexpr char kLimitProperty[] = "characterLimit";
// The characters a paste or drop may bring `line` to.
int lineBound(const QLineEdit *line);

// Installs the filter on the application, once; the main window does it when it is made.
void install();

// The edit menu of a text field (QLineEdit, QTextEdit or QPlainTextEdit), as Qt's standard
// one but for 粘贴: offered whenever the field takes text, and read when it is chosen. The
// menu deletes itself when closed. On the phone it names no access keys and no shortcuts.
QMenu *editMenu(QWidget *field);
// Shows that menu at `globalPos`; on the phone it stays within the phone's window.
void showEditMenu(QWidget *field, QPoint globalPos);

} // namespace fieldpaste
