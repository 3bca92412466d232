#pragma once
#include "core/sticker/sticker_models.h"
#include "features/chat/bubble/mobile_bubble.h"
#include "utils/json.h"

#include <optional>

namespace mobile {

// A sticker message: the picture in a box of at most a quarter of the screen's width
// (92 to 138 px), from the local sticker cache (downloaded on first use), the cover or a
// loading mark meanwhile, a broken-picture mark without an address. Animated stickers play.
// A tap opens the library sheet of the sticker's pack, aimed at the same conversation.
class BubbleSticker : public MobileBubble
{
public:
    static constexpr int Radius = 12;

    BubbleSticker(const MessageModel &message, bool isMe, int screenWidth);

    QSize size() const override { return m_size; }
    void paint(QPainter &p, const QPoint &topLeft) const override;
    bool tappable() const override { return !m_url.isEmpty(); }
    void tap(QWidget *context) override;
    void shown() override;

    QString url() const { return m_url; }
    QString cover() const { return m_cover; }

    // The box's longest side on a screen `screenWidth` px wide.
    static int maxSide(int screenWidth);
    static QSize calcSize(std::optional<int> width, std::optional<int> height, int max);
    // An integer as is, a real cut, a text of digits parsed; none otherwise.
    static std::optional<int> toInt(const Json &value);
    // Whom the library sends to: the group in a group, else the other user of the chat.
    static qint64 libraryTarget(const MessageModel &message, qint64 myUid);
    // The pack of a payload: its "packId" among the built-in packs, else the first pack.
    static StickerPack packOf(const QString &payload);
    // What the picture decodes at for a box `box` on a `dpr` screen.
    static QSize decodeSize(QSize box, qreal dpr);
    // The screen width the bubbles size against (the window of the mobile interface).
    static int screenWidth();

private:
    MessageModel m_message;
    bool m_isMe;
    QString m_url;
    QString m_cover;
    QSize m_size;
};

} // namespace mobile
