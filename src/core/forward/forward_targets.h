#pragma once
// The destinations a forward can go to: the conversations, then the friends and groups
// without one, in one list that the forward pickers show and filter. Shared by the
// desktop popup and the mobile page.
#include "core/forward/forward_target.h"
#include "core/models/conversation.h"
#include "utils/json.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <optional>

struct ForwardItem
{
    QString key; // "g:" + group id or "u:" + peer uid
    std::optional<qint64> convId;
    qint64 targetId = 0;
    bool isGroup = false;
    QString name;
    QString avatar;
    bool pinned = false;

    // The conversation id when there is one, else the group id or the private id of the
    // user and the peer.
    ForwardTarget toTarget(qint64 myUid) const;
};

namespace ForwardTargets {

// One row per key (the first source wins): conversations (system notices left out),
// friends, groups; then sorted: with a conversation first, pinned first, then by the
// lower-cased name.
QList<ForwardItem> build(const QList<Conversation> &conversations, const QMap<qint64, Json> &friends,
                         const QMap<qint64, Json> &groups);
// The same from the chat, friend and group stores.
QList<ForwardItem> buildFromStores();
// Whether a row passes the search text (its lower-cased name contains the trimmed,
// lower-cased text; an empty text passes all).
bool matches(const ForwardItem &item, const QString &search);
// The targets of the chosen keys, in row order, rows hidden by a search included; keys
// whose row is gone give none.
QList<ForwardTarget> selectedTargets(const QList<ForwardItem> &items, const QSet<QString> &keys, qint64 myUid);

} // namespace ForwardTargets
