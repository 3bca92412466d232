#pragma once
#include <QLabel>

// One line of text cut with an ellipsis; it never asks for more width than it gets, so a long
// name from outside cannot widen its row.
class ElidedLabel : public QLabel
{
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
};
