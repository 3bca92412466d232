#pragma once
#include "utils/json.h"

#include <QString>
#include <optional>

// One moments notice: someone liked or commented on one of the user's moments.
struct MomentNotifyItem {
    qint64 id = 0;
    qint64 momentId = 0;
    qint64 fromUid = 0;
    QString fromName;
    std::optional<QString> fromAvatar; // none when empty
    QString action;                    // the notice's line as the server words it
    qint64 time = 0;                   // ms since 1970-01-01 UTC
    std::optional<QString> commentText; // none when empty
    QString momentPreview;
    QString type;

    static MomentNotifyItem fromMap(const Json &map);

    // "刚刚", "N分钟前", "N小时前", else month-day and hour:minute ("3-5 09:07"), local time.
    QString timeText(qint64 nowMs = -1) const;
    static QString formatNoticeTime(qint64 timeMs, qint64 nowMs = -1);
};
