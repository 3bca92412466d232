#pragma once
#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <memory>

// Protected storage of the session secret. The token never goes to the plain preferences:
// the desktop build keeps it in the system keychain, tests use the in-memory store.
class TokenStorage
{
public:
    virtual ~TokenStorage() = default;

    // The stored value, or an empty text when there is none (or it cannot be read).
    virtual QCoro::Task<QString> read(QString key) = 0;
    // Stores the value; false when it could only be kept for this run.
    virtual QCoro::Task<bool> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;

    // The storage in use (the keychain unless a test installed another one).
    static TokenStorage &current();

    // How long a sign-in waits for the token's write at most: a keychain may answer late or
    // never (a hung service, a window asking the user for a new keyring's password). The
    // write goes on by itself.
    static constexpr int kSignInWaitMs = 1000;
    // Told once when a token could not be kept for the next start.
    static QString notKeptText();
    // Installs a storage (ownership taken); nullptr restores the keychain.
    static void install(std::unique_ptr<TokenStorage> storage);
};

// Keeps values in memory only: for tests, and the fallback when no keychain runs.
class MemoryTokenStorage : public TokenStorage
{
public:
    QCoro::Task<QString> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    bool contains(const QString &key) const { return m_values.contains(key); }
    QString value(const QString &key) const { return m_values.value(key); }

private:
    QHash<QString, QString> m_values;
};

// The system keychain (Secret Service / KWallet through QtKeychain). When no keychain
// service is reachable (a headless machine), it says so once in the log and keeps the
// value in memory: the session then lasts for this run only, or until a sign-out's delete
// finds the keychain answering again. It never falls back to a plain file.
class KeychainTokenStorage : public TokenStorage
{
public:
    explicit KeychainTokenStorage(QString service);

    QCoro::Task<QString> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    bool unavailable() const { return *m_unavailable; }

private:
    static void markUnavailable(bool &unavailable, const QString &why);

    QString m_service;
    // Shared with the outcome of a delete nobody waits for, which may outlive this storage.
    std::shared_ptr<bool> m_unavailable = std::make_shared<bool>(false);
    MemoryTokenStorage m_runOnly;
};
