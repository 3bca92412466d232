#pragma once
// Ids and vocabularies shared by the models, the database, the stores and the views.
#include <QLatin1StringView>
#include <QtGlobal>
#include <algorithm>

// The conversation that holds the service's system notices.
inline constexpr qint64 SystemConvId = 999999;
// The member id that stands for everyone in an "atList".
inline constexpr qint64 AtAllUserId = -1;

// Id of the one-to-one conversation of two users (the same from either side).
constexpr qint64 PrivateConvId(qint64 uid, qint64 peer)
{
    return std::min(uid, peer) * 100000000LL + std::max(uid, peer);
}

namespace MessageType {
inline constexpr QLatin1StringView Text{"text"};
inline constexpr QLatin1StringView Image{"image"};
inline constexpr QLatin1StringView Voice{"voice"};
inline constexpr QLatin1StringView Video{"video"};
inline constexpr QLatin1StringView File{"file"};
inline constexpr QLatin1StringView Sticker{"sticker"};
inline constexpr QLatin1StringView System{"system"};
inline constexpr QLatin1StringView SystemGlobal{"system_global"};
} // namespace MessageType

namespace MessageStatus {
inline constexpr QLatin1StringView Sending{"sending"};
inline constexpr QLatin1StringView Sent{"sent"};
inline constexpr QLatin1StringView Received{"received"};
inline constexpr QLatin1StringView Read{"read"};
inline constexpr QLatin1StringView Failed{"failed"};
} // namespace MessageStatus

namespace ConversationType {
inline constexpr qint64 Private = 1;
inline constexpr qint64 Group = 2;
inline constexpr qint64 System = 3;
} // namespace ConversationType

namespace GroupMemberRole {
inline constexpr qint64 Member = 0;
inline constexpr qint64 Admin = 1;
inline constexpr qint64 Owner = 2;
} // namespace GroupMemberRole
