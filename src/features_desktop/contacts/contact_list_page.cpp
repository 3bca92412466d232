#include "features_desktop/contacts/contact_list_page.h"

#include "features_desktop/root/desktop_second_column_header.h"
#include "widgets/list_column_body.h"

#include <QVBoxLayout>

ContactListPage::ContactListPage(OpenChat onOpenChat, QWidget *parent) : QWidget(parent), m_onOpenChat(std::move(onOpenChat))
{
    setObjectName(QStringLiteral("ContactListPage"));
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(new DesktopSecondColumnHeader(this));
    lay->addWidget(new ListColumnBody(QStringLiteral("暂无联系人"), this), 1);
}
