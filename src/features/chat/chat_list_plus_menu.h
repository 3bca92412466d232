#pragma once
#include "widgets/app_navigator.h"

#include <QPoint>
#include <functional>

namespace mobile {

// The plus menu of the conversation list: a white card 130 px wide under the plus button,
// 12 px from the right edge, its top 48 px below the button's top, with a notch pointing
// at the button; a touch anywhere outside the card closes it and goes no further. An
// entry closes the menu, then runs its action.
class ChatListPlusMenu : public ModalOverlay
{
    Q_OBJECT
public:
    static constexpr int kWidth = 130;
    static constexpr int kEntryHeight = 44;
    static constexpr int kRightGap = 12;
    static constexpr int kBelowButton = 48;
    static constexpr int kNotchW = 14, kNotchH = 7;

    struct Entry
    {
        QString text;
        QPixmap icon;
        std::function<void()> action;
    };

    // `buttonTop` is the plus button's top in the navigator's coordinates.
    ChatListPlusMenu(QList<Entry> entries, int buttonTop, QWidget *parent = nullptr);

    QRect cardRect() const;
    QRect entryRect(int index) const;
    int entryCount() const { return int(m_entries.size()); }
    // Closes the menu, then runs the entry's action.
    void choose(int index);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    QList<Entry> m_entries;
    int m_buttonTop;
    int m_pressed = -1;
};

} // namespace mobile
