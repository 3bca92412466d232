#include "features/auth/login_page.h"

#include <QLabel>
#include <QVBoxLayout>

LoginPage::LoginPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("LoginPage"));
    auto *lay = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("账号密码登录"), this);
    title->setAlignment(Qt::AlignCenter);
    lay->addWidget(title);
}
