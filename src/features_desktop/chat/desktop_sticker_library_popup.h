#pragma once
// The sticker library: the stickers of one or more packs in a desktop popup; a click sends
// the sticker to the conversation it was opened for and closes the popup.
#include "core/sticker/sticker_models.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QGridLayout;
class QScrollArea;
class QVBoxLayout;
class QLabel;
class HoverFade;

// One sticker of the grid: hover frame eased over 120 ms, the picture fitted inside.
class StickerLibraryTile : public QWidget
{
    Q_OBJECT
public:
    StickerLibraryTile(StickerItem item, QWidget *parent = nullptr);
    const StickerItem &item() const { return m_item; }
    bool hasPicture() const { return !m_picture.isNull(); }
    QSize sizeHint() const override { return {96, 96}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return w; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void showEvent(QShowEvent *) override;

private:
    QCoro::Task<void> load(int side);

    StickerItem m_item;
    QImage m_picture;
    bool m_loading = false;
    HoverFade *m_hover;
};

class StickerLibraryBody : public QWidget
{
    Q_OBJECT
public:
    using Loader = std::function<QCoro::Task<QList<StickerItem>>(QString packId)>;
    using Pick = std::function<QCoro::Task<void>(StickerItem item)>;

    StickerLibraryBody(QList<StickerPack> packs, Loader loadStickers, Pick onPick, QWidget *parent = nullptr);

    const StickerPack &currentPack() const { return m_curPack; }
    bool isLoading() const { return m_loading; }
    bool hasPackColumn() const { return m_packColumn != nullptr; }
    QList<StickerLibraryTile *> tiles() const { return m_tiles; }
    // What the grid shows instead of tiles ("暂无贴纸", "暂无表情包"), or "".
    QString emptyText() const;
    void choosePack(int index);
    void setOnPick(Pick onPick) { m_onPick = std::move(onPick); }
    // A click on a sticker; one send at a time.
    QCoro::Task<void> pick(StickerItem item);

private:
    QCoro::Task<void> load(QString packId);
    void showGrid();

    QList<StickerPack> m_packs;
    Loader m_loader;
    Pick m_onPick;
    StickerPack m_curPack;
    bool m_loading = false;
    bool m_picking = false; // one send at a time
    quint64 m_loadEpoch = 0;
    QList<StickerItem> m_items;
    QWidget *m_packColumn = nullptr;
    QList<class StickerPackTile *> m_packTiles;
    QWidget *m_main = nullptr;
    QVBoxLayout *m_mainLayout = nullptr;
    QWidget *m_gridHolder = nullptr;
    QLabel *m_empty = nullptr;
    QList<StickerLibraryTile *> m_tiles;
};

class DesktopStickerLibraryPopup
{
public:
    // Completes when the popup closes. The title is the pack's name for one pack, else 表情库.
    static QCoro::Task<void> show(QWidget *context, qint64 burnSeconds, qint64 convId, bool isGroup,
                                  StickerLibraryBody::Loader loadStickers, QList<StickerPack> packs, qint64 toUid);
    // The built-in catalogue's stickers of a pack, at once.
    static StickerLibraryBody::Loader catalogueLoader();
};
