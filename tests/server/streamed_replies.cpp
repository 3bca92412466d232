/*
 * Answers a request with a generated body of 'x' bytes, sent at a chosen pace. The reply's writer
 * sends the head itself and hands the socket to a Feeder, whose pump() writes a little and returns
 * to the event loop. It is called again by bytesWritten or, for paused or held bodies, by a timer.
 * These callbacks share ownership of the Feeder and end with the socket.
 */
#include "streamed_replies.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace {

// Feeds one socket until the body is written or the client goes away.
struct Feeder {
    QPointer<QTcpSocket> socket;
    StreamedBody body;
    qint64 sent = 0;
    bool scheduled = false;
    QElapsedTimer clock;

    void pump(const std::shared_ptr<Feeder> &self)
    {
        scheduled = false;
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            return;
        // Checked anew on each pass: while held, a body of 5000 with holdAfter 1000 stops at 1000,
        // then goes on to the end.
        const qint64 limit = body.hold && *body.hold ? std::min(body.holdAfter, body.size) : body.size;
        if (sent >= limit && limit < body.size) {
            QTimer::singleShot(20, socket, [self] { self->pump(self); });
            return;
        }
        // Keep at most a few chunks queued in the socket.
        while (sent < limit && socket->bytesToWrite() < 4 * body.chunkBytes) {
            // The last chunk is cut to what is left: 10000 bytes in chunks of 4096 go out as 4096,
            // 4096 and 1808.
            const qint64 n = std::min<qint64>(body.chunkBytes, limit - sent);
            socket->write(QByteArray(qsizetype(n), 'x'));
            sent += n;
            if (body.pauseMs > 0)
                break;
        }
        // disconnectFromHost() lets queued bytes go out first. When maxMs ends the body early,
        // fewer bytes arrive than announced.
        if (sent >= body.size || (body.maxMs > 0 && clock.elapsed() > body.maxMs)) {
            socket->disconnectFromHost();
            return;
        }
        if (body.pauseMs > 0 && !scheduled) {
            scheduled = true;
            QTimer::singleShot(body.pauseMs, socket, [self] { self->pump(self); });
        }
    }
};

} // namespace

HttpReply streamedReply(StreamedBody body)
{
    HttpReply reply;
    reply.writer = [body](QTcpSocket *socket) {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(body.status) + " X\r\n"
                          "Content-Type: application/octet-stream\r\nConnection: close\r\n";
        // Without a length, the client knows the end of the body by the closed connection.
        if (body.announceLength)
            head += "Content-Length: " + QByteArray::number(body.size) + "\r\n";
        socket->write(head + "\r\n");
        auto feeder = std::make_shared<Feeder>();
        feeder->socket = socket;
        feeder->body = body;
        feeder->clock.start();
        if (body.pauseMs <= 0)
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [feeder] { feeder->pump(feeder); });
        feeder->pump(feeder);
    };
    return reply;
}

void serveStreamed(TestServer &server, const QString &path, StreamedBody body)
{
    server.route(QStringLiteral("GET"), path, [body](const HttpRequest &) { return streamedReply(body); });
}
