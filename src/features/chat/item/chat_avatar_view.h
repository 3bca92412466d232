#pragma once
#include <QCoro/QCoroTask>
#include <QWidget>

class MobileAppBar;
class ZoomImageView;

namespace mobile {

// A friend's avatar over the whole page: black, a white bar "头像" with a back arrow, and in
// the middle a square as wide as the page (6 px corners) that the picture fills, cropped.
// The wheel (a pinch on a phone) zooms it between 0.8× and 4×. A white spinner while it
// loads, a broken-image mark when it cannot be loaded.
class ChatAvatarView : public QWidget
{
    Q_OBJECT
public:
    static constexpr qreal MinZoom = 0.8;
    static constexpr qreal MaxZoom = 4.0;
    static constexpr int Corner = 6;

    explicit ChatAvatarView(QString avatarUrl, QWidget *parent = nullptr);

    MobileAppBar *appBar() const { return m_bar; }
    ZoomImageView *imageView() const { return m_image; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<void> load(QString url);
    void placeSquare();

    MobileAppBar *m_bar;
    QWidget *m_area;
    ZoomImageView *m_image;
};

} // namespace mobile
