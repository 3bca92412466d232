/*
 * Reads one liker; missing fields give 0 and an empty name.
 */
#include "features/moments/models/like_user.h"

#include "features/moments/models/lenient_json.h"

LikeUser LikeUser::fromMap(const Json &map)
{
    return {lenient::integer(map, "userId"), lenient::shown(map, "name", showntext::kLine)};
}
