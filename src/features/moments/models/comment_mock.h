#pragma once
#include "utils/json.h"

#include <QString>
#include <optional>

// One comment of a moment; shown as a reply exactly when `replyToName` is set.
struct CommentMock {
    qint64 id = 0;
    qint64 userId = 0;
    QString name; // as far as a page shows a name (a line), as is replyToName
    QString text; // its start as a card shows it (a block)
    std::optional<qint64> replyToUserId;
    std::optional<QString> replyToName;

    // The id from "id", else "commentId"; the text from "text", else "content".
    static CommentMock fromMap(const Json &map);
};
