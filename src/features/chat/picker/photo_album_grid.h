#pragma once
// The album grid of the pickers (the chat room's pictures, a new moment's media): the photo
// library's pictures and videos, newest first, 200 at a time as the user scrolls. A cell
// shows its thumbnail, a video's duration and the selection badge; the badge or a long
// press selects, a tap plays a video or opens the preview; "发送" hands the selection's
// files to the page.
#include "features/moments/media_picker_page.h"
#include "platform/photo_library.h"

#include <QPointer>
#include <memory>
#include <optional>

class PhotoGridView;
class PickerThumbs;

class PhotoAlbumGrid : public MediaAlbum
{
public:
    PhotoAlbumGrid();
    ~PhotoAlbumGrid() override;

    // False (the page opens the system picker) without access, album or assets.
    QCoro::Task<bool> open(MediaPickerPage *page) override;

    const QList<PhotoAsset> &assets() const { return m_pager.assets(); }
    const QList<PhotoAsset> &selected() const { return *m_selected; }
    PhotoGridView *grid() const { return m_grid; }
    bool hasMore() const { return m_pager.hasMore(); }

    // Selects or deselects `asset` (by id) within the page's limits.
    void toggleSelect(const PhotoAsset &asset);
    QCoro::Task<void> send();

    // "mm:ss", minutes within the hour.
    static QString formatDuration(qint64 ms);

    static constexpr int kPageSize = 200;
    static constexpr int kThumbPx = 200;
    static constexpr int kBadgePx = 24;
    static constexpr int kBadgeAreaPx = 40;

private:
    QCoro::Task<void> loadNextPage();
    void buildGrid();
    void paintCell(QPainter &p, const QRect &cell, int index);
    void tapped(int index, QPoint posInCell);
    void openPreview(int index);
    QCoro::Task<void> playVideo(PhotoAsset asset);
    void selectionChanged();

    QPointer<MediaPickerPage> m_page;
    PhotoGridView *m_grid = nullptr;
    PickerThumbs *m_thumbs = nullptr;
    PhotoAssetPager m_pager{kPageSize};
    std::shared_ptr<QList<PhotoAsset>> m_selected;
    bool m_sending = false;
    // Cleared when the grid goes, so late replies touch nothing.
    std::shared_ptr<bool> m_alive;
};
