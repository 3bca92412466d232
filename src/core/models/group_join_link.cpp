/*
 * Builds the https link that invites someone to a group and reads the group id back out of such a
 * link. The host comes from a checked setting or else from the API address. Reading yields 0 for
 * whatever does not fit.
 */
#include "core/models/group_join_link.h"

#include "core/app/server_config.h"

#include <QDebug>
#include <QSettings>
#include <QUrl>
#include <QUrlQuery>

const char *const GroupJoinLink::kSettingKey = "server/webHost";

namespace {

// Shared by forGroup and groupIdOf, so that links made here are also recognised here.
const QString kPath = QStringLiteral("/joinGroup");

// A bare host with an optional port: nothing that would change the link's scheme, path or
// query, and nothing a reader could take for a user name.
QString checkedHost(const QString &value)
{
    const QString v = value.trimmed();
    if (v.isEmpty())
        return {};
    const QUrl u(QStringLiteral("https://") + v, QUrl::StrictMode);
    if (!u.isValid() || u.host().isEmpty() || !u.path().isEmpty() || u.hasQuery() || u.hasFragment()
        || !u.userInfo().isEmpty())
        return {};
    return u.port() > 0 ? u.host() + u':' + QString::number(u.port()) : u.host();
}

} // namespace

QString GroupJoinLink::webHost()
{
    const QString configured = QSettings().value(QLatin1String(kSettingKey)).toString();
    if (!configured.trimmed().isEmpty()) {
        const QString host = checkedHost(configured);
        if (!host.isEmpty())
            return host;
        qWarning().noquote() << "❌ server/webHost 不是主机名，改用服务器地址的主机";
    }
    // Reached for a blank setting, without a warning, and for an unusable one.
    const QString origin = ServerConfig::baseUrl.isEmpty() ? QString::fromLatin1(ServerConfig::kDefaultBaseUrl)
                                                           : ServerConfig::baseUrl;
    return QUrl(origin).host();
}

QString GroupJoinLink::forGroup(qint64 groupId)
{
    return QStringLiteral("https://") + webHost() + kPath + QStringLiteral("?groupId=") + QString::number(groupId);
}

qint64 GroupJoinLink::groupIdOf(const QString &text)
{
    if (text.size() > 2048)
        return 0;
    const QUrl u(text, QUrl::StrictMode);
    // The path must match exactly, so "/joinGroup/" is refused.
    if (!u.isValid() || u.scheme() != QLatin1String("https") || u.host().isEmpty() || u.path() != kPath)
        return 0;
    bool ok = false;
    const qint64 id = QUrlQuery(u).queryItemValue(QStringLiteral("groupId")).toLongLong(&ok);
    // A missing id, "12abc", 0 and negative numbers all give 0.
    return ok && id > 0 ? id : 0;
}
