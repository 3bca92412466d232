#pragma once
#include <QLabel>

// One line of text cut with an ellipsis; it never needs more width than it gets, so a long
// name from outside cannot widen its row. It asks for no width, or with setTextWidthWanted()
// for its text's (a value beside a title, which gets what the title leaves).
class ElidedLabel : public QLabel
{
public:
    using QLabel::QLabel;
    void setTextWidthWanted(bool on);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool m_textWidth = false;
};
