#pragma once
// The emoji and sticker panel of the desktop input (the body of its hover card). Two
// modes chosen on top; each has one scrolling list of sections (emoji categories, sticker
// packs) and a tab bar at the bottom whose selected tab follows the scrolling; a tab click
// scrolls to its section. Both lists live all the time and keep their positions; sticker
// cells load pictures only in sticker mode. The panel reports picks and never hides itself.
#include "core/sticker/sticker_models.h"
#include "widgets/section_grid.h"
#include "widgets/sticker_pack_list.h"
#include "widgets/sticker_preview_tile.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QHBoxLayout;
class QScrollArea;
class QStackedWidget;
class HoverFade;

class PcEmojiList;
class PcStickerList;

class PcEmojiPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int ModeRowHeight = 40, TabBarHeight = 40, ScrollMs = 220;

    explicit PcEmojiPanel(QWidget *parent = nullptr);

    std::function<void(const QString &)> onEmojiSelected;
    std::function<void(const StickerItem &)> onStickerSelected;

    bool stickerMode() const { return m_stickerMode; }
    void setStickerMode(bool stickers);
    // Whether sticker cells load and show pictures: only in sticker mode.
    bool stickerImagesOn() const { return m_stickerMode; }
    int emojiTab() const { return m_emojiTab; }
    int stickerTab() const { return m_stickerTab; }
    void tapEmojiTab(int index);
    void tapStickerTab(int index);
    // Reads the catalogue again, so the recent section shows the latest picks; the input
    // calls it each time it shows the panel (not after a pick: the cells would move).
    void rebuildEmoji();

    QScrollArea *emojiBody() const { return m_emojiArea; }
    QScrollArea *stickerBody() const { return m_stickerArea; }
    PcEmojiList *emojiList() const { return m_emojiList; }
    PcStickerList *stickerList() const { return m_stickerList; }
    QAbstractButton *emojiModeButton() const { return m_emojiModeBtn; }
    QAbstractButton *stickerModeButton() const { return m_stickerModeBtn; }
    // The bottom bar's tabs of the current mode.
    QList<QAbstractButton *> tabButtons() const { return m_tabs; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void syncTab();
    void setTab(int index);
    void rebuildTabBar();
    void scrollToSection(QScrollArea *area, int top);
    QScrollArea *currentArea() const;

    bool m_stickerMode = false;
    int m_emojiTab = 0;
    int m_stickerTab = 0;
    QStackedWidget *m_stack = nullptr;
    QScrollArea *m_emojiArea = nullptr;
    QScrollArea *m_stickerArea = nullptr;
    PcEmojiList *m_emojiList = nullptr;
    PcStickerList *m_stickerList = nullptr;
    QAbstractButton *m_emojiModeBtn = nullptr;
    QAbstractButton *m_stickerModeBtn = nullptr;
    QWidget *m_tabBar = nullptr;
    QHBoxLayout *m_tabRow = nullptr;
    QList<QAbstractButton *> m_tabs;
    QPointer<QVariantAnimation> m_scrollAnim; // the running tab scroll
};

// The emoji list's content: per category a header (icon, title or "分类 N"), nine cells
// to a row, 10 px under it; an empty category takes no room. Painted.
class PcEmojiList : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Pad = 8, Columns = 9, CellHeight = 36, Gap = 4, HeaderHeight = 16, HeaderGap = 6,
                         SectionGap = 10;

    explicit PcEmojiList(QWidget *parent = nullptr);
    void rebuild();
    int sectionCount() const { return int(m_sections.size()); }
    QString title(int section) const; // as the header shows it
    QString icon(int section) const;
    QStringList items(int section) const;
    QPair<int, int> sectionSpan(int section) const { return m_grid.span(section); } // equal for an empty section
    const QList<QPair<int, int>> &spans() const { return m_grid.spans(); }
    QRectF cellRect(int section, int item) const { return m_grid.cellRect(section, item); }
    QSize sizeHint() const override;

signals:
    void emojiPicked(const QString &emoji);

protected:
    void paintEvent(QPaintEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void layoutFor(int width);
    struct Section
    {
        QString icon;
        QString title;
        QStringList items;
    };
    QList<Section> m_sections;
    SectionGrid m_grid;
    int m_height = 0;
};

// One sticker cell: #F3F3F3 box (light blue with a blue edge under the pointer), the
// picture 2 px inside, a smiling-face placeholder fading out once it is in.
class PcStickerTile : public StickerPreviewTile
{
    Q_OBJECT
public:
    explicit PcStickerTile(const StickerItem &sticker, QWidget *parent = nullptr);
    qreal hover() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    HoverFade *m_hover;
};

// The sticker list's content: per pack a header (icon and name) and a grid of five cells
// 78 px high; 10 px under each pack.
class PcStickerList : public StickerPackList
{
    Q_OBJECT
public:
    static constexpr int Pad = 8, Columns = 5, RowHeight = 78, ColumnGap = 5, RowGap = 6, HeaderHeight = 16,
                         HeaderGap = 6, SectionGap = 10;

    explicit PcStickerList(QWidget *parent = nullptr);
    QList<PcStickerTile *> tiles() const { return tilesAs<PcStickerTile>(); }

protected:
    void paintEvent(QPaintEvent *e) override;
};
