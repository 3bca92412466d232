#pragma once
#include "widgets/placeholder_page.h"

// The mobile add-friend page. (Its search and rows come with the mobile contacts pages.)
class AddFriendPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit AddFriendPage(QWidget *parent = nullptr);
};
