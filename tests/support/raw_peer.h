#pragma once
// A raw signed-in link of the test server, as another user's client holds it: it sends the
// frames a test writes and keeps every frame it receives.
#include "utils/json.h"

#include <QList>
#include <QTest>
#include <QUrl>
#include <QWebSocket>

struct Peer {
    QWebSocket socket;
    QList<Json> frames;
    QList<Json> ofType(const char *type) const
    {
        QList<Json> out;
        for (const Json &f : frames)
            if (f.value("type", "") == type)
                out.append(f.value("data", Json()));
        return out;
    }
    bool open(const QString &url, const char *token)
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [this](const QString &text) {
            if (auto f = json::parse(text))
                frames.append(*f);
        });
        socket.open(QUrl(url));
        if (!QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000))
            return false;
        socket.sendTextMessage(json::dumpString(Json{{"type", "AUTH"}, {"data", token}}));
        return QTest::qWaitFor([this] { return !ofType("WS_READY").isEmpty(); }, 5000);
    }
    void send(const char *type, const Json &data)
    {
        socket.sendTextMessage(json::dumpString(Json{{"type", type}, {"data", data}}));
    }
};
