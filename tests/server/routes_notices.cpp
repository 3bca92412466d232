// System notices: the control that pushes a SYSTEM_GLOBAL notice, the demo's notices (once
// per device, at its first sign-in) and the pictures they show under "/media/".
#include "test_server.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

namespace {

// The special notices are placed relative to this count: index 73 has the blank title and index 72
// the bad picture address.
constexpr int kDemoNotices = 75;
constexpr qint64 kHourMs = 3600000;

// A 480 × 320 picture in one of six colours with its number: enough to tell pictures apart.
QByteArray mediaPicture(int n)
{
    static const QColor colours[] = {{0x2F, 0x88, 0xFF}, {0x07, 0xC1, 0x60}, {0xFF, 0x98, 0x00},
                                     {0xE5, 0x39, 0x35}, {0x8E, 0x44, 0xAD}, {0x00, 0x96, 0x88}};
    QImage img(480, 320, QImage::Format_RGB32);
    // Picture 7 takes colour 7 % 6 = 1. The number must not be negative; the route's pattern
    // admits digits only.
    img.fill(colours[n % 6]);
    {
        // The inner block ends the painter before the image is saved.
        QPainter p(&img);
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setPixelSize(96);
        f.setBold(true);
        p.setFont(f);
        p.drawText(img.rect(), Qt::AlignCenter, QString::number(n));
    }
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return png;
}

// Builds the demo notice with zero-based index i; the visible texts use i + 1.
Json noticeOf(const TestServer &server, int i, qint64 timestamp)
{
    const QString media = server.baseUrl() + QStringLiteral("/media/notice-%1.png");
    // Every fifth notice has one to four pictures: i = 15 gives 1 + 3 % 4 = 4, numbered 150 to
    // 153, and i = 20 gives 1 again. With at most four, the numbers from i * 10 do not run into
    // the next notice's.
    Json images = Json::array();
    if (i % 5 == 0)
        for (int k = 0; k < 1 + (i / 5) % 4; ++k)
            images.push_back(json::toStd(media.arg(i * 10 + k)));
    QString content = QStringLiteral("这是第 %1 条系统通知：霁讯会不定期发布版本更新、活动和安全提示。").arg(i + 1);
    if (i % 4 == 1)
        content += QStringLiteral("详情请见 https://example.com/notice?id=%1&from=demo 欢迎反馈。").arg(i + 1);
    QString title = QStringLiteral("系统公告 #%1").arg(i + 1);
    if (i == kDemoNotices - 2)
        title = QStringLiteral("   "); // shows as "系统通知"
    if (i == kDemoNotices - 3)
        images.push_back("ftp://example.com/not-an-image.png"); // shows the error tile
    return Json{{"title", json::toStd(title)}, {"content", json::toStd(content)}, {"images", images},
                {"timestamp", timestamp}};
}

// Returns a reference into the server state, so changes are kept. A missing value, or one that is
// not an array, is replaced by an empty array.
Json &stateArray(TestServer &server, const char *key)
{
    Json &st = server.state();
    if (!st.contains(key) || !st[key].is_array())
        st[key] = Json::array();
    return st[key];
}

bool contains(const Json &array, const Json &value)
{
    return std::find(array.begin(), array.end(), value) != array.end();
}

} // namespace

void registerNoticeRoutes(TestServer &server)
{
    // Under "/media/notice-": the other media files have their own route (routes_media.cpp).
    server.route(QStringLiteral("GET"), QStringLiteral("/media/notice-*"), [](const HttpRequest &req) {
        // The route's wildcard accepts any ending; this narrows it to one to four digits and
        // captures the number to draw.
        static const QRegularExpression name(QStringLiteral("^/media/notice-(\\d{1,4})\\.png$"));
        const auto m = name.match(req.path);
        if (!m.hasMatch())
            return HttpReply::raw(404, "not found", "text/plain");
        return HttpReply::file(req, mediaPicture(m.captured(1).toInt()), "image/png");
    });
}

// A uid of 0 means all users in the state.
void pushSystemNotice(TestServer &server, const Json &notice, qint64 uid)
{
    const Json frame{{"type", "SYSTEM_GLOBAL"}, {"data", notice}};
    if (uid) {
        server.pushFrame(uid, frame);
        return;
    }
    // A user id listed twice gets the frame once, and entries without an id are skipped.
    QList<qint64> done;
    for (const Json &u : server.state().value("users", Json::array())) {
        const qint64 id = json::int64(u, "userId");
        if (id && !done.contains(id)) {
            done.append(id);
            server.pushFrame(id, frame);
        }
    }
}

// Only marks the user as owed the demo notices; deliverDemoNotices sends them later over a
// connection. Does nothing outside demo mode or for uid 0.
void noteDemoSignIn(TestServer &server, qint64 uid, const QString &deviceId)
{
    if (!server.demo() || !uid)
        return;
    rememberDemoDevice(server, uid, deviceId);
    // The key joins user and device, such as "5/abc", so the same user on another device counts as
    // new.
    if (!firstDemoServing(server, "noticeDevices", json::toStd(QString::number(uid) + u'/' + deviceId)))
        return;
    // Pending entries hold the user id without the device, so two new devices before a delivery
    // leave one entry.
    Json &pending = stateArray(server, "_noticePending");
    if (!contains(pending, uid))
        pending.push_back(uid);
}

void deliverDemoNotices(TestServer &server, WsConn &conn)
{
    Json &pending = stateArray(server, "_noticePending");
    const auto it = std::find(pending.begin(), pending.end(), Json(conn.uid));
    if (it == pending.end())
        return;
    // Removed before sending, so a later connection of the same user does not get the batch again.
    pending.erase(it);
    // Oldest first, as a server hands over what was published while the device was away.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Timestamps are seven hours apart: i = 0 lies 75 * 7 = 525 hours back, i = 74 seven hours
    // back.
    for (int i = 0; i < kDemoNotices; ++i)
        conn.send(Json{{"type", "SYSTEM_GLOBAL"}, {"data", noticeOf(server, i, now - (kDemoNotices - i) * 7 * kHourMs)}});
}
