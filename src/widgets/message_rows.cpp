#include "widgets/message_rows.h"

#include "widgets/virtual_list_view.h"

namespace messagerows {

bool sameContent(const MessageModel &a, const MessageModel &b)
{
    return a.msgId == b.msgId && a.localSeq == b.localSeq && a.status == b.status && a.payload == b.payload
        && a.timestamp == b.timestamp && a.msgType == b.msgType && a.replyTo == b.replyTo;
}

void applyChanges(VirtualListView &view, const QList<MessageModel> &prev, const QList<MessageModel> &next,
                  bool (*alsoSame)(const MessageModel &, const MessageModel &))
{
    view.applyRowChanges(
        int(prev.size()), int(next.size()), [&](int a, int b) { return prev[a].msgId == next[b].msgId; },
        [&](int a, int b) { return sameContent(prev[a], next[b]) && (!alsoSame || alsoSame(prev[a], next[b])); });
}

void watchBurn(VirtualListView *view, QSet<const void *> &watched, BurnLeftNotifier *notifier,
               const QList<MessageModel> *rows)
{
    if (!notifier || watched.contains(notifier))
        return;
    watched.insert(notifier);
    QObject::connect(notifier, &BurnLeftNotifier::valueChanged, view, [view, notifier, rows] {
        for (int i = int(rows->size()) - 1; i >= 0; --i) {
            if ((*rows)[i].burnLeftNotifier.holds(notifier)) {
                view->refreshRows(i, 1);
                view->updateRow(i);
            }
        }
    });
    QObject::connect(notifier, &QObject::destroyed, view, [&watched, notifier] { watched.remove(notifier); });
}

} // namespace messagerows
