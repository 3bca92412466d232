#include "features/contacts/contact_list_page.h"

namespace mobile {

ContactListPage::ContactListPage(QWidget *parent) : PlaceholderPage(QStringLiteral("通讯录"), false, QString(), parent)
{
    setObjectName(QStringLiteral("MobileContactListPage"));
}

} // namespace mobile
