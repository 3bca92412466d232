/*
 * Talks HTTP to the API as coroutines. The verb methods and uploadMedia() fill a Call and hand it
 * to send(), which builds the request, follows redirects hop by hop, applies the time and size
 * limits and parses the JSON answer. Failures leave send() as an ApiError whose kind tells cancel,
 * time-out, transport and HTTP status apart; uploadMedia() alone turns them into an empty result.
 * The token is added in one place and only for addresses under apiBase(), a rule the redirect
 * check relies on as well.
 */
#include "core/api/api_client.h"

#include "core/api/connect_limit.h"
#include "core/api/file_slice_device.h"
#include "core/api/redirects.h"
#include "core/api/reply_body.h"
#include "core/app/server_config.h"
#include "core/auth/auth_store.h"
#include "utils/program_end.h"
#include "utils/reply_finished.h"

#include <QCoro/QCoroFuture>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QUrlQuery>
#include <memory>

const char *const ApiClient::kDefaultAvatarAsset = "assets/avatar_default.png";

// The text is kept as UTF-8 in the runtime_error, so what() has to be read back with
// QString::fromUtf8, as uploadMedia() does.
ApiError::ApiError(Kind kind, int status, const QString &text)
    : std::runtime_error(text.toStdString()), m_kind(kind), m_status(status)
{
}

FormData &FormData::add(const QString &name, const QString &value)
{
    parts.append(Part{name, value, {}, {}, {}, {}});
    return *this;
}

// Keeps the path, not the content: the file is opened when send() builds the multipart, so it must
// still be there then, and a missing one shows up as a Transport error from send(). An empty
// fileName takes the last part of the path.
FormData &FormData::addFile(const QString &name, const QString &filePath, const QString &fileName)
{
    const QString shown = fileName.isEmpty() ? QFileInfo(filePath).fileName() : fileName;
    const QByteArray type = QMimeDatabase().mimeTypeForFile(filePath).name().toLatin1();
    parts.append(Part{name, {}, filePath, {}, shown, type});
    return *this;
}

// Needs a fileName: buildMultipart() tells a file part by its path or file name, and sends a part
// with neither as a plain field with its value, which is empty here.
FormData &FormData::addBytes(const QString &name, const QByteArray &bytes, const QString &fileName,
                             const QByteArray &contentType)
{
    parts.append(Part{name, {}, {}, bytes, fileName, contentType});
    return *this;
}

// The length must be 0 or more. buildMultipart() reads a negative one as "the whole file" and then
// ignores the offset.
FormData &FormData::addFileSlice(const QString &name, const QString &filePath, qint64 offset, qint64 length,
                                 const QString &fileName, const QByteArray &contentType)
{
    parts.append(Part{name, {}, filePath, {}, fileName, contentType, offset, length});
    return *this;
}

namespace {
int g_connectTimeoutMs = ApiClient::kConnectTimeoutMs;
int g_replyDeadlineMs = ApiClient::kReplyDeadlineMs;
}

int apiclient::connectTimeoutMs() { return g_connectTimeoutMs; }
// Zero or less brings back the default. send() reads the value at the start of each hop, so a
// change reaches running calls only at their next redirect.
void apiclient::setConnectTimeoutMs(int ms) { g_connectTimeoutMs = ms > 0 ? ms : ApiClient::kConnectTimeoutMs; }
int apiclient::replyDeadlineMs() { return g_replyDeadlineMs; }
void apiclient::setReplyDeadlineMs(int ms) { g_replyDeadlineMs = ms > 0 ? ms : ApiClient::kReplyDeadlineMs; }

ApiClient &ApiClient::instance()
{
    static ApiClient self;
    return self;
}

// Made on first use because its parent, the application object, has to exist by then. The two
// clean-up hooks are registered along with it, once per manager.
QNetworkAccessManager *ApiClient::nam()
{
    if (!m_nam) {
        m_nam = new QNetworkAccessManager(QCoreApplication::instance());
        // Gone before the application object is torn down: its network thread still delivers
        // events while it stops, and must not meet a half-destroyed application.
        // Its replies are aborted as the program ends, so that their awaiters finish.
        programend::atEnd([] { programend::abortReplies(instance().m_nam); });
        qAddPostRoutine([] { programend::endManager(std::exchange(instance().m_nam, nullptr)); });
    }
    return m_nam;
}

QString ApiClient::apiBase() { return ServerConfig::baseUrl + QStringLiteral("/api"); }

// An empty path gives the bundled picture, a full address stays as it is, and the rest is taken as
// a path under the API: "/a.png" becomes baseUrl + "/api/a.png".
AvatarSource ApiClient::resolveAvatar(const QString &path)
{
    if (path.isEmpty())
        return {AvatarSource::Kind::Asset, QString::fromLatin1(kDefaultAvatarAsset)};
    if (path.startsWith(QLatin1String("http")))
        return {AvatarSource::Kind::Network, path};
    return {AvatarSource::Kind::Network, ServerConfig::baseUrl + QStringLiteral("/api") + path};
}

// Null members are left out and values other than strings go in as their JSON text: {"a":"x
// y","b":null,"n":3} gives "a=x%20y&n=3". Anything but an object gives an empty body.
QByteArray ApiClient::formEncode(const Json &object)
{
    QByteArray out;
    if (!object.is_object())
        return out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it->is_null())
            continue;
        const QString value = it->is_string() ? json::toQString(it->get<std::string>()) : json::toQString(it->dump());
        if (!out.isEmpty())
            out += '&';
        // Only unreserved characters stay as they are; "+" becomes "%2B", space "%20".
        out += QUrl::toPercentEncoding(json::toQString(it.key()));
        out += '=';
        out += QUrl::toPercentEncoding(value);
    }
    return out;
}

// A full http(s) address is used as given, anything else is appended to apiBase(). A query already
// in the path is kept and the params are added after it.
QUrl ApiClient::urlFor(const QString &path, const Params &params) const
{
    const bool absolute = path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://"));
    QUrl url(absolute ? path : apiBase() + path);
    if (!params.isEmpty()) {
        // Names and values are encoded before QUrlQuery sees them, because it leaves a "+" alone
        // and servers commonly read that as a space: "a+b" has to travel as "a%2Bb".
        QUrlQuery q(url);
        for (const auto &p : params)
            q.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(p.first)),
                           QString::fromLatin1(QUrl::toPercentEncoding(p.second)));
        url.setQuery(q.query(QUrl::FullyEncoded), QUrl::StrictMode);
    }
    return url;
}

bool ApiClient::underApiBase(const QUrl &url)
{
    const QString base = apiBase();
    const QString text = url.toString(QUrl::FullyEncoded);
    return text == base || text.startsWith(base + u'/') || text.startsWith(base + u'?');
}

bool ApiClient::redirectAllowed(const QUrl &from, const QUrl &to, bool carriesToken)
{
    // Same origin only, and a request that carries the token may not leave the API: the
    // header would go along.
    const bool sameOrigin = from.scheme() == to.scheme() && from.host().compare(to.host(), Qt::CaseInsensitive) == 0
                            && from.port(from.scheme() == QLatin1String("https") ? 443 : 80)
                                   == to.port(to.scheme() == QLatin1String("https") ? 443 : 80);
    return sameOrigin && (!carriesToken || underApiBase(to));
}

void ApiClient::addAuthorization(QNetworkRequest &request) const
{
    // The token goes only to our own API, read afresh for every request.
    const QString token = AuthStore::instance().token();
    if (token.isEmpty())
        return;
    if (underApiBase(request.url()))
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
}

namespace {

// Throws a Transport ApiError when a file cannot be opened. send() calls it anew for each hop that
// still has a body, since the devices of the previous hop have already been read.
std::unique_ptr<QHttpMultiPart> buildMultipart(const FormData &form, const QString &contentType)
{
    auto mp = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    // Only the "mixed" and "related" subtypes change the type; any other value stays form-data.
    if (!contentType.isEmpty() && contentType != QLatin1String("multipart/form-data")) {
        const QString sub = contentType.section(u'/', 1);
        if (sub == QLatin1String("mixed"))
            mp->setContentType(QHttpMultiPart::MixedType);
        else if (sub == QLatin1String("related"))
            mp->setContentType(QHttpMultiPart::RelatedType);
    }
    for (const auto &p : form.parts) {
        QHttpPart part;
        QByteArray disposition = "form-data; name=\"" + p.name.toUtf8() + '"';
        const bool isFile = !p.filePath.isEmpty() || !p.fileName.isEmpty();
        if (isFile) {
            // A quote inside the name would end the quoted filename early: a"b.txt is sent as
            // a_b.txt.
            QString fileName = p.fileName;
            fileName.replace(u'"', u'_');
            disposition += "; filename=\"" + fileName.toUtf8() + '"';
            part.setHeader(QNetworkRequest::ContentTypeHeader,
                           p.contentType.isEmpty() ? QByteArray("application/octet-stream") : p.contentType);
        }
        part.setRawHeader("Content-Disposition", disposition);
        if (!p.filePath.isEmpty()) {
            // The multipart owns the device, because setBodyDevice() does not take it over: the
            // file stays open as long as the upload needs it, and the throw below frees the ones
            // opened so far.
            QIODevice *file = p.length >= 0 ? static_cast<QIODevice *>(new FileSliceDevice(p.filePath, p.offset, p.length, mp.get()))
                                            : new QFile(p.filePath, mp.get());
            if (!file->open(QIODevice::ReadOnly))
                throw ApiError(ApiError::Kind::Transport, 0, QStringLiteral("无法读取文件: ") + QFileInfo(p.filePath).fileName());
            part.setBodyDevice(file);
        } else if (isFile) {
            part.setBody(p.bytes);
        } else {
            part.setBody(p.value.toUtf8());
        }
        mp->append(part);
    }
    return mp;
}

} // namespace

// Runs one call from request to parsed answer. Each pass of the loop sends one hop and waits for
// it to finish; a redirect that passes the checks prepares the next pass, anything else leaves the
// loop. The limits do not throw where they strike: they set a flag and abort the reply, and the
// flags become errors after the loop. The handlers refer to locals of this coroutine, so each
// reply is disconnected before the frame or the hop that owns it goes away.
QCoro::Task<ApiResponse> ApiClient::send(Call call)
{
    // Counted from here to every exit, throws included, by the guard on the next line.
    replybody::Turns::instance().callStarted();
    const auto ended = qScopeGuard([] { replybody::Turns::instance().callEnded(); });
    // The program is ending: its network goes with it, a request now would never be answered.
    if (programend::ending())
        throw ApiError(ApiError::Kind::Cancelled, 0, QStringLiteral("已取消"));
    QNetworkRequest request(urlFor(call.path, call.params));
    const QString scheme = request.url().scheme();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        throw ApiError(ApiError::Kind::Transport, 0, QStringLiteral("不支持的地址"));
    for (const auto &h : call.headers)
        request.setRawHeader(h.first, h.second);
    // For a multipart body Qt writes this header itself, with the boundary; setting it here would
    // lose the boundary and the server could not split the parts.
    if (!call.contentType.isEmpty() && !call.multipart)
        request.setHeader(QNetworkRequest::ContentTypeHeader, call.contentType.toUtf8());
    // Comes after the caller's headers, so for an API address the stored token replaces an
    // Authorization the caller passed.
    addAuthorization(request);
    request.setTransferTimeout(call.transferTimeoutMs);
    // Redirects are followed below, one request per hop.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Looks at the header rather than the stored token, so an Authorization given by the caller
    // also keeps redirects inside the API.
    const bool carriesToken = request.hasRawHeader("Authorization");
    QByteArray verb = call.verb;
    bool withBody = true;

    // Qt's transfer time-out restarts with every byte; the connect limit is separate and
    // ends once a hop's request is on its way.
    QNetworkReply *raw = nullptr;
    // abort() ends a reply with the same OperationCanceledError whoever calls it; this flag and
    // tooSlow below record which limit did.
    bool timedOut = false;
    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    QObject::connect(&connectTimer, &QTimer::timeout, &connectTimer, [&raw, &timedOut] {
        timedOut = true;
        raw->abort();
    });
    const auto connected = [&connectTimer] { connectTimer.stop(); };
    // The time-out restarts with every byte, so a reply that trickles would never end: it
    // has a deadline of its own, from the request's sending (or the answer's head) on.
    bool tooSlow = false;
    QTimer replyTimer;
    replyTimer.setSingleShot(true);
    QObject::connect(&replyTimer, &QTimer::timeout, &replyTimer, [&raw, &tooSlow] {
        tooSlow = true;
        raw->abort();
    });
    // Starts the deadline only when it is not running: requestSent followed by metaDataChanged
    // must not extend it. It is stopped after each hop, so every hop gets the full time.
    const auto replying = [&replyTimer] {
        if (!replyTimer.isActive())
            replyTimer.start(apiclient::replyDeadlineMs());
    };
    // The body is taken in piece by piece as it arrives: copied out whole when the reply
    // finished, a body of megabytes held the window for tens of milliseconds.
    QByteArrayList received;
    qint64 receivedBytes = 0;
    // A reply body past the limit is cut off (queued: abort() would finish the reply inside
    // this handler and resume the coroutine there).
    bool tooLarge = false;
    bool redirectRefused = false;
    bool tooManyRedirects = false;
    QPointer<ApiCancelToken> cancel(call.cancel);
    // The handlers below point into this frame: cut them before the reply outlives it.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(nullptr, [](QNetworkReply *r) {
        r->disconnect();
        r->deleteLater();
    });
    for (int hops = 0;; ++hops) {
        std::unique_ptr<QHttpMultiPart> multipart;
        if (call.multipart && withBody)
            multipart = buildMultipart(*call.multipart, call.contentType);
        if (multipart)
            raw = nam()->sendCustomRequest(request, verb, multipart.get());
        else if (!withBody || verb == "GET" || verb == "DELETE")
            raw = nam()->sendCustomRequest(request, verb);
        else
            raw = nam()->sendCustomRequest(request, verb, call.body);
        reply.reset(raw);
        const bool uploading = multipart != nullptr;
        // The reply reads the parts while it uploads, so they must live as long as it does.
        if (multipart)
            multipart.release()->setParent(raw);

        connectTimer.start(apiclient::connectTimeoutMs());
        // A reply that finished waits one pass for its turn: the limit is no longer running.
        QObject::connect(raw, &QNetworkReply::finished, &connectTimer, &QTimer::stop);
        QObject::connect(raw, &QNetworkReply::finished, &replyTimer, &QTimer::stop);
        QObject::connect(raw, &QNetworkReply::requestSent, &connectTimer, connected);
        QObject::connect(raw, &QNetworkReply::metaDataChanged, &connectTimer, connected);
        // An upload's time is its own business: its reply's deadline starts once it is sent.
        if (!uploading)
            QObject::connect(raw, &QNetworkReply::requestSent, &replyTimer, replying);
        QObject::connect(raw, &QNetworkReply::metaDataChanged, &replyTimer, replying);
        // The first byte sent proves the connection is up and ends the connect limit; the last one
        // starts the reply deadline. After a redirect that keeps the body the caller's progress
        // counts from the start again.
        QObject::connect(raw, &QNetworkReply::uploadProgress, &connectTimer,
                         [&connectTimer, replying, progress = call.progress](qint64 sent, qint64 total) {
            if (sent > 0)
                connectTimer.stop();
            if (total > 0 && sent == total)
                replying();
            if (progress)
                progress(sent, total);
        });
        // Judges both the announced length and the bytes received, since a chunked answer
        // announces none. The flag makes sure the abort is queued once, although this runs for
        // every piece.
        const auto checkSize = [raw, &tooLarge, &receivedBytes] {
            bool known = false;
            const qint64 announced = raw->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (tooLarge || ((!known || announced <= kMaxReplyBytes) && receivedBytes <= kMaxReplyBytes))
                return;
            tooLarge = true;
            QMetaObject::invokeMethod(raw, [raw] { raw->abort(); }, Qt::QueuedConnection);
        };
        const auto takeIn = [raw, &received, &receivedBytes, &tooLarge, checkSize] {
            if (tooLarge)
                return;
            QByteArray piece = raw->read(raw->bytesAvailable());
            receivedBytes += piece.size();
            if (!piece.isEmpty())
                received.append(std::move(piece));
            checkSize();
        };
        QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, checkSize);
        // Bounds what Qt buffers by itself, so a fast server is held back until takeIn() has read
        // the last piece.
        raw->setReadBufferSize(kReadPieceBytes);
        QObject::connect(raw, &QNetworkReply::readyRead, raw, takeIn);
        if (cancel) {
            // A token cancelled before this point has already emitted its signal, so the
            // connection below would miss it.
            if (cancel->isCancelled())
                raw->abort();
            QObject::connect(cancel.data(), &ApiCancelToken::cancelRequested, raw, &QNetworkReply::abort);
        }

        auto finished = replyFinished(raw);
        co_await std::move(finished);
        // From here on no handler touches the locals. Only signals from the reply are cut: a
        // cancel can still call abort(), which does nothing to a finished reply, and is noticed
        // again after the parse.
        raw->disconnect();
        const QUrl to = redirects::target(*raw);
        replyTimer.stop();
        // No target means this is the final answer. A hop that failed or was cut off is not
        // followed even if it names one.
        if (to.isEmpty() || raw->error() != QNetworkReply::NoError || tooLarge || timedOut || tooSlow)
            break;
        // Every hop is judged on its own: the headers, the token among them, go along.
        if (!redirectAllowed(raw->url(), to, carriesToken)) {
            redirectRefused = true;
            break;
        }
        // hops counts the redirects already followed, so kMaxHops of them are followed and the
        // next one fails: at most kMaxHops + 1 requests for a call.
        if (hops == redirects::kMaxHops) {
            tooManyRedirects = true;
            break;
        }
        const redirects::Hop hop =
            redirects::next(request, verb, raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), to);
        request = hop.request;
        verb = hop.verb;
        // Once a hop has dropped the body it stays dropped for the hops after it.
        withBody = withBody && hop.keepsBody;
        // What came so far was the redirect's own body, not the answer's.
        received.clear();
        receivedBytes = 0;
    }
    // Callers resume in the order their replies finished, whatever each parse takes.
    replybody::Turns &turns = replybody::Turns::instance();
    // Taken before the parse starts, so a small answer that parses quickly still waits behind a
    // large one that finished earlier. Failed calls take a ticket and wait their turn too.
    const quint64 ticket = turns.take();
    replybody::TurnHeld turn;
    const QVariant statusAttr = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttr.isValid() ? statusAttr.toInt() : 0;
    // Nothing is parsed for these; the body of an HTTP error status is not parsed either, and its
    // ApiError carries only status and path.
    const bool failed = redirectRefused || tooManyRedirects || tooLarge || tooSlow || status == 0
                        || raw->error() == QNetworkReply::OperationCanceledError || timedOut;
    std::shared_ptr<Json> body;
    if (!failed && status >= 200 && status <= 299) {
        if (raw->bytesAvailable() > 0)
            received.append(raw->readAll());
        // Parsed on a worker: a body of megabytes took the UI thread a large part of a second.
        if (!received.isEmpty()) {
            auto parsing = replybody::parse(std::move(received));
            body = co_await std::move(parsing);
        }
    }
    auto waiting = turns.turnOf(ticket);
    co_await std::move(waiting);
    turn.hold();
    // The specific flags are tested first: a reply aborted for its size or slowness also ends as
    // OperationCanceledError, and the general branch below would report it as a time-out. The
    // messages cut the path at "?" to keep the query out of logs.
    if (redirectRefused)
        throw ApiError(ApiError::Kind::Transport, 0, QStringLiteral("重定向被拒绝: ") + call.path.section(u'?', 0, 0));
    if (tooManyRedirects)
        throw ApiError(ApiError::Kind::Transport, 0,
                       QStringLiteral("网络错误 %1: %2").arg(int(QNetworkReply::TooManyRedirectsError)).arg(call.path.section(u'?', 0, 0)));
    if (tooLarge)
        throw ApiError(ApiError::Kind::Transport, 0, QStringLiteral("响应过大: ") + call.path.section(u'?', 0, 0));
    if (tooSlow)
        throw ApiError(ApiError::Kind::Transport, 0,
                       QStringLiteral("网络错误 %1: %2").arg(int(QNetworkReply::TimeoutError)).arg(call.path.section(u'?', 0, 0)));
    if (status == 0 || raw->error() == QNetworkReply::OperationCanceledError || timedOut) {
        // Cut off by the caller or by the program's end: neither is the server being slow.
        if ((cancel && cancel->isCancelled()) || programend::ending())
            throw ApiError(ApiError::Kind::Cancelled, 0, QStringLiteral("请求已取消"));
        // Qt's own transfer time-out also ends a reply as OperationCanceledError, so once cancel
        // and program end are ruled out, that error means time-out.
        if (timedOut || raw->error() == QNetworkReply::OperationCanceledError
            || raw->error() == QNetworkReply::TimeoutError)
            throw ApiError(ApiError::Kind::Timeout, 0, QStringLiteral("请求超时: ") + call.path.section(u'?', 0, 0));
        // errorString() carries the full URL: report the code only.
        throw ApiError(ApiError::Kind::Transport, 0,
                       QStringLiteral("网络错误 %1: %2").arg(int(raw->error())).arg(call.path.section(u'?', 0, 0)));
    }
    if (status < 200 || status > 299)
        throw ApiError(ApiError::Kind::Status, status,
                       QStringLiteral("HTTP %1: %2").arg(status).arg(call.path.section(u'?', 0, 0)));
    // Cancelled while the body was parsed: the caller asked for nothing more.
    if (cancel && cancel->isCancelled())
        throw ApiError(ApiError::Kind::Cancelled, 0, QStringLiteral("请求已取消"));
    ApiResponse resp;
    resp.status = status;
    if (body)
        resp.body = std::move(*body);
    co_return resp;
}

QCoro::Task<ApiResponse> ApiClient::get(QString path, Params params)
{
    Call c;
    c.verb = "GET";
    c.path = std::move(path);
    c.params = std::move(params);
    co_return co_await send(std::move(c));
}

namespace {
// A JSON or form body from an object, as the options' content type asks.
void encodeBody(const Json &data, const std::optional<RequestOptions> &options, QByteArray &body, QString &contentType)
{
    // The type defaults to JSON and is returned even when null data leaves the body empty. The
    // prefix test for forms also accepts a suffix such as "; charset=utf-8".
    contentType = options && !options->contentType.isEmpty() ? options->contentType
                                                              : QStringLiteral("application/json");
    if (data.is_null())
        body.clear();
    else if (contentType.startsWith(QLatin1String("application/x-www-form-urlencoded")))
        body = ApiClient::formEncode(data);
    else
        body = json::dump(data);
}
// The option headers replace the list rather than add to it. Qt has one transfer time-out for both
// directions, so the longer wins: 10000 to receive and 60000 to send give 60000. With neither
// above zero the Call's own value stays.
void applyOptions(const std::optional<RequestOptions> &options, QList<QPair<QByteArray, QByteArray>> &headers,
                  int &timeoutMs)
{
    if (!options)
        return;
    headers = options->headers;
    if (options->receiveTimeoutMs > 0 || options->sendTimeoutMs > 0)
        timeoutMs = std::max(options->receiveTimeoutMs, options->sendTimeoutMs);
}
} // namespace

ApiClient::Call ApiClient::bodyCall(QByteArray verb, QString path, const Json &data,
                                    const std::optional<RequestOptions> &options)
{
    Call c;
    c.verb = std::move(verb);
    c.path = std::move(path);
    encodeBody(data, options, c.body, c.contentType);
    applyOptions(options, c.headers, c.transferTimeoutMs);
    return c;
}

// Not a coroutine itself: the body is encoded before send() starts, so nothing refers to data
// after the return, and the task handed back is send()'s own.
QCoro::Task<ApiResponse> ApiClient::post(QString path, Json data, std::optional<RequestOptions> options)
{
    return send(bodyCall("POST", std::move(path), data, options));
}

QCoro::Task<ApiResponse> ApiClient::post(QString path, FormData data, std::optional<RequestOptions> options)
{
    Call c;
    c.verb = "POST";
    c.path = std::move(path);
    c.multipart = std::move(data);
    applyOptions(options, c.headers, c.transferTimeoutMs);
    co_return co_await send(std::move(c));
}

QCoro::Task<ApiResponse> ApiClient::put(QString path, Json data, std::optional<RequestOptions> options)
{
    return send(bodyCall("PUT", std::move(path), data, options));
}

QCoro::Task<ApiResponse> ApiClient::del(QString path)
{
    Call c;
    c.verb = "DELETE";
    c.path = std::move(path);
    co_return co_await send(std::move(c));
}

// contentType picks only the multipart's subtype. The token is not owned: send() holds it through
// a QPointer, so one destroyed during the upload merely can no longer cancel it.
QCoro::Task<ApiResponse> ApiClient::rawPost(QString path, FormData formData, QString contentType,
                                            ApiCancelToken *cancel, Progress onSendProgress)
{
    Call c;
    c.verb = "POST";
    c.path = std::move(path);
    c.multipart = std::move(formData);
    c.contentType = contentType.isEmpty() ? QStringLiteral("multipart/form-data") : contentType;
    c.transferTimeoutMs = kRawTimeoutMs;
    c.cancel = cancel;
    c.progress = std::move(onSendProgress);
    co_return co_await send(std::move(c));
}

// Never throws for a failed upload: an unreadable file, a time-out or a refusal all give nullopt,
// with the reason at most in the debug log.
QCoro::Task<std::optional<QString>> ApiClient::uploadMedia(QString filePath, QString type)
{
    try {
        Call c;
        c.verb = "POST";
        c.path = QStringLiteral("/upload/direct");
        FormData form;
        form.addFile(QStringLiteral("file"), filePath);
        form.add(QStringLiteral("type"), type);
        c.multipart = std::move(form);
        c.contentType = QStringLiteral("multipart/form-data");
        c.transferTimeoutMs = kUploadTimeoutMs;
        const ApiResponse r = co_await send(std::move(c));
        // Success is reported on three levels and all must agree: the HTTP status, the code in the
        // answer's envelope and "success" in its data.
        if (r.status == 200 && !r.body.is_null() && r.code() == 200) {
            const Json data = r.data();
            if (!json::boolean(data, "success"))
                co_return std::nullopt;
            const QString url = json::str(data, "url");
            if (url.isEmpty())
                co_return std::nullopt;
            // A path from the server's root gets the server address without "/api": "/f/a.png"
            // becomes baseUrl + "/f/a.png". A full address is returned unchanged.
            if (url.startsWith(u'/'))
                co_return ServerConfig::baseUrl + url;
            co_return url;
        }
        if (r.status == 200)
            qDebug().noquote() << QStringLiteral("❌ uploadMedia 返回错误: ") + json::dumpString(r.body);
        else
            qDebug().noquote() << QStringLiteral("❌ uploadMedia 状态码异常: %1").arg(r.status);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ uploadMedia 异常: ") + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}
