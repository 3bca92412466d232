#pragma once
// A plain-text field that stays quick with a text of any length. QPlainTextEdit lays out a
// paragraph whole, and again after each edit in it: a pasted megabyte in one paragraph made
// every key take seconds. Here the document holds the text in pieces of about
// textpieces::kPieceUnits: every block boundary of the document is such a cut and no part
// of the text, and a line break of the text is a line separator (U+2028) inside a block. So
// an edit lays out one piece, and nothing here walks the whole text per key.
//
// Read and write the text through text()/setText()/insertText() (toPlainText(),
// setPlainText() and insertPlainText() are the same when called on this class); document
// positions (QTextCursor's) count one more for each cut before them than text positions.
#include "platform/clipboard_reader.h"

#include <QCoro/QCoroTask>
#include <QPlainTextEdit>

class LongTextEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit LongTextEdit(QWidget *parent = nullptr);

    // The text as typed: the pieces joined, each line separator a "\n".
    QString text() const;
    QString toPlainText() const { return text(); }
    // Replaces the whole text (and the undo history), caret at the end.
    void setText(const QString &text);
    void setPlainText(const QString &text) { setText(text); }
    // At the caret, replacing the selection, as one undo step; the caret ends after it.
    void insertText(const QString &text);
    void insertPlainText(const QString &text) { insertText(text); }
    // A paste: as insertText(), at the caret and over the selection as they are once the
    // text is ready. A long text is prepared on a worker (converting and cutting megabytes
    // took the UI thread several hundred milliseconds), then written in slices of the event
    // loop as one undo step; keys wait until it is in.
    QCoro::Task<void> pasteText(QString text);
    // A paste of the clipboard's text (X11's selection for a middle click), read without the
    // UI thread waiting on the program that holds it; one that does not answer is told as
    // "剪贴板无响应". The paste keys, the middle button and the menu's 粘贴 come here.
    QCoro::Task<void> pasteFromClipboard(clipboardreader::Source source = clipboardreader::Source::Clipboard);
    // A paste is being prepared or written, or the text read: keys are dropped, nothing is
    // sent, and another paste is dropped.
    bool isBusy() const { return m_busy; }
    // From here on a paste is prepared on a worker.
    static constexpr qsizetype kWorkerPasteUnits = 256 * 1024;
    // Removes [from, to) in document positions (an edit the program makes, one undo step).
    void removeRange(int from, int to);

    // text() for a long one without a long turn of the UI thread: its pieces are read a slice
    // of the event loop at a time, keys waiting meanwhile, and joined on a worker. Every
    // megabyte written here cost the window tens of milliseconds.
    QCoro::Task<QString> readText();

    // UTF-16 units of text(), without building it.
    qsizetype textLength() const;
    // Nothing but white space (or nothing); reads up to the first other character.
    bool isBlank() const;
    // The text's last character, a null QChar for an empty text.
    QChar lastChar() const;
    // Up to `units` units of the text that end at document position `docPos`, as text; `atStart`
    // tells whether they begin at the start of the text.
    QString textBefore(int docPos, int units, bool *atStart = nullptr) const;
    int textPosition(int docPos) const;
    int documentPosition(int textPos) const;

    // What a text turns into inside the document: line breaks as line separators, and the
    // characters the document reserves for its own structure as U+FFFD.
    static QString toDocumentText(QStringView text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    // The document's form of `text`: toDocumentText()'s, its cuts as paragraph separators.
    // Any thread.
    static QString prepared(const QString &text);
    // Writes a prepared text over the selection, as one undo step; the caret ends after it.
    void insertPrepared(const QString &prepared);

    static constexpr int kSliceBudgetMs = 8;
    bool m_busy = false;
    quint64 m_replaced = 0; // counts setText(): a paste under way stops when the text is replaced
};
