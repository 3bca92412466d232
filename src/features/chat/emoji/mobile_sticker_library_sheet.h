#pragma once
// The bottom sheet of one sticker pack, opened from a sticker bubble: a tap sends that
// sticker into the conversation and closes the sheet; the close button closes it.
#include "core/sticker/sticker_models.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QScrollArea;
class QToolButton;

namespace mobile {

class StickerThumb;

class MobileStickerLibrarySheet : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Columns = 5;
    static constexpr int Gap = 10;
    static constexpr qreal MaxHeightShare = 0.62;

    MobileStickerLibrarySheet(const StickerPack &pack, QList<StickerItem> stickers, QWidget *parent = nullptr);

    QList<StickerThumb *> thumbs() const { return m_thumbs; }
    QToolButton *closeButton() const { return m_close; }

    // What a tap does (the sheet closes after it).
    std::function<QCoro::Task<void>(StickerItem)> onPick;

    static QCoro::Task<void> show(QWidget *context, qint64 burnSeconds, qint64 convId, bool isGroup, StickerPack pack,
                                  qint64 targetId);

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    QCoro::Task<void> pick(StickerItem sticker);
    void layoutThumbs();

    StickerPack m_pack;
    QScrollArea *m_area = nullptr;
    QWidget *m_gridHost = nullptr;
    QToolButton *m_close = nullptr;
    QList<StickerThumb *> m_thumbs;
    bool m_sending = false;
};

// A square cell of the sheet: the sticker's picture (http addresses only), else an icon.
class StickerThumb : public QWidget
{
    Q_OBJECT
public:
    StickerThumb(const StickerItem &sticker, QWidget *parent = nullptr);
    const StickerItem &sticker() const { return m_sticker; }

signals:
    void tapped(const StickerItem &sticker);

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    StickerItem m_sticker;
};

} // namespace mobile
