#pragma once
#include <QObject>
#include <QString>
#include <QCoro/QCoroTask>

// The signed-in user's identity and token; tells its listeners of every change.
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

    QCoro::Task<void> load();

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
};
