#include "core/auth/auth_store.h"

#include "core/auth/token_storage.h"
#include "utils/shown_text.h"

#include <QSettings>

const QString AuthStore::kTokenKey = QStringLiteral("token");

namespace {

// The user's own texts come from the server like anyone's: kept as far as a view shows them
// (a megabyte would cost every page showing it, and every write of the preferences).
QString kept(const QString &text) { return showntext::bounded(text, showntext::kLine); }

// An avatar address is used whole or not at all: one longer than any real one is none.
constexpr qsizetype kMaxAddress = 8192;
QString keptAddress(const QString &url) { return url.size() > kMaxAddress ? QString() : url; }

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

QCoro::Task<void> AuthStore::load()
{
    QSettings s;
    m_uid = s.value(QStringLiteral("uid"), 0).toLongLong();
    m_username = kept(s.value(QStringLiteral("username")).toString());
    m_nickname = kept(s.value(QStringLiteral("nickname")).toString());
    m_avatar = keptAddress(s.value(QStringLiteral("avatar")).toString());
    m_phone = kept(s.value(QStringLiteral("phone")).toString());
    m_email = kept(s.value(QStringLiteral("email")).toString());
    m_deviceId = s.value(QStringLiteral("device_id")).toString();
    m_platform = s.value(QStringLiteral("platform")).toString();

    TokenStorage &vault = TokenStorage::current();
    if (s.contains(kTokenKey)) {
        // An older version kept the token in the clear: move it and wipe the old copy.
        const QString legacy = s.value(kTokenKey).toString();
        s.remove(kTokenKey);
        s.sync();
        if (!legacy.isEmpty())
            co_await vault.write(kTokenKey, legacy);
    }
    m_token = co_await vault.read(kTokenKey);
    emit changed();
}

QCoro::Task<void> AuthStore::save(Session session)
{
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
    co_await TokenStorage::current().write(kTokenKey, m_token);
    emit changed();
}

QCoro::Task<void> AuthStore::clear()
{
    QSettings s;
    for (const QString &k : preferenceKeys())
        s.remove(k);
    s.remove(kTokenKey);
    s.sync();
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
