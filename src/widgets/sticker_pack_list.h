#pragma once
// The sticker list of the emoji panels: every pack of the catalogue as a section (header
// room, then a grid of sticker cells), the cells made by the panel that owns the look.
// Subclasses paint the headers.
#include "core/sticker/sticker_models.h"
#include "widgets/section_grid.h"

#include <QWidget>
#include <functional>

class StickerPreviewTile;

class StickerPackList : public QWidget
{
    Q_OBJECT
public:
    using TileFactory = std::function<StickerPreviewTile *(const StickerItem &, QWidget *parent)>;

    StickerPackList(const SectionGridMetrics &metrics, const TileFactory &makeTile, int width, QWidget *parent = nullptr);
    int packCount() const { return int(m_packs.size()); }
    QString packName(int index) const;
    QPair<int, int> packSpan(int index) const { return m_grid.span(index); }
    const QList<QPair<int, int>> &spans() const { return m_grid.spans(); }
    QList<StickerPreviewTile *> allTiles() const;
    // The cells as the subclass made them.
    template <typename Tile> QList<Tile *> tilesAs() const
    {
        QList<Tile *> out;
        for (StickerPreviewTile *t : allTiles())
            out.append(static_cast<Tile *>(t));
        return out;
    }
    // Whether the cells load and show pictures.
    void setActive(bool active);
    QSize sizeHint() const override;

signals:
    void stickerPicked(const StickerItem &sticker);

protected:
    void resizeEvent(QResizeEvent *e) override;
    const QList<StickerPack> &packs() const { return m_packs; }

private:
    void layoutFor(int width);

    SectionGrid m_grid;
    QList<StickerPack> m_packs;
    QList<QList<StickerPreviewTile *>> m_tiles; // per pack
    int m_hintWidth;
    int m_height = 0;
};
