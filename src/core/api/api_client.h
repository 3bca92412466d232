#pragma once
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;
class QNetworkRequest;
class QIODevice;

// One reply of the JSON API: the HTTP status and the decoded body (null when the body
// is empty or not JSON).
struct ApiResponse {
    int status = 0;
    Json body;

    // HTTP 200 with envelope "code" 200.
    bool isOk() const { return status == 200 && json::int64(body, "code", -1) == 200; }
    // HTTP 200, an object body and "code" the number 200 (the text "200" does not count).
    bool isStrictOk() const
    {
        if (status != 200 || !body.is_object())
            return false;
        const auto it = body.find("code");
        return it != body.end() && it->is_number() && it->get<double>() == 200.0;
    }
    qint64 code() const { return json::int64(body, "code", -1); }
    // The envelope's "data" (null when absent).
    Json data() const { return body.is_object() && body.contains("data") ? body["data"] : Json(); }
    // The same, moved out of the reply: a payload of megabytes is not copied.
    Json takeData()
    {
        if (!body.is_object())
            return Json();
        const auto it = body.find("data");
        return it == body.end() ? Json() : std::move(*it);
    }
    QString message() const { return json::str(body, "message"); }
};

// Raised for transport errors, time-outs, cancellation and statuses outside 200–299.
// Its text never holds the URL's query or a header.
class ApiError : public std::runtime_error
{
public:
    enum class Kind { Transport, Timeout, Cancelled, Status };
    ApiError(Kind kind, int status, const QString &text);
    Kind kind() const { return m_kind; }
    int status() const { return m_status; }

private:
    Kind m_kind;
    int m_status;
};

// Fields and files of a multipart/form-data body.
struct FormData {
    struct Part {
        QString name;
        QString value;       // a text field when filePath and bytes are empty
        QString filePath;    // a file read from disk
        QByteArray bytes;    // or bytes held in memory
        QString fileName;    // the name sent for a file part
        QByteArray contentType;
        qint64 offset = 0;   // of a file: only `length` bytes from `offset` (-1: to the end)
        qint64 length = -1;
    };
    QList<Part> parts;

    FormData &add(const QString &name, const QString &value);
    FormData &addFile(const QString &name, const QString &filePath, const QString &fileName = {});
    FormData &addBytes(const QString &name, const QByteArray &bytes, const QString &fileName,
                       const QByteArray &contentType = "application/octet-stream");
    // A part of a file, streamed from disk while it is sent.
    FormData &addFileSlice(const QString &name, const QString &filePath, qint64 offset, qint64 length,
                           const QString &fileName, const QByteArray &contentType = "application/octet-stream");
};

// Per-call options of post/put: content type, extra headers and time-outs.
struct RequestOptions {
    QString contentType; // e.g. "application/x-www-form-urlencoded"
    QList<QPair<QByteArray, QByteArray>> headers;
    int sendTimeoutMs = -1;    // -1: the client's default
    int receiveTimeoutMs = -1;

    static RequestOptions form() { return {QStringLiteral("application/x-www-form-urlencoded"), {}, -1, -1}; }
};

// Lets a caller abort a running rawPost.
class ApiCancelToken : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    void cancel()
    {
        m_cancelled = true;
        emit cancelRequested();
    }
    bool isCancelled() const { return m_cancelled; }

signals:
    void cancelRequested();

private:
    bool m_cancelled = false;
};

// What an avatar path resolves to: the bundled default picture or a network image.
struct AvatarSource {
    enum class Kind { Asset, Network };
    Kind kind = Kind::Asset;
    QString value; // asset path or URL
    bool operator==(const AvatarSource &o) const { return kind == o.kind && value == o.value; }
};

// The one HTTP client of the JSON API under ServerConfig::baseUrl + "/api". A reply's body
// is parsed on a worker; callers resume on the UI thread with the
// parsed value, one at a time and in the order their replies finished.
class ApiClient
{
public:
    static ApiClient &instance();

    using Params = QList<QPair<QString, QString>>;
    using Progress = std::function<void(qint64 sent, qint64 total)>;

    QCoro::Task<ApiResponse> get(QString path, Params params = {});
    // A JSON body without options; with options their content type decides
    // (a form-urlencoded post sends the object's members as fields). A null `data` sends
    // no body at all.
    QCoro::Task<ApiResponse> post(QString path, Json data = Json::object(),
                                  std::optional<RequestOptions> options = std::nullopt);
    QCoro::Task<ApiResponse> post(QString path, FormData data, std::optional<RequestOptions> options = std::nullopt);
    QCoro::Task<ApiResponse> put(QString path, Json data = Json::object(),
                                 std::optional<RequestOptions> options = std::nullopt);
    QCoro::Task<ApiResponse> del(QString path);
    // Multipart upload with the long time-outs; `cancel` may abort it.
    QCoro::Task<ApiResponse> rawPost(QString path, FormData formData,
                                     QString contentType = QStringLiteral("multipart/form-data"),
                                     ApiCancelToken *cancel = nullptr, Progress onSendProgress = {});
    // POST "/upload/direct"; the stored file's URL, or nothing. Never raises.
    QCoro::Task<std::optional<QString>> uploadMedia(QString filePath, QString type);

    static AvatarSource resolveAvatar(const QString &path);
    static QString apiBase();
    // application/x-www-form-urlencoded text of an object's members, every reserved
    // character percent-encoded ("C++" stays "C++").
    static QByteArray formEncode(const Json &object);
    // True for an address under apiBase(): the only ones the bearer header goes to.
    static bool underApiBase(const QUrl &url);
    // A redirect stays on the origin of the request, and one that carries the token may
    // not leave the API (the header would follow it).
    static bool redirectAllowed(const QUrl &from, const QUrl &to, bool carriesToken);

    static constexpr int kConnectTimeoutMs = 10000;
    static constexpr int kReceiveTimeoutMs = 10000;
    static constexpr int kReplyDeadlineMs = 60000;
    static constexpr int kRawTimeoutMs = 300000;
    static constexpr int kUploadTimeoutMs = 180000;
    // The largest reply body taken in; a larger one fails the call as a transport error.
    static constexpr qint64 kMaxReplyBytes = 32 * 1024 * 1024;
    static const char *const kDefaultAvatarAsset;

private:
    ApiClient() = default;

    struct Call {
        QByteArray verb;
        QString path;
        Params params;
        QByteArray body;
        std::optional<FormData> multipart;
        QString contentType;
        QList<QPair<QByteArray, QByteArray>> headers;
        int transferTimeoutMs = kReceiveTimeoutMs;
        ApiCancelToken *cancel = nullptr;
        Progress progress;
    };
    QCoro::Task<ApiResponse> send(Call call);
    static Call bodyCall(QByteArray verb, QString path, const Json &data, const std::optional<RequestOptions> &options);
    QUrl urlFor(const QString &path, const Params &params) const;
    void addAuthorization(QNetworkRequest &request) const;
    QNetworkAccessManager *nam();

    QNetworkAccessManager *m_nam = nullptr;
};
