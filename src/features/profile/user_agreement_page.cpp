#include "features/profile/user_agreement_page.h"


UserAgreementPage::UserAgreementPage(QWidget *parent) : PlaceholderPage(QStringLiteral("用户协议"), true, QString(), parent)
{
    setObjectName(QStringLiteral("UserAgreementPage"));
}
