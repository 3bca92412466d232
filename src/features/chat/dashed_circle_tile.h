#pragma once
#include <QWidget>

namespace mobile {

// The add and remove tiles of the information pages: a grey 400 circle stroked 1 px wide as
// 36 arcs of 6° every 10°, with a "+" (or a "−") inside.
class DashedCircleTile : public QWidget
{
public:
    DashedCircleTile(int side, bool plus, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool m_plus;
};

} // namespace mobile
