#include "core/app/single_instance.h"

#include "utils/json.h"
#include "utils/private_dir.h"

#include <QDebug>
#include <QDir>
#include <QStandardPaths>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <stdexcept>

namespace {
constexpr int kConnectMs = 1000;
constexpr int kWriteMs = 2000;
constexpr qint64 kMaxMessage = 64 * 1024; // what a later start may send us at most
}

SingleInstanceGuard::SingleInstanceGuard(QString name, QObject *parent)
    : QObject(parent), m_name(socketName(name))
{
}

QString SingleInstanceGuard::socketName(const QString &name)
{
#ifdef Q_OS_WIN
    return name; // a named pipe of this session
#else
    // A bare name would live in the shared temporary folder, where another local user can
    // take it first and keep this client from starting (or receive its arguments).
    if (QDir::isAbsolutePath(name))
        return name;
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty() || !privatedir::ensure(dir))
        dir = privatedir::temporary();
    if (dir.isEmpty())
        throw std::runtime_error("no private folder for the single-instance socket");
    return dir + u'/' + name;
#endif
}

SingleInstanceGuard::~SingleInstanceGuard() = default;

QByteArray SingleInstanceGuard::encodeArgs(const QStringList &args)
{
    Json arr = Json::array();
    for (const QString &a : args)
        arr.push_back(json::toStd(a));
    return json::dump(arr);
}

SingleInstanceGuard::Outcome SingleInstanceGuard::claim(const QStringList &args, std::function<void()> onAnotherStart)
{
    m_callback = std::move(onAnotherStart);

    // Hand over to a running owner when there is one.
    auto tryHandOver = [&]() -> bool {
        QLocalSocket sock;
        sock.connectToServer(m_name);
        if (!sock.waitForConnected(kConnectMs))
            return false;
        sock.write(encodeArgs(args));
        sock.flush();
        sock.waitForBytesWritten(kWriteMs);
        sock.disconnectFromServer();
        if (sock.state() != QLocalSocket::UnconnectedState)
            sock.waitForDisconnected(kWriteMs);
        return true;
    };

    // Ask first: with restricted socket options Qt binds in a private folder and renames
    // the socket into place, which would silently take the name from a running owner.
    if (tryHandOver())
        return Outcome::HandedOver;
    // Nobody answers: any socket file left is from a crashed owner.
    QLocalServer::removeServer(m_name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name)) {
        if (tryHandOver())
            return Outcome::HandedOver; // lost a race with another start
        throw std::runtime_error(m_server->errorString().toStdString());
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstanceGuard::onNewConnection);
    return Outcome::Primary;
}

void SingleInstanceGuard::onNewConnection()
{
    while (QLocalSocket *sock = m_server->nextPendingConnection()) {
        // The arguments of a later start are untrusted and not used; read and drop them,
        // bounded so a misbehaving peer cannot grow our memory.
        QPointer<QLocalSocket> guard(sock);
        auto drain = [guard]() {
            if (!guard)
                return;
            guard->read(kMaxMessage);
            if (guard->bytesAvailable() > kMaxMessage)
                guard->abort();
        };
        connect(sock, &QLocalSocket::readyRead, sock, drain);
        connect(sock, &QLocalSocket::disconnected, sock, &QObject::deleteLater);
        QTimer::singleShot(5000, sock, [guard]() {
            if (guard)
                guard->abort();
        });
        if (m_callback) {
            try {
                m_callback();
            } catch (...) {
                // Bringing the window forward is best effort.
            }
        }
    }
}
