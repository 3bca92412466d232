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
    // Removes [from, to) in document positions (an edit the program makes, one undo step).
    void removeRange(int from, int to);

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
    void inputMethodEvent(QInputMethodEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    // Writes `text` at `cursor` in pieces (inside the caller's edit block).
    static void writePieces(QTextCursor &cursor, const QString &text);
};
