#pragma once
// Who a "@" being typed in a group can name: the query at the caret, and the rows of the
// mention list (everyone first, then the members by role, owner first) matching it by name,
// by name in any case, or by pinyin (whole or initials).
#include "utils/json.h"

#include <QList>
#include <QString>
#include <optional>

struct MentionCandidate
{
    static constexpr qint64 Everyone = -1;
    static constexpr int EveryoneRole = 99;
    qint64 userId = 0;
    QString nickname;
    QString avatar;
    int role = 0; // 2 owner, 1 administrator, 0 member, 99 everyone
};

namespace mentions {

// The text between the "@" and the caret when the "@" is the last one before the caret,
// stands at the start or after a space or line break, and no space follows it; else none.
std::optional<QString> queryAt(const QString &text, int caret);

// Everyone, then the members kept by `query` (all for an empty one), higher roles first.
QList<MentionCandidate> rows(const QList<Json> &members, const QString &query);

} // namespace mentions
