#include "features/moments/models/comment_mock.h"

#include "features/moments/models/lenient_json.h"

CommentMock CommentMock::fromMap(const Json &map)
{
    CommentMock c;
    const Json &id = lenient::memberRef(map, "id");
    c.id = lenient::toInt(id.is_null() ? lenient::member(map, "commentId") : id);
    c.userId = lenient::integer(map, "userId");
    // A card shows no more than a name and a block of a comment: a feed of long comments and
    // names is not kept whole.
    c.name = lenient::shown(map, "name", showntext::kLine);
    const Json &given = lenient::memberRef(map, "text");
    c.text = lenient::shown(given.is_null() ? lenient::memberRef(map, "content") : given, showntext::kBlock);
    if (const Json &to = lenient::memberRef(map, "replyToUserId"); !to.is_null())
        c.replyToUserId = lenient::toInt(to);
    if (const Json &toName = lenient::memberRef(map, "replyToName"); !toName.is_null())
        c.replyToName = lenient::shown(toName, showntext::kLine);
    return c;
}
