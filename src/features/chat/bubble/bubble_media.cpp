/*
 * Sizes, paints and opens the picture and video bubbles of a chat. The constructors take the
 * address and the announced size from the payload, so the box is settled before any picture is
 * loaded. paint() uses what the decoder has at that moment and otherwise draws a placeholder, with
 * marks for progress, failure or a burn time on top. tap() hands the message to a full-screen
 * viewer together with a callback that burns it. The user's own messages may name local files,
 * while a peer's content is loaded from web addresses.
 */
#include "features/chat/bubble/bubble_media.h"

#include "core/auth/auth_store.h"
#include "core/media/image_decoder.h"
#include "core/media/plain_http.h"
#include "core/store/chat_store.h"
#include "features_desktop/chat/chat_media_controller.h"
#include "features_desktop/chat/bubble_metrics.h"
#include "utils/logged_task.h"
#include "widgets/full_image_gallery_view.h"
#include "widgets/paint_cache.h"
#include "widgets/pixel_font.h"
#include "widgets/pc/line_icons.h"
#include "widgets/video_full_player.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace mobile {

namespace {

// Zero and negative sizes count as missing, so calcSize() uses its defaults for them.
std::optional<qint64> positive(const Json &payload, const char *key)
{
    const auto v = BubbleMetrics::payloadInt(payload, key);
    return v && *v > 0 ? v : std::nullopt;
}

SourceTrust trustOf(bool isMe)
{
    return isMe ? SourceTrust::Own : SourceTrust::Peer;
}

// Whether `content` may be read from disk: only the user's own messages name local files.
bool localAllowed(const QString &content, bool isMe)
{
    // The disk is asked last, once the content is known to be the user's own, not empty and not a
    // web address.
    return isMe && !content.isEmpty() && !plainhttp::isHttpUrl(content) && QFileInfo(content).isFile();
}

// A very strong blur (the look of a Gaussian of sigma 50 on a bubble-sized picture): the
// picture brought down to a few pixels and smoothly back up.
QImage heavyBlur(const QImage &img)
{
    if (img.isNull())
        return img;
    // A 240 × 180 picture goes down to 10 × 7 and back up, which leaves just soft patches of
    // colour. Without the floor of 1, a side under 24 px would become 0 and the result a null
    // image.
    const QSize tiny(std::max(1, img.width() / 24), std::max(1, img.height() / 24));
    return img.scaled(tiny, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(img.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void drawRing(QPainter &p, const QPointF &c, qreal diameter, qreal stroke, double progress, const QColor &track,
              const QColor &fill)
{
    const QRectF r(c.x() - diameter / 2, c.y() - diameter / 2, diameter, diameter);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(track, stroke));
    p.drawEllipse(r);
    p.setPen(QPen(fill, stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles in sixteenths of a degree. The arc starts at 90°, the top, and the negative
    // span runs clockwise, so 0.25 ends at three o'clock. The clamp keeps a progress outside 0 to
    // 1 from drawing more than a full turn or running backwards.
    p.drawArc(r, 90 * 16, -int(360 * 16 * std::clamp(progress, 0.0, 1.0)));
}

// How far a picture or video being sent got: its ring in the middle of the box and its whole
// percent in the lower right corner, as the desktop's uploads show it.
void drawSendProgress(QPainter &p, const QRectF &box, qreal diameter, double progress)
{
    drawRing(p, box.center(), diameter, 3, progress, QColor(255, 255, 255, 77), Qt::white);
    const QString pct = BubbleMetrics::uploadPercentText(progress);
    p.setFont(pixelFont(12));
    p.setPen(Qt::white);
    p.drawText(box.adjusted(0, 0, -8, -6), Qt::AlignRight | Qt::AlignBottom, pct);
}

void drawCentred(QPainter &p, const QRectF &box, const QPixmap &pm, int side)
{
    p.drawPixmap(QRectF(box.center().x() - side / 2.0, box.center().y() - side / 2.0, side, side).toRect(), pm);
}

} // namespace

// ---- BubbleImage ----

BubbleImage::BubbleImage(const MessageModel &message, bool isMe, int screenWidth, int maxWidth)
    : m_message(message), m_isMe(isMe)
{
    // A payload that cannot be parsed becomes an empty object, so the bubble still gets a box.
    const Json payload = json::parse(message.payload).value_or(Json::object());
    m_content = json::str(payload, "content");
    // m_size is the size wanted and m_box the bounded one in whole pixels that paint() fills. The
    // bounds cut each side on its own, so the box may have other proportions than the picture,
    // which is why pictures are requested with ImageFit::Crop.
    m_size = calcSize(positive(payload, "width"), positive(payload, "height"), screenWidth);
    // The row's maximum width narrows a very wide picture; a very tall one keeps its height up
    // to a bound (a peer's 1 × 10⁹ picture would otherwise overflow the row and the list).
    m_box = QSize(int(std::ceil(std::min(m_size.width(), qreal(std::max(40, maxWidth))))),
                  int(std::ceil(std::min(m_size.height(), qreal(MaxHeight)))));
}

QSizeF BubbleImage::calcSize(std::optional<qint64> width, std::optional<qint64> height, qreal screenWidth)
{
    // Each side falls back separately, so a single announced side is paired with DefaultSide.
    qreal w = width && *width > 0 ? qreal(*width) : DefaultSide;
    qreal h = height && *height > 0 ? qreal(*height) : DefaultSide;
    const qreal r = w / h;
    const qreal cap = 0.45 * screenWidth;
    // The longer side is brought down to the cap and the other follows the ratio. On a 400 px
    // screen the cap is 180: 4000 × 3000 becomes 180 × 135, and 3000 × 4000 becomes 135 × 180. A
    // square takes the second branch, and a picture within the cap keeps its size.
    if (w > h && w > cap) {
        w = cap;
        h = cap / r;
    } else if (w <= h && h > cap) {
        h = cap;
        w = cap * r;
    }
    // A tall strip would come out very thin, so its width is set first and the height follows.
    // With the cap at 180, 1000 × 4000 arrives as 45 × 180 and leaves as 72 × 288, taller than the
    // cap.
    if (h / w > 3) {
        w = 0.4 * cap;
        h = w / r;
    }
    // Small pictures are enlarged to a side that can be seen and tapped: 20 × 30 becomes 40 × 60.
    if (w < 40) {
        w = 40;
        h = 40 / r;
    }
    // With the cap at 180, 4000 × 400 arrives as 180 × 18 and leaves as 400 × 40; the constructor
    // narrows that to the row. The width cannot fall under 40 again, because a height below 40
    // beside a width of at least 40 means r is above 1.
    if (h < 40) {
        h = 40;
        w = 40 * r;
    }
    return {w, h};
}

QString BubbleImage::heroTag() const
{
    // The conversation's id goes into the tag as well, so equal sequence numbers in two chats give
    // different tags.
    const QString id = m_message.localSeq ? QString::number(*m_message.localSeq) : m_message.msgId;
    return QStringLiteral("imgHero_%1_%2").arg(m_message.convId).arg(id);
}

// Looks in three places in turn: the bytes the store holds for this message, the web address, then
// the user's own file. A null image can mean not ready, failed or not allowed, and paint() sorts
// these out.
QImage BubbleImage::picture(QSize px) const
{
    ImageDecoder &decoder = ImageDecoder::instance();
    const auto &bytes = ChatStore::instance().localImageBytes();
    if (auto it = bytes.constFind(m_message.msgId); it != bytes.constEnd()) {
        // The decoder is asked about plain addresses too; the prefix keeps the two kinds of key
        // apart.
        const QString key = QStringLiteral("bytes:") + m_message.msgId;
        QImage img = decoder.cached(key, px, ImageFit::Crop);
        // Bytes that failed to decode are not tried again at each paint. The lambda takes its data
        // as parameters instead of captures: the closure is a temporary that is gone while the
        // coroutine may still wait, whereas parameters are copied into the coroutine's own frame.
        if (img.isNull() && !decoder.hasFailed(key))
            detachedLogged([](QString key, QByteArray b, QSize px) -> QCoro::Task<void> {
                auto t = ImageDecoder::instance().decodeBytes(key, b, px, ImageFit::Crop);
                co_await std::move(t);
            }(key, *it, px), "picture being sent");
        return img;
    }
    // A web address is requested with Peer trust whoever sent the message; Own is used for the
    // local file below.
    if (plainhttp::isHttpUrl(m_content))
        return decoder.request(m_content, px, ImageFit::Crop, SourceTrust::Peer);
    if (localAllowed(m_content, m_isMe))
        return decoder.request(m_content, px, ImageFit::Crop, SourceTrust::Own);
    return {};
}

void BubbleImage::paint(QPainter &p, const QPoint &topLeft) const
{
    const QRectF box(topLeft, QSizeF(m_box));
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const Json payload = json::parse(m_message.payload).value_or(Json::object());
    // Comparing as JSON makes a string or a number count as not uploading, where a conversion to
    // bool would throw. value() itself throws on anything but an object, hence the test before it.
    const bool uploading = payload.is_object() && payload.value("uploading", Json(false)) == Json(true);
    double progress = 1.0;
    if (payload.is_object() && payload.contains("progress") && payload["progress"].is_number())
        progress = payload["progress"].get<double>();
    const bool failed = m_message.status == QLatin1String("failed");
    const bool burn = BubbleMetrics::payloadInt(payload, "burnSeconds").value_or(0) > 0;

    // Asked for in device pixels, so the picture stays sharp on a dense screen: a 180 × 135 box at
    // a ratio of 2 requests 360 × 270.
    const QImage img = picture((box.size() * dpr).toSize());
    // A burn picture must not be drawn clear, so it stays out of this path and goes through
    // heavyBlur() below.
    const bool kept = !img.isNull() && !burn;
    if (kept) {
        // The picture in its rounded box is drawn once and kept; only the marks change.
        paintcache::draw(p, box.toRect(), QStringLiteral("mimg|") + paintcache::keyOf(img), [&](QPainter &q) {
            q.drawImage(QPoint(0, 0), paintcache::roundedPicture(img, m_box, q.device()->devicePixelRatioF(), Radius));
        });
        // A finished picture needs no marks, so its repaint ends with the one cached drawing.
        if (!uploading && !failed)
            return;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(box, Radius, Radius);
    // Intersecting keeps a clip the caller has already set, so the bubble does not paint outside
    // it.
    p.setClipPath(clip, Qt::IntersectClip);
    p.setPen(Qt::NoPen);

    const bool network = plainhttp::isHttpUrl(m_content);
    const bool inMemory = ChatStore::instance().localImageBytes().contains(m_message.msgId);
    // Without an image the cases are a failed download, a picture still to come and nothing that
    // may be loaded. A failed address does not matter while the store holds the bytes, so that
    // branch leaves them out.
    if (kept) {
        // drawn above
    } else if (!img.isNull()) {
        p.drawImage(box, burn ? heavyBlur(img) : img);
    } else if (network && !inMemory && ImageDecoder::instance().hasFailed(m_content)) {
        p.fillRect(box, QColor(0xE0, 0xE0, 0xE0));
        drawCentred(p, box, lineIcon(LineIcon::BrokenImage, 28, QColor(0x9E, 0x9E, 0x9E)), 28);
    } else if (network || inMemory) {
        p.fillRect(box, QColor(0xF2, 0xF2, 0xF2)); // still loading
        // The quarter arc stands for an unknown progress; the transparent track leaves the rest of
        // the ring unseen.
        drawRing(p, box.center(), 28, 2, 0.25, QColor(0, 0, 0, 0), QColor(0x9E, 0x9E, 0x9E));
    } else {
        p.fillRect(box, QColor(0xEE, 0xEE, 0xEE));
    }

    // The lock takes the place of the upload and failure marks, so a burn picture shows neither.
    if (burn) {
        p.fillRect(box, QColor(0, 0, 0, 115));
        drawCentred(p, box, lineIcon(LineIcon::Lock, 40, Qt::white), 40);
    } else {
        if (uploading) {
            p.fillRect(box, QColor(0, 0, 0, 97));
            drawSendProgress(p, box, 40, progress);
        }
        if (failed) {
            p.fillRect(box, QColor(0, 0, 0, 115));
            drawCentred(p, box, lineIcon(LineIcon::Info, 40, QColor(0xF4, 0x43, 0x36)), 40);
        }
    }
    p.restore();
}

void BubbleImage::tap(QWidget *context)
{
    if (!context || m_content.isEmpty())
        return;
    // A picture that could not be had is asked for once more instead of opening a viewer
    // that would show nothing.
    ImageDecoder &decoder = ImageDecoder::instance();
    if (plainhttp::isHttpUrl(m_content) && !ChatStore::instance().localImageBytes().contains(m_message.msgId)
        && decoder.hasFailed(m_content)) {
        decoder.retry(m_content);
        return;
    }
    // The message as the store holds it now (its content changes when the upload ends).
    std::optional<MessageModel> found;
    for (const MessageModel &m : ChatStore::instance().getMessagesSync(m_message.convId)) {
        const auto payload = json::parse(m.payload);
        if (payload && payload->is_object() && json::str(*payload, "content") == m_content) {
            found = m;
            break;
        }
    }
    // A bubble built before the content changed finds no match, and its tap does nothing.
    if (!found)
        return;
    QStringList ids;
    const QStringList images = ChatMediaController::viewableImages(m_message.convId, AuthStore::instance().uid(), &ids);
    // A picture the gallery does not show (a peer's address that is not a web address)
    // opens nothing: no other picture in its place, and no countdown for what was not seen.
    const int index = int(images.indexOf(m_content));
    if (index < 0)
        return;
    // The callback owns a copy of the message, so it does not depend on this bubble still existing
    // when the viewer calls it.
    MessageModel held = *found;
    auto burn = [held]() mutable { ChatStore::instance().burnAfterRead(held); };
    ViewerMessage viewed = ViewerMessage::fromMessage(*found, trustOf(m_isMe), burn);
    viewed.pageMsgIds = ids;
    detachedLogged(FullImageGalleryView::show(context, images, index, heroTag(), std::move(viewed)), "image gallery");
}

// ---- BubbleVideo ----

BubbleVideo::BubbleVideo(const MessageModel &message, bool isMe, int screenWidth)
    : m_message(message), m_isMe(isMe)
{
    const Json payload = json::parse(message.payload).value_or(Json::object());
    m_content = json::str(payload, "content");
    m_cover = json::str(payload, "cover");
    m_size = calcSize(positive(payload, "width"), positive(payload, "height"), screenWidth);
}

QSizeF BubbleVideo::calcSize(std::optional<qint64> width, std::optional<qint64> height, qreal screenWidth)
{
    // Missing sizes are taken as an upright 720 × 1280 video.
    const qreal w = width && *width > 0 ? qreal(*width) : 720;
    const qreal h = height && *height > 0 ? qreal(*height) : 1280;
    const qreal base = 0.42 * screenWidth;
    QSizeF out(base, base * h / w);
    // The width is fixed first, and a video that gets too tall is fitted by height instead. On a
    // 400 px screen base is 168: 1920 × 1080 gives 168 × 94.5, while 720 × 1280 would be about 299
    // high and becomes about 104 × 184.8.
    if (out.height() > 1.1 * base)
        out = QSizeF(1.1 * base * w / h, 1.1 * base);
    // An extreme ratio from a peer keeps a box that can be seen and tapped.
    return out.expandedTo(QSizeF(MinSide, MinSide));
}

// No value means no usable figure, as opposed to 0; paint() then draws a ring without a percent.
std::optional<double> BubbleVideo::uploadProgress() const
{
    const auto payload = json::parse(m_message.payload);
    if (!payload || !payload->is_object() || payload->value("uploading", Json(false)) != Json(true))
        return std::nullopt;
    const auto it = payload->find("progress");
    if (it == payload->end() || !it->is_number())
        return std::nullopt;
    const double progress = it->get<double>();
    // The finite test comes first because clamp() would let a NaN through. A figure of 1.3 is
    // shown as 1.
    return std::isfinite(progress) ? std::optional(std::clamp(progress, 0.0, 1.0)) : std::nullopt;
}

bool BubbleVideo::busy() const
{
    const auto payload = json::parse(m_message.payload);
    const bool uploading = payload && payload->is_object() && payload->value("uploading", Json(false)) == Json(true);
    // A content that is neither a web address nor an existing file is taken as a file still to
    // come. The disk is looked at on each call, and so on each paint, which lets the play sign
    // appear once the file is there. An empty content does not count as missing, so tap() tests
    // for it separately.
    const bool missing = !m_content.isEmpty() && !plainhttp::isHttpUrl(m_content) && !QFileInfo(m_content).isFile();
    return uploading || missing;
}

void BubbleVideo::paint(QPainter &p, const QPoint &topLeft) const
{
    const QRectF box(topLeft, m_size);
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    QImage cover;
    // A cover that is not a web address is not loaded, and the grey body stands in for it.
    if (plainhttp::isHttpUrl(m_cover))
        cover = ImageDecoder::instance().request(m_cover, (box.size() * dpr).toSize(), ImageFit::Crop,
                                                 SourceTrust::Peer);
    // The cover in its rounded box is drawn once and kept.
    const QString key = cover.isNull() ? QStringLiteral("mvid|none") : QStringLiteral("mvid|") + paintcache::keyOf(cover);
    // The key changes once the cover has arrived, so the grey drawing kept under "mvid|none" gives
    // way to it.
    paintcache::draw(p, box.toRect(), key, [&](QPainter &q) {
        const qreal canvasDpr = q.device()->devicePixelRatioF();
        if (!cover.isNull()) {
            q.drawImage(QPoint(0, 0), paintcache::roundedPicture(cover, box.toRect().size(), canvasDpr, Radius));
            return;
        }
        QImage body = paintcache::canvas(box.toRect().size(), canvasDpr);
        body.fill(QColor(0xE8, 0xE8, 0xE8));
        paintcache::roundCorners(body, Radius);
        q.drawImage(QPoint(0, 0), body);
    });
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (busy()) {
        QPainterPath clip;
        clip.addRoundedRect(box, Radius, Radius);
        // The inner save and restore confine the rounded clip to the dark veil; the ring and the
        // percent are drawn without it.
        p.save();
        p.setClipPath(clip, Qt::IntersectClip);
        p.fillRect(box, QColor(0, 0, 0, 66));
        p.restore();
        // How far the compression and the upload got; a file still to come has no figure.
        if (const std::optional<double> sent = uploadProgress())
            drawSendProgress(p, box, 36, *sent);
        else
            drawRing(p, box.center(), 36, 3, 0.25, QColor(255, 255, 255, 77), Qt::white);
    } else {
        drawCentred(p, box, lineIcon(LineIcon::PlayCircle, 52, Qt::white), 52);
    }
    if (m_message.burnSeconds() > 0) {
        // A 22 px square, 6 px in from the top right corner. The margins of 4 on each side leave
        // 14 px, the size the flame is requested in.
        const QRectF badge(box.right() - 6 - 22, box.top() + 6, 22, 22);
        p.setBrush(QColor(0, 0, 0, 140));
        p.drawRoundedRect(badge, 6, 6);
        p.drawPixmap(badge.adjusted(4, 4, -4, -4).toRect(), lineIcon(LineIcon::Flame, 14, QColor(0xF4, 0x43, 0x36)));
    }
    p.restore();
}

void BubbleVideo::tap(QWidget *context)
{
    // busy() holds back both a video still being sent and one whose file is not there yet.
    if (!context || m_content.isEmpty() || busy())
        return;
    // A peer's video plays only from an http(s) address.
    if (!m_isMe && !plainhttp::isHttpUrl(m_content))
        return;
    // Unlike the picture's tap, this one passes on the message the bubble was built with, without
    // looking it up in the store again.
    MessageModel held = m_message;
    auto burn = [held]() mutable { ChatStore::instance().burnAfterRead(held); };
    detachedLogged(VideoFullPlayer::show(context, m_content, ViewerMessage::fromMessage(m_message, trustOf(m_isMe), burn)),
                   "video player");
}

} // namespace mobile
