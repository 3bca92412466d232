/*
 * Determines the HTTP and WebSocket addresses and publishes them in two static strings. load()
 * takes each address from the environment, then the shared configuration, then a fallback,
 * normalises both and checks them. Encrypted schemes pass for any host, plain ones only for
 * loopback. AppProfile::select() must come first, as it decides which configuration file is read.
 */
#include "core/app/server_config.h"

#include "core/app/app_profile.h"

#include <QDebug>
#include <QHostAddress>
#include <QSettings>
#include <QUrl>

QString ServerConfig::baseUrl;
QString ServerConfig::wsUrl;

const char *const ServerConfig::kDefaultBaseUrl = "https://im.velmora.cn";
const char *const ServerConfig::kDefaultWsUrl = "wss://im.velmora.cn/ws";

QString ServerConfig::normalize(const QString &url)
{
    QString s = url.trimmed();
    while (s.endsWith(u'/'))
        s.chop(1);
    return s;
}

bool ServerConfig::isLoopbackHost(const QString &host)
{
    const QString h = host.toLower();
    if (h == QLatin1String("localhost"))
        return true;
    QHostAddress addr;
    if (!addr.setAddress(h))
        return false;
    return addr.isLoopback();
}

bool ServerConfig::isAcceptable(const QString &url, const QString &secureScheme, const QString &plainScheme,
                                QString *why)
{
    const QUrl u(url, QUrl::StrictMode);
    if (!u.isValid() || u.host().isEmpty()) {
        if (why)
            *why = QStringLiteral("地址无效");
        return false;
    }
    const QString scheme = u.scheme().toLower();
    if (scheme == secureScheme)
        return true;
    if (scheme == plainScheme) {
        if (isLoopbackHost(u.host()))
            return true;
        if (why)
            *why = QStringLiteral("明文地址只允许本机回环地址，请使用 %1").arg(secureScheme);
        return false;
    }
    if (why)
        *why = QStringLiteral("不支持的协议 %1").arg(scheme);
    return false;
}

ServerConfig::Result ServerConfig::load()
{
    QString base = qEnvironmentVariable("JIXUN_BASE_URL");
    QString ws = qEnvironmentVariable("JIXUN_WS_URL");
    // Each address falls back on its own: one may come from the environment and the other from the
    // file. An empty variable counts as unset.
    if (base.isEmpty() || ws.isEmpty()) {
        const auto conf = AppProfile::sharedConfig();
        if (base.isEmpty())
            base = conf->value(QStringLiteral("server/baseUrl")).toString();
        if (ws.isEmpty())
            ws = conf->value(QStringLiteral("server/wsUrl")).toString();
    }
    if (base.isEmpty())
        base = QString::fromLatin1(kDefaultBaseUrl);
    if (ws.isEmpty()) {
        // Derive the WebSocket endpoint from the origin when only that was given.
        QUrl u(normalize(base));
        u.setScheme(u.scheme() == QLatin1String("http") ? QStringLiteral("ws") : QStringLiteral("wss"));
        u.setPath(QStringLiteral("/ws"));
        ws = u.toString();
    }
    base = normalize(base);
    ws = normalize(ws);

    Result r;
    QString why;
    if (!isAcceptable(base, QStringLiteral("https"), QStringLiteral("http"), &why)) {
        r.error = QStringLiteral("服务器地址被拒绝: %1 (%2)").arg(base, why);
        return r;
    }
    if (!isAcceptable(ws, QStringLiteral("wss"), QStringLiteral("ws"), &why)) {
        r.error = QStringLiteral("WebSocket 地址被拒绝: %1 (%2)").arg(ws, why);
        return r;
    }
    // Assigned only after both checks pass, so a refused address leaves both statics as they were.
    baseUrl = base;
    wsUrl = ws;
    r.ok = true;
    return r;
}
