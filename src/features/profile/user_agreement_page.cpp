/*
 * Fixes the title and the Qt resource path that MarkdownDocumentPage is constructed with.
 */
#include "features/profile/user_agreement_page.h"

UserAgreementPage::UserAgreementPage(QWidget *parent)
    : MarkdownDocumentPage(QStringLiteral("用户协议"), QStringLiteral(":/assets/agreement.md"), parent)
{
    setObjectName(QStringLiteral("UserAgreementPage"));
}
