// Direct upload: stores the file in memory and serves it back under "/uploads/".
#include "test_server.h"

#include <QMimeDatabase>

namespace {

// Keeps ASCII letters, digits, dot, dash and underscore and turns the rest into underscores:
// "a/b.txt" becomes "a_b.txt". A name of nothing but "..", emptied by the removal below, becomes
// "file".
QString safeName(const QString &name)
{
    QString out;
    for (const QChar ch : name)
        out += (ch.isLetterOrNumber() && ch.unicode() < 128) || ch == u'.' || ch == u'-' || ch == u'_' ? ch : u'_';
    out.remove(QStringLiteral(".."));
    return out.isEmpty() ? QStringLiteral("file") : out;
}

struct Stored {
    QByteArray bytes;
    QByteArray contentType;
};

// One map per server, so servers in the same process do not see each other's files. Do not hold
// the reference across a call for another server: a new entry may move the maps.
QHash<QString, Stored> &store(TestServer *s)
{
    static QHash<TestServer *, QHash<QString, Stored>> all;
    return all[s];
}

} // namespace

void registerUploadRoutes(TestServer &server)
{
    TestServer *s = &server;
    server.route(QStringLiteral("POST"), QStringLiteral("/api/upload/direct"), [s](const HttpRequest &req) {
        if (!req.uid)
            return HttpReply::fail(401, QStringLiteral("登录已失效，请重新登录"), 401);
        const auto parts = req.multipart();
        for (const MultipartPart &p : parts) {
            // The first part called "file" that has a file name is stored and answered; later ones
            // are ignored.
            if (p.name != QLatin1String("file") || p.fileName.isEmpty())
                continue;
            // The fresh id keeps two uploads of the same name apart. The whole path is the key
            // that the GET route looks up.
            const QString path = QStringLiteral("/uploads/%1/%2").arg(s->nextId()).arg(safeName(p.fileName));
            QByteArray type = p.contentType;
            if (type.isEmpty())
                type = QMimeDatabase().mimeTypeForFileNameAndData(p.fileName, p.data).name().toLatin1();
            store(s).insert(path, Stored{p.data, type});
            return HttpReply::ok(Json{{"success", true}, {"url", json::toStd(path)}});
        }
        return HttpReply::ok(Json{{"success", false}, {"url", ""}});
    });

    server.route(QStringLiteral("GET"), QStringLiteral("/uploads/*"), [s](const HttpRequest &req) {
        const auto it = store(s).constFind(req.path);
        if (it == store(s).constEnd())
            return HttpReply::raw(404, "not found", "text/plain");
        return HttpReply::file(req, it->bytes, it->contentType);
    });
}
