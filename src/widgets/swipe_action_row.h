#pragma once
#include <QColor>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>

class QPainter;
#include <QVariantAnimation>

// One action behind a row, revealed by swiping the row to the left.
struct SwipeAction
{
    QString label;
    QColor color;
    QPixmap icon; // may be null
};

// The swipe state of a list whose rows slide left to uncover actions at their right end:
// one row (named by a key) is open or moving at a time; opening another closes it. The
// actions share `fraction` of the row's width equally and slide in with the row.
class SwipeActionRow : public QObject
{
    Q_OBJECT
public:
    static constexpr int kSnapMs = 180;

    SwipeActionRow(double fraction, QObject *parent = nullptr);

    double fraction() const { return m_fraction; }
    // The row that is open or moving ("" for none) and how far its content is moved left.
    QString key() const { return m_key; }
    double shiftOf(const QString &key) const { return key == m_key ? m_shift : 0; }
    bool isOpen() const { return !m_key.isEmpty() && m_shift > 0; }
    // Fully open (the actions take taps).
    bool isSettledOpen() const { return isOpen() && !m_anim && m_shift >= m_open - 0.5; }

    // A horizontal drag of the row `key`, `rowWidth` wide: another open row closes at once.
    void beginDrag(const QString &key, int rowWidth);
    // The finger moved `dx` pixels from where the drag began (negative: to the left).
    void dragTo(double dx);
    // The finger lifted: the row snaps open past half of its actions' width, else closed.
    void endDrag();
    void close(bool animated = true);

    // The action under `pos` of the open row at `rowRect` (-1 for none).
    int actionAt(const QRect &rowRect, const QPoint &pos, int count) const;
    // Paints the uncovered part of the actions of row `key` at `rowRect`.
    void paintActions(QPainter &p, const QString &key, const QRect &rowRect, const QList<SwipeAction> &actions) const;

signals:
    void changed();

private:
    void animateTo(double target);

    double m_fraction;
    QString m_key;
    double m_shift = 0;
    double m_open = 0; // the shift of the open state
    double m_dragStart = 0;
    QPointer<QVariantAnimation> m_anim;
};
