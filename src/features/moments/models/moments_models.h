#pragma once
// The moments records: one moment of a feed, and one item picked for a new moment.
#include "features/moments/models/comment_mock.h"
#include "features/moments/models/like_user.h"
#include "utils/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Who may see a moment; the server takes it by name.
enum class MomentVisibility { Public, Friends, Private, ExcludeSome, IncludeSome };

namespace momentvisibility {
QString name(MomentVisibility v); // "public", "friends", "private", "excludeSome", "includeSome"
std::optional<MomentVisibility> fromName(const QString &name);
} // namespace momentvisibility

// One moment. `likedByMe`, `likeCount`, `likeUsers` and `comments` change in place as the
// user likes and comments; the rest is fixed.
struct MomentMock {
    qint64 id = 0; // 0 for a moment not yet on the server
    qint64 userId = 0;
    QString name;    // as far as a page shows a name (a line)
    QString avatarUrl;
    QString content; // its start as a card shows it (a block)
    qint64 timeMs = 0; // ms since 1970-01-01 UTC; 0 when unknown
    QStringList images;
    std::optional<QString> video;
    QString visibility = QStringLiteral("friends");
    bool likedByMe = false;
    qint64 likeCount = 0;
    QList<LikeUser> likeUsers;
    QList<CommentMock> comments;

    // Nothing when the map is no object or an element of "likeUsers" or "comments" is not
    // an object: the whole moment is unreadable then.
    static std::optional<MomentMock> fromMap(const Json &map);

    // The card's time text: empty for no time, "刚刚", "N分钟前", "N小时前", "N天前", else
    // the local date ("2024-03-05").
    QString time(qint64 nowMs = -1) const { return formatTime(timeMs, nowMs); }
    static QString formatTime(qint64 timeMs, qint64 nowMs = -1);
};

enum class MomentMediaType { Image, Video };

// One picture or video picked for a new moment; its path identifies it.
struct MomentMedia {
    MomentMediaType type = MomentMediaType::Image;
    QString path;
    bool operator==(const MomentMedia &o) const = default;
};
