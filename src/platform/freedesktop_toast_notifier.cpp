#include "platform/freedesktop_toast_notifier.h"

#include "utils/bidi.h"
#include "utils/graphemes.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QPointer>
#include <QVariantMap>

namespace {
const QString kDefaultAction = QStringLiteral("default");
constexpr int kBodyUnits = 256;
} // namespace

ToastNotifier &ToastNotifier::platform()
{
    // Lives with the application; made again if asked for after it went.
    static QPointer<ToastNotifier> notifier;
    if (!notifier)
        notifier = new FreedesktopToastNotifier(QDBusConnection::sessionBus(), QCoreApplication::instance());
    return *notifier;
}

FreedesktopToastNotifier::FreedesktopToastNotifier(QDBusConnection bus, QObject *parent)
    : ToastNotifier(parent)
    , m_bus(std::move(bus))
{
    if (!m_bus.isConnected())
        return;
    // The service broadcasts these for every application's toasts; ours are picked by id.
    m_bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                  QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                  QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

void FreedesktopToastNotifier::init(const Identity &identity)
{
    ToastNotifier::init(identity);
    if (!m_bus.isConnected())
        return;
    // Servers without markup show the text as sent; with markup it must be escaped.
    const QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                             QString::fromLatin1(kInterface),
                                                             QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> reply = *w;
        if (!reply.isError())
            m_bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
    });
}

bool FreedesktopToastNotifier::available() const
{
    if (!m_bus.isConnected() || !m_bus.interface())
        return false;
    const QString service = QString::fromLatin1(kService);
    if (m_bus.interface()->isServiceRegistered(service))
        return true;
    // A daemon that the bus starts on the first call counts too.
    const QDBusReply<QStringList> names = m_bus.interface()->activatableServiceNames();
    return names.isValid() && names.value().contains(service);
}

void FreedesktopToastNotifier::show(const QString &title, const QString &body, const QString &payload, bool silent)
{
    if (!m_bus.isConnected()) {
        if (!m_loggedFailure)
            qDebug().noquote() << "[Notify] ❌ 没有会话总线，跳过通知";
        m_loggedFailure = true;
        return;
    }
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), identity().appId);
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
    if (silent)
        hints.insert(QStringLiteral("suppress-sound"), true);
    // The text is the user's: where the server reads markup, it must not be markup.
    // Each text in its own isolate: a direction override in a message reaches no further.
    // A banner shows a few lines: a huge message is sent as its start.
    const QString head = graphemes::head(body, kBodyUnits);
    const QString safeBody = bidi::isolate(m_bodyMarkup ? head.toHtmlEscaped() : head);
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    call << (identity().displayName.isEmpty() ? QCoreApplication::applicationName() : identity().displayName)
         << uint(0) << QString() << bidi::isolate(title) << safeBody << QStringList{kDefaultAction, QStringLiteral("打开")} << hints
         << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    const quint64 generation = m_generation;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, payload, generation](QDBusPendingCallWatcher *w) { onNotifyReply(w, payload, generation); });
}

void FreedesktopToastNotifier::onNotifyReply(QDBusPendingCallWatcher *watcher, const QString &payload,
                                             quint64 generation)
{
    watcher->deleteLater();
    const QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) {
        // Without a notification daemon every call fails the same way: say it once.
        if (!m_loggedFailure)
            qDebug().noquote() << "[Notify] ❌ 通知显示失败:" << reply.error().name();
        m_loggedFailure = true;
        return;
    }
    m_loggedFailure = false;
    const uint id = reply.value();
    if (generation != m_generation) {
        close(id);
        return;
    }
    m_open.insert(id, payload);
}

void FreedesktopToastNotifier::onActionInvoked(uint id, const QString &actionKey)
{
    const auto it = m_open.constFind(id);
    if (it == m_open.constEnd() || actionKey != kDefaultAction)
        return;
    emit activated(it.value());
}

void FreedesktopToastNotifier::onClosed(uint id, uint) { m_open.remove(id); }

void FreedesktopToastNotifier::close(uint id)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface),
                                                       QStringLiteral("CloseNotification"));
    call << id;
    m_bus.asyncCall(call); // a toast that is already gone is no failure
}

void FreedesktopToastNotifier::removeAll()
{
    ++m_generation;
    const auto ids = m_open.keys();
    m_open.clear();
    if (!m_bus.isConnected())
        return;
    for (uint id : ids)
        close(id);
}
