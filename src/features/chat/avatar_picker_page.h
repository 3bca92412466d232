#pragma once
#include "platform/photo_library.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <optional>

class MobileAppBar;
class PhotoGridView;
class PickerThumbs;

// Picks one picture: the photo library as a grid of thumbnails under a bar titled as asked,
// read 200 at a time as the user scrolls near the end; a tap pops the page with that
// picture's file path (a QString). Without access to the library, or with nothing in it,
// the system's file dialog opens at once: a chosen file pops the page with its path, a
// cancel leaves the (empty) page for the back arrow, which pops with nothing. Open it with
// AppNavigator::pushForResult.
class AvatarPickerPage : public QWidget
{
    Q_OBJECT
public:
    explicit AvatarPickerPage(const QString &title, QWidget *parent = nullptr);

    PhotoGridView *grid() const { return m_grid; }
    MobileAppBar *appBar() const { return m_bar; }
    const QList<PhotoAsset> &assets() const { return m_pager.assets(); }
    bool hasMore() const { return m_pager.hasMore(); }

    static constexpr int kPageSize = 200;
    static constexpr int kThumbPx = 300;

protected:
    void showEvent(QShowEvent *e) override;

private:
    QCoro::Task<void> initAlbum();
    QCoro::Task<void> loadNextPage();
    QCoro::Task<void> openSystemPicker();
    QCoro::Task<void> pick(PhotoAsset asset);

    MobileAppBar *m_bar;
    PhotoGridView *m_grid;
    PickerThumbs *m_thumbs;
    PhotoAssetPager m_pager{kPageSize};
    bool m_started = false;
    bool m_picking = false;
};
