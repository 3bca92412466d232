#pragma once
// The whole of a long message, read-only, its links (and, as in the desktop bubble, long
// numbers) marked and clickable, selectable and copyable, scrolled by the wheel, the keys
// and a drag. Each line of the text is a block of the document, and a line longer than a
// piece is cut into blocks of about kPieceUnits, so that only what is seen is laid out. Such
// a cut is no character and shows nothing: once a cut block is laid out, the cut moves back
// to the start of the block's last line, which then continues in the next block as the
// unbroken line would. The text is cut and its links found on a worker; the blocks are then
// written a slice per turn of the event loop, so neither a megabyte nor the link's 8 MiB
// hold the window.
#include "features_desktop/chat/text_tokenizer.h"

#include <QPlainTextEdit>

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>

class FullTextView : public QPlainTextEdit
{
    Q_OBJECT
public:
    // With `touch`, a drag scrolls as a finger does and a long press selects (the mobile page).
    explicit FullTextView(TextTokenizer::Mode mode, bool touch = false, QWidget *parent = nullptr);
    ~FullTextView() override;

    void showText(const QString &text);
    const QString &fullText() const { return m_text; }
    // The text as the document holds it (line breaks as "\n"), and its length.
    QString text() const;
    qsizetype textLength() const;
    // Between positions in that text and in the document (which counts a cut as one).
    int textPosition(int docPos) const;
    int documentPosition(int textPos) const;
    // Every piece is in (complete() was sent).
    bool isComplete() const { return m_complete; }
    // The links and numbers, once found (empty before).
    const QList<TextTokenizer::Token> &tokens() const { return m_tokens; }
    // The token under a viewport point, -1 for none.
    int tokenAt(const QPoint &viewportPos) const;
    // Where a token's first character is drawn (viewport), scrolling it into view first.
    QRect tokenRect(int token);

    // Pieces are longer than an input's: nothing is typed here.
    static constexpr int kPieceUnits = 4096;
    // Units written per turn of the event loop.
    static constexpr int kSliceUnits = 1 << 19;
    static constexpr int kLongPressMs = 500;

signals:
    void complete();
    void linkActivated(const QString &tokenText);
    void numberActivated(const QString &number);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;

private:
    struct Piece
    {
        qsizetype start = 0, end = 0; // in Prepared::doc
        bool cut = false;             // the next block goes on with the same line
    };
    struct Prepared
    {
        QString doc; // the text with each line break one "\n" and no reserved characters
        QList<Piece> pieces;
        QList<TextTokenizer::Token> tokens;
    };
    static Prepared prepare(const QString &text, TextTokenizer::Mode mode);
    void writeSlice();
    bool markVisible(); // true when a cut flowed (the lines below it moved)
    bool flowCut(int blockNumber);
    void markBlock(const QTextBlock &block);
    int tokenAtText(int textPos) const;
    void activate(int token);

    TextTokenizer::Mode m_mode;
    bool m_touch;
    QString m_text;
    Prepared m_prepared;
    qsizetype m_nextPiece = 0; // index into m_prepared.pieces
    bool m_complete = false;
    QList<TextTokenizer::Token> m_tokens;
    QList<bool> m_marked; // by block number
    // By block number: where its text starts, whether a cut ends it, the width its cut was
    // last moved for.
    QList<qsizetype> m_blockStart;
    QList<bool> m_cutAfter;
    QList<int> m_flowedAt;
    bool m_flowing = false;
    QFutureWatcher<Prepared> *m_watcher = nullptr;
    QTimer m_slice;
    QTimer m_markLater;

    struct Press
    {
        bool active = false;
        QPoint pos;
        int token = -1;
        bool moved = false;
        bool selecting = false; // touch: a long press started a selection
        int scrollStart = 0;
    } m_press;
    QTimer m_longPress;
};
