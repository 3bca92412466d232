#include "features_desktop/contacts/friend_detail_drawer.h"

#include "widgets/desktop_popup.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

// Until the contacts pages land, the dialog shows the user's id.
QCoro::Task<void> FriendDetailDrawer::show(QWidget *context, qint64 userId)
{
    auto *body = new QWidget();
    body->setObjectName(QStringLiteral("FriendDetail"));
    body->setProperty("userId", userId);
    auto *lay = new QVBoxLayout(body);
    auto *label = new QLabel(QStringLiteral("ID：") + QString::number(userId), body);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    lay->addWidget(label);
    auto task = DesktopDialog::showNoTitle(context, body);
    co_await std::move(task);
}
