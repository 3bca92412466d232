#include "features/chat/picker/photo_album_grid.h"

#include "features/chat/picker/photo_grid_view.h"
#include "features/chat/picker/picker_thumbs.h"
#include "features/chat/picker/preview_page.h"
#include "utils/logged_task.h"
#include "widgets/app_navigator.h"
#include "widgets/top_toast.h"
#include "widgets/video_full_player.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QVBoxLayout>
#include <algorithm>

PhotoAlbumGrid::PhotoAlbumGrid()
    : m_selected(std::make_shared<QList<PhotoAsset>>()), m_alive(std::make_shared<bool>(true))
{
}

PhotoAlbumGrid::~PhotoAlbumGrid() { *m_alive = false; }

QString PhotoAlbumGrid::formatDuration(qint64 ms)
{
    const qint64 seconds = std::max<qint64>(0, ms / 1000);
    return QStringLiteral("%1:%2")
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QCoro::Task<bool> PhotoAlbumGrid::open(MediaPickerPage *page)
{
    const std::shared_ptr<bool> alive = m_alive;
    m_page = page;
    PhotoLibrary &library = PhotoLibrary::instance();
    auto ask = library.requestAccess();
    const PhotoLibrary::Access access = co_await std::move(ask);
    if (!*alive || !m_page || access == PhotoLibrary::Access::Denied)
        co_return false;
    auto list = library.albums(PhotoLibrary::Kind::PicturesAndVideos);
    const std::optional<QList<PhotoAlbum>> albums = co_await std::move(list);
    if (!*alive || !m_page || !albums || albums->isEmpty())
        co_return false;
    m_pager.setAlbum(albums->first());
    buildGrid();
    co_await loadNextPage();
    if (!*alive || !m_page)
        co_return false;
    co_return !assets().isEmpty();
}

void PhotoAlbumGrid::buildGrid()
{
    QWidget *area = m_page->albumArea();
    auto *layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    m_grid = new PhotoGridView(0, area);
    m_grid->setObjectName(QStringLiteral("albumGrid"));
    layout->addWidget(m_grid);
    m_grid->show();
    m_thumbs = new PickerThumbs(PickerThumbs::albumCache(), QSize(kThumbPx, kThumbPx), m_grid);
    m_grid->setCellPainter([this](QPainter &p, const QRect &cell, int i) { paintCell(p, cell, i); });
    QObject::connect(m_thumbs, &PickerThumbs::loaded, m_grid->viewport(), qOverload<>(&QWidget::update));
    QObject::connect(m_grid, &PhotoGridView::endNear, m_grid,
                     [this] { detachedLogged(loadNextPage(), "album page"); });
    QObject::connect(m_grid, &PhotoGridView::tapped, m_grid, [this](int i, QPoint at) { tapped(i, at); });
    QObject::connect(m_grid, &PhotoGridView::longPressed, m_grid, [this](int i) {
        if (i >= 0 && i < assets().size())
            toggleSelect(assets().at(i));
    });
    QObject::connect(m_page, &MediaPickerPage::sendRequested, m_grid, [this] { detachedLogged(send(), "album send"); });
}

QCoro::Task<void> PhotoAlbumGrid::loadNextPage()
{
    const std::shared_ptr<bool> alive = m_alive;
    auto read = m_pager.loadNext();
    const bool added = co_await std::move(read);
    if (*alive && added && m_grid)
        m_grid->setCount(int(assets().size()));
}

void PhotoAlbumGrid::paintCell(QPainter &p, const QRect &cell, int index)
{
    const PhotoAsset &asset = assets().at(index);
    PickerThumbs::paintCover(p, cell, m_thumbs->get(asset));
    p.setRenderHint(QPainter::Antialiasing);
    if (asset.video) {
        QFont f = p.font();
        f.setPixelSize(11);
        p.setFont(f);
        const QString text = formatDuration(asset.durationMs);
        const int w = p.fontMetrics().horizontalAdvance(text) + 8;
        const QRectF label(cell.right() + 1 - 4 - w, cell.bottom() + 1 - 4 - 16, w, 16);
        QPainterPath pill;
        pill.addRoundedRect(label, 4, 4);
        p.fillPath(pill, QColor(0, 0, 0, 0x8A));
        p.setPen(Qt::white);
        p.drawText(label, Qt::AlignCenter, text);
        if (m_page && m_page->videoPlayBadge()) {
            const QRectF badge(cell.left() + 4, label.top(), 16, 16);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 0x8A));
            p.drawEllipse(badge);
            p.setBrush(Qt::white);
            const QPointF c = badge.center();
            p.drawPolygon(QPolygonF({c + QPointF(-2.5, -4), c + QPointF(4.5, 0), c + QPointF(-2.5, 4)}));
        }
    }
    const qreal inset = (kBadgeAreaPx - kBadgePx) / 2.0;
    const QRectF badge(cell.right() + 1 - kBadgeAreaPx + inset, cell.top() + inset, kBadgePx, kBadgePx);
    PhotoGridView::paintBadge(p, badge, int(m_selected->indexOf(asset)) + 1);
}

void PhotoAlbumGrid::tapped(int index, QPoint posInCell)
{
    if (index < 0 || index >= assets().size() || !m_page)
        return;
    const int side = m_grid->cellSide();
    if (posInCell.x() >= side - kBadgeAreaPx && posInCell.y() < kBadgeAreaPx) {
        toggleSelect(assets().at(index));
        return;
    }
    if (assets().at(index).video)
        detachedLogged(playVideo(assets().at(index)), "album video");
    else
        openPreview(index);
}

void PhotoAlbumGrid::toggleSelect(const PhotoAsset &asset)
{
    if (!m_page)
        return;
    if (m_selected->contains(asset)) {
        m_selected->removeAll(asset);
    } else if (m_selected->size() >= m_page->maxCount()) {
        TopToast::show(m_page, m_page->countLimitText().arg(m_page->maxCount()));
        return;
    } else if (asset.video && std::count_if(m_selected->begin(), m_selected->end(),
                                            [](const PhotoAsset &a) { return a.video; }) >= m_page->maxVideoCount()) {
        TopToast::show(m_page, QStringLiteral("最多只能选择 %1 个视频").arg(m_page->maxVideoCount()));
        return;
    } else {
        m_selected->append(asset);
    }
    selectionChanged();
}

void PhotoAlbumGrid::selectionChanged()
{
    if (m_grid)
        m_grid->viewport()->update();
    if (m_page)
        m_page->setSelectedCount(int(m_selected->size()));
}

void PhotoAlbumGrid::openPreview(int index)
{
    const std::shared_ptr<bool> alive = m_alive;
    QPointer<MediaPickerPage> page = m_page;
    auto *preview = new PreviewPage(
        index, assets(), m_selected,
        [this, alive] {
            if (*alive)
                selectionChanged();
        },
        m_page->fullSize(),
        [page](bool on) {
            if (page)
                page->setFullSize(on);
        },
        [this, alive] {
            if (*alive)
                detachedLogged(send(), "preview send");
        });
    AppNavigator::of(m_page)->push(preview);
}

QCoro::Task<void> PhotoAlbumGrid::playVideo(PhotoAsset asset)
{
    const std::shared_ptr<bool> alive = m_alive;
    auto find = PickerThumbs::localFile(asset);
    const QString file = co_await std::move(find);
    if (!*alive || !m_page || file.isEmpty())
        co_return;
    co_await VideoFullPlayer::show(m_page, file, ViewerMessage::none());
}

QCoro::Task<void> PhotoAlbumGrid::send()
{
    if (m_sending || m_selected->isEmpty() || !m_page)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    m_sending = true;
    const QList<PhotoAsset> chosen = *m_selected;
    QList<PickedMedia> items;
    for (const PhotoAsset &asset : chosen) {
        auto find = PickerThumbs::localFile(asset);
        const QString file = co_await std::move(find);
        if (!*alive || !m_page)
            co_return;
        // An asset with neither a file nor bytes is left out.
        if (!file.isEmpty())
            items.append(PickedMedia{asset.video ? PickedMediaType::Video : PickedMediaType::Image, file});
    }
    m_sending = false;
    m_page->handOver(items);
}
