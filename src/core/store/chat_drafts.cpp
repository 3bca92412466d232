/*
 * Keeps unsent drafts by conversation for one signed-in user: put stores a draft, take hands it
 * out and forgets it, and sendEnded settles a finished send in a kept draft or, when none is kept,
 * passes the result on by signal. They share one map tied to an owner uid; put and take empty it
 * once the user has changed.
 */
#include "core/store/chat_drafts.h"

#include "core/auth/auth_store.h"

#include <algorithm>

ChatDrafts &ChatDrafts::instance()
{
    static ChatDrafts drafts;
    return drafts;
}

void ChatDrafts::put(qint64 convId, ChatDraft draft, qint64 owner)
{
    const qint64 uid = AuthStore::instance().uid();
    // A draft that arrives after its owner signed out or was replaced is dropped, not filed under
    // another account.
    if (owner <= 0 || owner != uid)
        return;
    if (m_owner != uid) {
        m_drafts.clear();
        m_owner = uid;
    }
    if (draft.isEmpty())
        m_drafts.remove(convId);
    else
        m_drafts.insert(convId, std::move(draft));
}

ChatDraft ChatDrafts::take(qint64 convId)
{
    if (m_owner != AuthStore::instance().uid())
        clear();
    return m_drafts.take(convId);
}

void ChatDrafts::sendEnded(qint64 convId, qint64 ticket, bool sent, std::optional<QString> quotedId)
{
    // No draft kept: the conversation is shown (or nothing was left of it).
    const auto it = m_drafts.find(convId);
    if (it == m_drafts.end()) {
        emit sendEndedInInput(convId, ticket, sent, quotedId);
        return;
    }
    ChatDraft &d = *it;
    // In this list userId holds the send's ticket, not a user.
    const auto span = std::find_if(d.sending.cbegin(), d.sending.cend(),
                                   [ticket](const MentionRange &s) { return s.userId == ticket; });
    if (span != d.sending.cend()) {
        // Copied first, since the erase invalidates span; after a failed send only the mark goes
        // and the text stays.
        const int from = span->start, to = span->end;
        d.sending.erase(span);
        if (sent) {
            // The text goes with the mentions in it; what came after it moves up.
            const int cut = to - from;
            d.text.remove(from, cut);
            const auto follow = [from, to, cut](QList<MentionRange> &ranges) {
                // Ends are exclusive: cutting 5 to 9 drops a range 7 to 12, while 9 to 12 becomes
                // 5 to 8.
                ranges.removeIf([from, to](const MentionRange &m) { return m.start < to && m.end > from; });
                for (MentionRange &m : ranges)
                    if (m.start >= to) {
                        m.start -= cut;
                        m.end -= cut;
                    }
            };
            follow(d.mentions);
            follow(d.sending);
        }
    }
    // The quote it answered goes with it; one picked meanwhile stays.
    if (sent && quotedId && d.quote && d.quote->msgId == *quotedId)
        d.quote.reset();
    if (d.isEmpty())
        m_drafts.erase(it);
}

void ChatDrafts::clear()
{
    m_drafts.clear();
    m_owner = 0;
}
