#pragma once
#include <QString>

// The server's addresses, fixed once at start-up and only read afterwards.
class ServerConfig
{
public:
    // Origin of the HTTP API (scheme and host, no path, no trailing slash).
    static QString baseUrl;
    // WebSocket endpoint on the same host, path "/ws".
    static QString wsUrl;

    struct Result {
        bool ok = false;
        QString error; // Chinese text for the log when not ok
    };

    // Fills baseUrl and wsUrl from JIXUN_BASE_URL / JIXUN_WS_URL, else the configuration
    // file, else the built-in default. Plain-text addresses are accepted only on loopback.
    static Result load();

    // Checks one address; `secureScheme` is "https" or "wss", `plainScheme` "http" or "ws".
    static bool isAcceptable(const QString &url, const QString &secureScheme, const QString &plainScheme,
                             QString *why = nullptr);
    static bool isLoopbackHost(const QString &host);

    // Normalises an origin: trims spaces and a trailing slash.
    static QString normalize(const QString &url);

    static const char *const kDefaultBaseUrl;
    static const char *const kDefaultWsUrl;
};
