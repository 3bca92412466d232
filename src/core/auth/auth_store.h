#pragma once
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

// The signed-in user's identity and token; tells its listeners of every change.
// Everything but the token lives in the preferences; the token only in TokenStorage.
class AuthStore : public QObject
{
    Q_OBJECT
public:
    static AuthStore &instance();

    qint64 uid() const { return m_uid; }
    QString token() const { return m_token; }
    QString username() const { return m_username; }
    QString nickname() const { return m_nickname; }
    QString avatar() const { return m_avatar; }
    QString phone() const { return m_phone; }
    QString email() const { return m_email; }
    QString deviceId() const { return m_deviceId; }
    QString platform() const { return m_platform; }
    bool isLogin() const { return m_uid > 0 && !m_token.isEmpty(); }
    // True while `uid` (taken before an await) is still the one signed in: a reply that
    // outlived its session must not land in the next user's tables or caches.
    bool stillSignedIn(qint64 uid) const { return uid > 0 && m_uid == uid; }

    struct Session {
        qint64 uid = 0;
        QString token;
        QString username;
        std::optional<QString> nickname; // absent: keep the current value
        std::optional<QString> avatar;
        std::optional<QString> phone;
        std::optional<QString> deviceId; // absent: not written
        std::optional<QString> platform;
    };

    // Reads every key; a token an older version left in the preferences moves to the
    // protected storage. False when a sign-in or sign-out came while the token was read (a
    // keychain that answers late): the session is then theirs, and the late token is dropped.
    QCoro::Task<bool> load();
    QCoro::Task<void> save(Session session);
    // Removes every session key, the token included, and resets the fields.
    QCoro::Task<void> clear();

    // The preference keys (the token is not one of them).
    static const QStringList &preferenceKeys();
    static const QString kTokenKey;

signals:
    void changed();

private:
    AuthStore() = default;

    qint64 m_uid = 0;
    QString m_token;
    QString m_username;
    QString m_nickname;
    QString m_avatar;
    QString m_phone;
    QString m_email;
    QString m_deviceId;
    QString m_platform;
    quint64 m_changes = 0; // sign-ins and sign-outs, for a load that outlives one
};
