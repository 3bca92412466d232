#include "platform/freedesktop_toast_notifier.h"

#include "utils/bidi.h"
#include "utils/graphemes.h"

#include <QCoreApplication>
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
    // Matched by no sender name: for a named sender Qt asks the bus for its owner and waits
    // for the answer. The owner is followed here instead, without waiting.
    m_bus.connect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                  QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                  QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
    const QString service = QString::fromLatin1(kService);
    const QString dbus = QStringLiteral("org.freedesktop.DBus");
    m_bus.connect(dbus, QStringLiteral("/org/freedesktop/DBus"), dbus, QStringLiteral("NameOwnerChanged"), {service},
                  QString(), this, SLOT(onOwnerChanged(QString, QString, QString)));
    const auto ask = [&](const QString &method, const QVariantList &args, auto take) {
        QDBusMessage call = QDBusMessage::createMethodCall(dbus, QStringLiteral("/org/freedesktop/DBus"), dbus, method);
        call.setArguments(args);
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [take](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            if (!w->isError())
                take(w->reply().arguments().value(0));
        });
    };
    // The bus answers in order: this reply is newer than any change signalled before it.
    ask(QStringLiteral("GetNameOwner"), {service}, [this](const QVariant &owner) { m_owner = owner.toString(); });
    ask(QStringLiteral("ListActivatableNames"), {}, [this, service](const QVariant &names) {
        m_activatable = names.toStringList().contains(service);
    });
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
    // A daemon that the bus starts on the first call counts too.
    return m_bus.isConnected() && (!m_owner.isEmpty() || m_activatable);
}

void FreedesktopToastNotifier::onOwnerChanged(const QString &name, const QString &, const QString &after)
{
    if (name == QLatin1String(kService))
        m_owner = after;
}

bool FreedesktopToastNotifier::fromService() const
{
    return calledFromDBus() && !m_owner.isEmpty() && message().service() == m_owner;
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
    if (it == m_open.constEnd() || actionKey != kDefaultAction || !fromService())
        return;
    emit activated(it.value());
}

void FreedesktopToastNotifier::onClosed(uint id, uint)
{
    if (fromService())
        m_open.remove(id);
}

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
