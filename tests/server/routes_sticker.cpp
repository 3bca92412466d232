// The sticker store of the built-in catalogue: "/im/sticker/<pack>/<name>.webp" answers a
// small animated WebP drawn for the name (a face whose colour follows the name, bobbing
// over eight frames). Files are made once per name and kept.
#include "test_server.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>
#include <cmath>

namespace {

constexpr int kSide = 128;
constexpr int kFrames = 8;
constexpr int kFrameMs = 90;

// Appends the low `bytes` bytes of v, least significant first, as RIFF fields are stored: 127 in
// three bytes becomes 7F 00 00.
void putLe(QByteArray &out, quint32 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// The size field counts the payload alone, and an odd payload gets a zero pad byte: 5 bytes give
// size 5 and 14 bytes in all.
QByteArray chunk(const char *fourcc, const QByteArray &payload)
{
    QByteArray c(fourcc, 4);
    putLe(c, quint32(payload.size()), 4);
    c += payload;
    if (payload.size() % 2)
        c.append('\0');
    return c;
}

// The image chunks (ALPH, VP8, VP8L) of a still WebP file.
QByteArray frameChunks(const QByteArray &webp)
{
    QByteArray out;
    int at = 12; // "RIFF" size "WEBP"
    while (at + 8 <= webp.size()) {
        const QByteArray fourcc = webp.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(webp.constData() + at + 4);
        // The step covers the 8-byte header, the payload and its pad, so `at` lands on the next
        // header. Chunks of other kinds, such as a VP8X, are stepped over and stay out of the
        // frame.
        const int whole = 8 + int(size) + int(size % 2);
        if (fourcc == "ALPH" || fourcc == "VP8 " || fourcc == "VP8L")
            out += webp.mid(at, whole);
        at += whole;
    }
    return out;
}

QImage drawFrame(const QString &name, int frame)
{
    QImage img(kSide, kSide, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const int hue = int(qHash(name) % 360);
    // One sine period spans the frames, so the last leads back into the first: frame 0 gives 0,
    // frame 2 gives 10, frame 6 gives -10. The top of the 92-pixel face moves between 8 and 28,
    // which keeps it inside the canvas.
    const double bob = std::sin(frame * 2 * M_PI / kFrames) * 10;
    const QRectF face(18, 18 + bob, kSide - 36, kSide - 36);
    p.setPen(QPen(QColor(0x33, 0x33, 0x33), 4));
    p.setBrush(QColor::fromHsv(hue, 160, 250));
    p.drawEllipse(face);
    p.setBrush(QColor(0x33, 0x33, 0x33));
    p.setPen(Qt::NoPen);
    // In frame 4 the vertical radius of the eyes drops from 6 to 1: a blink.
    p.drawEllipse(QPointF(face.center().x() - 16, face.center().y() - 10), 6, 6 - (frame == 4 ? 5 : 0));
    p.drawEllipse(QPointF(face.center().x() + 16, face.center().y() - 10), 6, 6 - (frame == 4 ? 5 : 0));
    p.setPen(QPen(QColor(0x33, 0x33, 0x33), 4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Angles count in sixteenths of a degree, counter-clockwise from three o'clock; 200 to 340
    // degrees is the lower curve, a smile.
    p.drawArc(QRectF(face.center().x() - 20, face.center().y() - 6, 40, 30), 200 * 16, 140 * 16);
    return img;
}

QByteArray animatedWebp(const QString &name)
{
    QByteArray body("WEBP", 4);
    QByteArray vp8x;
    vp8x.append(char(0x10 | 0x02)); // alpha, animation
    vp8x.append(QByteArray(3, '\0'));
    putLe(vp8x, kSide - 1, 3);
    putLe(vp8x, kSide - 1, 3);
    body += chunk("VP8X", vp8x);
    QByteArray anim;
    putLe(anim, 0x00FFFFFF, 4); // background
    putLe(anim, 0, 2);          // loop for ever
    body += chunk("ANIM", anim);
    for (int f = 0; f < kFrames; ++f) {
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        QImageWriter writer(&buf, "webp");
        writer.setQuality(80);
        // One failed frame empties the whole result, which the route answers with 404.
        if (!writer.write(drawFrame(name, f)))
            return {};
        QByteArray anmf;
        putLe(anmf, 0, 3);
        putLe(anmf, 0, 3);
        putLe(anmf, kSide - 1, 3);
        putLe(anmf, kSide - 1, 3);
        putLe(anmf, kFrameMs, 3);
        anmf.append(char(0x02 | 0x01)); // no blending, dispose to background
        anmf += frameChunks(buf.data());
        body += chunk("ANMF", anmf);
    }
    QByteArray file("RIFF", 4);
    // The RIFF size counts from "WEBP" on, without the 8 bytes of tag and size before it.
    putLe(file, quint32(body.size()), 4);
    return file + body;
}

} // namespace

void registerStickerRoutes(TestServer &server)
{
    server.route(QStringLiteral("GET"), QStringLiteral("/im/sticker/*"), [](const HttpRequest &req) {
        static QHash<QString, QByteArray> made;
        const QString name = req.path.mid(int(qstrlen("/im/sticker/")));
        if (!name.endsWith(QLatin1String(".webp")) || name.contains(QLatin1String("..")) || name.size() > 80)
            return HttpReply::raw(404, "not found", "text/plain");
        // The key is the rest of the path, so pack and name together choose the colour. A failed
        // encoding is kept too, as an empty entry, and not tried again.
        auto it = made.find(name);
        if (it == made.end())
            it = made.insert(name, animatedWebp(name));
        if (it->isEmpty())
            return HttpReply::raw(404, "no webp writer", "text/plain");
        return HttpReply::file(req, *it, "image/webp");
    });
}
