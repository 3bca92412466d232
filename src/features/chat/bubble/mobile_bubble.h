#pragma once
// The bubbles of the mobile message list. A row (MessageItem) holds one bubble for its
// message: laid out once for a width when the row is built, then only painted and asked
// what lies under a press. Later message types add a class here and one line to
// makeBubble (message_bubble.cpp); nothing else changes.
#include "core/models/message_model.h"

#include <QPoint>
#include <QSize>
#include <QString>
#include <memory>

class QPainter;
class QWidget;

namespace mobile {

// What lies under a press on a bubble.
struct BubbleHit
{
    enum class Kind { Body, Link, ShowAll }; // ShowAll: "显示全部" under a text cut short
    Kind kind = Kind::Body;
    QString link; // the address a link opens (scheme added)
};

class MobileBubble
{
public:
    virtual ~MobileBubble() = default;

    virtual QSize size() const = 0;
    virtual void paint(QPainter &p, const QPoint &topLeft) const = 0;
    virtual BubbleHit hitTest(const QPoint &local) const
    {
        Q_UNUSED(local);
        return {};
    }
    // A tap on the body (outside a link) does something: the row shows a pointing cursor and
    // calls tap().
    virtual bool tappable() const { return false; }
    // `context` is the list: dialogs and pages open over it.
    virtual void tap(QWidget *context) { Q_UNUSED(context); }
    // The row has been painted for the first time since it was built (a countdown that
    // starts when the message is seen starts here). Called after the frame.
    virtual void shown() {}
};

// The bubble of `message` at most `maxWidth` wide: its type's own bubble, else the text
// bubble with the message's text (media types without a bubble of their own show their
// preview, "[图片]"), or "[未知消息]" when it has none.
std::unique_ptr<MobileBubble> makeBubble(const MessageModel &message, bool isMe, int maxWidth);
// The text a text bubble shows for `message` (see makeBubble).
QString bubbleTextOf(const MessageModel &message);
// Its start, as much as a bubble may show (TextTokenizer::HeadUnits), and whether it goes on.
QString bubbleHeadOf(const MessageModel &message, bool *more);

} // namespace mobile
