#pragma once
#include <QStringList>
#include <QWidget>

#include "widgets/index_bar.h"

class RowTints;

// The narrow A-Z bar at the right edge of the contacts list: a white card with one cell per
// letter; the current letter is shaded. A click on a cell reports its letter. In a list
// shorter than the card, the cells shrink so that every letter stays in sight and under its
// own click.
class LetterIndexBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kCellWidth = 14;
    static constexpr int kCellHeight = 16;
    static constexpr int kCellMargin = 1;  // above and below each cell
    static constexpr int kSideInset = 3;
    static constexpr int kEndInset = 4;

    explicit LetterIndexBar(QWidget *parent = nullptr);

    void setLetters(const QStringList &letters);
    void setCurrent(const QString &letter);
    // The height the card may take (the list's).
    void setRoom(int height);
    const QStringList &letters() const { return m_letters; }
    QString current() const { return m_current; }
    QRect cellRect(int index) const;

signals:
    void letterClicked(const QString &letter);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    int cellAt(const QPoint &pos) const;
    void retint();
    void fit();
    // One letter's share of the card's height: its cell and the margins around it.
    double pitch() const;

    QStringList m_letters;
    QString m_current;
    int m_pressed = -1;
    int m_room = QWIDGETSIZE_MAX;
    RowTints *m_tints;
};
