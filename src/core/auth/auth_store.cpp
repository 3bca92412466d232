#include "core/auth/auth_store.h"

#include "core/app/startup_toasts.h"
#include "core/auth/token_storage.h"
#include "utils/shown_text.h"
#include "utils/signal_wait.h"

#include <QDebug>
#include <QPointer>
#include <QSettings>
#include <chrono>

const QString AuthStore::kTokenKey = QStringLiteral("token");

namespace {

// The user's own texts come from the server like anyone's: kept as far as a view shows them
// (a megabyte would cost every page showing it, and every write of the preferences).
QString kept(const QString &text) { return showntext::bounded(text, showntext::kLine); }

// An avatar address is used whole or not at all: one longer than any real one is none.
constexpr qsizetype kMaxAddress = 8192;
QString keptAddress(const QString &url) { return url.size() > kMaxAddress ? QString() : url; }

// One token write, which may outlast the sign-in that asked for it.
class TokenWrite : public QObject
{
    Q_OBJECT
public:
    bool done = false;
signals:
    void ended();
};

// Whether the user was told that the sign-in will not be remembered: once a run.
bool g_toldNotKept = false;

void tokenWriteEnded(const QString &token, bool stored)
{
    // A write that outlived its session concerns nobody now.
    if (stored || g_toldNotKept || token.isEmpty() || token != AuthStore::instance().token())
        return;
    g_toldNotKept = true;
    qWarning().noquote() << "[Auth] 登录状态未能存入系统密钥环，只保留到本次退出";
    startuptoasts::show(TokenStorage::notKeptText());
}

QCoro::Task<void> writeToken(QString token, QPointer<TokenWrite> report)
{
    bool stored = false;
    try {
        stored = co_await TokenStorage::current().write(AuthStore::kTokenKey, token);
    } catch (...) {
    }
    tokenWriteEnded(token, stored);
    if (!report)
        co_return;
    report->done = true;
    emit report->ended();
    report->deleteLater();
}

// Writes the token to the protected storage, waiting TokenStorage::kSignInWaitMs at most; a
// failure, now or later, is told once.
QCoro::Task<void> keepToken(QString token)
{
    const QPointer<TokenWrite> write = new TokenWrite;
    writeToken(token, write); // goes on by itself
    if (write && !write->done)
        co_await signalOrTimeout(write.data(), &TokenWrite::ended, std::chrono::milliseconds(TokenStorage::kSignInWaitMs));
}

} // namespace

AuthStore &AuthStore::instance()
{
    static AuthStore *self = new AuthStore();
    return *self;
}

const QStringList &AuthStore::preferenceKeys()
{
    static const QStringList keys{QStringLiteral("uid"),   QStringLiteral("username"),  QStringLiteral("nickname"),
                                  QStringLiteral("avatar"), QStringLiteral("phone"),     QStringLiteral("email"),
                                  QStringLiteral("device_id"), QStringLiteral("platform")};
    return keys;
}

QCoro::Task<bool> AuthStore::load()
{
    const quint64 changes = m_changes;
    QSettings s;
    m_uid = s.value(QStringLiteral("uid"), 0).toLongLong();
    m_username = kept(s.value(QStringLiteral("username")).toString());
    m_nickname = kept(s.value(QStringLiteral("nickname")).toString());
    m_avatar = keptAddress(s.value(QStringLiteral("avatar")).toString());
    m_phone = kept(s.value(QStringLiteral("phone")).toString());
    m_email = kept(s.value(QStringLiteral("email")).toString());
    m_deviceId = s.value(QStringLiteral("device_id")).toString();
    m_platform = s.value(QStringLiteral("platform")).toString();

    QString legacy;
    if (s.contains(kTokenKey)) {
        // An older version kept the token in the clear: move it and wipe the old copy.
        legacy = s.value(kTokenKey).toString();
        s.remove(kTokenKey);
        s.sync();
    }
    if (legacy.isEmpty()) {
        const QString token = co_await TokenStorage::current().read(kTokenKey);
        if (m_changes != changes)
            co_return false;
        m_token = token;
    } else {
        m_token = legacy;
        co_await keepToken(legacy);
        if (m_changes != changes)
            co_return false;
    }
    emit changed();
    co_return true;
}

QCoro::Task<void> AuthStore::save(Session session)
{
    ++m_changes;
    m_uid = session.uid;
    m_token = session.token;
    m_username = kept(session.username);
    if (session.nickname)
        m_nickname = kept(*session.nickname);
    if (session.avatar)
        m_avatar = keptAddress(*session.avatar);
    if (session.phone)
        m_phone = kept(*session.phone);
    if (session.deviceId)
        m_deviceId = *session.deviceId;
    if (session.platform)
        m_platform = *session.platform;

    QSettings s;
    s.setValue(QStringLiteral("uid"), m_uid);
    s.setValue(QStringLiteral("username"), m_username);
    s.setValue(QStringLiteral("nickname"), m_nickname);
    s.setValue(QStringLiteral("avatar"), m_avatar);
    s.setValue(QStringLiteral("phone"), m_phone);
    s.setValue(QStringLiteral("email"), m_email);
    if (session.deviceId)
        s.setValue(QStringLiteral("device_id"), m_deviceId);
    if (session.platform)
        s.setValue(QStringLiteral("platform"), m_platform);
    s.sync();
    co_await keepToken(m_token);
    emit changed();
}

QCoro::Task<void> AuthStore::clear()
{
    QSettings s;
    for (const QString &k : preferenceKeys())
        s.remove(k);
    s.remove(kTokenKey);
    s.sync();
    ++m_changes;
    m_uid = 0;
    m_token.clear();
    m_username.clear();
    m_nickname.clear();
    m_avatar.clear();
    m_phone.clear();
    m_email.clear();
    m_deviceId.clear();
    m_platform.clear();
    co_await TokenStorage::current().remove(kTokenKey);
    emit changed();
}

#include "auth_store.moc"
