/*
 * Turns a message into the bubble that draws it, and supplies the words for messages that end up
 * as text. makeBubble checks the types that have a class of their own and hands whatever remains
 * to BubbleText, with the text from bubbleHeadOf. bubbleHeadOf asks the message for a bounded
 * start and reports whether more follows, while bubbleTextOf returns the whole text.
 */
#include "core/models/im_constants.h"
#include "core/store/chat_store.h"
#include "features/chat/bubble/bubble_media.h"
#include "features/chat/bubble/bubble_sticker.h"
#include "features/chat/bubble/bubble_text.h"
#include "features/chat/bubble/bubble_voice_file.h"
#include "features/chat/bubble/mobile_bubble.h"
#include "features_desktop/chat/text_tokenizer.h"

namespace mobile {

QString bubbleTextOf(const MessageModel &m)
{
    if (m.msgType == MessageType::Text)
        return m.contentText();
    // Until their own bubbles exist, media show what the conversation list shows.
    if (m.msgType == MessageType::Image || m.msgType == MessageType::Video || m.msgType == MessageType::Voice
        || m.msgType == MessageType::File || m.msgType == MessageType::Sticker)
        return ChatStore::msgPreview(m.msgType, json::parse(m.payload).value_or(Json()));
    // Other types may still carry readable content, so the placeholder appears only when that
    // content is empty.
    const QString content = m.contentText();
    return content.isEmpty() ? QStringLiteral("[未知消息]") : content;
}

QString bubbleHeadOf(const MessageModel &m, bool *more)
{
    *more = false;
    if (m.msgType == MessageType::Text)
        return m.contentHead(TextTokenizer::HeadUnits, more);
    // Previews are returned whole and *more stays false, so the text bubble is not told of a
    // remainder.
    if (m.msgType == MessageType::Image || m.msgType == MessageType::Video || m.msgType == MessageType::Voice
        || m.msgType == MessageType::File || m.msgType == MessageType::Sticker)
        return bubbleTextOf(m);
    const QString content = m.contentHead(TextTokenizer::HeadUnits, more);
    return content.isEmpty() ? QStringLiteral("[未知消息]") : content;
}

std::unique_ptr<MobileBubble> makeBubble(const MessageModel &m, bool isMe, int maxWidth)
{
    if (m.msgType == MessageType::Sticker)
        return std::make_unique<BubbleSticker>(m, isMe, BubbleSticker::screenWidth());
    if (m.msgType == MessageType::Image)
        return std::make_unique<BubbleImage>(m, isMe, BubbleSticker::screenWidth(), maxWidth);
    if (m.msgType == MessageType::Video)
        return std::make_unique<BubbleVideo>(m, isMe, BubbleSticker::screenWidth());
    // A voice payload must be an object; anything else shows as text.
    if (m.msgType == MessageType::Voice && json::parse(m.payload).value_or(Json()).is_object())
        return std::make_unique<BubbleVoice>(m, isMe, BubbleSticker::screenWidth());
    if (m.msgType == MessageType::File)
        return std::make_unique<BubbleFile>(m, isMe, BubbleSticker::screenWidth(), maxWidth);
    // A voice message whose payload does not parse, or parses to an array, say, also arrives here
    // and shows its preview.
    bool more = false;
    const QString head = bubbleHeadOf(m, &more);
    return std::make_unique<BubbleText>(m, head, isMe, maxWidth, more);
}

} // namespace mobile
