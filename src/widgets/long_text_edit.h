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
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class LongTextEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit LongTextEdit(QWidget *parent = nullptr);
    ~LongTextEdit() override;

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
    // Where every paste of the field starts: its paste keys, the middle button (X11's
    // selection) and its menu's 粘贴. `asIs`: the text goes in unchanged (Shift+Insert and
    // the middle button); Ctrl+V and the menu may trim it. Dropped while a paste runs.
    void requestPaste(clipboardreader::Source source, bool asIs);
    // A field that takes more than text (the desktop chat input: pictures) runs its own
    // paste for every trigger; the others paste the clipboard's text.
    using PasteRoute = std::function<void(clipboardreader::Source source, bool asIs)>;
    void setPasteRoute(PasteRoute route) { m_pasteRoute = std::move(route); }
    // A paste of the clipboard's text (X11's selection for a middle click).
    QCoro::Task<void> pasteFromClipboard(clipboardreader::Source source = clipboardreader::Source::Clipboard);
    // Reads `parts` of the clipboard for a paste of this field, without the UI thread
    // waiting on the program that holds it. Esc cancels it; an owner that gives nothing in
    // time is told as "剪贴板无响应". The caller holds the field (hold()) until what was
    // read is in.
    QCoro::Task<clipboardreader::Content> readClipboard(int parts, clipboardreader::Source source);
    // Cancels the clipboard read under way; false when there is none.
    bool cancelPaste();

    // While held, keys and committed input wait, in order, and come in once the field is
    // free again (a paste's text before them); paste keys meanwhile are dropped, and Esc
    // cancels the read under way. A paste holds the field from its trigger until it is in.
    class Hold
    {
    public:
        explicit Hold(LongTextEdit *field);
        ~Hold() { release(); }
        Hold(Hold &&other) noexcept : m_field(std::exchange(other.m_field, nullptr)) {}
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
        Hold &operator=(Hold &&) = delete;
        void release();

    private:
        QPointer<LongTextEdit> m_field;
    };
    Hold hold() { return Hold(this); }
    // A paste is being read, prepared or written, or the text read: input waits (keep()),
    // nothing is sent, and another paste is dropped.
    bool isBusy() const { return m_busy || m_holds > 0; }
    // Keeps a key or input method event that came while busy (the chat inputs see keys
    // first); false for an Esc that had no paste to cancel (it goes back as ever).
    bool keep(const QEvent *event);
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

    void setBusy(bool busy);
    // Sends the kept input in order while the field is free.
    void replayKept();

    static constexpr int kSliceBudgetMs = 8;
    bool m_busy = false;
    int m_holds = 0;
    std::vector<std::unique_ptr<QEvent>> m_kept;
    std::shared_ptr<clipboardreader::Cancel> m_reading; // the clipboard read under way
    PasteRoute m_pasteRoute;
    quint64 m_replaced = 0; // counts setText(): a paste under way stops when the text is replaced
};
