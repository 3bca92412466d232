#pragma once
// What the desktop and the mobile message lists share in following the store's messages:
// which rows changed, and the rows whose burn-after-reading countdown ticks.
#include "core/models/conversation.h"
#include "core/models/message_model.h"

#include <QList>
#include <QSet>
#include <functional>

class VirtualListView;

namespace messagerows {

// Same message and same shown content (an updated copy with other fields counts as changed).
bool sameContent(const MessageModel &a, const MessageModel &b);

// The same row handed on by the store: its texts are shared, not only equal. Cheap enough to
// ask of every row of a long list; implies sameContent and the same countdown state.
bool sameCopy(const MessageModel &a, const MessageModel &b);

// How many rows came in front of `prev` with every row of `prev` kept as it was (an older
// page); 0 for any other change.
int prependedRows(const QList<MessageModel> &prev, const QList<MessageModel> &next);

// What part of a row's key stands for its payload: its hash, and for a long payload (a long
// text, which never changes in place) its length and the hash of its two ends, so that a
// megabyte is not read for each key.
QString payloadKey(const QString &payload);

// The message carries a countdown (its payload is parsed only when its text names one).
bool hasCountdown(const MessageModel &m);

// The view showed `prev` and now shows `next` (oldest first): only the rows that came, went
// or changed (sameContent, and `alsoSame` when given) are read again.
void applyChanges(VirtualListView &view, const QList<MessageModel> &prev, const QList<MessageModel> &next,
                  bool (*alsoSame)(const MessageModel &, const MessageModel &) = nullptr);

// Same as applyChanges, with the two common cases read cheaply: the very list shown again
// reads nothing (a view not yet laid out at its width still lays out), and an older page in
// front of the rows shown reads only its rows and the first old one (its time mark), without
// comparing every row. Returns how many rows from the top may hold a countdown not yet seen:
// 0, the page's rows, or all.
int showRows(VirtualListView &view, const QList<MessageModel> &prev, const QList<MessageModel> &next,
             bool (*alsoSame)(const MessageModel &, const MessageModel &) = nullptr);

// Listens once to a countdown notifier: each tick reads again and repaints the rows of
// `rows` (the view's own list) that hold it. `watched` remembers the notifiers listened to.
void watchBurn(VirtualListView *view, QSet<const void *> &watched, BurnLeftNotifier *notifier,
               const QList<MessageModel> *rows);
// Stops listening to them all; the view's destructor calls it: its rows may hold the last
// copies of notifiers (a message the store burnt a moment ago), which go after `watched`.
void unwatchBurns(VirtualListView *view, QSet<const void *> &watched);

// The store holds another list or another kind of conversation for `convId` than the view
// shows (every change replaces the stored list, so the same list data means no change).
bool storeDiffers(qint64 convId, const QList<MessageModel> &shown, const Conversation &shownConv);

// Names and pictures of senders are part of built rows: `drop` runs whenever the friend, group
// or session store changes, and the view repaints when an avatar picture arrives.
void followSenders(VirtualListView *view, const std::function<void()> &drop);

} // namespace messagerows
