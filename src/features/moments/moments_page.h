#pragma once
#include "widgets/placeholder_page.h"

// The moments feed. (Its posts come with the moments pages.)
class MomentsPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit MomentsPage(QWidget *parent = nullptr);
};
