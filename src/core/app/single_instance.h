#pragma once
#include <QObject>
#include <QStringList>
#include <functional>

class QLocalServer;

// One running client per user session. The first start owns a local socket in the user's
// runtime folder; a later start hands its arguments over and leaves. On Windows Qt maps
// the name onto the named pipe "\\.\pipe\<name>".
class SingleInstanceGuard : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kName = "com_rilo_zendal_single_instance";

    enum class Outcome {
        Primary,       // this process owns the name; the callback runs on each later start
        HandedOver,    // another instance got our arguments; exit with code 0
    };

    explicit SingleInstanceGuard(QString name = QString::fromLatin1(kName), QObject *parent = nullptr);
    ~SingleInstanceGuard() override;

    // Throws std::runtime_error when the name can be neither owned nor reached.
    Outcome claim(const QStringList &args, std::function<void()> onAnotherStart);

    static QByteArray encodeArgs(const QStringList &args);
    // Where the socket of `name` lives: the user's own runtime folder (mode 0700) on Unix,
    // never the shared temporary folder; an absolute path is kept. Throws without one.
    static QString socketName(const QString &name);
    QString serverName() const { return m_name; }

private:
    void onNewConnection();

    QString m_name;
    QLocalServer *m_server = nullptr;
    std::function<void()> m_callback;
};
