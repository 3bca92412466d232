#pragma once
#include "widgets/dialog_overlay.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <optional>

class HoverButton;

struct PcPasteImageDialogResult
{
    bool confirmed = false;
    std::optional<int> width;  // from the image header; none when it gave no size or when cancelled
    std::optional<int> height;
};

// Zoomable (1x to 3x) and pannable preview of one image, fitted whole into its box.
class ImagePreview : public QWidget
{
    Q_OBJECT
public:
    explicit ImagePreview(QImage image, QWidget *parent = nullptr);
    const QImage &image() const { return m_image; }
    void setImage(QImage image);
    // While the picture is decoded elsewhere: an empty box, not "无法预览".
    void setLoading() { m_loading = true; }
    qreal zoom() const { return m_zoom; }
    void setZoom(qreal z, QPointF anchor);

protected:
    void paintEvent(QPaintEvent *) override;
    void wheelEvent(QWheelEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    QRectF fittedRect() const;
    void clampPan();

    QImage m_image;
    bool m_loading = false;
    qreal m_zoom = 1.0;
    QPointF m_pan;
    QPointF m_dragFrom;
    bool m_dragging = false;
};

// "发送图片？" card of a pasted image: Enter sends, Esc declines.
class PcPasteImageDialog : public DialogOverlay
{
    Q_OBJECT
public:
    PcPasteImageDialog(const QByteArray &bytes, std::optional<QSize> headerSize, QWidget *parent = nullptr);
    ImagePreview *preview() const { return m_preview; }
    HoverButton *cancelButton() const { return m_cancel; }
    HoverButton *sendButton() const { return m_send; }

    // The preview image: at most 800 px a side when the header gave the size, else full size.
    static QImage decodePreview(const QByteArray &bytes, std::optional<QSize> headerSize);

protected:
    bool onEscape() override;
    bool onEnter() override;

private:
    static QCoro::Task<void> decodeInto(QPointer<ImagePreview> preview, QByteArray bytes,
                                        std::optional<QSize> headerSize);

    ImagePreview *m_preview;
    HoverButton *m_cancel;
    HoverButton *m_send;
};

// `headerSize` is the pixel size read from the PNG/JPEG header (the image utilities'
// ImageDimensions::fromBytes), none when unknown. Resolves to confirmed true with the
// size, confirmed false (cancel, Esc), or nullopt (click outside).
QCoro::Task<std::optional<PcPasteImageDialogResult>>
showPcPasteImageDialog(QWidget *context, QByteArray bytes, std::optional<QSize> headerSize);

// Same, reading the header size from the bytes themselves.
QCoro::Task<std::optional<PcPasteImageDialogResult>> showPcPasteImageDialog(QWidget *context, QByteArray bytes);
