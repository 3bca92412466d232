/*
 * Converts mention and sending ranges between document and text positions through one helper,
 * given the field's converter for the direction needed. read() builds a ChatDraft from the field
 * and trackers, keep() stores that under the conversation and owner, and adopt() hands a draft's
 * ranges back to the trackers.
 */
#include "widgets/composer_draft.h"

#include "core/models/mention_tracker.h"
#include "core/models/sent_spans.h"
#include "widgets/long_text_edit.h"

#include <functional>

namespace composerdraft {

namespace {

QList<MentionRange> mapped(QList<MentionRange> ranges, const std::function<int(int)> &to)
{
    // Both ends are converted on their own: a range's length can differ between the two countings.
    for (MentionRange &r : ranges) {
        r.start = to(r.start);
        r.end = to(r.end);
    }
    return ranges;
}

} // namespace

ChatDraft read(const LongTextEdit &field, const MentionTracker &mentions, const SentSpans &sending,
               std::optional<MessageModel> quote)
{
    const auto toText = [&field](int docPos) { return field.textPosition(docPos); };
    return ChatDraft{field.text(), mapped(mentions.mentions(), toText), std::move(quote), mapped(sending.spans(), toText)};
}

void keep(qint64 convId, qint64 owner, const std::optional<ChatDraft> &restoring, const LongTextEdit &field,
          const MentionTracker &mentions, const SentSpans &sending, std::optional<MessageModel> quote)
{
    // With `restoring` set, neither the field nor `quote` is read.
    ChatDrafts::instance().put(convId, restoring ? *restoring : read(field, mentions, sending, std::move(quote)), owner);
}

void adopt(const LongTextEdit &field, const ChatDraft &draft, MentionTracker &mentions, SentSpans &sending)
{
    const auto toDocument = [&field](int textPos) { return field.documentPosition(textPos); };
    for (const MentionRange &m : mapped(draft.mentions, toDocument))
        mentions.add(m);
    for (const MentionRange &s : mapped(draft.sending, toDocument))
        sending.adopt(s);
}

} // namespace composerdraft
