#pragma once
// Where the texts being sent sit in their field while they go. A send takes the field's
// text as it was when pressed, and the field stays open meanwhile: each span follows later
// edits as a mention token does (an edit before it moves it, one that touches it drops it),
// so that once the text went only it is taken out and what was typed meanwhile stays.
// Positions are the caller's (a document's).
#include "core/models/mention_tracker.h"

#include <optional>

class SentSpans
{
public:
    // A send of [0, end): its ticket, unique in the program (a draft carries it to another field).
    qint64 begin(int end)
    {
        static qint64 lastTicket = 0;
        const qint64 ticket = ++lastTicket;
        m_spans.add({0, end, ticket, QString()});
        return ticket;
    }
    // The sends under way, the ticket as userId.
    const QList<MentionRange> &spans() const { return m_spans.mentions(); }
    // A send begun in another field, its text now at [span.start, span.end) here.
    void adopt(const MentionRange &span) { m_spans.add(span); }

    void edited(int at, int removed, int added) { m_spans.edited(at, removed, added, false); }

    // Where that send's text is now, forgetting it; none once an edit touched it.
    std::optional<QPair<int, int>> take(qint64 ticket)
    {
        std::optional<QPair<int, int>> found;
        QList<MentionRange> rest = m_spans.mentions();
        for (qsizetype i = 0; i < rest.size(); ++i)
            if (rest.at(i).userId == ticket) {
                found = QPair<int, int>(rest.at(i).start, rest.at(i).end);
                rest.removeAt(i);
                m_spans.reset();
                for (const MentionRange &m : std::as_const(rest))
                    m_spans.add(m);
                break;
            }
        return found;
    }

private:
    MentionTracker m_spans;
};
