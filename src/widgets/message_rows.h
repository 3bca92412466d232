#pragma once
// What the desktop and the mobile message lists share in following the store's messages:
// which rows changed, and the rows whose burn-after-reading countdown ticks.
#include "core/models/message_model.h"

#include <QList>
#include <QSet>

class VirtualListView;

namespace messagerows {

// Same message and same shown content (an updated copy with other fields counts as changed).
bool sameContent(const MessageModel &a, const MessageModel &b);

// The view showed `prev` and now shows `next` (oldest first): only the rows that came, went
// or changed (sameContent, and `alsoSame` when given) are read again.
void applyChanges(VirtualListView &view, const QList<MessageModel> &prev, const QList<MessageModel> &next,
                  bool (*alsoSame)(const MessageModel &, const MessageModel &) = nullptr);

// Listens once to a countdown notifier: each tick reads again and repaints the rows of
// `rows` (the view's own list) that hold it. `watched` remembers the notifiers listened to.
void watchBurn(VirtualListView *view, QSet<const void *> &watched, BurnLeftNotifier *notifier,
               const QList<MessageModel> *rows);

} // namespace messagerows
