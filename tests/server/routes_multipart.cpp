// Multipart upload to the object store: init, parts kept on disk, complete assembling
// the object in part order, abort. Controls make a part fail a number of times. The
// address "complete" answers serves the object under "/oss/" (no authorisation, HEAD and
// byte ranges, as the other media), for as long as the server runs.
#include "test_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

namespace {

// One upload, created by init and found again by its upload id. The part, complete and abort
// routes also compare objectName with what the client sends, so an id paired with another object's
// name is refused. Once aborted is set, further parts and complete get a 400.
struct Session {
    QString objectName;
    QString dir;
    bool aborted = false;
    bool completed = false;
};

// Everything the multipart routes remember for one server. The directories in sessions and the
// files in objects lie under root, which deletes its tree when destroyed, so those paths are good
// only while this state lives.
struct MultipartState {
    std::unique_ptr<QTemporaryDir> root = std::make_unique<QTemporaryDir>();
    QHash<QString, Session> sessions;      // by uploadId
    // Keyed by part number alone, so a count is shared by all uploads on the server.
    QHash<int, int> failures;              // partNumber -> failures still to inject
    QHash<QString, QString> objects;       // objectName -> assembled file
    QList<QPair<QString, QString>> aborts; // uploadId, objectName
};

// Creates the state on first use. It is held through a shared_ptr because QHash needs copyable
// values and the unique_ptr member makes MultipartState move-only. Being on the heap, it also
// stays put when the hash grows, so a returned reference survives later insertions.
MultipartState &stateOf(TestServer *s)
{
    static QHash<TestServer *, std::shared_ptr<MultipartState>> all;
    auto &p = all[s];
    if (!p)
        p = std::make_shared<MultipartState>();
    return *p;
}

// Full decoding matters here: upload ids contain "&", "=" and "%", which arrive as escapes and
// must match the session key exactly.
QString queryValue(const HttpRequest &req, const QString &key)
{
    return req.query.queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace

// Sets the count rather than adding to it. With times 2, the next two well-formed uploads of that
// part get a 500 and the third is stored.
void failMultipartPart(TestServer &server, int partNumber, int times) { stateOf(&server).failures[partNumber] = times; }

// Gives an empty string for an object that was not completed.
QString multipartObjectFile(TestServer &server, const QString &objectName)
{
    return stateOf(&server).objects.value(objectName);
}

// Includes requests answered with 404, because the abort route records before it checks.
QList<QPair<QString, QString>> multipartAborts(TestServer &server) { return stateOf(&server).aborts; }

void registerMultipartRoutes(TestServer &server)
{
    TestServer *s = &server;
    server.route(QStringLiteral("GET"), QStringLiteral("/api/upload/multipart/init"), [s](const HttpRequest &req) {
        if (!req.uid)
            return HttpReply::fail(401, QStringLiteral("登录已失效，请重新登录"), 401);
        MultipartState &st = stateOf(s);
        const qint64 id = s->nextId();
        // Ids with characters that only survive a properly encoded query.
        const QString uploadId = QStringLiteral("up+%1 &=%").arg(id);
        // With type "image", id 7 and filename "a.png" this gives "image/7/a.png".
        const QString objectName = QStringLiteral("%1/%2/%3").arg(queryValue(req, "type")).arg(id).arg(queryValue(req, "filename"));
        // The directory is named after the number only, so characters in the upload id or the
        // client's file name play no part in the disk path.
        const QString dir = st.root->filePath(QString::number(id));
        QDir().mkpath(dir);
        st.sessions.insert(uploadId, Session{objectName, dir});
        Json data{{"uploadId", json::toStd(uploadId)}, {"objectName", json::toStd(objectName)}};
        // A test control: the size limit the reply announces ("multipartMaxSize" in the state).
        if (s->state().contains("multipartMaxSize"))
            data["maxSize"] = s->state()["multipartMaxSize"];
        return HttpReply::ok(data);
    });

    server.route(QStringLiteral("POST"), QStringLiteral("/api/upload/multipart/upload"), [s](const HttpRequest &req) {
        MultipartState &st = stateOf(s);
        QString uploadId, objectName;
        int partNumber = 0;
        QByteArray bytes;
        // Tells a missing file field from an empty one: a part of zero bytes is accepted.
        bool haveFile = false;
        // Fields may come in any order, since they are checked only after the loop; a repeated
        // field keeps its last value. A part number that does not parse becomes 0 and fails the "<
        // 1" test.
        for (const MultipartPart &p : req.multipart()) {
            if (p.name == QLatin1String("uploadId"))
                uploadId = QString::fromUtf8(p.data);
            else if (p.name == QLatin1String("objectName"))
                objectName = QString::fromUtf8(p.data);
            else if (p.name == QLatin1String("partNumber"))
                partNumber = p.data.toInt();
            else if (p.name == QLatin1String("file")) {
                bytes = p.data;
                haveFile = true;
            }
        }
        const auto it = st.sessions.find(uploadId);
        if (!req.uid || it == st.sessions.end() || it->objectName != objectName || it->aborted || partNumber < 1 || !haveFile)
            return HttpReply::fail(400, QStringLiteral("bad part"), 400);
        // Taken by reference so the decrement is kept; an unknown part number starts at 0 and
        // passes. Coming after validation, malformed requests do not use up the count, and coming
        // before the write, a failed attempt leaves nothing new on disk.
        if (int &left = st.failures[partNumber]; left > 0) {
            --left;
            return HttpReply::fail(500, QStringLiteral("injected failure"), 500);
        }
        // Opening for writing truncates, so sending a part again replaces the earlier bytes.
        QFile f(it->dir + QStringLiteral("/part-%1").arg(partNumber));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return HttpReply::fail(500, QStringLiteral("disk"), 500);
        // Lower-case hex MD5 of the part. Complete hashes the stored file again and compares it
        // with the etag the client returns.
        const QByteArray etag = QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
        return HttpReply::ok(Json{{"etag", etag.toStdString()}});
    });

    server.route(QStringLiteral("POST"), QStringLiteral("/api/upload/multipart/complete"), [s](const HttpRequest &req) {
        MultipartState &st = stateOf(s);
        const QString uploadId = queryValue(req, "uploadId");
        const auto it = st.sessions.find(uploadId);
        // The body is a JSON array of objects with partNumber and etag.
        const auto list = req.json();
        if (!req.uid || it == st.sessions.end() || it->objectName != queryValue(req, "objectName") || it->aborted
            || !list || !list->is_array() || list->empty())
            return HttpReply::fail(400, QStringLiteral("bad complete"), 400);
        // The map sorts by part number, so the order in the body does not matter. A number listed
        // twice keeps its last etag.
        QMap<int, QString> etags;
        for (const Json &p : *list)
            etags.insert(int(json::int64(p, "partNumber")), json::str(p, "etag"));
        // Parts must be 1..n without gaps, each with the etag it was given.
        const QString out = it->dir + QStringLiteral("/object");
        // Truncated on opening, so a retry after a failed complete starts from an empty file, not
        // from the parts already appended.
        QFile object(out);
        if (!object.open(QIODevice::WriteOnly))
            return HttpReply::fail(500, QStringLiteral("disk"), 500);
        int expected = 1;
        // Keys are compared with a running count: for parts 1, 2 and 4 the third step has key 4
        // against expected 3 and answers "missing part".
        for (auto e = etags.cbegin(); e != etags.cend(); ++e, ++expected) {
            QFile part(it->dir + QStringLiteral("/part-%1").arg(e.key()));
            if (e.key() != expected || !part.open(QIODevice::ReadOnly))
                return HttpReply::fail(400, QStringLiteral("missing part"), 400);
            QCryptographicHash md5(QCryptographicHash::Md5);
            // Steps of 1 MiB keep a large part out of memory, and one pass feeds both the hash and
            // the object.
            while (!part.atEnd()) {
                const QByteArray chunk = part.read(1 << 20);
                md5.addData(chunk);
                object.write(chunk);
            }
            if (QString::fromLatin1(md5.result().toHex()) != e.value())
                return HttpReply::fail(400, QStringLiteral("etag mismatch"), 400);
        }
        it->completed = true;
        // Reached only when each listed part has matched, and this entry is what makes the object
        // available under "/oss/".
        st.objects.insert(it->objectName, out);
        // The slash is left unescaped so the name keeps its path segments; the "/oss/" route
        // decodes the rest to get the same key back.
        const QString url = s->baseUrl() + QStringLiteral("/oss/") + QString::fromLatin1(QUrl::toPercentEncoding(it->objectName, "/"));
        return HttpReply::ok(Json{{"url", json::toStd(url)}});
    });

    server.route(QStringLiteral("GET"), QStringLiteral("/oss/*"), [s](const HttpRequest &req) {
        const MultipartState &st = stateOf(s);
        const QString name = QUrl::fromPercentEncoding(req.path.mid(int(qstrlen("/oss/"))).toUtf8());
        // The name is a key into the completed objects, not a path on disk. An unknown one yields
        // an empty path and a 404.
        const QString path = st.objects.value(name);
        QFile file(path);
        if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
            return HttpReply::raw(404, "not found", "text/plain");
        // Mapped, not read: only the range asked for is copied into the answer.
        const qint64 size = file.size();
        // A mapping of zero length fails, so an empty object skips it and is served with no bytes.
        uchar *bytes = size > 0 ? file.map(0, size) : nullptr;
        if (size > 0 && !bytes)
            return HttpReply::raw(500, "cannot read", "text/plain");
        // fromRawData does not copy, so this view is valid only while the file stays mapped, that
        // is until the handler returns.
        const QByteArray view = QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), qsizetype(size));
        HttpReply reply = HttpReply::file(req, view, "application/octet-stream");
        // The answer must own its bytes before the mapping goes.
        reply.body.detach();
        return reply;
    });

    server.route(QStringLiteral("POST"), QStringLiteral("/api/upload/multipart/abort"), [s](const HttpRequest &req) {
        MultipartState &st = stateOf(s);
        const auto form = req.form();
        const QString uploadId = form.value(QStringLiteral("uploadId"));
        const QString objectName = form.value(QStringLiteral("objectName"));
        st.aborts.append({uploadId, objectName});
        const auto it = st.sessions.find(uploadId);
        if (it == st.sessions.end() || it->objectName != objectName)
            return HttpReply::fail(404, QStringLiteral("no such upload"), 404);
        // The session stays in the table, flagged, so late parts are refused and a repeated abort
        // still succeeds.
        it->aborted = true;
        QDir(it->dir).removeRecursively();
        return HttpReply::ok();
    });
}
