#include "core/auth/token_storage.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QPromise>
#include <QThread>
#include <functional>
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
    QKeychain::Error error = QKeychain::OtherError; // until the job says otherwise
    QString text;
};

// QtKeychain's backends make blocking D-Bus calls on the thread that starts a job (when
// they choose a backend, and KWallet's for each job): a session bus that stops answering
// held the UI thread 25 s a job. The jobs live and run on a thread of their own; a job
// still waiting (an unlock prompt, a hung bus) is awaited without holding anyone.
QObject *keychainThread()
{
    static QObject *anchor = [] {
        auto *thread = new QThread;
        thread->setObjectName(QStringLiteral("keychain"));
        auto *object = new QObject;
        object->moveToThread(thread);
        QObject::connect(thread, &QThread::finished, object, &QObject::deleteLater);
        // Ended with the application; a job left waiting on the bus is not waited for.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, thread, &QThread::quit);
        thread->start();
        return object;
    }();
    return anchor;
}

// Makes one keychain job on the keychain's thread, runs it to its end there and deletes it.
QCoro::Task<JobResult> runJob(std::function<QKeychain::Job *()> make)
{
    auto result = std::make_shared<JobResult>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    QMetaObject::invokeMethod(keychainThread(), [make = std::move(make), result, promise] {
        QKeychain::Job *job = make();
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        QObject::connect(job, &QKeychain::Job::finished, job, [result, promise](QKeychain::Job *j) {
            result->error = j->error();
            if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(j); read && result->error == QKeychain::NoError)
                result->text = read->textData();
            promise->finish();
            j->deleteLater();
        });
        job->start();
    });
    co_await std::move(done);
    co_return *result;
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
    const JobResult r = co_await runJob([service = m_service, key] {
        auto *job = new QKeychain::ReadPasswordJob(service);
        job->setKey(key);
        return job;
    });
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
    const auto err = (co_await runJob([service = m_service, key, value] {
                         auto *job = new QKeychain::WritePasswordJob(service);
                         job->setKey(key);
                         job->setTextData(value);
                         return job;
                     })).error;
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
    const auto err = (co_await runJob([service = m_service, key] {
                         auto *job = new QKeychain::DeletePasswordJob(service);
                         job->setKey(key);
                         return job;
                     })).error;
    if (isBackendMissing(err))
        markUnavailable(QStringLiteral("错误 %1").arg(int(err)));
}
