/*
 * Turns a conversation into the coloured runs of its preview line and its unread badge.
 * previewSegments() puts the status prefix first, shortens the message with previewHead() and
 * splits the rest at mention markers. isolatedPreview() works on text shortened that way and
 * prepares what is drawn for mixed writing directions.
 */
#include "widgets/chat_row_text.h"

#include "core/models/im_constants.h"
#include "features_desktop/chat/text_tokenizer.h"
#include "utils/bidi.h"
#include "utils/graphemes.h"

#include <algorithm>

namespace {
const QColor kPreview(0x70, 0x75, 0x79);
const QColor kRedAccent = chatrow::kBadgeRed;
const QColor kGrey = chatrow::kMarkGrey;
const QColor kAmber = chatrow::kMarkAmber;
} // namespace

namespace chatrow {

std::optional<PreviewSegment> statusPrefix(const Conversation &c, qint64 myUid, bool withPending)
{
    // Own messages in private chats alone get a mark. A myUid of 0 owns nothing, even if the last
    // sender is also 0.
    if (c.type != ConversationType::Private || !c.lastFromUid || *c.lastFromUid != myUid || myUid == 0)
        return std::nullopt;
    const QString &s = c.lastMsgStatus;
    if (s == QLatin1String("read"))
        return PreviewSegment{QStringLiteral("[已读]"), kGrey};
    if (s == QLatin1String("sent"))
        return PreviewSegment{QStringLiteral("[未读]"), kAmber};
    if (!withPending)
        return std::nullopt;
    if (s == QLatin1String("sending"))
        return PreviewSegment{QStringLiteral("[发送中]"), kGrey};
    if (s == QLatin1String("failed"))
        return PreviewSegment{QStringLiteral("[失败]"), kRedAccent};
    return std::nullopt;
}

QList<PreviewSegment> previewSegments(const Conversation &c, qint64 myUid)
{
    QList<PreviewSegment> out;
    if (auto prefix = statusPrefix(c, myUid))
        out.append(*prefix);
    const QString text = previewHead(c.lastMsg);
    // System conversations stay one run, so a marker in their text is not highlighted.
    if (c.type == ConversationType::System) {
        out.append({text, kPreview});
        return out;
    }
    qsizetype from = 0;
    // With "a", a marker and "b", the marker is found at 1 and is 6 units long, so the next round
    // starts at 7 and adds "b". A text ending in a marker gets one more round, which adds nothing;
    // an empty text adds no run.
    while (from <= text.size()) {
        const qsizetype at = text.indexOf(kMentionMarker, from);
        const qsizetype end = at < 0 ? text.size() : at;
        if (end > from)
            out.append({text.mid(from, end - from), kPreview});
        if (at < 0)
            break;
        out.append({kMentionMarker, kRedAccent, true});
        from = at + kMentionMarker.size();
    }
    return out;
}

QString previewHead(const QString &text)
{
    return graphemes::head(text, PreviewUnits);
}

QString badgeText(qint64 unread)
{
    if (unread <= 0)
        return {};
    return unread > 99 ? QStringLiteral("99+") : QString::number(unread);
}

QColor badgeColor(bool muted) { return muted ? kGrey : kRedAccent; }

QString isolatedPreview(const QString &full, const QString &shown)
{
    // Links of the whole text: an elided one may no longer look like a link.
    QList<int> cuts;
    QList<QPair<int, int>> links;
    for (const auto &t : TextTokenizer::tokenize(full)) {
        // Positions are those of the full text and hold for the shown one because both start
        // alike. Where two tokens touch, the position is listed twice.
        cuts << t.start << t.end;
        if (t.type == TextTokenizer::TokenType::Url && t.start < shown.size())
            links.append({t.start, std::min(t.end, int(shown.size()))});
    }
    // With 20 units shown and a link from 15 to 28, the link becomes 15 to 20, the cut at 15 stays
    // and the one at 28 goes.
    cuts.removeIf([&shown](int at) { return at >= shown.size(); });
    return bidi::isolateRuns(shown, cuts, links).shown;
}

} // namespace chatrow
