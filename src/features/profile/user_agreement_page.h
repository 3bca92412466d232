#pragma once
#include "widgets/placeholder_page.h"

// The user agreement. (Its text comes with the about and legal pages.)
class UserAgreementPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit UserAgreementPage(QWidget *parent = nullptr);
};
