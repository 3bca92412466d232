#include "core/auth/token_storage.h"

#include "core/auth/keychain_thread.h"

#include <QCoreApplication>
#include <QDebug>
#include <qt6keychain/keychain.h>

namespace {

std::unique_ptr<TokenStorage> &slot()
{
    static std::unique_ptr<TokenStorage> s;
    return s;
}

// Errors that mean "there is no keychain here" rather than "this entry is missing".
bool isBackendMissing(QKeychain::Error e)
{
    return e == QKeychain::NoBackendAvailable || e == QKeychain::NotImplemented || e == QKeychain::OtherError;
}

} // namespace

TokenStorage &TokenStorage::current()
{
    auto &s = slot();
    if (!s) {
        // One entry per application: the mobile interface ("jixun-mobile") keeps its own.
        const QString app = QCoreApplication::applicationName();
        s = std::make_unique<KeychainTokenStorage>(app.isEmpty() ? QStringLiteral("jixun") : app);
    }
    return *s;
}

void TokenStorage::install(std::unique_ptr<TokenStorage> storage) { slot() = std::move(storage); }

QString TokenStorage::notKeptText() { return QStringLiteral("无法保存登录状态，下次启动需要重新登录"); }

QCoro::Task<QString> MemoryTokenStorage::read(QString key) { co_return m_values.value(key); }

QCoro::Task<bool> MemoryTokenStorage::write(QString key, QString value)
{
    m_values.insert(key, value);
    co_return true;
}

QCoro::Task<void> MemoryTokenStorage::remove(QString key)
{
    m_values.remove(key);
    co_return;
}

KeychainTokenStorage::KeychainTokenStorage(QString service) : m_service(std::move(service)) {}

void KeychainTokenStorage::markUnavailable(bool &unavailable, const QString &why)
{
    if (unavailable)
        return;
    unavailable = true;
    qWarning().noquote() << "[Auth] 系统密钥环不可用（" + why + "），登录状态只保留到本次退出";
}

QCoro::Task<QString> KeychainTokenStorage::read(QString key)
{
    if (*m_unavailable)
        co_return co_await m_runOnly.read(key);
    const std::weak_ptr<bool> alive = m_unavailable;
    const keychainthread::Outcome r = co_await keychainthread::run(keychainthread::Op::Read, m_service, key);
    if (alive.expired()) // replaced while the keychain answered
        co_return QString();
    if (r.error == QKeychain::NoError)
        co_return r.text;
    if (isBackendMissing(QKeychain::Error(r.error)))
        markUnavailable(*m_unavailable, QStringLiteral("错误 %1").arg(r.error));
    co_return QString();
}

QCoro::Task<bool> KeychainTokenStorage::write(QString key, QString value)
{
    if (*m_unavailable)
    {
        co_await m_runOnly.write(key, value);
        co_return false;
    }
    const std::weak_ptr<bool> alive = m_unavailable;
    const auto err = QKeychain::Error((co_await keychainthread::run(keychainthread::Op::Write, m_service, key, value)).error);
    if (alive.expired())
        co_return false;
    if (err == QKeychain::NoError)
        co_return true;
    if (isBackendMissing(err))
        markUnavailable(*m_unavailable, QStringLiteral("错误 %1").arg(int(err)));
    co_await m_runOnly.write(key, value);
    co_return false;
}

QCoro::Task<void> KeychainTokenStorage::remove(QString key)
{
    co_await m_runOnly.remove(key);
    // Asked even when the keychain was given up for this run: a write that timed out on a
    // stalled service may still have been carried out once it resumed, and a signed-out
    // token must not stay behind. A keychain that answers is used again.
    // Not awaited: a sign-out never waits on the keychain. Queued behind the sign-in's write,
    // so it cannot be overtaken by it.
    keychainthread::post(keychainthread::Op::Remove, m_service, key, {},
                         [unavailable = std::weak_ptr<bool>(m_unavailable)](keychainthread::Outcome o) {
                             const auto flag = unavailable.lock();
                             if (!flag)
                                 return;
                             if (o.error == QKeychain::NoError || o.error == QKeychain::EntryNotFound)
                                 *flag = false;
                             else if (isBackendMissing(QKeychain::Error(o.error)))
                                 markUnavailable(*flag, QStringLiteral("错误 %1").arg(o.error));
                         });
}
