#pragma once
// The full-screen preview of a picker's album assets, one at a time on a black page: the
// tick circle of the asset on screen, "原图" and "发送" act on the picker's own selection
// list and flag at once (callbacks tell the picker), so the picker is up to date when the
// page closes.
#include "platform/photo_library.h"
#include "utils/lru_cache.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class ImagePager;
class MobileAppBar;
class QLabel;
class QPushButton;
class SelectionMark;
class ZoomImageView;

class PreviewPage : public QWidget
{
    Q_OBJECT
public:
    using Selection = std::shared_ptr<QList<PhotoAsset>>;

    PreviewPage(int initialIndex, QList<PhotoAsset> assets, Selection selectedAssets,
                std::function<void()> onSelectionChanged, bool fullSize, std::function<void(bool)> onFullSizeChanged,
                std::function<void()> onSend, QWidget *parent = nullptr);

    bool isSelected(const PhotoAsset &asset) const;
    // 1 + the place of the asset in the selection; 0 when it is not in it.
    int selectIndex(const PhotoAsset &asset) const;
    // Ticks the asset on screen in or out of the selection (no maximum here).
    void toggleSelect();
    void toggleFullSize();
    void send();

    int index() const { return m_index; }
    bool fullSize() const { return m_fullSize; }
    ImagePager *pager() const { return m_pager; }
    QWidget *selectBadge() const { return m_badge; }
    QWidget *fullSizeToggle() const { return m_fullToggle; }
    QPushButton *sendButton() const { return m_send; }
    ZoomImageView *view(int i) const;

    // Asset id → its full bytes, or nothing when they cannot be read (kept, so a broken
    // asset is not read again). Process-wide, capped by size.
    static LruCache<QString, std::optional<QByteArray>> &bytesCache();
    static constexpr qint64 kCacheBytes = 128LL * 1024 * 1024;

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    void rebuild();
    void showAround(int i);
    QCoro::Task<void> load(int i);
    QCoro::Task<void> decode(int i, QByteArray bytes);

    QList<PhotoAsset> m_assets;
    Selection m_selected;
    std::function<void()> m_onSelectionChanged;
    std::function<void(bool)> m_onFullSizeChanged;
    std::function<void()> m_onSend;
    int m_index;
    bool m_fullSize;
    QList<bool> m_asked; // pages whose bytes were asked for

    MobileAppBar *m_bar;
    QWidget *m_badge;
    ImagePager *m_pager;
    QWidget *m_bottom;
    QWidget *m_fullToggle;
    SelectionMark *m_fullMark;
    QPushButton *m_send;
};
