#pragma once
#include "utils/json.h"

#include <QCoro/QCoroTask>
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

    // What a quote carries of the quoted message: its preview (previewOf) as the desktop
    // sends it, or its payload's "content" (a media message's address, contentOf) as the
    // mobile room does.
    enum class Carries { Preview, Content };

    static ReplyRef of(const MessageModel &quoted);
    // As of(), carrying the quoted payload's "content".
    static ReplyRef withContent(const MessageModel &quoted);
    // As of() or withContent(), the content left to carried() (a long payload is read on a
    // worker).
    static ReplyRef withoutContent(const MessageModel &quoted);
    // The quote's text of a payload, its first 4096 units at most (see showntext::bounded): a
    // quote box shows two lines of it, and megabytes more would only weigh on every frame
    // and row that carries it.
    static QString carried(Carries carries, const QString &msgType, const QString &payload);
    // The payload's "content" ("" when it has none); the text itself when it is not JSON.
    static QString contentOf(const QString &payload);
    // Reads a stored or received reference; std::nullopt when it is not a JSON object.
    static std::optional<ReplyRef> fromText(const QString &text);

    Json toJson() const;
    QString toText() const { return json::dumpString(toJson()); }

    // What a quote shows of a message: a text's content, "[图片]" and the like for media,
    // a file's name.
    static QString previewOf(const QString &msgType, const QString &payload);
    // previewOf as a one-line view shows it (showntext::bounded); a long payload is read on
    // a worker (megabytes held the UI thread for a quarter of a second).
    static QCoro::Task<QString> shownPreview(QString msgType, QString payload);
};
