#pragma once
// The emoji and sticker panel under the mobile chat room's input. Emoji mode: every
// section (recent first) in one scrolling body, a strip of section icons that follows the
// scrolling. Sticker mode: every pack in one scrolling body, a strip of pack names. Both
// bodies stay alive with their scroll positions; sticker tiles decode pictures only while
// the panel is visible and in sticker mode.
#include "core/sticker/sticker_models.h"
#include "widgets/emoji_panel_kit.h"
#include "widgets/section_grid.h"
#include "widgets/sticker_pack_list.h"
#include "widgets/sticker_preview_tile.h"

#include <QFont>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QWidget>
#include <functional>

class QScrollArea;
class QStackedWidget;
class QHBoxLayout;
class QVariantAnimation;
class QAbstractButton;

namespace mobile {

class EmojiGrid;
class StickerGrid;
class StickerTile;

class MobileEmojiPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int BarHeight = 44;
    static constexpr int ScrollMs = 220;

    explicit MobileEmojiPanel(QWidget *parent = nullptr);

    std::function<void(const QString &)> onEmojiSelected;
    std::function<void(const StickerItem &)> onStickerSelected;

    // The host's "on screen" flag: hiding it stops the sticker tiles' pictures.
    void setShown(bool shown);
    bool isShownFlag() const { return m_shown; }

    bool stickerMode() const { return m_stickerMode; }
    void setStickerMode(bool stickers);
    bool stickersActive() const { return m_stickersActive; }
    int emojiTab() const { return m_emojiTab; }
    int stickerTab() const { return m_stickerTab; }
    void tapEmojiTab(int index);
    void tapStickerTab(int index);

    QScrollArea *emojiBody() const { return m_emojiArea; }
    QScrollArea *stickerBody() const { return m_stickerArea; }
    EmojiGrid *emojiGrid() const { return m_emojiGrid; }
    QList<StickerTile *> stickerTiles() const;
    QAbstractButton *emojiModeButton() const { return m_emojiModeBtn; }
    QAbstractButton *stickerModeButton() const { return m_stickerModeBtn; }
    QList<QAbstractButton *> tabButtons() const { return m_tabButtons; }

    // The band rule and decode size both panels share (widgets/emoji_panel_kit.h).
    static int firstInBand(const QList<QPair<qreal, qreal>> &edges, qreal bodyHeight)
    {
        return emojipanel::firstInBand(edges, bodyHeight);
    }
    static QSize tileDecodeSize(QSize tile, qreal dpr) { return emojipanel::tileDecodeSize(tile, dpr); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void pickEmoji(const QString &emoji);
    void syncEmojiTab();
    void syncStickerTab();
    void setEmojiTab(int index);
    void setStickerTab(int index);
    void rebuildStrip();
    void refreshActive();
    void scrollBodyTo(QScrollArea *area, int y);

    bool m_shown = false;
    bool m_stickerMode = false;
    bool m_stickersActive = false;
    int m_emojiTab = 0;
    int m_stickerTab = 0;
    QStackedWidget *m_stack = nullptr;
    QScrollArea *m_emojiArea = nullptr;
    QScrollArea *m_stickerArea = nullptr;
    EmojiGrid *m_emojiGrid = nullptr;
    StickerGrid *m_stickerGrid = nullptr;
    QAbstractButton *m_emojiModeBtn = nullptr;
    QAbstractButton *m_stickerModeBtn = nullptr;
    QScrollArea *m_stripArea = nullptr;
    QWidget *m_strip = nullptr;
    QHBoxLayout *m_stripRow = nullptr;
    QList<QAbstractButton *> m_tabButtons;
    QVariantAnimation *m_scrollAnim = nullptr;
};

// The emoji body's content: sections one under another (12 px under each, none for an
// empty section), 8 cells of 40 px to a row, 6 px apart. Painted.
class EmojiGrid : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Columns = 8;
    static constexpr int CellHeight = 40;
    static constexpr int Gap = 6;
    static constexpr int SectionGap = 12;
    static constexpr int Pad = 10;
    static constexpr int FacePx = 22;

    explicit EmojiGrid(QWidget *parent = nullptr);
    // Reads the catalogue again (the recent list changes) and lays out for the width.
    void rebuild();
    int sectionCount() const { return int(m_sections.size()); }
    // Top and bottom of each section in the grid (equal for an empty one).
    QPair<int, int> sectionSpan(int index) const;
    QRect cellRect(int section, int item) const;
    QStringList items(int section) const;
    QSize sizeHint() const override;

signals:
    void emojiPicked(const QString &emoji);

protected:
    void paintEvent(QPaintEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void layoutFor(int width);
    QList<QStringList> m_sections;
    SectionGrid m_grid;
    int m_height = 0;
};

// One sticker of sticker mode: a white rounded frame with the picture inset, a grey
// placeholder while it loads, a plain grey square while the panel is not active.
class StickerTile : public StickerPreviewTile
{
    Q_OBJECT
public:
    using StickerPreviewTile::StickerPreviewTile;

protected:
    void paintEvent(QPaintEvent *) override;
};

// The sticker body's content: per pack a header (icon and name) and a 6-column grid of
// 58 px tiles, 6 px apart; 12 px under each pack.
class StickerGrid : public StickerPackList
{
    Q_OBJECT
public:
    static constexpr int Columns = 6;
    static constexpr int CellHeight = 58;
    static constexpr int Gap = 6;
    static constexpr int HeaderHeight = 30;
    static constexpr int SectionGap = 12;
    static constexpr int Pad = 10;

    explicit StickerGrid(QWidget *parent = nullptr);
    QList<StickerTile *> tiles() const { return tilesAs<StickerTile>(); }

protected:
    void paintEvent(QPaintEvent *e) override;
};

} // namespace mobile
