#pragma once
#include "widgets/placeholder_page.h"

// The profile page of one user, opened by a scanned user card and the block list. (Its
// profile, remark and actions come with the mobile contacts pages.)
class FriendDetailPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit FriendDetailPage(qint64 userId, QWidget *parent = nullptr);
    qint64 userId() const { return m_userId; }

private:
    qint64 m_userId;
};
