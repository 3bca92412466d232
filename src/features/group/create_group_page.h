#pragma once
#include "widgets/placeholder_page.h"

// The mobile page that creates a group. (Its friend picker and request come with the
// mobile group pages.)
class CreateGroupPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit CreateGroupPage(QWidget *parent = nullptr);
};
