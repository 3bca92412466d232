#pragma once
#include "features/moments/models/moments_models.h"

#include <QList>
#include <QWidget>

// The media card's grid of the compose page: three columns of square cells, one per picked
// item (a picture cropped to fill, or a dark video cell), each with a small "×" that
// removes it, then the "+" cell while more may be added. Painted in one widget; local
// pictures are decoded on a worker at the cell's size.
class MomentsMediaGrid : public QWidget
{
    Q_OBJECT
public:
    explicit MomentsMediaGrid(QWidget *parent = nullptr);

    // `posting` dims the remove buttons to 35 % and makes them ignore taps.
    void setMedia(const QList<MomentMedia> &media, bool showAdd, bool posting);
    int cellCount() const { return int(m_media.size()) + (m_showAdd ? 1 : 0); }
    bool showsAdd() const { return m_showAdd; }
    QRect cellRect(int index) const;
    QRect removeRect(int index) const; // of an item cell

    static constexpr int kColumns = 3;
    static constexpr int kGap = 8;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void removeRequested(int index);
    void addRequested();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;

private:
    int cellSize(int width) const;
    // What a press or release at `pos` lands on: an item's remove button (index), the add
    // cell (-2) or nothing (-1).
    int hit(const QPoint &pos) const;
    void paintItem(QPainter &p, int index, const QRect &r);

    QList<MomentMedia> m_media;
    bool m_showAdd = true;
    bool m_posting = false;
    int m_pressed = -1;
};
