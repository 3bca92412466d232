#include "features/profile/privacy_policy_page.h"


PrivacyPolicyPage::PrivacyPolicyPage(QWidget *parent) : PlaceholderPage(QStringLiteral("隐私政策"), true, QString(), parent)
{
    setObjectName(QStringLiteral("PrivacyPolicyPage"));
}
