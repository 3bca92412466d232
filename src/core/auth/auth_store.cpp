#include "core/auth/auth_store.h"

#include <QSettings>

AuthStore &AuthStore::instance()
{
    static AuthStore *self = new AuthStore();
    return *self;
}

QCoro::Task<void> AuthStore::load()
{
    QSettings s;
    m_uid = s.value(QStringLiteral("uid"), 0).toLongLong();
    m_username = s.value(QStringLiteral("username")).toString();
    m_nickname = s.value(QStringLiteral("nickname")).toString();
    m_avatar = s.value(QStringLiteral("avatar")).toString();
    m_phone = s.value(QStringLiteral("phone")).toString();
    m_email = s.value(QStringLiteral("email")).toString();
    m_deviceId = s.value(QStringLiteral("device_id")).toString();
    m_platform = s.value(QStringLiteral("platform")).toString();
    emit changed();
    co_return;
}
