#pragma once
// The whole of a long message, read-only: held in pieces and laid out only where it is seen
// (LongTextEdit), its links (and, as in the desktop bubble, long numbers) marked and
// clickable, selectable and copyable, scrolled by the wheel, the keys and a drag. The text
// is cut and its links found on a worker; the pieces are then written a slice per turn of
// the event loop, so neither a megabyte nor the link's 8 MiB hold the window.
#include "features_desktop/chat/text_tokenizer.h"
#include "widgets/long_text_edit.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>

class FullTextView : public LongTextEdit
{
    Q_OBJECT
public:
    // With `touch`, a drag scrolls as a finger does and a long press selects (the mobile page).
    explicit FullTextView(TextTokenizer::Mode mode, bool touch = false, QWidget *parent = nullptr);
    ~FullTextView() override;

    void showText(const QString &text);
    const QString &fullText() const { return m_text; }
    // Every piece is in (complete() was sent).
    bool isComplete() const { return m_complete; }
    // The links and numbers, once found (empty before).
    const QList<TextTokenizer::Token> &tokens() const { return m_tokens; }
    // The token under a viewport point, -1 for none.
    int tokenAt(const QPoint &viewportPos) const;
    // Where a token's first character is drawn (viewport), scrolling it into view first.
    QRect tokenRect(int token);

    // Pieces are longer than an input's: nothing is typed here, and fewer cuts break fewer
    // lines early.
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

private:
    struct Prepared
    {
        QString doc;           // the text as the document holds it
        QList<qsizetype> cuts; // where its pieces end
        QList<TextTokenizer::Token> tokens;
    };
    static Prepared prepare(const QString &text, TextTokenizer::Mode mode);
    void writeSlice();
    void markVisible();
    void markBlock(const QTextBlock &block);
    int tokenAtText(int textPos) const;
    void activate(int token);

    TextTokenizer::Mode m_mode;
    bool m_touch;
    QString m_text;
    Prepared m_prepared;
    qsizetype m_written = 0; // of m_prepared.doc
    qsizetype m_nextCut = 0; // index into m_prepared.cuts
    bool m_complete = false;
    QList<TextTokenizer::Token> m_tokens;
    QList<bool> m_marked; // by block number
    QFutureWatcher<Prepared> *m_watcher = nullptr;
    QTimer m_slice;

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
