#pragma once
#include "widgets/placeholder_page.h"

namespace mobile {

// The mobile contact list, the second tab of the shell. (Its rows come with the mobile contacts pages.)
class ContactListPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit ContactListPage(QWidget *parent = nullptr);
};

} // namespace mobile
