/*
 * Shows a sticker message at a size fixed when the bubble is built, and opens the sticker library
 * on a tap. The constructor reads the JSON payload and starts the file lookup early; each paint
 * then asks the shared player again, so the picture appears once its file and frames are there.
 * Until then the cover or a grey mark stands in. Decoded frames belong to the player, and the
 * bubble keeps just the address, the cover and the box. Malformed payloads are read as empty ones,
 * which end in a square box with a broken picture mark.
 */
#include "features/chat/bubble/bubble_sticker.h"

#include "core/auth/auth_store.h"
#include "core/db/conversation_dao.h"
#include "core/media/image_decoder.h"
#include "core/store/chat_store.h"
#include "core/sticker/sticker_config_mock.h"
#include "features/chat/bubble/sticker_player.h"
#include "features/chat/chat_icons.h"
#include "features/chat/emoji/mobile_sticker_library_sheet.h"
#include "widgets/app_navigator.h"
#include "widgets/paint_cache.h"

#include <QDebug>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace mobile {

namespace {

const QColor kMark(0xAA, 0xAA, 0xAA);

Json parsePayload(const QString &text)
{
    const std::optional<Json> doc = json::parse(text);
    return doc && doc->is_object() ? *doc : Json::object();
}

// Integers are turned into text, so a packId of 7 matches a pack with the id "7". Fractions,
// booleans and nested values count as absent.
QString textOf(const Json &obj, const char *key)
{
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return {};
    if (it->is_string())
        return json::toQString(it->get_ref<const std::string &>());
    if (it->is_number_integer())
        return QString::number(it->get<qint64>());
    return {};
}

// The icon takes half of the shorter side, at most 24. The pen and brush stay changed, so the
// caller has to save and restore the painter.
void paintMark(QPainter &p, const QRect &box, ChatIcon icon)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF0, 0xF0, 0xF0));
    p.drawRoundedRect(QRectF(box), BubbleSticker::Radius, BubbleSticker::Radius);
    const int side = std::min(24, std::min(box.width(), box.height()) / 2);
    p.drawPixmap(QRect(box.center().x() - side / 2, box.center().y() - side / 2, side, side), chatIcon(icon, side, kMark));
}

// The message is taken by value, so the coroutine has its own copy and does not depend on the
// bubble while the sheet is open. A failed read of the burn setting is logged, and the sheet still
// opens with 0 seconds.
QCoro::Task<void> openLibrary(QPointer<QWidget> context, MessageModel message, qint64 myUid)
{
    qint64 burnSeconds = 0;
    try {
        burnSeconds = std::max<qint64>(0, ConversationDAO().getBurnSeconds(message.convId));
    } catch (const std::exception &e) {
        qWarning() << "❌ burn setting of the sticker library" << e.what();
    }
    if (!context || !AppNavigator::isOpen(context))
        co_return;
    const bool isGroup = message.toUid == 0;
    co_await MobileStickerLibrarySheet::show(context, burnSeconds, message.convId, isGroup,
                                             BubbleSticker::packOf(message.payload),
                                             BubbleSticker::libraryTarget(message, myUid));
}

} // namespace

// The width falls back to 390 while there is no navigator or its window has no width yet.
int BubbleSticker::screenWidth()
{
    if (AppNavigator *nav = AppNavigator::root())
        if (QWidget *win = nav->window(); win && win->width() > 0)
            return win->width();
    return 390;
}

// A quarter of the screen width, cut to whole pixels: 390 gives 97. Screens narrower than 368 get
// 92 and those wider than 552 get 138.
int BubbleSticker::maxSide(int screenWidth)
{
    return std::clamp(int(0.25 * screenWidth), 92, 138);
}

// The longer side gets max and the shorter follows the ratio, but not below 72. With max 97, 200 ×
// 100 gives 97 × 72, since 48 is raised, and 100 × 120 gives 80 × 97. The clamp needs max to be at
// least 72, which maxSide ensures.
QSize BubbleSticker::calcSize(std::optional<int> width, std::optional<int> height, int max)
{
    if (!width || !height || *width < 1 || *height < 1)
        return QSize(max, max);
    const double r = double(*width) / *height;
    if (r >= 1)
        return QSize(max, std::clamp(int(max / r), 72, max));
    return QSize(std::clamp(int(r * max), 72, max), max);
}

std::optional<int> BubbleSticker::toInt(const Json &v)
{
    if (v.is_number_integer())
        return int(std::clamp<qint64>(v.get<qint64>(), INT_MIN, INT_MAX));
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!std::isfinite(d))
            return std::nullopt;
        // The range is limited before the cast, because converting a double that does not fit an
        // int is undefined in C++. 97.8 becomes 97.
        return int(std::clamp(std::trunc(d), double(INT_MIN), double(INT_MAX)));
    }
    if (v.is_string()) {
        bool ok = false;
        const int n = json::toQString(v.get_ref<const std::string &>()).trimmed().toInt(&ok);
        return ok ? std::optional<int>(n) : std::nullopt;
    }
    return std::nullopt;
}

// The library sends to a conversation id in a group, marked by a toUid of 0, and otherwise to the
// other person's uid, whichever side sent the sticker.
qint64 BubbleSticker::libraryTarget(const MessageModel &m, qint64 myUid)
{
    if (m.toUid == 0)
        return m.convId;
    return m.fromUid == myUid ? m.toUid : m.fromUid;
}

// An unknown or absent pack id opens the first pack; an empty pack is returned only when there are
// none at all.
StickerPack BubbleSticker::packOf(const QString &payload)
{
    const QString id = textOf(parsePayload(payload), "packId");
    const QList<StickerPack> packs = StickerConfigMock::packs();
    for (const StickerPack &p : packs)
        if (p.id == id)
            return p;
    return packs.isEmpty() ? StickerPack{} : packs.first();
}

// Device pixels for the decoder: 97 at a ratio of 1.5 gives 145. The limits keep each side between
// 1 and 4096.
QSize BubbleSticker::decodeSize(QSize box, qreal dpr)
{
    const auto side = [dpr](int px) { return std::clamp(int(px * dpr), 1, 4096); };
    return QSize(side(box.width()), side(box.height()));
}

BubbleSticker::BubbleSticker(const MessageModel &message, bool isMe, int screen)
    : m_message(message), m_isMe(isMe)
{
    const Json payload = parsePayload(message.payload);
    m_url = textOf(payload, "url");
    if (m_url.isEmpty())
        m_url = textOf(payload, "content");
    m_cover = textOf(payload, "cover");
    const auto field = [&payload](const char *key) -> std::optional<int> {
        auto it = payload.find(key);
        return it == payload.end() ? std::nullopt : toInt(*it);
    };
    m_size = calcSize(field("width"), field("height"), maxSide(screen));
    if (!m_url.isEmpty()) // start the lookups now, not at the first paint
        StickerPlayer::instance().localFile(m_url, m_isMe ? SourceTrust::Own : SourceTrust::Peer, nullptr);
}

void BubbleSticker::paint(QPainter &p, const QPoint &topLeft) const
{
    const QRect box(topLeft, m_size);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (m_url.isEmpty()) {
        paintMark(p, box, ChatIcon::BrokenImage);
        p.restore();
        return;
    }
    StickerPlayer &player = StickerPlayer::instance();
    // Our own messages may name a file of ours; a peer's only http(s) addresses.
    const SourceTrust trust = m_isMe ? SourceTrust::Own : SourceTrust::Peer;
    QString path;
    const StickerFrames *frames = nullptr;
    if (player.localFile(m_url, trust, &path) == StickerPlayer::Lookup::Found) {
        const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        frames = player.frames(path, decodeSize(m_size, dpr));
    }
    if (frames && !frames->images.isEmpty()) {
        // One time value picks the frame and is also handed to the player below, so both refer to
        // the same moment of the animation.
        const qint64 shownMs = player.elapsedMs();
        const QImage &img = frames->images.at(frames->frameAt(shownMs));
        // Each frame in its rounded box is drawn once and kept.
        paintcache::draw(p, box, QStringLiteral("mstk|") + paintcache::keyOf(img), [&](QPainter &q) {
            // Drawn from the origin and not from the box position, so the kept picture does not
            // depend on where the list has scrolled. The frame is fitted whole and centred, and
            // the rest of the canvas stays as it was created.
            QImage body = paintcache::canvas(m_size, q.device()->devicePixelRatioF());
            {
                QPainter b(&body);
                QSizeF s = QSizeF(img.size());
                s.scale(QSizeF(m_size), Qt::KeepAspectRatio);
                b.drawImage(QRectF((box.width() - s.width()) / 2, (box.height() - s.height()) / 2, s.width(), s.height()),
                            img);
            }
            paintcache::roundCorners(body, Radius);
            q.drawImage(QPoint(0, 0), body);
        });
        player.painted(p, box, *frames, shownMs);
    } else if (!m_cover.isEmpty()) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(box), Radius, Radius);
        // Intersecting keeps a clip already set on the painter, so a cover cannot spill outside
        // it.
        p.setClipPath(clip, Qt::IntersectClip);
        // The cover is requested with peer trust even for our own messages, unlike the sticker
        // address above.
        const QImage cover = ImageDecoder::instance().request(m_cover, m_size, ImageFit::Fit, SourceTrust::Peer);
        if (cover.isNull()) {
            paintMark(p, box, ChatIcon::Download);
        } else {
            QSizeF s = QSizeF(cover.size());
            s.scale(QSizeF(m_size), Qt::KeepAspectRatio);
            p.drawImage(QRectF(box.x() + (box.width() - s.width()) / 2, box.y() + (box.height() - s.height()) / 2,
                               s.width(), s.height()),
                        cover);
        }
    } else {
        paintMark(p, box, ChatIcon::Download);
    }
    p.restore();
}

void BubbleSticker::tap(QWidget *context)
{
    openLibrary(QPointer<QWidget>(context), m_message, AuthStore::instance().uid());
}

// Starts the burn countdown for messages that have a burn time, and skips those already marked as
// started.
void BubbleSticker::shown()
{
    if (m_message.burnSeconds() > 0 && !m_message.burnStarted)
        ChatStore::instance().burnAfterRead(m_message);
}

} // namespace mobile
