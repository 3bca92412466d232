#include "features_desktop/group/group_list_page.h"

#include "features_desktop/root/desktop_second_column_header.h"
#include "widgets/list_column_body.h"

#include <QVBoxLayout>

GroupListPage::GroupListPage(OpenGroup onOpenGroup, QWidget *parent) : QWidget(parent), m_onOpenGroup(std::move(onOpenGroup))
{
    setObjectName(QStringLiteral("GroupListPage"));
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(new DesktopSecondColumnHeader(this));
    lay->addWidget(new ListColumnBody(QStringLiteral("暂无群聊"), this), 1);
}
