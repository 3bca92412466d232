/*
 * Talks to the moments endpoints and reduces each reply to a value or a plain failure. Every
 * request passes through judged(), which swallows errors and lets only strictly successful replies
 * on. The three paged lists share page(); idOf() and coverOf() read the results of publishing,
 * commenting and fetching the cover. No state is kept between calls, so the caller holds the
 * cursor and passes it back for the next page.
 */
#include "core/api/moments_api.h"

#include <QRegularExpression>

namespace {

// Starting from Json::array() makes an empty list go out as [] and not as null; textArray() does
// the same.
Json idArray(const QList<qint64> &ids)
{
    Json out = Json::array();
    for (qint64 id : ids)
        out.push_back(id);
    return out;
}

Json textArray(const QStringList &texts)
{
    Json out = Json::array();
    for (const QString &t : texts)
        out.push_back(json::toStd(t));
    return out;
}

// Puts the id between the prefix and an optional tail: 12 with "/like" gives "/moments/12/like",
// and without a tail "/moments/12".
QString momentPath(qint64 momentId, const char *tail = "")
{
    return QStringLiteral("/moments/") + QString::number(momentId) + QLatin1String(tail);
}

} // namespace

MomentsApi &MomentsApi::instance()
{
    static MomentsApi self;
    return self;
}

// Takes over the running request and awaits it inside the try, so what the request throws surfaces
// here and not in the calling method. Callers see one kind of failure and cannot tell a refusal
// from a lost connection.
QCoro::Task<std::optional<ApiResponse>> MomentsApi::judged(QCoro::Task<ApiResponse> request)
{
    try {
        ApiResponse r = co_await std::move(request);
        if (r.isStrictOk())
            co_return r;
    } catch (const std::exception &) {
        // Transport errors, time-outs and error statuses are failures like any other.
    }
    co_return std::nullopt;
}

std::optional<qint64> MomentsApi::idOf(const Json &data)
{
    if (!data.is_object())
        return std::nullopt;
    const auto it = data.find("id");
    if (it == data.end() || it->is_null())
        return std::nullopt;
    // Decimal digits with an optional sign, nothing else ("5.7" and "0x1F" are no ids).
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    // Going through the text form lets a number and a string share one check; spaces around a
    // string are dropped, so " 57 " gives 57.
    const QString text = json::text(*it).trimmed();
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    // The pattern does not limit the length, so the range is checked here: 9223372036854775808,
    // one above the largest qint64, clears ok and gives nothing. Zero and negative values do pass.
    const qint64 id = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

std::optional<QString> MomentsApi::coverOf(const Json &data)
{
    if (data.is_string())
        return json::text(data);
    if (!data.is_object())
        return std::nullopt;
    // A null value counts as absent, so {"coverUrl": null, "url": "a"} gives "a". An empty
    // "coverUrl" is present, though, and is returned without looking at "url".
    for (const char *key : {"coverUrl", "url"}) {
        const auto it = data.find(key);
        if (it != data.end() && !it->is_null())
            return json::text(*it);
    }
    return QString();
}

QCoro::Task<std::optional<Json>> MomentsApi::page(QString path, QString cursor)
{
    ApiClient::Params params{{QStringLiteral("size"), QString::number(kPageSize)}};
    // The parameter is left out for the first page instead of being sent empty.
    if (!cursor.isEmpty())
        params.append({QStringLiteral("cursor"), cursor});
    auto reply = co_await judged(ApiClient::instance().get(path, params));
    if (!reply)
        co_return std::nullopt;
    Json data = reply->takeData();
    // A successful reply without an object in its data counts as a failure, so callers can look up
    // keys in what they get.
    if (!data.is_object())
        co_return std::nullopt;
    co_return data;
}

QCoro::Task<std::optional<Json>> MomentsApi::feed(QString cursor)
{
    return page(QStringLiteral("/moments/feed"), std::move(cursor));
}

QCoro::Task<std::optional<Json>> MomentsApi::userMoments(qint64 userId, QString cursor)
{
    return page(QStringLiteral("/moments/user/") + QString::number(userId), std::move(cursor));
}

QCoro::Task<std::optional<Json>> MomentsApi::notifyList(QString cursor)
{
    return page(QStringLiteral("/moments/notify"), std::move(cursor));
}

// Nothing comes back both when the request fails and when a successful reply holds no usable id,
// so an empty result does not prove that the moment was not published.
QCoro::Task<std::optional<qint64>> MomentsApi::createMoment(MomentDraft draft)
{
    Json body{{"content", json::toStd(draft.content)},
              {"images", textArray(draft.images)},
              {"video", json::toStd(draft.video)},
              {"visibility", json::toStd(draft.visibility)},
              {"includeUserIds", idArray(draft.includeUserIds)},
              {"excludeUserIds", idArray(draft.excludeUserIds)}};
    auto reply = co_await judged(ApiClient::instance().post(QStringLiteral("/moments"), std::move(body)));
    if (!reply)
        co_return std::nullopt;
    co_return idOf(reply->data());
}

QCoro::Task<bool> MomentsApi::deleteMoment(qint64 momentId)
{
    if (momentId <= 0)
        co_return false;
    // Success of the reply is the whole answer; its data is not looked at. The other calls that
    // return bool work the same way.
    co_return (co_await judged(ApiClient::instance().del(momentPath(momentId)))).has_value();
}

QCoro::Task<bool> MomentsApi::like(qint64 momentId)
{
    // No body at all, sent with the JSON content type.
    co_return (co_await judged(ApiClient::instance().post(momentPath(momentId, "/like"), Json()))).has_value();
}

// Same path as like(); only the HTTP method, DELETE instead of POST, tells them apart.
QCoro::Task<bool> MomentsApi::unlike(qint64 momentId)
{
    co_return (co_await judged(ApiClient::instance().del(momentPath(momentId, "/like")))).has_value();
}

QCoro::Task<std::optional<qint64>> MomentsApi::comment(qint64 momentId, QString text, std::optional<qint64> replyToUserId,
                                                       std::optional<qint64> replyToCommentId)
{
    Json body{{"text", json::toStd(text)}};
    // The reply keys are added only when set, so a plain comment sends just {"text": ...} with no
    // null fields.
    if (replyToUserId)
        body["replyToUserId"] = *replyToUserId;
    if (replyToCommentId)
        body["replyToCommentId"] = *replyToCommentId;
    auto reply = co_await judged(ApiClient::instance().post(momentPath(momentId, "/comment"), std::move(body)));
    if (!reply)
        co_return std::nullopt;
    co_return idOf(reply->data());
}

QCoro::Task<bool> MomentsApi::setCover(QString coverUrl)
{
    Json body{{"coverUrl", json::toStd(coverUrl)}};
    co_return (co_await judged(ApiClient::instance().put(QStringLiteral("/moments/cover"), std::move(body)))).has_value();
}

// Two empty-looking results differ: nothing means the request failed or its data was neither text
// nor object, while an empty text means the server answered without a cover.
QCoro::Task<std::optional<QString>> MomentsApi::getMyCover()
{
    auto reply = co_await judged(ApiClient::instance().get(QStringLiteral("/moments/cover")));
    if (!reply)
        co_return std::nullopt;
    co_return coverOf(reply->data());
}

QCoro::Task<bool> MomentsApi::notifyReadAll()
{
    co_return (co_await judged(ApiClient::instance().post(QStringLiteral("/moments/notify/readAll"), Json()))).has_value();
}
