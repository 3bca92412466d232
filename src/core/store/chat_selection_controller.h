#pragma once
#include <QObject>
#include <QStringList>

// The multi-select state of a chat: whether selection mode is on and the selected message
// ids, in the order they were picked. Listeners hear `changed` after every operation.
//
// Two sets of rules share the class:
// - Pane (the desktop, one instance per chat pane): enter starts a selection of that one
//   message; toggle works in any mode.
// - Room (the mobile interface, one process-wide instance, ChatSelectionControllerMobile):
//   enter adds the message to what is selected; toggle and toggleSelectAll do nothing
//   outside selection mode.
class ChatSelectionController : public QObject
{
    Q_OBJECT
public:
    enum class Rules { Pane, Room };

    explicit ChatSelectionController(QObject *parent = nullptr) : ChatSelectionController(Rules::Pane, parent) {}
    ChatSelectionController(Rules rules, QObject *parent) : QObject(parent), m_rules(rules) {}

    Rules rules() const { return m_rules; }
    bool isSelecting() const { return m_selecting; }
    QStringList selectedIds() const { return m_ids; }
    int selectedCount() const { return int(m_ids.size()); }
    bool isSelected(const QString &msgId) const { return m_ids.contains(msgId); }
    // False for an empty list; else whether every id of it is selected.
    bool isAllSelected(const QStringList &ids) const;

    void enter(const QString &msgId);
    void toggle(const QString &msgId);
    void exit();
    // All of `ids` selected: unselects exactly them; else selects them all (keeping others).
    void toggleSelectAll(const QStringList &ids);
    // Selected messages of `convId` that were recalled, deleted or burnt leave the selection
    // (the owner calls it on each change of the chat store).
    void dropGone(qint64 convId);

signals:
    void changed();

private:
    Rules m_rules;
    bool m_selecting = false;
    QStringList m_ids;
};

// The mobile interface's one selection, created on first use: the room, its rows and the
// message menu share it.
struct ChatSelectionControllerMobile
{
    static ChatSelectionController &instance();
};
