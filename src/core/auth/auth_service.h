#pragma once
#include <QCoro/QCoroTask>

// Runs the session's transitions: restore, sign-in and sign-out.
class AuthService
{
public:
    static AuthService &instance();

    // Restores a saved session; true when one was restored. Errors of loading the session
    // or opening the user's database are thrown to the caller.
    QCoro::Task<bool> initAuth();

private:
    AuthService() = default;
};
