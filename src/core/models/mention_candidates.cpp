/*
 * Works out what follows the "@" being typed and whom it can name. queryAt cuts the query out of
 * the text before the caret, and rows filters member records by such a query and orders them.
 * Neither keeps any state.
 */
#include "core/models/mention_candidates.h"

#include "utils/pinyin.h"

#include <algorithm>

namespace mentions {

std::optional<QString> queryAt(const QString &text, int caret)
{
    if (caret <= 0 || caret > text.size())
        return std::nullopt;
    // The search starts at the unit before the caret, so "hi @bo" with the caret at 6 finds the
    // "@" at 3 and gives "bo".
    const qsizetype at = text.lastIndexOf(u'@', caret - 1);
    if (at < 0)
        return std::nullopt;
    if (at > 0 && text[at - 1] != u' ' && text[at - 1] != u'\n')
        return std::nullopt;
    const QString query = text.mid(at + 1, caret - at - 1);
    if (query.contains(u' '))
        return std::nullopt;
    return query;
}

namespace {

bool keeps(const QString &nickname, const QString &query)
{
    if (query.isEmpty() || nickname.contains(query))
        return true;
    const QString q = query.toLower();
    if (nickname.toLower().contains(q))
        return true;
    // Pinyin comes last, so the keys are built only for names that both plain tests reject.
    const pinyin::NameKeys keys = pinyin::keys(nickname);
    return keys.full.contains(q) || keys.initials.contains(q);
}

} // namespace

QList<MentionCandidate> rows(const QList<Json> &members, const QString &query)
{
    QList<MentionCandidate> out;
    out.append({MentionCandidate::Everyone, QStringLiteral("全体成员"), QString(), MentionCandidate::EveryoneRole});
    QList<MentionCandidate> kept;
    for (const Json &m : members) {
        if (!m.is_object())
            continue;
        MentionCandidate c;
        // "user_id", else "userId"; a record without a usable id cannot be mentioned (it
        // would put a 0 or a negative id, even the everyone id, into the "atList").
        c.userId = json::int64(m, "user_id", json::int64(m, "userId"));
        if (c.userId <= 0)
            continue;
        c.nickname = json::str(m, "nickname");
        c.avatar = json::str(m, "avatar");
        c.role = int(json::int64(m, "role"));
        if (keeps(c.nickname, query))
            kept.append(c);
    }
    // Stable, so members of equal role keep their incoming order; everyone is already in `out`.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const MentionCandidate &a, const MentionCandidate &b) { return a.role > b.role; });
    out.append(kept);
    return out;
}

} // namespace mentions
