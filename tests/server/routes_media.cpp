// Media files under "/media/" without authorisation, as an object store serves them (HEAD
// and byte ranges): a picture, a short video clip and its cover, a voice clip and a PDF,
// made when first asked for. Tests add their own files, with or without range support, and
// a broken download ("/media/drop/...": the connection closes halfway through the body).
// Hostile bodies for any name: "/media/endless/..." runs without a length for up to a
// minute, "/media/overlong/..." announces and sends 64 MiB.
#include "test_server.h"
#include "test_clip.h"
#include "streamed_replies.h"

#include "core/audio/m4a_encoder.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPdfWriter>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cmath>
#include <thread>

namespace {

struct MediaFile {
    QByteArray bytes;
    QByteArray contentType;
    bool ranges = true; // false: a server that answers every request with the whole file
};

QHash<QString, MediaFile> &files(TestServer *s)
{
    static QHash<TestServer *, QHash<QString, MediaFile>> all;
    return all[s];
}

QImage picture(int w, int h, const QString &caption)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(0x07, 0xC1, 0x60));
    g.setColorAt(1, QColor(0x29, 0x79, 0xFF));
    p.fillRect(img.rect(), g);
    p.setPen(Qt::white);
    QFont f;
    f.setPixelSize(h / 8);
    p.setFont(f);
    p.drawText(img.rect(), Qt::AlignCenter, caption);
    return img;
}

QByteArray pdf()
{
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buf);
    writer.setTitle(QStringLiteral("霁讯示例文档"));
    QPainter p(&writer);
    QFont f;
    f.setPointSize(24);
    p.setFont(f);
    p.drawText(QRect(0, 0, writer.width(), writer.height() / 4), Qt::AlignCenter, QStringLiteral("霁讯 · 示例文档"));
    p.end();
    return out;
}

// Three seconds of a soft two-tone chime.
QByteArray encodeVoice()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("voice.m4a"));
    M4aEncoder enc;
    if (!enc.open(path, 16000, 1, 64000, 1))
        return {};
    QList<qint16> pcm(16000 * 3);
    for (int i = 0; i < pcm.size(); ++i) {
        const double t = i / 16000.0;
        const double f = t < 1.5 ? 523.25 : 659.25;
        pcm[i] = qint16(6000 * std::sin(2 * M_PI * f * t) * std::exp(-std::fmod(t, 1.5) * 1.5));
    }
    if (!enc.write(pcm.constData(), pcm.size()) || !enc.finish())
        return {};
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Made on a worker: the encoder's libraries load on first use, and this server may share its
// thread with a test's window, which never waits for a library to open.
QByteArray voice()
{
    QByteArray out;
    std::thread([&out] { out = encodeVoice(); }).join();
    return out;
}

QByteArray clip()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.mp4"));
    if (!testsupport::writeTestClip(path, 75, 320, 180))
        return {};
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A small animated GIF: a dot going round on a light square (an animated sticker).
QByteArray animatedGif(int frames, int side)
{
    QByteArray out("GIF89a");
    const auto u16 = [&out](int v) {
        out.append(char(v & 0xFF));
        out.append(char((v >> 8) & 0xFF));
    };
    u16(side);
    u16(side);
    out.append(char(0xF1)); // global colour table of 4 entries
    out.append('\0');
    out.append('\0');
    const unsigned char palette[12] = {0xFF, 0xF4, 0xD6, 0xFF, 0x98, 0x00, 0x07, 0xC1, 0x60, 0x33, 0x33, 0x33};
    out.append(reinterpret_cast<const char *>(palette), 12);
    out.append(QByteArray::fromHex("21FF0B4E45545343415045322E300301000000")); // loop for ever
    for (int f = 0; f < frames; ++f) {
        out.append(QByteArray::fromHex("21F904"));
        out.append(char(0x04)); // keep the frame, no transparency
        u16(8);                 // 80 ms
        out.append('\0');
        out.append('\0');
        out.append(char(0x2C));
        u16(0);
        u16(0);
        u16(side);
        u16(side);
        out.append('\0');
        // LZW with 9-bit codes only: a clear code before every 250 literal pixels keeps
        // the code table from growing.
        const double a = 2 * M_PI * f / frames;
        const double cx = side / 2.0 + side * 0.28 * std::cos(a), cy = side / 2.0 + side * 0.28 * std::sin(a);
        QByteArray data;
        quint32 acc = 0;
        int bits = 0;
        const auto code = [&](int c) {
            acc |= quint32(c) << bits;
            bits += 9;
            while (bits >= 8) {
                data.append(char(acc & 0xFF));
                acc >>= 8;
                bits -= 8;
            }
        };
        int run = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                if (run == 0)
                    code(256);
                const double d = std::hypot(x - cx, y - cy);
                int c = d < side * 0.14 ? 2 : (std::hypot(x - side / 2.0, y - side / 2.0) < side * 0.45 ? 1 : 0);
                if (d >= side * 0.14 && d < side * 0.17)
                    c = 3;
                code(c);
                run = (run + 1) % 250;
            }
        }
        code(257);
        if (bits > 0)
            data.append(char(acc & 0xFF));
        out.append(char(8)); // minimum code size
        for (int i = 0; i < data.size(); i += 255) {
            const QByteArray block = data.mid(i, 255);
            out.append(char(block.size()));
            out.append(block);
        }
        out.append('\0');
    }
    out.append(char(0x3B));
    return out;
}

// The built-in files, made on first use.
std::optional<MediaFile> builtIn(const QString &name)
{
    if (name == QLatin1String("photo.png"))
        return MediaFile{encodeImage(picture(800, 600, QStringLiteral("霁讯"))), "image/png"};
    if (name == QLatin1String("clip-cover.jpg"))
        return MediaFile{encodeImage(picture(320, 180, QStringLiteral("▶")), "JPEG", 85), "image/jpeg"};
    if (name == QLatin1String("clip.mp4"))
        return MediaFile{clip(), "video/mp4"};
    if (name == QLatin1String("voice.m4a"))
        return MediaFile{voice(), "audio/mp4"};
    if (name == QLatin1String("report.pdf"))
        return MediaFile{pdf(), "application/pdf"};
    if (name == QLatin1String("sticker.gif"))
        return MediaFile{animatedGif(12, 128), "image/gif"};
    return std::nullopt;
}

} // namespace

qint64 mediaSize(TestServer &server, const QString &name)
{
    auto &known = files(&server);
    auto it = known.find(name);
    if (it == known.end()) {
        const auto made = builtIn(name);
        if (!made)
            return 0;
        it = known.insert(name, *made);
    }
    return it->bytes.size();
}

void putMedia(TestServer &server, const QString &name, const QByteArray &bytes, const QByteArray &contentType,
              bool ranges)
{
    files(&server).insert(name, MediaFile{bytes, contentType, ranges});
}

void registerMediaRoutes(TestServer &server)
{
    TestServer *s = &server;
    server.route(QStringLiteral("GET"), QStringLiteral("/media/*"), [s](const HttpRequest &req) {
        QString name = req.path.mid(int(qstrlen("/media/")));
        if (name.startsWith(QLatin1String("endless/")))
            return streamedReply({kEndlessBody, false, 200, 64 * 1024, 0, 60000});
        if (name.startsWith(QLatin1String("overlong/")))
            return streamedReply({64LL * 1024 * 1024, true});
        if (name.startsWith(QLatin1String("drop/")))
            name = name.mid(5);
        auto &known = files(s);
        auto it = known.find(name);
        if (it == known.end()) {
            const auto made = builtIn(name);
            if (!made || made->bytes.isEmpty())
                return HttpReply::raw(404, "not found", "text/plain");
            it = known.insert(name, *made);
        }
        HttpReply reply = HttpReply::file(req, it->bytes, it->contentType, it->ranges);
        // A broken transfer: the body stops halfway and the connection closes.
        if (req.path.startsWith(QLatin1String("/media/drop/"))) {
            const QByteArray bytes = it->bytes;
            reply.writer = [bytes](QTcpSocket *socket) {
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                              + QByteArray::number(bytes.size()) + "\r\n\r\n" + bytes.left(bytes.size() / 2));
                socket->flush();
                socket->disconnectFromHost();
            };
        }
        return reply;
    });
}
