#pragma once
// A chat input's unsent state moved between its field and a ChatDraft: the draft counts
// positions in its text, the field's trackers in its document.
#include "core/store/chat_drafts.h"

class LongTextEdit;
class MentionTracker;
class SentSpans;

namespace composerdraft {

ChatDraft read(const LongTextEdit &field, const MentionTracker &mentions, const SentSpans &sending,
               std::optional<MessageModel> quote);
// Keeps what the field of a conversation holds (ChatDrafts); `restoring`, a draft still on
// its way into the field, is kept as it came instead.
void keep(qint64 convId, qint64 owner, const std::optional<ChatDraft> &restoring, const LongTextEdit &field,
          const MentionTracker &mentions, const SentSpans &sending, std::optional<MessageModel> quote);
// The field holds the draft's text now: its mentions and sends under way join the trackers.
void adopt(const LongTextEdit &field, const ChatDraft &draft, MentionTracker &mentions, SentSpans &sending);

} // namespace composerdraft
