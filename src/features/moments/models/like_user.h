#pragma once
#include "utils/json.h"

#include <QString>

// One liker of a moment.
struct LikeUser {
    qint64 userId = 0;
    QString name;

    static LikeUser fromMap(const Json &map);
};
