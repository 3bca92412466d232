#pragma once
#include <QStringList>
#include <QWidget>
#include <optional>

// The letter strip at the right edge of a mobile A-Z list. A touch (press or drag) picks
// the letter drawn under it; moving within one letter's cell picks nothing new. The cell size
// and whether a press alone picks are the page's choice (Mapping).
class IndexBar : public QWidget
{
    Q_OBJECT
public:
    struct Mapping
    {
        // Cell height: the strip's height shared by the letters, at most this; the cells are
        // stacked and centred, and a touch takes the cell it lands in (beyond the ends, the
        // first or the last). A strip taller than its letters need maps only the drawn column,
        // so the letter picked is the one seen under the finger.
        double maxCell = 17;
        // A press alone picks nothing: a vertical drag past a few pixels starts the touch, at
        // the point where the press began.
        bool dragOnly = false;
        // Width of the drawn strip (at the widget's right edge).
        int barWidth = 20;
    };
    static constexpr int kDragSlop = 4;
    static constexpr int kTouchWidth = 38;
    static constexpr int kBarWidth = 20;

    explicit IndexBar(QWidget *parent = nullptr);

    void setMapping(const Mapping &mapping) { m_mapping = mapping; update(); }
    const Mapping &mapping() const { return m_mapping; }
    void setLetters(const QStringList &letters);
    const QStringList &letters() const { return m_letters; }
    QString highlighted() const { return m_highlight; }
    bool isDragging() const { return m_dragging; }

    // Height of one drawn cell and the index a touch at `dy` (from the strip's top) selects
    // (-1 with no letters), for a strip `height` pixels high; cellTop is the drawn top of the
    // first cell.
    double cellTop(double height) const;
    double cellHeight(double height) const;
    int indexAt(double dy, double height) const;

    // A finger, in the strip's coordinates (tests drive these as the mouse does).
    void touchDown(double dy);
    void touchMove(double dy);
    void touchEnd();

signals:
    // A new letter was picked during a touch.
    void letterPicked(int index, const QString &letter);
    // The finger lifted or the touch was cancelled.
    void released();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    void handle(double dy);

    Mapping m_mapping;
    QStringList m_letters;
    QString m_highlight;
    bool m_dragging = false;
    int m_lastIndex = -1;
    int m_lastFeedback = -1;
    std::optional<double> m_pressY; // a press not yet a drag (drag-only mapping)
};

// The large letter in the middle of a list while its index bar is touched (or after a jump
// from a desktop letter bar): a rounded square, black at 54 %, with the letter in white; it
// takes no touches.
class LetterBubble : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDesktopSide = 70;
    static constexpr int kMobileSide = 74;
    explicit LetterBubble(int side, QWidget *parent = nullptr);
    void setLetter(const QString &letter);
    QString letter() const { return m_letter; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_letter;
};
