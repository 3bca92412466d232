/*
 * Asks whether to send a pasted picture and shows a preview that can be zoomed and dragged. The
 * dialog decodes a small picture in its constructor and hands a large one to a worker, which fills
 * the preview when it is done. ImagePreview holds the picture, zoom and pan; wheel and mouse
 * handlers change them, clampPan keeps them in range and fittedRect turns them into the painted
 * rectangle. The free functions show the dialog and add the header's size to a confirmed result.
 */
#include "widgets/pc/pc_paste_image_dialog.h"
#include "utils/background_pool.h"
#include "utils/image_dimensions.h"
#include "utils/logged_task.h"

#include "widgets/hover_button.h"
#include "widgets/pc/pc_dialog_parts.h"
#include "widgets/theme.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QtConcurrent>
#include <QImageReader>
#include <QLabel>
#include <QtMath>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {
constexpr int kPreviewMaxHeight = 220;
// Up to this many pixels (or bytes, when the header gave no size) the preview is decoded at
// once; a bigger picture (a full-screen PNG takes a second to decode) is decoded on a
// worker while the card is already up.
constexpr qint64 kDecodeHereMaxPixels = 1000 * 1000;
constexpr qint64 kDecodeHereMaxBytes = 1024 * 1024;
constexpr int kPreviewMaxSide = 800;
constexpr qreal kMaxZoom = 3.0;
} // namespace

ImagePreview::ImagePreview(QImage image, QWidget *parent) : QWidget(parent), m_image(std::move(image))
{
    setObjectName(QStringLiteral("PasteImagePreview"));
    // The height does not depend on the picture, so the card keeps its size when the decoded image
    // arrives later.
    setFixedHeight(kPreviewMaxHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ImagePreview::setImage(QImage image)
{
    m_image = std::move(image);
    // Cleared even when the image is null, so a failed decode shows the text in paintEvent instead
    // of staying blank.
    m_loading = false;
    m_zoom = 1.0;
    m_pan = {};
    update();
}

QRectF ImagePreview::fittedRect() const
{
    if (m_image.isNull())
        return {};
    // Scaled down to fit whole, never enlarged.
    QSizeF s = m_image.size();
    // An 800 x 400 picture in a 400 x 220 preview becomes 400 x 200. Zoom is applied after this
    // fit, so 1.0 always means the whole picture is visible.
    if (s.width() > width() || s.height() > height())
        s.scale(QSizeF(size()), Qt::KeepAspectRatio);
    s *= m_zoom;
    const QPointF c = QRectF(rect()).center() + m_pan;
    return {c.x() - s.width() / 2, c.y() - s.height() / 2, s.width(), s.height()};
}

void ImagePreview::clampPan()
{
    if (m_zoom <= 1.0) {
        m_pan = {};
        return;
    }
    // The pan is taken out again because only the size matters here. A picture 300 wide in a 200
    // wide preview may move 50 either way; on an axis where it fits, the limit is 0 and it stays
    // centred.
    const QRectF r = fittedRect().translated(-m_pan);
    const qreal mx = qMax(0.0, (r.width() - width()) / 2);
    const qreal my = qMax(0.0, (r.height() - height()) / 2);
    m_pan.setX(qBound(-mx, m_pan.x(), mx));
    m_pan.setY(qBound(-my, m_pan.y(), my));
}

void ImagePreview::setZoom(qreal z, QPointF anchor)
{
    z = qBound(1.0, z, kMaxZoom);
    if (qFuzzyCompare(z, m_zoom))
        return;
    // Keep the point under the anchor where it is.
    const QPointF c = QRectF(rect()).center() + m_pan;
    // With the centre at 100, the anchor at 150 and zoom going from 1 to 2, the pan changes by 50
    // * (1 - 2) = -50. The centre moves to 50, and the point that was 50 away is now 100 away,
    // still at 150. This needs the old zoom, so m_zoom is set afterwards.
    m_pan += (anchor - c) * (1 - z / m_zoom);
    m_zoom = z;
    clampPan();
    update();
}

void ImagePreview::wheelEvent(QWheelEvent *e)
{
    // Qt reports 120 per notch of a common wheel, so two notches multiply the zoom by 1.15 * 1.15
    // = 1.3225. Finer devices give fractions of a step, and a negative value zooms out.
    const qreal steps = e->angleDelta().y() / 120.0;
    setZoom(m_zoom * std::pow(1.15, steps), e->position());
    e->accept();
}

void ImagePreview::mousePressEvent(QMouseEvent *e)
{
    // At zoom 1 the whole picture is visible and clampPan would undo any movement, so no drag
    // begins.
    if (m_zoom > 1.0 && e->button() == Qt::LeftButton) {
        m_dragging = true;
        m_dragFrom = e->position();
        setCursor(Qt::ClosedHandCursor);
    }
    e->accept();
}

void ImagePreview::mouseMoveEvent(QMouseEvent *e)
{
    if (!m_dragging)
        return;
    m_pan += e->position() - m_dragFrom;
    // Moving the start point each time makes the next delta count only new movement; otherwise
    // earlier distance would be added again.
    m_dragFrom = e->position();
    clampPan();
    update();
}

void ImagePreview::mouseReleaseEvent(QMouseEvent *)
{
    m_dragging = false;
    unsetCursor();
}

void ImagePreview::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(box, Theme::color(Theme::kFieldFill));
    // A zoomed picture is larger than the widget, and the clip also keeps it inside the rounded
    // corners.
    p.setClipPath(box);
    if (m_image.isNull()) {
        // While the worker is still decoding only the empty box is drawn, since a null image does
        // not yet mean failure.
        if (m_loading)
            return;
        p.setPen(Theme::color(Theme::kTextHint));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("无法预览"));
        return;
    }
    p.drawImage(fittedRect(), m_image);
}

// Uses nothing but its arguments and returns a QImage, which unlike a QPixmap may be made off the
// GUI thread, so it serves both the constructor and the worker.
QImage PcPasteImageDialog::decodePreview(const QByteArray &bytes, std::optional<QSize> headerSize)
{
    QBuffer buf;
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf);
    reader.setAutoTransform(true);
    if (headerSize && headerSize->width() > 0 && headerSize->height() > 0) {
        QSize target = *headerSize;
        if (target.width() > kPreviewMaxSide || target.height() > kPreviewMaxSide)
            target.scale(kPreviewMaxSide, kPreviewMaxSide, Qt::KeepAspectRatio);
        // Set before read() so the picture comes out at preview size: a header of 4000 x 2000
        // gives 800 x 400. Smaller pictures keep their size, and without a header size the full
        // picture is decoded.
        reader.setScaledSize(target);
    }
    return reader.read();
}

PcPasteImageDialog::PcPasteImageDialog(const QByteArray &bytes, std::optional<QSize> headerSize, QWidget *parent)
    : DialogOverlay(Theme::color(Theme::kDialogBarrier), parent)
{
    setObjectName(QStringLiteral("PcPasteImageDialog"));
    auto *lay = pcdialog::cardLayout(card());
    lay->addWidget(pcdialog::title(QStringLiteral("发送图片？"), card()));
    // The cast comes before the product so that large sides cannot overflow int. 1920 x 1080 is
    // 2,073,600 pixels and goes to the worker; exactly 1000 x 1000 is still decoded here.
    const bool small = headerSize ? qint64(headerSize->width()) * headerSize->height() <= kDecodeHereMaxPixels
                                  : bytes.size() <= kDecodeHereMaxBytes;
    m_preview = new ImagePreview(small ? decodePreview(bytes, headerSize) : QImage(), card());
    if (!small) {
        // Loading is set before the task starts, so the first paint cannot claim that there is no
        // preview.
        m_preview->setLoading();
        detachedLogged(decodeInto(m_preview, bytes, headerSize), "paste preview");
    }
    lay->addWidget(m_preview);
    m_cancel = new HoverButton(QStringLiteral("取消"), Theme::color(Theme::kCancelGrey),
                               Theme::color(Theme::kTextPrimary), card());
    m_send = new HoverButton(QStringLiteral("发送"), Theme::color(Theme::kGreen), Qt::white, card());
    lay->addLayout(pcdialog::buttonRow(m_cancel, m_send));
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { finish(false); });
    connect(m_send, &QAbstractButton::clicked, this, [this] { finish(true); });
    setSizer([this](QSize window) {
        // The height limit is three quarters of the window, so at 800 px the card is offered 600.
        const int w = clampWidth(460, 420, 0.9, window.width());
        return QSize(w, heightFor(card(), w, int(window.height() * 0.75)));
    });
}

QCoro::Task<void> PcPasteImageDialog::decodeInto(QPointer<ImagePreview> preview, QByteArray bytes,
                                                 std::optional<QSize> headerSize)
{
    // The worker gets its own copies of the arguments and never sees the widget. The preview is
    // touched only after the await, and only if the QPointer shows it still exists, as the dialog
    // may be closed during decoding.
    QFuture<QImage> work = QtConcurrent::run(backgroundPool(), &PcPasteImageDialog::decodePreview, bytes, headerSize);
    QImage image = co_await work;
    if (preview)
        preview->setImage(std::move(image));
}

bool PcPasteImageDialog::onEscape()
{
    finish(false);
    return true;
}

bool PcPasteImageDialog::onEnter()
{
    finish(true);
    return true;
}

QCoro::Task<std::optional<PcPasteImageDialogResult>>
showPcPasteImageDialog(QWidget *context, QByteArray bytes, std::optional<QSize> headerSize)
{
    AppNavigator *nav = AppNavigator::of(context);
    if (!nav)
        co_return std::nullopt;
    if (headerSize && (headerSize->width() <= 0 || headerSize->height() <= 0))
        headerSize.reset(); // a header that says 0 x 0 gave no size
    const QVariant r = co_await nav->showModal(new PcPasteImageDialog(bytes, headerSize));
    if (!r.isValid())
        co_return std::nullopt;
    PcPasteImageDialogResult out;
    out.confirmed = r.toBool();
    // The size is filled in only for a confirmed picture with a known header size; otherwise the
    // result keeps its default width and height.
    if (out.confirmed && headerSize) {
        out.width = headerSize->width();
        out.height = headerSize->height();
    }
    co_return out;
}

QCoro::Task<std::optional<PcPasteImageDialogResult>> showPcPasteImageDialog(QWidget *context, QByteArray bytes)
{
    // If no size can be read, the optional stays empty and the constructor judges by byte count,
    // with 1 MiB as the limit.
    const std::optional<QSize> size = ImageDimensions::fromBytes(bytes);
    auto task = showPcPasteImageDialog(context, bytes, size);
    co_return co_await std::move(task);
}
