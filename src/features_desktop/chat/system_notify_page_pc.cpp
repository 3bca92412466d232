#include "features_desktop/chat/system_notify_page_pc.h"

#include "widgets/list_column_body.h"

#include <QVBoxLayout>

SystemNotifyPagePC::SystemNotifyPagePC(qint64 convId, QWidget *parent) : QWidget(parent), m_convId(convId)
{
    setObjectName(QStringLiteral("SystemNotifyPagePC"));
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(new ListColumnBody(QStringLiteral("暂无系统通知"), this));
}
