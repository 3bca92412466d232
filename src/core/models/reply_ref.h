#pragma once
#include "utils/json.h"

#include <QString>
#include <optional>

struct MessageModel;

// The quoted message of a reply, carried as compact JSON text with snake_case members.
struct ReplyRef
{
    QString msgId;
    qint64 fromUid = 0;
    QString msgType;
    QString content; // preview text, see previewOf
    std::optional<qint64> localSeq; // the quoting client's order; informative only

    static ReplyRef of(const MessageModel &quoted);
    // As of(), carrying the quoted payload's "content" (a media message's address) as the
    // mobile room sends it; see contentOf.
    static ReplyRef withContent(const MessageModel &quoted);
    // The payload's "content" ("" when it has none); the text itself when it is not JSON.
    static QString contentOf(const QString &payload);
    // Reads a stored or received reference; std::nullopt when it is not a JSON object.
    static std::optional<ReplyRef> fromText(const QString &text);

    Json toJson() const;
    QString toText() const { return json::dumpString(toJson()); }

    // What a quote shows of a message: a text's content, "[图片]" and the like for media,
    // a file's name.
    static QString previewOf(const QString &msgType, const QString &payload);
};
