/*
 * Gives the Markdown document page its title and bundled resource path, nothing more.
 */
#include "features/profile/privacy_policy_page.h"

PrivacyPolicyPage::PrivacyPolicyPage(QWidget *parent)
    : MarkdownDocumentPage(QStringLiteral("隐私政策"), QStringLiteral(":/assets/privacy.md"), parent)
{
    setObjectName(QStringLiteral("PrivacyPolicyPage"));
}
