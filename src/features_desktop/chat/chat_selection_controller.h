#pragma once
#include <QObject>
#include <QStringList>

// The multi-select state of one chat pane: the mode and the selected message ids in the
// order they were picked.
class ChatSelectionController : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool isSelecting() const { return m_selecting; }
    QStringList selectedIds() const { return m_ids; }
    int selectedCount() const { return int(m_ids.size()); }
    bool isSelected(const QString &msgId) const { return m_ids.contains(msgId); }

    void enter(const QString &msgId)
    {
        m_selecting = true;
        m_ids = {msgId};
        emit changed();
    }
    void toggle(const QString &msgId)
    {
        if (!m_ids.removeOne(msgId))
            m_ids.append(msgId);
        emit changed();
    }
    void exit()
    {
        m_selecting = false;
        m_ids.clear();
        emit changed();
    }

signals:
    void changed();

private:
    bool m_selecting = false;
    QStringList m_ids;
};
