#pragma once
#include <QRect>
#include <QSize>
#include <QString>
#include <QTextLayout>
#include <memory>

class QPainter;

namespace mobile {

// A centred notice line (recalls, group events, burn-after-reading tips): 12 px grey-black
// text in a light grey box with 6 px corners, 12 px insets at the sides and 6 px above and
// below, at most 75 % of the list's width, with 6 px free above and below.
class BubbleSystem
{
public:
    static constexpr int PadH = 12;
    static constexpr int PadV = 6;
    static constexpr int Margin = 6;
    static constexpr int TextPx = 12;

    BubbleSystem(const QString &text, int listWidth);
    ~BubbleSystem();

    // With the free space above and below.
    QSize size() const { return m_size; }
    QRect boxRect() const { return m_box; }
    void paint(QPainter &p, const QPoint &topLeft) const;

private:
    std::unique_ptr<QTextLayout> m_layout;
    QSize m_size;
    QRect m_box;
};

} // namespace mobile
