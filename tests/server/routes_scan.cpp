// Desktop sign-in by QR code: the code, and its status as the phone moves it along.
#include "test_server.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QUuid>
#include <qrencode.h>

namespace {

// Encodes the text as a PNG, or returns an empty array if the encoder fails. Version 0 lets the
// library choose the smallest symbol that fits, and the final 1 keeps letter case, which the id in
// the text relies on.
QByteArray qrPng(const QString &text)
{
    QRcode *code = QRcode_encodeString(text.toUtf8().constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code)
        return {};
    // Both count from modules: four blank ones on each side, six pixels per module. A code 21
    // modules wide becomes (21 + 8) * 6 = 174 pixels.
    const int border = 4, scale = 6;
    const int size = (code->width + 2 * border) * scale;
    QImage img(size, size, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    // The data is one byte per module, row by row; the lowest bit says whether it is dark, the
    // other bits carry encoder details.
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                p.fillRect((x + border) * scale, (y + border) * scale, scale, scale, Qt::black);
    p.end();
    // The symbol belongs to the caller and must be freed, but only after the loop has read its
    // data.
    QRcode_free(code);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return png;
}

// The codes live in the server state under "_scans", keyed by QR id. The same object holds
// "_latest", a plain string and not a code, which is why the routes refuse that key.
Json &scans(TestServer *s)
{
    Json &st = s->state();
    if (!st.contains("_scans") || !st["_scans"].is_object())
        st["_scans"] = Json::object();
    return st["_scans"];
}

} // namespace

QByteArray scanQrPng(const QString &text) { return qrPng(text); }

// The flag is stored inverted, so a state that lacks it means self-confirmation is on.
void setDemoSelfConfirm(TestServer &server, bool on) { server.state()["_demoNoSelfConfirm"] = !on; }

// Moves a QR id to "confirmed" for the given user (what the phone's confirmation does).
void confirmScan(TestServer &server, const QString &qrId, qint64 uid)
{
    // Unknown ids are ignored; without the test below, indexing would create an entry. The
    // previous status is not checked, unlike in phoneStep.
    Json &all = scans(&server);
    const std::string key = json::toStd(qrId);
    if (!all.contains(key))
        return;
    all[key]["status"] = "confirmed";
    all[key]["uid"] = uid;
}

// Sets the status whatever it was before, and ignores an unknown id.
void setScanStatus(TestServer &server, const QString &qrId, const QString &status)
{
    Json &all = scans(&server);
    const std::string key = json::toStd(qrId);
    if (all.contains(key))
        all[key]["status"] = json::toStd(status);
}

void expireScan(TestServer &server, const QString &qrId) { setScanStatus(server, qrId, QStringLiteral("expired")); }

// Empty until the first code has been handed out.
QString latestScanId(TestServer &server) { return json::toQString(scans(&server).value("_latest", std::string())); }

namespace {

// The phone's side: a signed-in user moves a waiting code along. Refuses codes that are
// unknown, expired or already used, and a confirmation by anyone but the scanner.
HttpReply phoneStep(TestServer *s, const HttpRequest &req, const char *from, const char *to)
{
    if (!req.uid)
        return HttpReply::fail(401, QStringLiteral("登录已失效，请重新登录"), 401);
    Json &all = scans(s);
    const std::string key = json::toStd(req.param(QStringLiteral("qrId")));
    if (key.empty() || key == "_latest" || !all.contains(key))
        return HttpReply::fail(404, QStringLiteral("二维码不存在"));
    // A reference into the state, so the changes below are what the desktop's next status request
    // sees.
    Json &entry = all[key];
    // Each step demands the exact status before it, so a second scan of a scanned code, or a
    // confirmation of one still waiting, gets a 400.
    if (entry.value("status", std::string()) != from)
        return HttpReply::fail(400, QStringLiteral("二维码已失效"));
    // A refusal ("accept=0") ends the code: the desktop shows it expired.
    if (std::string(to) == "confirmed" && req.param(QStringLiteral("accept")) == QLatin1String("0")) {
        if (json::int64(entry, "scanner") != req.uid)
            return HttpReply::fail(403, QStringLiteral("请使用扫码的手机确认"));
        entry["status"] = "expired";
        entry["refusedBy"] = req.uid;
        return HttpReply::ok();
    }
    if (std::string(to) == "confirmed" && json::int64(entry, "scanner") != req.uid)
        return HttpReply::fail(403, QStringLiteral("请使用扫码的手机确认"));
    // Scanning stores the user as scanner, which the confirmation is checked against. Confirming
    // stores uid, the account the status route then signs in.
    entry["status"] = to;
    if (std::string(to) == "scanned")
        entry["scanner"] = req.uid;
    else
        entry["uid"] = req.uid;
    return HttpReply::ok();
}

} // namespace

// A code goes from "waiting" to "scanned" to "confirmed" through the phone's routes, and to "used"
// when the desktop reads the confirmation. A refusal turns a scanned code to "expired".
void registerScanRoutes(TestServer &server)
{
    TestServer *s = &server;
    server.route(QStringLiteral("POST"), QStringLiteral("/api/scan/scan"),
                 [s](const HttpRequest &req) { return phoneStep(s, req, "waiting", "scanned"); });
    server.route(QStringLiteral("POST"), QStringLiteral("/api/scan/confirm"),
                 [s](const HttpRequest &req) { return phoneStep(s, req, "scanned", "confirmed"); });
    // The desktop tells which device waits on the code; the phone shows it when confirming.
    server.route(QStringLiteral("POST"), QStringLiteral("/api/scan/pcPrepare"), [s](const HttpRequest &req) {
        Json &all = scans(s);
        const std::string key = json::toStd(req.param(QStringLiteral("qrId")));
        if (key.empty() || key == "_latest" || !all.contains(key))
            return HttpReply::fail(404, QStringLiteral("二维码不存在"));
        // Kept on the code's entry because the status route needs the device id once the sign-in
        // goes through, to decide whether the demo notices are due.
        all[key]["deviceId"] = json::toStd(req.param(QStringLiteral("deviceId")));
        all[key]["platform"] = json::toStd(req.param(QStringLiteral("platform")));
        return HttpReply::ok();
    });

    server.route(QStringLiteral("GET"), QStringLiteral("/api/scan/qrcode"), [s](const HttpRequest &) {
        const QString qrId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        Json &all = scans(s);
        // The uid stays 0 until someone confirms.
        all[json::toStd(qrId)] = Json{{"status", "waiting"}, {"uid", 0}};
        all["_latest"] = json::toStd(qrId);
        const QByteArray img = qrPng(QStringLiteral("velmora://scan?qrId=") + qrId).toBase64();
        if (s->demo() && !json::boolean(s->state(), "_demoNoSelfConfirm")) {
            // The demo user "scans" and confirms by itself a few seconds later.
            const qint64 demoUid = json::int64(s->state(), "demoUserId", 0);
            // The server is the timers' context object, so they do not fire once it is destroyed.
            // The id is captured by value because the handler has returned by then, and "scanned"
            // at 1.5 s comes before "confirmed" at 3 s so a polling desktop can show both.
            QTimer::singleShot(1500, s, [s, qrId] { setScanStatus(*s, qrId, QStringLiteral("scanned")); });
            QTimer::singleShot(3000, s, [s, qrId, demoUid] { confirmScan(*s, qrId, demoUid); });
        }
        return HttpReply::ok(Json{{"qrId", json::toStd(qrId)},
                                  {"qrImg", "data:image/png;base64," + img.toStdString()}});
    });

    server.route(QStringLiteral("GET"), QStringLiteral("/api/scan/status"), [s](const HttpRequest &req) {
        const QString qrId = req.query.queryItemValue(QStringLiteral("qrId"));
        Json &all = scans(s);
        const std::string key = json::toStd(qrId);
        // An unknown id is reported as expired and not as an error, so the desktop handles both
        // alike.
        if (qrId.isEmpty() || key == "_latest" || !all.contains(key))
            return HttpReply::ok(Json{{"status", "expired"}});
        Json &entry = all[key];
        const std::string status = entry.value("status", std::string("waiting"));
        Json data{{"status", status}};
        // The first request after the confirmation carries the token and the user. If the
        // confirmed uid has no user, the answer holds the status alone, and the code is still
        // spent.
        if (status == "confirmed") {
            const qint64 uid = json::int64(entry, "uid");
            if (Json *u = s->userById(uid)) {
                data["token"] = u->value("token", std::string());
                data["user"] = s->publicUser(uid);
            }
            // The reply already has its own copy of the status, so this request still says
            // "confirmed" and the next one says "used".
            entry["status"] = "used"; // a code signs in once
            noteDemoSignIn(*s, uid, json::str(entry, "deviceId"));
        }
        return HttpReply::ok(data);
    });
}
