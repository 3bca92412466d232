#include "features/moments/models/comment_mock.h"

#include "features/moments/models/lenient_json.h"
#include "utils/shown_text.h"

CommentMock CommentMock::fromMap(const Json &map)
{
    CommentMock c;
    const Json &id = lenient::memberRef(map, "id");
    c.id = lenient::toInt(id.is_null() ? lenient::member(map, "commentId") : id);
    c.userId = lenient::integer(map, "userId");
    c.name = lenient::text(map, "name");
    // A card shows no more than a block of a comment: a feed of long comments is not kept whole.
    const Json &given = lenient::memberRef(map, "text");
    const Json &text = given.is_null() ? lenient::memberRef(map, "content") : given;
    c.text = text.is_string() ? showntext::boundedUtf8(text.get_ref<const std::string &>(), showntext::kBlock)
                              : showntext::bounded(text.is_null() ? QString() : json::text(text), showntext::kBlock);
    if (const Json &to = lenient::memberRef(map, "replyToUserId"); !to.is_null())
        c.replyToUserId = lenient::toInt(to);
    if (const Json &toName = lenient::memberRef(map, "replyToName"); !toName.is_null())
        c.replyToName = json::text(toName);
    return c;
}
