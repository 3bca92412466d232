#pragma once
// What every sticker cell of the emoji panels does, whatever it looks like: it looks the
// sticker up in the sticker file cache as soon as it is made, asks the image decoder for
// the picture at its own size (the cached file, else the sticker's address) only while it
// is active, and fades its placeholder out over 160 ms once the first picture is in.
// Subclasses paint.
#include "core/sticker/sticker_models.h"

#include <QImage>
#include <QWidget>

class QPainter;
class QVariantAnimation;

class StickerPreviewTile : public QWidget
{
    Q_OBJECT
public:
    static constexpr int FadeMs = 160;

    explicit StickerPreviewTile(const StickerItem &sticker, QWidget *parent = nullptr);
    const StickerItem &sticker() const { return m_sticker; }
    // Another sticker (a different address) starts over: new lookup, placeholder back.
    void setSticker(const StickerItem &sticker);
    // Inactive tiles load nothing and show their plain ground.
    void setActive(bool active);
    bool isActive() const { return m_active; }
    bool isLoading() const { return m_loading; }
    QString localFile() const { return m_file; }
    // What the tile asks the decoder for now (empty while inactive).
    QString requestedSource() const { return m_requested; }

signals:
    void tapped(const StickerItem &sticker);

protected:
    // From paintEvent: the picture for a box of `inner` logical px, or null while it loads
    // (the decoder's answer repaints the tile).
    QImage requestPicture(QSize inner);
    // The placeholder's opacity, 1 while loading, fading to 0 after.
    qreal placeholderOpacity() const { return m_placeholder; }
    // `img` fitted in `box` without cropping, centred, smoothly scaled.
    static void drawFitted(QPainter &p, const QImage &img, const QRect &box);
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    void lookUp();
    void loaded();

    StickerItem m_sticker;
    QString m_file;
    bool m_active = false;
    bool m_loading = true;
    qreal m_placeholder = 1.0;
    QString m_requested;
    int m_generation = 0;
    QVariantAnimation *m_fade = nullptr;
};
