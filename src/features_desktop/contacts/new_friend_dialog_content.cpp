#include "features_desktop/contacts/new_friend_dialog_content.h"

#include "widgets/list_column_body.h"

#include <QVBoxLayout>

NewFriendDialogContent::NewFriendDialogContent(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("NewFriendDialogContent"));
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(new ListColumnBody(QStringLiteral("暂无好友申请"), this));
}
