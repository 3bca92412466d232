#pragma once
// The subject the page walks show on ChatStoreFixture's server: alice signed in, bob her friend,
// her group, the system notices, and a stranger (no friend) the friend request finds.
#include "chat_store_fixture.h"
#include "core/models/im_constants.h"
#include "page_catalog.h"

namespace chattest {

inline constexpr qint64 kStranger = 120;

// Adds the stranger to the server's users and names everyone.
inline pagecatalog::Subject catalogSubject(Json &serverState)
{
    serverState["users"].push_back(Json{{"userId", kStranger}, {"username", "stranger"}, {"nickname", "路人"},
                                        {"avatar", ""}, {"phone", "13900000120"}, {"password", "pw120"},
                                        {"token", "token-stranger-120"}});
    return {.me = kMe,
            .friendUid = kBob,
            .strangerUid = kStranger,
            .strangerKeyword = QStringLiteral("stranger"),
            .groupId = kGroup,
            .systemConvId = SystemConvId,
            .text = QStringLiteral("你好"),
            .members = {Json{{"userId", kMe}, {"nickname", "爱丽丝"}, {"role", 2}},
                        Json{{"userId", kBob}, {"nickname", "鲍勃"}, {"role", 0}}}};
}

} // namespace chattest
