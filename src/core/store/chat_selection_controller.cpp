#include "core/store/chat_selection_controller.h"

#include "core/store/offered_message.h"

#include <algorithm>

bool ChatSelectionController::isAllSelected(const QStringList &ids) const
{
    return !ids.isEmpty() && std::all_of(ids.begin(), ids.end(), [this](const QString &id) { return m_ids.contains(id); });
}

void ChatSelectionController::enter(const QString &msgId)
{
    m_selecting = true;
    if (m_rules == Rules::Pane)
        m_ids = {msgId};
    else if (!m_ids.contains(msgId))
        m_ids.append(msgId);
    emit changed();
}

void ChatSelectionController::toggle(const QString &msgId)
{
    if (m_rules == Rules::Room && !m_selecting)
        return;
    if (!m_ids.removeOne(msgId))
        m_ids.append(msgId);
    emit changed();
}

void ChatSelectionController::exit()
{
    m_selecting = false;
    m_ids.clear();
    emit changed();
}

void ChatSelectionController::toggleSelectAll(const QStringList &ids)
{
    if (m_rules == Rules::Room && !m_selecting)
        return;
    if (isAllSelected(ids)) {
        for (const QString &id : ids)
            m_ids.removeAll(id);
    } else {
        for (const QString &id : ids)
            if (!m_ids.contains(id))
                m_ids.append(id);
    }
    emit changed();
}

void ChatSelectionController::dropGone(qint64 convId)
{
    if (m_ids.isEmpty())
        return;
    QSet<QString> there;
    for (const MessageModel &m : offered::stillThere(convId, m_ids))
        there.insert(m.msgId);
    if (there.size() == m_ids.size())
        return;
    m_ids.removeIf([&there](const QString &id) { return !there.contains(id); });
    emit changed();
}

ChatSelectionController &ChatSelectionControllerMobile::instance()
{
    static ChatSelectionController *controller = new ChatSelectionController(ChatSelectionController::Rules::Room, nullptr);
    return *controller;
}
