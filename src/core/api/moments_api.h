#pragma once
// The client of the server's moments endpoints (all under "/moments"): the friends' feed,
// one user's moments, publishing and deleting, likes, comments, the cover picture and the
// notices. One request per call; every call answers with its result or a failure value
// (nothing, or false) and never raises.
#include "core/api/api_client.h"
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What a new moment is made of, as the server takes it.
struct MomentDraft {
    QString content;
    QStringList images;  // addresses of the uploaded pictures
    QString video;       // the uploaded video's address, or empty
    QString visibility;  // a visibility name: "public", "friends", "private", "excludeSome", "includeSome"
    QList<qint64> includeUserIds;
    QList<qint64> excludeUserIds;
};

class MomentsApi
{
public:
    static MomentsApi &instance();

    static constexpr int kPageSize = 20;

    // Pages: the envelope's "data" object ("list", "nextCursor"); an empty cursor asks for
    // the first page.
    QCoro::Task<std::optional<Json>> feed(QString cursor = {});
    QCoro::Task<std::optional<Json>> userMoments(qint64 userId, QString cursor = {});
    QCoro::Task<std::optional<Json>> notifyList(QString cursor = {});

    // The new moment's id.
    QCoro::Task<std::optional<qint64>> createMoment(MomentDraft draft);
    // Ids of 0 or below send nothing and give false.
    QCoro::Task<bool> deleteMoment(qint64 momentId);
    QCoro::Task<bool> like(qint64 momentId);
    QCoro::Task<bool> unlike(qint64 momentId);
    // The new comment's id.
    QCoro::Task<std::optional<qint64>> comment(qint64 momentId, QString text, std::optional<qint64> replyToUserId = {},
                                               std::optional<qint64> replyToCommentId = {});
    QCoro::Task<bool> setCover(QString coverUrl);
    // The cover's address; an empty text when the server holds none.
    QCoro::Task<std::optional<QString>> getMyCover();
    QCoro::Task<bool> notifyReadAll();

    // An id result: "data"."id" present, its text form a decimal integer ("57" or 57, not "5.7").
    static std::optional<qint64> idOf(const Json &data);
    // The cover of a "data" value: an object's "coverUrl", else its "url", else the empty
    // text; a text as it is; anything else nothing.
    static std::optional<QString> coverOf(const Json &data);

private:
    MomentsApi() = default;
    QCoro::Task<std::optional<Json>> page(QString path, QString cursor);
    // The request's reply when it succeeded (HTTP 200, "code" the number 200); nothing on
    // any failure.
    static QCoro::Task<std::optional<ApiResponse>> judged(QCoro::Task<ApiResponse> request);
};
