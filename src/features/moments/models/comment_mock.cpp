#include "features/moments/models/comment_mock.h"

#include "features/moments/models/lenient_json.h"

CommentMock CommentMock::fromMap(const Json &map)
{
    CommentMock c;
    const Json id = lenient::member(map, "id");
    c.id = lenient::toInt(id.is_null() ? lenient::member(map, "commentId") : id);
    c.userId = lenient::integer(map, "userId");
    c.name = lenient::text(map, "name");
    const Json text = lenient::member(map, "text");
    c.text = text.is_null() ? lenient::text(map, "content") : json::text(text);
    if (const Json to = lenient::member(map, "replyToUserId"); !to.is_null())
        c.replyToUserId = lenient::toInt(to);
    if (const Json toName = lenient::member(map, "replyToName"); !toName.is_null())
        c.replyToName = json::text(toName);
    return c;
}
