#include "core/auth/auth_service.h"

#include "core/auth/auth_store.h"

AuthService &AuthService::instance()
{
    static AuthService self;
    return self;
}

QCoro::Task<bool> AuthService::initAuth()
{
    co_await AuthStore::instance().load();
    co_return AuthStore::instance().isLogin();
}
