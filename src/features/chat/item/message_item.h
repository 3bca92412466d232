#pragma once
#include "core/models/conversation.h"
#include "core/models/message_model.h"
#include "core/store/message_row_rules.h"
#include "features/chat/bubble/bubble_reply.h"
#include "features/chat/bubble/bubble_system.h"
#include "features/chat/bubble/mobile_bubble.h"

#include <QRect>
#include <QString>
#include <memory>
#include <optional>

class QPainter;

namespace mobile {

// One painted row of the mobile message list, built for one width: the optional time
// separator, the sender's avatar, the bubble frame (quote, bubble, burn-after-reading
// chip), the delivery status of own one-to-one messages and, while selecting, the tick.
// Own rows stand at the right. A system message is a centred notice line without avatar,
// status, tick or flash. What changes without a new layout (selection, the jump flash)
// comes with each paint.
class MessageItem
{
public:
    struct Context
    {
        Conversation conversation; // an empty one-to-one conversation when none is listed
        qint64 myUid = 0;
        QString timeText; // the separator above the row; empty for none
        bool selecting = false;
        int width = 390; // the list's width: the 75 % and 69 % rules take it
    };
    struct Look
    {
        qreal selected = 0;  // 0..1, the green tint and the tick fading in
        qreal highlight = 0; // 0..1, the yellow flash of a reply jump
    };
    enum class Part { None, Row, Tick, Avatar, Bubble, Link, Quote, ShowAll };
    struct Hit
    {
        Part part = Part::None;
        QString link; // for Link: the address it opens
        QPoint bubbleLocal;
    };

    static constexpr int AvatarSize = 36;
    static constexpr int AvatarMargin = 10; // at either side of the avatar
    static constexpr int AvatarGap = 6;     // between a peer's avatar and bubble
    static constexpr int RowPad = 6;
    static constexpr int TickSize = 22;
    static constexpr int TickInset = 12;
    static constexpr int MinFrame = 60;
    static constexpr double ColumnRatio = 0.75;
    static constexpr double FrameRatio = 0.69;
    static constexpr int QuoteGap = 4;
    static constexpr int BurnChipWidth = 24; // the narrowest; wider when the count needs it
    static constexpr int BurnChipGap = 2;
    static constexpr int StatusGap = 2;

    MessageItem(const MessageModel &message, const Context &ctx);
    // The countdown chip's width for a count of `seconds`: the flame, 2 px and "<n>s".
    static int burnChipWidth(qint64 seconds);
    ~MessageItem();

    int height() const { return m_height; }
    bool isSystem() const { return m_system; }
    bool isOwn() const { return m_own; }
    const MessageModel &message() const { return m_msg; }
    const messagerow::Sender &sender() const { return m_sender; }
    messagerow::Delivery delivery() const { return m_delivery; }
    // Row coordinates.
    QRect rowRect() const { return m_rowRect; }
    QRect avatarRect() const { return m_avatarRect; }
    QRect frameRect() const { return m_frameRect; } // quote, bubble and chip
    QRect bubbleRect() const { return m_bubbleRect; }
    QRect quoteRect() const { return m_quoteRect; }
    QRect statusRect() const { return m_statusRect; }
    QRect tickRect() const { return m_tickRect; }
    QRect timeRect() const { return m_timeRect; }
    QRect burnRect() const { return m_burnRect; }
    MobileBubble *bubble() const { return m_bubble.get(); }
    const BubbleReply *quote() const { return m_quote.get(); }

    void paint(QPainter &p, const QPoint &origin, const Look &look) const;
    Hit hitTest(const QPoint &local) const;

private:
    void paintAvatar(QPainter &p, const QRect &r) const;
    void paintTime(QPainter &p, const QPoint &o) const;

    MessageModel m_msg;
    Context m_ctx;
    bool m_own = false;
    bool m_system = false;
    messagerow::Sender m_sender;
    messagerow::Delivery m_delivery = messagerow::Delivery::None;
    qint64 m_burnLeft = 0;
    std::unique_ptr<MobileBubble> m_bubble;
    std::unique_ptr<BubbleReply> m_quote;
    std::unique_ptr<BubbleSystem> m_systemLine;
    int m_height = 0;
    QRect m_timeRect, m_rowRect, m_avatarRect, m_frameRect, m_bubbleRect, m_quoteRect, m_statusRect, m_tickRect,
        m_burnRect, m_systemRect;
};

} // namespace mobile
