#pragma once
#include "utils/json.h"

#include <QString>

// One liker of a moment.
struct LikeUser {
    qint64 userId = 0;
    QString name; // as far as a page shows a name (a line)

    static LikeUser fromMap(const Json &map);
};
