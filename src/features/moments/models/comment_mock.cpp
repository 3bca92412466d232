#include "features/moments/models/comment_mock.h"

#include "features/moments/models/lenient_json.h"
#include "utils/shown_text.h"

CommentMock CommentMock::fromMap(const Json &map)
{
    CommentMock c;
    const Json id = lenient::member(map, "id");
    c.id = lenient::toInt(id.is_null() ? lenient::member(map, "commentId") : id);
    c.userId = lenient::integer(map, "userId");
    c.name = lenient::text(map, "name");
    // A card shows no more than a block of a comment: a feed of long comments is not kept whole.
    Json text = lenient::member(map, "text");
    if (text.is_null())
        text = lenient::member(map, "content");
    c.text = text.is_string() ? showntext::boundedUtf8(text.get_ref<const std::string &>(), showntext::kBlock)
                              : showntext::bounded(text.is_null() ? QString() : json::text(text), showntext::kBlock);
    if (const Json to = lenient::member(map, "replyToUserId"); !to.is_null())
        c.replyToUserId = lenient::toInt(to);
    if (const Json toName = lenient::member(map, "replyToName"); !toName.is_null())
        c.replyToName = json::text(toName);
    return c;
}
