/*
 * Holds one current page index and, for each page, a loading flag and a base scale; the index
 * picks the page that the toolbar, zoom and sizing work on. Sizes are worked out asynchronously,
 * so the measured size, the size on screen and the number of the running measurement are kept
 * apart. show() builds the viewer, hands it to the navigator and waits for it to close.
 */
#pragma once
// The desktop image viewer: a rounded box over the window paging through a conversation's
// (or a system notice's) images, with wheel zoom, keys, a toolbar, saving to the product
// download folder, and the burn countdown of the message it was opened for.
#include "widgets/app_navigator.h"
#include "widgets/viewer/viewer_message.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QStringList>
#include <optional>

class BurnBadge;
class ImagePager;
class QLabel;
class QVariantAnimation;
class ViewerIconButton;
class Spinner;
class ZoomImageView;

class FullImageGalleryViewPC : public ModalOverlay
{
    Q_OBJECT
public:
    FullImageGalleryViewPC(QStringList images, int initialIndex, QString heroPrefix, ViewerMessage message,
                           QWidget *parent = nullptr);

    // Opens the viewer on the navigator of `context`; completes when it closes.
    static QCoro::Task<void> show(QWidget *context, QStringList images, int initialIndex, QString heroPrefix,
                                  ViewerMessage message);

    // State, for the owner and tests.
    int index() const { return m_index; }
    int count() const { return int(m_images.size()); }
    bool isFullView() const { return m_fullView; }
    bool isSizing() const { return m_sizing; }
    std::optional<QSizeF> dialogSize() const { return m_dialogSize; }
    QRect boxGeometry() const;
    qreal currentScale() const { return m_currentScale; }
    // Empty until the page's fitted scale is known, and emptied again when the page is turned to.
    std::optional<qreal> baseScale(int i) const { return m_baseScale.value(i); }
    ZoomImageView *pageView(int i) const;
    ImagePager *pager() const { return m_pager; }
    bool canSwipePage() const;
    qreal backdropOpacity() const;
    QString heroTag(int i) const;
    QString counterText() const;
    ViewerIconButton *toolButton(const QString &tip) const;
    BurnBadge *burnBadge() const { return m_badge; }

    void goPrev();
    void goNext();
    void toggleFullView();
    void resetScale();
    void onWheelZoom(int deltaY, Qt::KeyboardModifiers modifiers);
    QCoro::Task<void> saveCurrent();
    void openSaveFolder();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void keyPressEvent(QKeyEvent *) override;

private:
    void afterFirstFrame();
    void rebuild();
    void layoutBox();
    void setBoxSize(QSizeF target);
    void onBoxSettled();
    void preloadAround(int i);
    void ensurePageImage(int i);
    QCoro::Task<void> loadPage(int i);
    QCoro::Task<std::optional<qreal>> loadAspectRatio(QString address);
    QCoro::Task<void> updateDialogSize(int i);
    void captureBaseScale(int i);
    void onPageChanged(int p);
    void onPagingChanged(bool paging);

    QStringList m_images;
    QString m_heroPrefix;
    BurnWatch *m_burn;
    int m_index = 0;
    // One entry for each image, like m_pageLoading below; both are sized once in the constructor
    // and indexed by page.
    QList<std::optional<qreal>> m_baseScale;
    QList<bool> m_pageLoading;
    // Scale last recorded for the current page, 1.0 while it is unknown; the backdrop's darkness
    // depends on it.
    qreal m_currentScale = 1.0;
    bool m_fullView = false;
    // Width divided by height, keyed by address, so a picture shown again needs no new load to
    // size the box.
    QHash<QString, qreal> m_aspect;
    std::optional<QSizeF> m_dialogSize;
    bool m_sizing = false;
    bool m_paging = false;
    quint64 m_sizeSerial = 0;

    QWidget *m_box;
    // The size on screen, which trails m_dialogSize during the animation; empty before the first
    // measurement.
    QSizeF m_boxSize;
    QVariantAnimation *m_boxAnim;
    ImagePager *m_pager;
    QWidget *m_toolbar;
    QLabel *m_counter;
    // m_reset, m_save and m_folder stay null for a burn message.
    ViewerIconButton *m_prev, *m_next, *m_full, *m_reset = nullptr, *m_save = nullptr, *m_folder = nullptr, *m_close;
    BurnBadge *m_badge = nullptr;
    Spinner *m_spinner;
};
