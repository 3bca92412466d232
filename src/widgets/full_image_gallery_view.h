#pragma once
// The mobile interface's full-screen image gallery: black, one image a page, a page counter,
// a two-step zoom by double tap, saving to the photo gallery, and the burn countdown of
// the message it was opened for.
#include "widgets/app_navigator.h"
#include "widgets/viewer/viewer_message.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <functional>

class BurnBadge;
class ImagePager;
class QLabel;
class QVariantAnimation;
class ViewerIconButton;
class ZoomImageView;

class FullImageGalleryView : public ModalOverlay
{
    Q_OBJECT
public:
    FullImageGalleryView(QStringList images, int initialIndex, QString heroTag, ViewerMessage message,
                         QWidget *parent = nullptr);

    static QCoro::Task<void> show(QWidget *context, QStringList images, int initialIndex, QString heroTag,
                                  ViewerMessage message);

    int index() const { return m_index; }
    qreal scale() const { return m_scale; }
    QString counterText() const;
    BurnBadge *burnBadge() const { return m_badge; }
    ViewerIconButton *saveButton() const { return m_saveButton; }
    ImagePager *pager() const { return m_pager; }
    ZoomImageView *pageView(int i) const;
    QWidget *saveSheet() const { return m_sheet; }
    // Milliseconds of a monotonic clock; tests give their own.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    void resetLastTap() { m_lastTap = m_clock(); }

    void onTap();
    void onDoubleTap();
    void onLongPress();
    QCoro::Task<void> save(int i);
    // The save sheet first, then the viewer.
    bool dismissByBack() override;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void rebuild();
    void setScaleAnimated(qreal target);
    void applyScale(qreal s);
    void preloadAround(int i);
    QCoro::Task<void> loadPage(int i);
    void hideSheet();

    QStringList m_images;
    QString m_heroTag;
    BurnWatch *m_burn;
    int m_index = 0;
    qreal m_scale = 1.0;
    std::function<qint64()> m_clock;
    qint64 m_lastTap = 0;
    QList<bool> m_requested;

    ImagePager *m_pager;
    QLabel *m_counter;
    BurnBadge *m_badge = nullptr;
    ViewerIconButton *m_saveButton = nullptr;
    QVariantAnimation *m_scaleAnim;
    QWidget *m_sheet = nullptr;
};
