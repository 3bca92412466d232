/*
 * Maps visibility values to names and back, reads a moment from Json and words its age. Missing
 * plain fields fall back to defaults, whereas a malformed liker or comment makes fromMap() give up
 * the whole moment.
 */
#include "features/moments/models/moments_models.h"

#include "features/moments/models/lenient_json.h"
#include "features/moments/models/moment_time.h"

#include <QDateTime>
#include <iterator>

namespace momentvisibility {

namespace {
// The order must match the enumerators of MomentVisibility, since both directions go by index: 3
// is ExcludeSome and "excludeSome".
constexpr const char *kNames[] = {"public", "friends", "private", "excludeSome", "includeSome"};
}

QString name(MomentVisibility v) { return QString::fromLatin1(kNames[int(v)]); }

// The match is exact, letter case included; an unknown name gives no value.
std::optional<MomentVisibility> fromName(const QString &name)
{
    for (int i = 0; i < int(std::size(kNames)); ++i)
        if (name == QLatin1String(kNames[i]))
            return MomentVisibility(i);
    return std::nullopt;
}

} // namespace momentvisibility

std::optional<MomentMock> MomentMock::fromMap(const Json &map)
{
    if (!map.is_object())
        return std::nullopt;
    MomentMock m;
    m.id = lenient::integer(map, "id");
    m.userId = lenient::integer(map, "userId");
    // Names and the text as far as a card shows them: a feed of megabyte texts is not kept whole.
    m.name = lenient::shown(map, "name", showntext::kLine);
    m.avatarUrl = lenient::text(map, "avatarUrl");
    m.content = lenient::shown(map, "content", showntext::kBlock);
    m.timeMs = lenient::integer(map, "time");
    // Null or absent keeps the default "friends"; any other value is stored as text without being
    // checked against the known names.
    if (const Json &v = lenient::memberRef(map, "visibility"); !v.is_null())
        m.visibility = json::text(v);
    if (const Json &images = lenient::memberRef(map, "images"); images.is_array())
        for (const Json &e : images)
            m.images.append(json::text(e));
    if (const Json &video = lenient::memberRef(map, "video"); !video.is_null()) {
        const QString v = json::text(video);
        // A blank text counts as no video, but a text that is kept stays untrimmed.
        if (!v.trimmed().isEmpty())
            m.video = v;
    }
    m.likedByMe = lenient::toBool(lenient::member(map, "likedByMe")).value_or(false);
    // Taken as sent, not derived from the length of likeUsers, so the two may differ.
    m.likeCount = lenient::integer(map, "likeCount");
    if (const Json &likers = lenient::memberRef(map, "likeUsers"); likers.is_array()) {
        for (const Json &e : likers) {
            if (!e.is_object())
                return std::nullopt;
            m.likeUsers.append(LikeUser::fromMap(e));
        }
    }
    if (const Json &comments = lenient::memberRef(map, "comments"); comments.is_array()) {
        for (const Json &e : comments) {
            if (!e.is_object())
                return std::nullopt;
            m.comments.append(CommentMock::fromMap(e));
        }
    }
    return m;
}

QString MomentMock::formatTime(qint64 timeMs, qint64 nowMs)
{
    // Zero stands for an unknown time and would otherwise show as a date in 1970.
    if (timeMs < 1)
        return QString();
    const qint64 d = momenttime::now(nowMs) - timeMs;
    if (auto recent = momenttime::withinDay(d))
        return *recent;
    // Ages below a day were answered above, so the count runs from 1 to 6: 200000000 ms gives
    // "2天前", and exactly seven days gives the date.
    if (d < 7 * 86400000LL)
        return QString::number(d / 86400000) + QStringLiteral("天前");
    return QDateTime::fromMSecsSinceEpoch(timeMs).toString(QStringLiteral("yyyy-MM-dd"));
}
