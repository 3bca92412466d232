#pragma once
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

// Runs the session's transitions: restore, sign-in and sign-out. Every sign-in takes the
// same three steps in order: store the session, switch the database, connect the link.
class AuthService
{
public:
    static AuthService &instance();

    // Restores a saved session; true when one was restored. Errors of loading the session
    // or opening the user's database are thrown to the caller.
    QCoro::Task<bool> initAuth();
    // Password sign-in (mobile pages). False on any failure; a reply without user or
    // token shows the server's message.
    QCoro::Task<bool> login(QString username, QString password);
    // Sign-in after the phone confirmed a QR code; `user` is the result's user object.
    QCoro::Task<bool> loginByQr(QString token, Json user);
    // Stops the link, empties the stores and the session, closes the database; never
    // raises (a failing step is logged and the others still run). The caller shows the
    // sign-in page afterwards.
    QCoro::Task<void> logout();

    // The stores emptied by logout, in this order; each registers its clear at start-up.
    enum class StoreSlot { Chat = 0, Friend = 1, Group = 2 };
    using StoreClear = std::function<QCoro::Task<void>()>;
    static void registerStoreClear(StoreSlot slot, StoreClear clear);
    // Runs first in logout, while the link still carries frames: what the user has running
    // with someone else ends as the user would end it (a call is hung up, the peer told).
    static void registerSignOutEnd(std::function<void()> end);

private:
    AuthService() = default;
    QCoro::Task<void> _connectWS(QString token);
    QCoro::Task<void> saveUser(QString token, Json user, QString deviceId);
};
