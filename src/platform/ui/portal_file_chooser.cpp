/*
 * Asks the desktop portal for files over the session bus and turns its two-step reply into one
 * awaited value. openFiles() sends the call, waits for the reply that names a request object, then
 * waits for that object's Response signal, which Request passes on as a Qt signal a coroutine can
 * await. No value means the portal failed, while an empty list means there is nothing to open, as
 * after a cancel. The stream operators and registerTypes() let the filters travel inside the
 * options map, so the types are registered before the call is built.
 */
#include "platform/ui/portal_file_chooser.h"

#include <QCoro/QCoroSignal>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <QWidget>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");

// a(sa(us)): named filters, each a list of (0 = glob, pattern).
struct FilterRule {
    uint kind = 0;
    QString pattern;
};
struct NamedFilter {
    QString name;
    QList<FilterRule> rules;
};

} // namespace

// The macro has to stand at global scope, so the unnamed namespace closes above and opens again
// below.
Q_DECLARE_METATYPE(FilterRule)
Q_DECLARE_METATYPE(NamedFilter)

namespace {

// The order of the fields makes the wire type, here (us), and has to match the reading operator.
QDBusArgument &operator<<(QDBusArgument &arg, const FilterRule &r)
{
    arg.beginStructure();
    arg << r.kind << r.pattern;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, FilterRule &r)
{
    arg.beginStructure();
    arg >> r.kind >> r.pattern;
    arg.endStructure();
    return arg;
}

// Writes (sa(us)); the list of rules goes out as an array through the operator for FilterRule.
QDBusArgument &operator<<(QDBusArgument &arg, const NamedFilter &f)
{
    arg.beginStructure();
    arg << f.name << f.rules;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, NamedFilter &f)
{
    arg.beginStructure();
    arg >> f.name >> f.rules;
    arg.endStructure();
    return arg;
}

void registerTypes()
{
    // The static makes this run once. The lists are registered besides their elements, because the
    // option's value is itself a list and holds lists.
    static const bool done = [] {
        qDBusRegisterMetaType<FilterRule>();
        qDBusRegisterMetaType<QList<FilterRule>>();
        qDBusRegisterMetaType<NamedFilter>();
        qDBusRegisterMetaType<QList<NamedFilter>>();
        return true;
    }();
    (void)done;
}

// Receives the portal's answer on the request object.
class Request : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // openFiles() reads response 0 as a choice, 1 as a cancel and the rest as failure.
    void answered(uint response, const QVariantMap &results);

public slots:
    void onResponse(uint response, const QVariantMap &results) { emit answered(response, results); }
};

} // namespace

namespace portal {

bool fileChooserAvailable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (bus.interface()->isServiceRegistered(kService).value())
        return true;
    // A portal that is not running yet still counts when the bus can start it on the first call. A
    // failed query counts as no portal.
    const QDBusReply<QStringList> startable = bus.interface()->call(QStringLiteral("ListActivatableNames"));
    return startable.isValid() && startable.value().contains(kService);
}

QPair<QString, QStringList> splitNameFilter(const QString &filter)
{
    // Only the last pair of brackets holds the globs: "A (b) (*.png)" gives the name "A (b)" and
    // the one glob *.png.
    static const QRegularExpression form(QStringLiteral("^(.*?)\\s*\\(([^)]*)\\)\\s*$"));
    const auto m = form.match(filter);
    // Without brackets the text serves as both name and globs: "*.png *.jpg" keeps itself as its
    // name and gives two globs.
    if (!m.hasMatch())
        return {filter, filter.split(u' ', Qt::SkipEmptyParts)};
    return {m.captured(1), m.captured(2).split(u' ', Qt::SkipEmptyParts)};
}

QCoro::Task<std::optional<QStringList>> openFiles(QWidget *parent, QString title, QString filter, bool multiple)
{
    registerTypes();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return std::nullopt;
    const QString token = QStringLiteral("jixun%1").arg(QRandomGenerator::global()->generate());
    // The portal builds the request's path from the caller's bus name and the token, so it can be
    // worked out beforehand: ":1.42" loses its colon, becomes "1_42", and the path ends in
    // /request/1_42/ and the token.
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    const QString handle = kPath + QStringLiteral("/request/") + sender + u'/' + token;

    auto *request = new Request;
    QPointer<Request> guard(request);
    // Subscribed before the call: the answer may come before the call's reply.
    bus.connect(kService, handle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), request,
                SLOT(onResponse(uint, QVariantMap)));

    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("multiple"), multiple);
    options.insert(QStringLiteral("modal"), true);
    if (!filter.isEmpty()) {
        const auto [name, globs] = splitNameFilter(filter);
        NamedFilter f{name, {}};
        for (const QString &g : globs)
            f.rules.append(FilterRule{0, g});
        options.insert(QStringLiteral("filters"), QVariant::fromValue(QList<NamedFilter>{f}));
    }
    QString parentWindow;
    // The portal takes an X11 parent as its window id in hex without 0x, so 0x3a00007 is sent as
    // "x11:3a00007". On other platforms the text stays empty and the chooser gets no parent.
    if (parent && QGuiApplication::platformName() == QLatin1String("xcb"))
        parentWindow = QStringLiteral("x11:") + QString::number(parent->window()->winId(), 16);

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.portal.FileChooser"),
                                                       QStringLiteral("OpenFile"));
    call << parentWindow << title << options;
    // A child of the request, so deleting the request frees the watcher too.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), request);
    auto replied = qCoro(watcher, &QDBusPendingCallWatcher::finished);
    co_await std::move(replied);
    // The watcher goes with the request, so its reply may be read only while the request is alive.
    if (!guard)
        co_return std::nullopt;
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (reply.isError()) {
        request->deleteLater();
        co_return std::nullopt;
    }
    const QString actual = reply.value().path();
    if (actual != handle) // an older portal names the request itself
        bus.connect(kService, actual, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                    request, SLOT(onResponse(uint, QVariantMap)));
    auto answer = qCoro(request, &Request::answered);
    const auto [response, results] = co_await std::move(answer);
    request->deleteLater();
    if (response == 1) // cancelled
        co_return QStringList();
    // Other codes are failures, not cancels: no value lets the caller fall back to Qt's dialog.
    if (response != 0)
        co_return std::nullopt;
    QStringList paths;
    for (const QString &uri : results.value(QStringLiteral("uris")).toStringList()) {
        const QUrl url(uri);
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    co_return paths;
}

} // namespace portal

#include "portal_file_chooser.moc"
