#pragma once
#include "widgets/placeholder_page.h"

// The privacy policy. (Its text comes with the about and legal pages.)
class PrivacyPolicyPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit PrivacyPolicyPage(QWidget *parent = nullptr);
};
