#include "core/auth/token_storage.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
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

struct JobResult {
    QKeychain::Error error = QKeychain::NoError;
    QString text;
};

// Runs one keychain job to its end; the job is deleted here.
QCoro::Task<JobResult> runJob(QKeychain::Job *job)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    std::unique_ptr<QKeychain::Job> owner(job);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    JobResult r;
    r.error = job->error();
    if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job); read && r.error == QKeychain::NoError)
        r.text = read->textData();
    co_return r;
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

void KeychainTokenStorage::markUnavailable(const QString &why)
{
    if (m_unavailable)
        return;
    m_unavailable = true;
    qWarning().noquote() << "[Auth] 系统密钥环不可用（" + why + "），登录状态只保留到本次退出";
}

QCoro::Task<QString> KeychainTokenStorage::read(QString key)
{
    if (m_unavailable)
        co_return co_await m_runOnly.read(key);
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    const JobResult r = co_await runJob(job);
    if (r.error == QKeychain::NoError)
        co_return r.text;
    if (isBackendMissing(r.error))
        markUnavailable(QStringLiteral("错误 %1").arg(int(r.error)));
    co_return QString();
}

QCoro::Task<bool> KeychainTokenStorage::write(QString key, QString value)
{
    if (m_unavailable)
    {
        co_await m_runOnly.write(key, value);
        co_return false;
    }
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    const auto err = (co_await runJob(job)).error;
    if (err == QKeychain::NoError)
        co_return true;
    if (isBackendMissing(err))
        markUnavailable(QStringLiteral("错误 %1").arg(int(err)));
    co_await m_runOnly.write(key, value);
    co_return false;
}

QCoro::Task<void> KeychainTokenStorage::remove(QString key)
{
    co_await m_runOnly.remove(key);
    if (m_unavailable)
        co_return;
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    const auto err = (co_await runJob(job)).error;
    if (isBackendMissing(err))
        markUnavailable(QStringLiteral("错误 %1").arg(int(err)));
}
