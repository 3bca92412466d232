#include "features/moments/my_moments_page.h"

#include "core/auth/auth_store.h"

MyMomentsPage::MyMomentsPage(qint64 uid, QString nickname, QString avatar, QList<Json> initial, QWidget *parent)
    : PlaceholderPage(QStringLiteral("我的动态"), true, QString(), parent), m_uid(uid), m_nickname(std::move(nickname)),
      m_avatar(std::move(avatar)), m_moments(std::move(initial))
{
    setObjectName(QStringLiteral("MyMomentsPage"));
}

MyMomentsPage *MyMomentsPage::mine(QList<Json> initial)
{
    const AuthStore &a = AuthStore::instance();
    return new MyMomentsPage(a.uid(), a.nickname(), a.avatar(), std::move(initial));
}
