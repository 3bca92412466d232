#include "features/profile/profile_page.h"

#include "core/auth/auth_service.h"
#include "core/auth/auth_store.h"
#include "features/auth/login_page.h"
#include "features/profile/my_qr_code_page.h"
#include "widgets/app_navigator.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

ProfilePage::ProfilePage(QWidget *parent) : PlaceholderPage(QStringLiteral("我的"), false, QString(), parent)
{
    setObjectName(QStringLiteral("ProfilePage"));
    auto *col = qobject_cast<QVBoxLayout *>(layout());
    m_name = new QLabel(this);
    m_name->setTextFormat(Qt::PlainText);
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setStyleSheet(QStringLiteral("font-size:17px;font-weight:600;color:rgba(0,0,0,222);padding:24px;"));
    col->insertWidget(1, m_name);
    const QString button = QStringLiteral(
        "QPushButton{background:white;border:none;border-radius:10px;font-size:15px;padding:12px;margin:0 24px;}");
    m_myQr = new QPushButton(QStringLiteral("我的二维码"), this);
    m_myQr->setStyleSheet(button + QStringLiteral("QPushButton{color:rgba(0,0,0,222);}"));
    connect(m_myQr, &QPushButton::clicked, this, [this] { AppNavigator::of(this)->push(new MyQRCodePage()); });
    col->insertWidget(2, m_myQr);
    m_logout = new QPushButton(QStringLiteral("退出登录"), this);
    m_logout->setStyleSheet(button + QStringLiteral("QPushButton{color:#E53935;margin-top:12px;}"));
    connect(m_logout, &QPushButton::clicked, this, [this] { logout(); });
    col->insertWidget(3, m_logout);
    connect(&AuthStore::instance(), &AuthStore::changed, this, &ProfilePage::refresh);
    refresh();
}

void ProfilePage::refresh()
{
    const AuthStore &a = AuthStore::instance();
    m_name->setText(a.nickname().isEmpty() ? a.username() : a.nickname());
}

QCoro::Task<void> ProfilePage::logout()
{
    if (m_leaving)
        co_return;
    m_leaving = true;
    m_logout->setEnabled(false);
    QPointer<ProfilePage> self(this);
    AppNavigator *nav = AppNavigator::of(this);
    QPointer<AppNavigator> navGuard(nav);
    co_await AuthService::instance().logout();
    // Signed out whatever happened meanwhile: the sign-in page is the only page.
    if (navGuard)
        navGuard->replaceAll(new LoginPage());
}
