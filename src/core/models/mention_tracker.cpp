#include "core/models/mention_tracker.h"

#include "utils/shown_text.h"

#include <algorithm>

QList<qint64> MentionTracker::atList() const
{
    QList<qint64> ids;
    for (const MentionRange &m : m_mentions)
        if (!ids.contains(m.userId))
            ids.append(m.userId);
    return ids;
}

bool MentionTracker::contains(qint64 userId) const
{
    return std::any_of(m_mentions.begin(), m_mentions.end(),
                       [userId](const MentionRange &m) { return m.userId == userId; });
}

void MentionTracker::reset(const QString &text)
{
    m_mentions.clear();
    m_lastText = text;
}

std::optional<MentionTracker::Edit> MentionTracker::insertPicked(const QString &text, int cursor,
                                                                 const QList<MentionPick> &picks)
{
    cursor = std::clamp(cursor, 0, int(text.size()));
    const int at = cursor > 0 ? int(text.lastIndexOf(u'@', cursor - 1)) : -1;
    if (at < 0)
        return std::nullopt;
    const QString before = text.left(at);
    const QString after = text.mid(cursor);
    // The "@" and anything typed between it and the caret go; later mentions move with it.
    const int removed = cursor - at;
    QString tokens;
    QList<MentionRange> added;
    for (const MentionPick &p : picks) {
        const QString token = tokenOf(p.name);
        const int start = int(before.size() + tokens.size());
        added.append({start, start + int(token.size()), p.userId, token});
        tokens += token;
    }
    const int delta = int(tokens.size()) - removed;
    QList<MentionRange> kept;
    for (MentionRange m : std::as_const(m_mentions)) {
        if (m.end <= at) {
            kept.append(m);
        } else if (m.start >= cursor) {
            m.start += delta;
            m.end += delta;
            kept.append(m);
        } // a mention the replaced span cut into is gone
    }
    kept.append(added);
    std::stable_sort(kept.begin(), kept.end(),
                     [](const MentionRange &a, const MentionRange &b) { return a.start < b.start; });
    m_mentions = kept;
    Edit e{before + tokens + after, int(before.size() + tokens.size())};
    m_lastText = e.text;
    return e;
}

MentionTracker::Edit MentionTracker::insertSingle(const QString &text, int cursor, const MentionPick &pick)
{
    if (cursor < 0 || cursor > text.size())
        cursor = int(text.size());
    const QString token = tokenOf(pick.name);
    const int len = int(token.size());
    QList<MentionRange> kept;
    for (MentionRange m : std::as_const(m_mentions)) {
        if (m.end <= cursor) {
            kept.append(m);
        } else if (m.start >= cursor) {
            m.start += len;
            m.end += len;
            kept.append(m);
        } // a token split by the new one is no longer whole
    }
    kept.append({cursor, cursor + len, pick.userId, token});
    std::stable_sort(kept.begin(), kept.end(),
                     [](const MentionRange &a, const MentionRange &b) { return a.start < b.start; });
    m_mentions = kept;
    Edit e{text.left(cursor) + token + text.mid(cursor), cursor + len};
    m_lastText = e.text;
    return e;
}

std::optional<MentionTracker::Edit> MentionTracker::textEdited(const QString &newText, int cursor)
{
    const QString old = m_lastText;
    m_lastText = newText;
    if (old == newText || m_mentions.isEmpty())
        return std::nullopt;
    const int oldLen = int(old.size());
    const int newLen = int(newText.size());
    cursor = std::clamp(cursor, 0, newLen);
    // The edit: old [p, oldLen - s) became new [p, newLen - s). The caret ends the new span
    // (typing, backspace, paste), which settles where a repeated character was edited.
    int s = 0;
    const int maxS = std::min(oldLen, newLen);
    while (s < maxS && old.at(oldLen - 1 - s) == newText.at(newLen - 1 - s))
        ++s;
    s = std::min(s, newLen - cursor);
    int p = 0;
    const int maxP = std::min(oldLen, newLen) - s;
    while (p < maxP && old.at(p) == newText.at(p))
        ++p;
    const int oldEnd = oldLen - s;
    const int inserted = newLen - s - p;
    const int delta = newLen - oldLen;

    // A pure deletion inside one token takes the whole token.
    if (inserted == 0 && oldEnd > p) {
        for (int i = 0; i < m_mentions.size(); ++i) {
            const MentionRange m = m_mentions.at(i);
            if (p < m.start || oldEnd > m.end)
                continue;
            if (old.mid(m.start, m.end - m.start) != m.text)
                break; // the place no longer holds the token: handled as a plain edit below
            const int len = m.end - m.start;
            m_mentions.removeAt(i);
            for (MentionRange &o : m_mentions)
                if (o.start >= m.end) {
                    o.start -= len;
                    o.end -= len;
                }
            Edit e{old.left(m.start) + old.mid(m.end), m.start};
            m_lastText = e.text;
            return e;
        }
    }

    QList<MentionRange> kept;
    for (MentionRange m : std::as_const(m_mentions)) {
        // An insertion right at a token's edge leaves the token whole.
        if (m.end <= p) {
            kept.append(m);
        } else if (m.start >= oldEnd) {
            m.start += delta;
            m.end += delta;
            kept.append(m);
        }
    }
    // Keep only what still stands in the text.
    m_mentions.clear();
    for (const MentionRange &m : std::as_const(kept))
        if (m.start >= 0 && m.end <= newLen && newText.mid(m.start, m.end - m.start) == m.text)
            m_mentions.append(m);
    return std::nullopt;
}

std::optional<QPair<int, int>> MentionTracker::edited(int at, int removed, int added, bool wholeTokens)
{
    const int end = at + removed;
    const int delta = added - removed;
    std::optional<QPair<int, int>> rest;
    QList<MentionRange> kept;
    kept.reserve(m_mentions.size());
    for (MentionRange m : std::as_const(m_mentions)) {
        if (m.end <= at) {
            // An insertion right at a token's end leaves it whole.
            kept.append(m);
        } else if (m.start >= end) {
            // Wholly after the edit (an insertion right at its start included): it moves.
            m.start += delta;
            m.end += delta;
            kept.append(m);
        } else if (wholeTokens && !rest && added == 0 && removed > 0 && at >= m.start && end <= m.end) {
            // A deletion inside the token: the rest of it goes as well.
            rest = QPair<int, int>(m.start, m.end - removed);
        } // any other touch drops the mention, the text stays
    }
    m_mentions = kept;
    return rest;
}

void MentionTracker::add(const MentionRange &m)
{
    m_mentions.append(m);
    std::stable_sort(m_mentions.begin(), m_mentions.end(),
                     [](const MentionRange &a, const MentionRange &b) { return a.start < b.start; });
}

QString MentionTracker::tokenOf(const QString &name) { return u'@' + showntext::bounded(name, showntext::kName) + u' '; }
