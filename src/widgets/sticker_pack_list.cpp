/*
 * Lays out a catalogue of stickers as one grid section per pack. The constructor builds the cells
 * once, through the caller's factory, and m_tiles stays parallel to m_packs, so one index names a
 * pack, its cells and its grid section. Each resize runs layoutFor again, which moves the existing
 * cells and passes a changed height on to the parent's layout.
 */
#include "widgets/sticker_pack_list.h"

#include "core/sticker/sticker_config_mock.h"
#include "widgets/sticker_preview_tile.h"

StickerPackList::StickerPackList(const SectionGridMetrics &metrics, const TileFactory &makeTile, int width,
                                 QWidget *parent)
    : QWidget(parent), m_grid(metrics), m_hintWidth(width)
{
    m_packs = StickerConfigMock::packs();
    for (const StickerPack &pack : std::as_const(m_packs)) {
        QList<StickerPreviewTile *> tiles;
        for (const StickerItem &s : StickerConfigMock::stickersByPack(pack.id)) {
            StickerPreviewTile *tile = makeTile(s, this);
            connect(tile, &StickerPreviewTile::tapped, this, &StickerPackList::stickerPicked);
            tiles.append(tile);
        }
        m_tiles.append(tiles);
    }
    layoutFor(width);
}

QString StickerPackList::packName(int index) const
{
    return index >= 0 && index < m_packs.size() ? m_packs.at(index).name : QString();
}

QList<StickerPreviewTile *> StickerPackList::allTiles() const
{
    QList<StickerPreviewTile *> all;
    for (const auto &tiles : m_tiles)
        all.append(tiles);
    return all;
}

void StickerPackList::setActive(bool active)
{
    for (const auto &tiles : std::as_const(m_tiles))
        for (StickerPreviewTile *t : tiles)
            t->setActive(active);
}

// The width stays the constructor's, while the height follows the last layout.
QSize StickerPackList::sizeHint() const
{
    return QSize(m_hintWidth, m_height);
}

void StickerPackList::layoutFor(int width)
{
    QList<int> counts;
    for (const auto &tiles : std::as_const(m_tiles))
        counts.append(int(tiles.size()));
    const int h = m_grid.layout(counts, width);
    for (int p = 0; p < m_tiles.size(); ++p)
        for (int i = 0; i < m_tiles.at(p).size(); ++i)
            m_tiles.at(p).at(i)->setGeometry(m_grid.cellRect(p, i).toRect());
    // layoutFor also runs from resizeEvent, so the parent is told only of a real change; otherwise
    // each resize would ask for another layout pass.
    if (h != m_height) {
        m_height = h;
        setMinimumHeight(h);
        updateGeometry();
    }
}

void StickerPackList::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    layoutFor(width());
}
