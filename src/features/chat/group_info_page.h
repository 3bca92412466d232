#pragma once
#include "widgets/placeholder_page.h"

namespace mobile {

// The information page of a group chat, pushed by the room's "more" action; it closes as
// ChatInfoPage does. (Its members, settings and search come with the later group pages.)
class GroupInfoPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit GroupInfoPage(qint64 groupId, QWidget *parent = nullptr);
    qint64 groupId() const { return m_groupId; }

private:
    qint64 m_groupId;
};

} // namespace mobile
