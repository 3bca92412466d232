/*
 * Turns a message into plain drawing data and paints the bubble bodies of images, videos, voice
 * messages, files and stickers, as well as the box of a quoted reply. BubbleData::of reads the
 * JSON payload once; bodySize and the painters then work from that struct, while BubbleLook brings
 * the hover state, the spin angle and the loaded media, which may be null. Rounded pictures go
 * through paintcache under a key that names what they show, and moving marks such as spinners and
 * the hover time are drawn over them on each paint. Heights and insets are repeated between the
 * size functions and the painters, so both sides have to change together.
 */
#include "features_desktop/chat/message_bubbles_desktop.h"

#include "core/media/message_files.h"
#include "core/media/plain_http.h"
#include "core/models/im_constants.h"
#include "features_desktop/chat/bubble_metrics.h"
#include "widgets/paint_cache.h"
#include "widgets/pc/line_icons.h"
#include "widgets/theme.h"
#include "utils/shown_text.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <cmath>

namespace {

const QColor kOwnVoice(0xD2, 0xF5, 0xC6);
const QColor kOwnFile(0xE1, 0xF9, 0xC6);
const QColor kFaintBorder(0, 0, 0, 0x14);
const QColor kMarkBlue(0x3A, 0x8D, 0xE0);
const QColor kGrey(0x99, 0x99, 0x99);
const QColor kPlaceholder(0xEE, 0xEE, 0xEE);
const QColor kGreen(0x07, 0xC1, 0x60);

QFont fontPx(double px, int weight = QFont::Normal) { return Theme::pxFont(QFont(), px, weight); }

QString textOf(const Json &payload, const char *key)
{
    return json::str(payload, key);
}

// A spinning arc for the loading and uploading marks.
void spinner(QPainter &p, const QPointF &c, qreal radius, qreal stroke, const QColor &color, int angle)
{
    p.save();
    QPen pen(color, stroke, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counterclockwise. The negated start makes a
    // growing angle turn clockwise, and the 270 degree span leaves a quarter open so the turning
    // shows.
    p.drawArc(QRectF(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius), -angle * 16, 270 * 16);
    p.restore();
}

// The hover time: 11 px white text on black at 55 %, corners 10, 8 x 4 px insets, its
// bottom-right corner `right` / `bottom` px inside the box.
void timeChip(QPainter &p, const QRect &box, qint64 timestamp, int right, int bottom)
{
    const QString text = MessageBubbles::chipTime(timestamp);
    if (text.isEmpty())
        return;
    const QFont f = fontPx(11);
    const QFontMetrics fm(f);
    const QSize s(fm.horizontalAdvance(text) + 16, fm.height() + 8);
    // QRect::right() is the last pixel inside, hence the + 1. In a 200 px wide box at x 0 with
    // `right` 8, a 40 px chip starts at 200 - 8 - 40 = 152.
    const QRect chip(box.right() + 1 - right - s.width(), box.bottom() + 1 - bottom - s.height(), s.width(), s.height());
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, int(0.55 * 255)));
    p.drawRoundedRect(QRectF(chip), 10, 10);
    p.setFont(f);
    // The dark copy one pixel lower goes first and serves as a shadow under the white text.
    p.setPen(QColor(0, 0, 0, 90));
    p.drawText(chip.translated(0, 1), Qt::AlignCenter, text);
    p.setPen(Qt::white);
    p.drawText(chip, Qt::AlignCenter, text);
    p.restore();
}

void brokenBox(QPainter &p, const QRect &r, int iconSize)
{
    p.fillRect(r, QColor(0xE0, 0xE0, 0xE0));
    // The icon shrinks to the shorter side of a small box. The + 1 makes up for center() rounding
    // down on even sides: in 100 px, a 42 px icon starts at 49 - 21 + 1 = 29, with 29 px on both
    // sides.
    const int s = std::min({iconSize, r.width(), r.height()});
    p.drawPixmap(r.center().x() - s / 2 + 1, r.center().y() - s / 2 + 1, lineIcon(LineIcon::BrokenImage, s, kGrey));
}

// The picture drawn at its own size, centred in the box (it was made at display size:
// contained or covering as the body asks).
void drawCentred(QPainter &p, const QRect &r, const QPixmap &pm)
{
    // Offsets in whole device pixels: a picture made at the box's size covers it exactly,
    // wherever the box stands (a picture centred by a half-pixel position could be rounded
    // one pixel off and leave a line of the box's fill showing).
    const qreal dpr = pm.devicePixelRatio();
    // At a ratio of 1.25 a 100 px box is 125 device pixels; a pixmap 100 wide gets dx 12, or 9.6
    // logical pixels. A pixmap larger than the box gives a negative offset, and the caller's
    // canvas or clip cuts what hangs over.
    const int dx = (qRound(r.width() * dpr) - pm.width()) / 2;
    const int dy = (qRound(r.height() * dpr) - pm.height()) / 2;
    p.drawPixmap(QPointF(r.left() + dx / dpr, r.top() + dy / dpr), pm);
}

// A flat bubble: the fill with a faint border, inside `r`.
void flatBox(QPainter &p, const QRect &r, const QColor &fill, qreal radius)
{
    // A 1 px pen is centred on its path, so the half-pixel inset keeps the whole border inside `r`
    // and on one row of pixels.
    p.setPen(QPen(kFaintBorder, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

QPainterPath rounded(const QRect &r, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(r), radius, radius);
    return path;
}

// A faint shadow under an image's rounded box.
void imageShadow(QPainter &p, const QRect &r)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 10));
    p.drawRoundedRect(QRectF(r).adjusted(0, 1, 0, 2), 12, 12);
}

// The same shadow where it shows: around a box that covers the rest.
void imageShadowAround(QPainter &p, const QRect &r)
{
    QPainterPath shadow;
    shadow.addRoundedRect(QRectF(r).adjusted(0, 1, 0, 2), 12, 12);
    // Taking the rounded box out leaves just the strip at its lower edge, so the shadow does not
    // darken the box's own translucent corner pixels.
    p.fillPath(shadow.subtracted(rounded(r, 12)), QColor(0, 0, 0, 10));
}

void imageBorder(QPainter &p, const QRect &r)
{
    p.setPen(QPen(QColor(0xE6, 0xE6, 0xE6), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

} // namespace

// ---- Data ----

BubbleData BubbleData::of(const MessageModel &m, bool own)
{
    BubbleData d;
    d.type = m.msgType;
    d.own = own;
    d.timestamp = m.timestamp;
    d.burnSeconds = m.burnSeconds();
    // A payload that does not parse, or is no JSON object, becomes an empty object, so the reads
    // below meet missing keys instead of a wrong type.
    const Json payload = [&m] {
        auto j = json::parse(m.payload);
        return j && j->is_object() ? *j : Json::object();
    }();
    d.content = textOf(payload, "content");
    d.cover = textOf(payload, "cover");
    if (m.msgType == MessageType::Sticker) {
        d.stickerUrl = textOf(payload, "url");
        // A sticker without "url" takes its address from "content". paintSticker treats it as
        // broken only when both are empty.
        if (d.stickerUrl.isEmpty())
            d.stickerUrl = d.content;
        d.stickerCover = d.cover;
        d.width = BubbleMetrics::stickerWhole(payload, "width");
        d.height = BubbleMetrics::stickerWhole(payload, "height");
        // The id may be a string or another JSON type: a string is taken without its quotes,
        // anything else but null goes through dumpString, and null counts as absent.
        if (const auto it = payload.find("packId"); it != payload.end() && !it->is_null())
            d.packId = it->is_string() ? json::toQString(it->get_ref<const std::string &>()) : json::dumpString(*it);
    } else {
        d.width = BubbleMetrics::payloadInt(payload, "width");
        d.height = BubbleMetrics::payloadInt(payload, "height");
    }
    d.uploading = json::boolean(payload, "uploading");
    if (const auto it = payload.find("progress"); it != payload.end() && it->is_number()) {
        const double v = it->get<double>();
        // std::clamp returns a NaN unchanged, so values that are not finite are sorted out first.
        // 1.7 becomes 1.0 and -0.2 becomes 0, which keeps the upload ring within one turn.
        d.progress = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
    }
    d.duration = json::int64(payload, "duration");
    if (m.msgType == MessageType::File) {
        // The name has to be set before heldFile is asked, as it is one of its arguments.
        // `downloaded` then means only that a path came back.
        d.name = BubbleMetrics::fileDisplayName(payload);
        // Only a JSON integer is taken as a size; a string or a fraction leaves the field as it
        // was.
        if (const auto it = payload.find("size"); it != payload.end() && it->is_number_integer())
            d.sizeBytes = it->get<qint64>();
        d.ownPath = MessageFiles::heldFile(payload, d.name, own);
        d.downloaded = !d.ownPath.isEmpty();
    }
    return d;
}

// A type without a body here gets a default QSizeF, which is invalid rather than 0 x 0. A file is
// measured without its progress bar; fileHeight(true) allows for that.
QSizeF BubbleData::bodySize() const
{
    if (type == MessageType::Image)
        return BubbleMetrics::imageSize(width, height);
    if (type == MessageType::Video)
        return BubbleMetrics::videoSize(width, height);
    if (type == MessageType::Sticker)
        return BubbleMetrics::stickerSize(width, height);
    if (type == MessageType::Voice)
        return QSizeF(BubbleMetrics::voiceWidth(duration), MessageBubbles::voiceHeight());
    if (type == MessageType::File)
        return QSizeF(320, MessageBubbles::fileHeight(false));
    return {};
}

bool BubbleData::hasHttpContent() const { return plainhttp::isHttpUrl(content); }

// Content that is neither blank nor starts with "http" is a local path. A peer's counts as still
// downloading without a look at the disk, because `!own` ends the test; the user's own does so
// while no such file exists.
bool BubbleData::videoDownloading() const
{
    // Only the user's own local files are looked at; a peer's path is never a file here.
    if (content.startsWith(QLatin1String("http")) || content.trimmed().isEmpty())
        return false;
    return !own || !QFileInfo(content).isFile();
}

// A peer's video needs an address isHttpUrl accepts, since the prefix test in videoDownloading is
// looser. The user's own may also be a local file that exists.
bool BubbleData::videoPlayable() const
{
    return !uploading && !videoDownloading() && !content.trimmed().isEmpty()
        && (own || hasHttpContent());
}

// ---- Bodies ----

namespace MessageBubbles {

// The insets and the icon size are those paintVoice uses, 36 px in all.
int voiceHeight() { return 8 + 20 + 8; }

int fileHeight(bool downloading)
{
    const QFontMetrics name(fontPx(14, QFont::Medium)), state(fontPx(12));
    // The last term is the gap and the 3 px track paintFile draws while downloading. With line
    // heights of 20 and 17 the text takes 41 px, or 48 with the bar, so the bubble grows from 57
    // to 64; the 40 px tile sets the minimum.
    const int text = name.height() + 4 + state.height() + (downloading ? 4 + 3 : 0);
    return 8 + std::max(40, text) + 8;
}

QString chipTime(qint64 timestamp)
{
    // Zero or a negative time gives an empty string, which keeps the chip from being drawn.
    if (timestamp < 1)
        return {};
    // Values with at least 13 digits are taken as milliseconds and smaller ones as seconds:
    // 1700000000 is multiplied by 1000, 1700000000000 stays. The result is shown in local time.
    const qint64 ms = timestamp > 999999999999LL ? timestamp : timestamp * 1000;
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm"));
}

namespace {

// The picture, or the box that stands for it while it loads or after it failed.
void imageContent(QPainter &p, const QRect &r, const BubbleMedia *m, bool ready, bool failed)
{
    if (ready) {
        // The fill shows where a picture fitted inside the box leaves margins. `ready` implies
        // that `m` is not null, which paintImage makes sure of.
        p.fillRect(r, kPlaceholder);
        drawCentred(p, r, m->pixmap);
    } else if (failed) {
        brokenBox(p, r, 42);
    } else {
        p.fillRect(r, kPlaceholder);
    }
}

} // namespace

void paintImage(QPainter &p, const QRect &r, const BubbleData &d, const BubbleLook &look)
{
    const BubbleMedia *m = look.media;
    // Null media, or a Ready state with a null pixmap, is neither ready nor failed and is drawn
    // like a picture that is still loading.
    const bool ready = m && m->picture == BubbleMedia::Load::Ready && !m->pixmap.isNull();
    const bool failed = !ready && m && m->picture == BubbleMedia::Load::Failed;
    if (!d.uploading && d.burnSeconds <= 0) {
        // The box as it stands (shadow, picture or its placeholder, border) is drawn once
        // and kept; only the marks on top change from frame to frame.
        const QString key = ready ? QStringLiteral("img|") + paintcache::keyOf(m->pixmap)
                                  : QLatin1String(failed ? "img|failed" : "img|empty");
        const QRect box(0, 0, r.width(), r.height());
        // The kept area is 2 px taller than the box to hold the shadow below it. The lambda draws
        // from (0, 0), because the result is used wherever the bubble lies.
        paintcache::draw(p, r.adjusted(0, 0, 0, 2), key, [&](QPainter &q) {
            imageShadowAround(q, box);
            // The body gets a canvas of its own so that roundCorners cuts only the picture, not
            // the shadow already on `q`.
            QImage body = paintcache::canvas(box.size(), q.device()->devicePixelRatioF());
            {
                // The block ends this painter before roundCorners works on the same image; Qt does
                // not allow an image to be changed freely while a painter is active on it.
                QPainter b(&body);
                imageContent(b, box, m, ready, failed);
            }
            paintcache::roundCorners(body, 12);
            q.drawImage(QPoint(0, 0), body);
            imageBorder(q, box);
        });
        // The spinner needs an http address to wait for; with other content the placeholder stays
        // still.
        if (!ready && !failed && d.hasHttpContent()) {
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            spinner(p, QRectF(r).center(), 8, 2, kGrey, look.spinAngle);
            p.restore();
        }
        if (look.hovered) {
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            timeChip(p, r, d.timestamp, 8, 8);
            p.restore();
        }
        return;
    }
    // Uploading and burn-after-reading images are painted directly each time, since their overlays
    // lie between the picture and its border and have to follow the rounded clip.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    imageShadow(p, r);
    p.setClipPath(rounded(r, 12));
    imageContent(p, r, m, ready, failed);
    if (!ready && !failed && d.hasHttpContent())
        spinner(p, QRectF(r).center(), 8, 2, kGrey, look.spinAngle);
    if (look.hovered && !d.uploading)
        timeChip(p, r, d.timestamp, 8, 8);
    if (d.uploading) {
        p.fillRect(r, QColor(0, 0, 0, 50));
        const QRectF ring(r.center().x() + 0.5 - 22, r.center().y() + 0.5 - 22, 44, 44);
        // Half the pen width is taken off so that the 3 px stroke stays inside the 44 px ring.
        const QRectF arc = ring.adjusted(1.5, 1.5, -1.5, -1.5);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 255, 255, 75), 3));
        p.drawEllipse(arc);
        p.setPen(QPen(kGreen, 3, Qt::SolidLine, Qt::FlatCap));
        // The arc starts at twelve o'clock, and the negative span runs clockwise: a progress of
        // 0.25 gives -1440 sixteenths, a quarter turn.
        p.drawArc(arc, 90 * 16, -int(std::round(d.progress * 360 * 16)));
        const QFont f = fontPx(12);
        p.setFont(f);
        p.setPen(Qt::white);
        const QFontMetrics fm(f);
        const QString pct = BubbleMetrics::uploadPercentText(d.progress);
        p.drawText(QRect(r.right() + 1 - 8 - fm.horizontalAdvance(pct), r.bottom() + 1 - 6 - fm.height(),
                         fm.horizontalAdvance(pct), fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, pct);
    }
    if (d.burnSeconds > 0) {
        // The picture of a burn-after-reading image is seen only in the viewer.
        if (m && !m->blurred.isNull())
            drawCentred(p, r, m->blurred);
        p.fillRect(r, QColor(0, 0, 0, int(0.7 * 255)));
        // In a box 200 px wide center() is 99, so the 40 px lock starts at 80 and ends at 120, in
        // the exact middle.
        p.drawPixmap(r.center().x() - 19, r.center().y() - 19, lineIcon(LineIcon::Lock, 40, Qt::white));
    }
    p.restore();
    // The restore above drops the rounded clip first; under it, the outer edge of the border would
    // be cut at the corners.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    imageBorder(p, r);
    p.restore();
}

void paintVideo(QPainter &p, const QRect &r, const BubbleData &d, const BubbleLook &look)
{
    const BubbleMedia *m = look.media;
    // For a video the media's picture is its cover. Without a cover the box is light; with one
    // that has not loaded it is dark, so the change to the picture is less abrupt.
    const bool cover = !d.cover.isEmpty() && m && m->picture == BubbleMedia::Load::Ready && !m->pixmap.isNull();
    // The cover in its rounded box is drawn once and kept.
    const QString key = cover ? QStringLiteral("video|") + paintcache::keyOf(m->pixmap)
                              : QLatin1String(d.cover.isEmpty() ? "video|none" : "video|dark");
    const QRect box(0, 0, r.width(), r.height());
    paintcache::draw(p, r, key, [&](QPainter &q) {
        QImage body = paintcache::canvas(box.size(), q.device()->devicePixelRatioF());
        {
            QPainter b(&body);
            if (cover) {
                b.fillRect(box, QColor(0x20, 0x20, 0x20));
                drawCentred(b, box, m->pixmap);
            } else {
                b.fillRect(box, d.cover.isEmpty() ? QColor(0xE8, 0xE8, 0xE8) : QColor(0x30, 0x30, 0x30));
            }
        }
        // A soft dark shade so the white marks read on light covers.
        if (cover)
            paintcache::shadeDown(body, 10, 60);
        // Rounding follows the shade, so picture and shade get the same corners.
        paintcache::roundCorners(body, 12);
        q.drawImage(QPoint(0, 0), body);
    });
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // videoPlayable is false during an upload or a download, so the play mark and the spinner
    // below do not meet in the middle. The mark is grey on the light box without a cover, where
    // white would hardly show.
    if (d.videoPlayable())
        p.drawPixmap(r.center().x() - 29, r.center().y() - 29,
                     lineIcon(LineIcon::PlayCircle, 60, d.cover.isEmpty() ? QColor(0x9E, 0x9E, 0x9E) : Qt::white));
    if (look.hovered && !d.uploading)
        timeChip(p, r, d.timestamp, 8, 8);
    if (d.uploading || d.videoDownloading()) {
        // The inner save limits the rounded clip to the dark veil; the spinner and the flame mark
        // are drawn without it.
        p.save();
        p.setClipPath(rounded(r, 12));
        p.fillRect(r, QColor(0, 0, 0, int(0.26 * 255)));
        p.restore();
        spinner(p, QRectF(r).center(), 12, 2.4, Qt::white, look.spinAngle);
    }
    if (d.burnSeconds > 0) {
        // The flame sits in the upper right corner, clear of the hover time in the lower right.
        // Its 26 px square is the 18 px icon with 4 px around it.
        const QRect mark(r.right() + 1 - 8 - 26, r.top() + 8, 26, 26);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, int(0.45 * 255)));
        p.drawRoundedRect(QRectF(mark), 6, 6);
        p.drawPixmap(mark.left() + 4, mark.top() + 4, lineIcon(LineIcon::Flame, 18, QColor(0xE5, 0x39, 0x35)));
    }
    p.restore();
}

void paintVoice(QPainter &p, const QRect &r, const BubbleData &d, const BubbleLook &look)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    flatBox(p, r, d.own ? kOwnVoice : QColor(Qt::white), 8);
    const QRect content = r.adjusted(10, 8, -10, -8);
    p.drawPixmap(content.left(), content.top() + (content.height() - 20) / 2,
                 lineIcon(look.playing ? LineIcon::PauseCircle : LineIcon::PlayCircle, 20, kMarkBlue));
    p.setFont(fontPx(13));
    p.setPen(QColor(0x1A, 0x1A, 0x1A));
    // The label starts after the 20 px icon and a 6 px gap, the 26 taken off the width. The user's
    // own duration is aligned right, a peer's left next to the icon.
    const QRect label(content.left() + 20 + 6, content.top(), std::max(0, content.width() - 26), content.height());
    p.drawText(label, (d.own ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
               QString::number(d.duration) + QStringLiteral("″"));
    p.restore();
}

// A running download wins over an earlier failure, and both win over the idle text. A known size
// leads the first two, as in "<size> · 下载中 42%".
QString fileStateText(const BubbleData &d, const BubbleMedia *m)
{
    const QString size = d.sizeBytes > 0 ? BubbleMetrics::formatSize(d.sizeBytes) : QString();
    const QString sizePrefix = size.isEmpty() ? QString() : size + QStringLiteral(" · ");
    if (m && m->downloading) {
        // The cast cuts the fraction off, so 0.999 reads 99 and 100 appears only once the progress
        // reaches 1.
        const int pct = int(std::clamp(m->downloadProgress * 100, 0.0, 100.0));
        return sizePrefix + QStringLiteral("下载中 %1%").arg(pct);
    }
    if (m && m->downloadFailed) {
        const QString why = m->downloadFailure.isEmpty() ? QStringLiteral("下载失败") : m->downloadFailure;
        return sizePrefix + why + QStringLiteral("，点击重试");
    }
    QStringList parts;
    if (d.downloaded)
        parts.append(QStringLiteral("已下载"));
    if (!size.isEmpty())
        parts.append(size);
    // The call to download appears only when the file is not held and its size is unknown; a file
    // with a known size that is not held shows just the size.
    return parts.isEmpty() ? QStringLiteral("点击下载") : parts.join(QStringLiteral(" · "));
}

void paintFile(QPainter &p, const QRect &r, const BubbleData &d, const BubbleLook &look)
{
    const BubbleMedia *m = look.media;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    flatBox(p, r, d.own ? kOwnFile : QColor(Qt::white), 10);
    const QRect content = r.adjusted(10, 8, -10, -8);
    const QRect tile(content.left(), content.top(), 40, 40);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xEC, 0xF1, 0xF6));
    p.drawRoundedRect(QRectF(tile), 8, 8);
    p.drawPixmap(tile.left() + 8, tile.top() + 8, lineIcon(BubbleMetrics::fileIcon(d.name), 24, kMarkBlue));

    // In a 320 px bubble at x 0 the tile covers 10 to 49, so the text starts at 60 and has 250 px
    // up to the right inset.
    const int left = tile.right() + 1 + 10;
    const int width = std::max(0, content.right() + 1 - left);
    const QFont nameFont = fontPx(14, QFont::Medium);
    const QFontMetrics nameFm(nameFont);
    p.setFont(nameFont);
    p.setPen(QColor(0x1A, 0x1A, 0x1A));
    int y = content.top();
    p.drawText(QRect(left, y, width, nameFm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               showntext::elided(nameFm, d.name, Qt::ElideRight, width));
    y += nameFm.height() + 4;
    const QFont stateFont = fontPx(12);
    const QFontMetrics stateFm(stateFont);
    p.setFont(stateFont);
    // The same order as in fileStateText, so a retry that is running is not shown in the red of
    // the failure before it.
    const bool failed = m && !m->downloading && m->downloadFailed;
    p.setPen(failed ? QColor(0xE5, 0x39, 0x35) : kGrey);
    // The hover time takes the right end of the state line.
    const QString time = look.hovered ? MessageBubbles::chipTime(d.timestamp) : QString();
    // This is the chip's width as timeChip computes it, plus a 4 px gap. For 30 px of time text,
    // 50 px are kept free and the state is elided to 200 of its 250 px.
    const int reserve = time.isEmpty() ? 0 : QFontMetrics(fontPx(11)).horizontalAdvance(time) + 16 + 4;
    const int stateW = std::max(0, width - reserve);
    p.drawText(QRect(left, y, stateW, stateFm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               showntext::elided(stateFm, fileStateText(d, m), Qt::ElideRight, stateW));
    if (m && m->downloading) {
        y += stateFm.height() + 4;
        const QRectF track(left, y, width, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xE3, 0xE8, 0xEE));
        p.drawRoundedRect(track, 2, 2);
        p.setBrush(kMarkBlue);
        if (m->downloadProgress > 0) {
            p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * std::clamp(m->downloadProgress, 0.0, 1.0), 3), 2, 2);
        } else {
            // Without a total the bar runs without a value.
            const qreal span = track.width() * 0.3;
            // The piece is 30 % of the track and enters from beyond its left end. On a 250 px
            // track it is 75 px long: at angle 0 it starts at -75, at 180 at 87.5, and one full
            // turn covers the 325 px of a whole pass.
            const qreal x = track.left() + std::fmod(look.spinAngle / 360.0 * track.width() * 1.3, track.width() + span) - span;
            // The moving piece sticks out at both ends of the track, so it is clipped there.
            // Clipping goes off again before the time chip, which lies outside the track.
            p.setClipRect(track);
            p.drawRoundedRect(QRectF(x, track.top(), span, 3), 2, 2);
            p.setClipping(false);
        }
    }
    if (look.hovered)
        timeChip(p, r, d.timestamp, 8, 6);
    p.restore();
}

void paintSticker(QPainter &p, const QRect &r, const BubbleData &d, const BubbleLook &look)
{
    const BubbleMedia *m = look.media;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Without an address nothing can load, so the broken mark is drawn whatever the media says.
    if (d.stickerUrl.isEmpty()) {
        p.setClipPath(rounded(r, 10));
        brokenBox(p, r, 28);
        p.restore();
        return;
    }
    // The current frame comes first, then the loaded cover. When neither is there, the loading
    // icon appears only for a sticker without a cover address; otherwise the box stays empty. The
    // pointer refers into the media and is used only within this call.
    const QPixmap *picture = nullptr;
    if (m && m->picture == BubbleMedia::Load::Ready && !m->shown().isNull())
        picture = &m->shown();
    else if (!d.stickerCover.isEmpty() && m && m->cover == BubbleMedia::Load::Ready && !m->coverPixmap.isNull())
        picture = &m->coverPixmap;
    if (picture) {
        // Each frame in its rounded box is drawn once and kept.
        const QRect box(0, 0, r.width(), r.height());
        // The key comes from the frame's own pixmap, so the frames of an animated sticker are kept
        // apart and each can be reused when the animation repeats.
        paintcache::draw(p, r, QStringLiteral("sticker|") + paintcache::keyOf(*picture), [&](QPainter &q) {
            QImage body = paintcache::canvas(box.size(), q.device()->devicePixelRatioF());
            {
                QPainter b(&body);
                drawCentred(b, box, *picture);
            }
            paintcache::roundCorners(body, 10);
            q.drawImage(QPoint(0, 0), body);
        });
    } else if (d.stickerCover.isEmpty()) {
        p.drawPixmap(r.center().x() - 9, r.center().y() - 9, lineIcon(LineIcon::Downloading, 20, kGrey));
    }
    p.restore();
}

} // namespace MessageBubbles

// ---- Reply quote ----

namespace {

QFont quoteHeaderFont() { return fontPx(11.5); }
QFont quoteTextFont() { return fontPx(12.5); }

// The text in at most two lines of `width`, the second cut with an ellipsis.
QStringList twoLines(const QString &text, const QFont &font, int width)
{
    QString shown = text;
    // Line breaks become spaces so that a short first line does not use up one of the two. The
    // length stays the same.
    shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextLayout layout(shown, font);
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    QStringList lines;
    int consumed = 0;
    for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides how much text the line takes, so its start and length are read only
        // after this call.
        line.setLineWidth(width);
        lines.append(shown.mid(line.textStart(), line.textLength()));
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    // Text is left over. If two lines took 40 of 100 characters, the second is rebuilt from its
    // own text and the other 60, then elided, so the ellipsis falls at the full width instead of
    // at the word break.
    if (consumed < shown.size() && !lines.isEmpty()) {
        const QFontMetrics fm(font);
        lines.last() = showntext::elided(fm, lines.last().trimmed() + shown.mid(consumed), Qt::ElideRight, width);
    }
    return lines;
}

} // namespace

ReplyQuoteBox::ReplyQuoteBox(const QString &replyTo, bool own, int maxWidth) : m_own(own)
{
    const auto ref = json::parse(replyTo);
    // Text that is no JSON object is treated as an empty one, which leaves the quote without a
    // message id and without content.
    const Json obj = ref && ref->is_object() ? *ref : Json::object();
    m_kind = json::str(obj, "msg_type");
    if (const auto it = obj.find("msg_id"); it != obj.end() && !it->is_null())
        m_msgId = it->is_string() ? json::toQString(it->get_ref<const std::string &>()) : json::dumpString(*it);
    const Json content = obj.value("content", Json());
    const auto contentText = [&content] {
        if (content.is_null())
            return QString();
        return content.is_string() ? json::toQString(content.get_ref<const std::string &>()) : json::dumpString(content);
    };
    // True means a body on one line with an icon before it; the last branch clears it for text,
    // which wraps without an icon.
    m_line = true;
    if (m_kind == QLatin1String("image"))
        m_body = QStringLiteral("图片");
    else if (m_kind == QLatin1String("video"))
        m_body = QStringLiteral("视频");
    else if (m_kind == QLatin1String("voice"))
        m_body = QStringLiteral("语音");
    else if (m_kind == QLatin1String("file"))
        m_body = BubbleMetrics::replyFileName(content);
    else {
        m_line = false;
        m_body = contentText();
    }

    const int width = std::min(maxWidth, kMaxWidth);
    // What is taken off is the left inset, the bar, its gap and the right inset, 31 px: a 300 px
    // box leaves 269 for text. The floor of 20 keeps the wrapping width positive in a very narrow
    // pane, though the box may then exceed maxWidth.
    const int textMax = std::max(20, width - 10 - 3 - 8 - 10);
    const QFontMetrics hfm(quoteHeaderFont()), tfm(quoteTextFont());
    // Icon and gap count as text width, 18 px for the header here and 20 px for a one-line body
    // below; paint starts its text at the same offsets.
    int textW = 14 + 4 + hfm.horizontalAdvance(header());
    int bodyH = 0;
    if (m_line) {
        textW = std::max(textW, 14 + 6 + tfm.horizontalAdvance(m_body));
        bodyH = int(std::ceil(tfm.height() * 1.2));
    } else if (!m_body.isEmpty()) {
        // The text is wrapped once here and paint draws the stored lines, so a later change of
        // width needs a new box.
        m_lines = twoLines(m_body, quoteTextFont(), textMax);
        for (const QString &l : std::as_const(m_lines))
            textW = std::max(textW, tfm.horizontalAdvance(l));
        bodyH = int(std::ceil(tfm.height() * 1.25 * m_lines.size()));
    }
    textW = std::min(textW, textMax);
    // The content is at least as high as the 36 px bar with its 2 px drop. With a 15 px header and
    // a 43 px body it is 15 + 6 + 43 = 64, and the box is 80 px high.
    const int contentH = std::max(36 + 2, hfm.height() + 6 + bodyH);
    m_size = QSize(10 + 3 + 8 + textW + 10, 8 + contentH + 8);
}

QString ReplyQuoteBox::header() const { return QStringLiteral("引用 ") + BubbleMetrics::replyKindWord(m_kind); }

// Repeats the constructor's offsets and expects a rectangle of the size computed there. The header
// and a one-line body are elided again to the width given; wrapped lines are drawn as stored.
void ReplyQuoteBox::paint(QPainter &p, const QRect &r) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    flatBox(p, r, m_own ? kOwnVoice : QColor(Qt::white), 8);
    p.setPen(Qt::NoPen);
    p.setBrush(m_own ? kGreen : QColor(0xBD, 0xBD, 0xBD));
    p.drawRoundedRect(QRectF(r.left() + 10, r.top() + 8 + 2, 3, 36), 1.5, 1.5);

    const int left = r.left() + 10 + 3 + 8;
    const int width = std::max(0, r.right() + 1 - 10 - left);
    int y = r.top() + 8;
    const QFont hf = quoteHeaderFont();
    const QFontMetrics hfm(hf);
    const QColor grey(0x8A, 0x8A, 0x8A);
    p.drawPixmap(left, y + (hfm.height() - 14) / 2, lineIcon(LineIcon::Reply, 14, grey));
    p.setFont(hf);
    p.setPen(grey);
    p.drawText(QRect(left + 18, y, std::max(0, width - 18), hfm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               showntext::elided(hfm, header(), Qt::ElideRight, std::max(0, width - 18)));
    y += hfm.height() + 6;
    const QFont tf = quoteTextFont();
    const QFontMetrics tfm(tf);
    p.setFont(tf);
    p.setPen(QColor(0x22, 0x22, 0x22));
    if (m_line) {
        // The constructor sets m_line for four kinds only, so what falls through to the generic
        // icon here is a file.
        const LineIcon icon = m_kind == QLatin1String("image")   ? LineIcon::DocImage
                              : m_kind == QLatin1String("video") ? LineIcon::VideoCam
                              : m_kind == QLatin1String("voice") ? LineIcon::SoundWave
                                                                 : LineIcon::DocGeneric;
        const int lineH = int(std::ceil(tfm.height() * 1.2));
        p.drawPixmap(left, y + (lineH - 14) / 2, lineIcon(icon, 14, QColor(0x6A, 0x6A, 0x6A)));
        p.drawText(QRect(left + 20, y, std::max(0, width - 20), lineH), Qt::AlignLeft | Qt::AlignVCenter,
                   showntext::elided(tfm, m_body, Qt::ElideRight, std::max(0, width - 20)));
    } else {
        // The factor is the one the constructor reserved for wrapped text; one-line bodies use 1.2
        // in both places.
        const int lineH = int(std::ceil(tfm.height() * 1.25));
        for (const QString &l : m_lines) {
            p.drawText(QRect(left, y, width, lineH), Qt::AlignLeft | Qt::AlignVCenter, l);
            y += lineH;
        }
    }
    p.restore();
}
