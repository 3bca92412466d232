#pragma once
// Sizes and texts of the desktop media bubbles, worked out from their payloads.
#include "utils/json.h"
#include "widgets/pc/line_icons.h"

#include <QSizeF>
#include <QString>
#include <optional>

namespace BubbleMetrics {

// An integer, or text holding one; anything else is absent.
std::optional<qint64> payloadInt(const Json &payload, const char *key);
// A sticker's whole number: an integer, a real cut to its whole part, or an integer text.
std::optional<qint64> stickerWhole(const Json &payload, const char *key);

// Longer side 140..280, at least 110 high; absent or non-positive sides count as 100.
QSizeF imageSize(std::optional<qint64> width, std::optional<qint64> height);
// Longer side 140..240 (the wider side only when strictly wider); no minimum height.
QSizeF videoSize(std::optional<qint64> width, std::optional<qint64> height);
// Fits in 110 x 110 without enlarging, then the smaller side grows to 60 as far as
// both stay within 110; 120 x 120 without sizes.
QSizeF stickerSize(std::optional<qint64> width, std::optional<qint64> height);
// 60 px for 0 s up to 140 px for 60 s and more.
int voiceWidth(qint64 durationSeconds);
// The whole percent of an upload ("99%" at 0.999).
QString uploadPercentText(double progress);
// "1023 B", "1.00 KB", "1024.00 KB", "1.00 MB", "1.00 GB".
QString formatSize(qint64 bytes);
// The icon of a file by its name's extension.
LineIcon fileIcon(const QString &name);
// The file name a file payload shows: "name", else the content URL's last segment,
// else "未知文件".
QString fileDisplayName(const Json &payload);

// The quoted-reply box: "图片", "视频", "语音", "文件" or "消息" after "引用 ".
QString replyKindWord(const QString &kind);
// The file name a quote of a file shows (its payload's "name", the text itself, "文件").
QString replyFileName(const Json &content);

} // namespace BubbleMetrics
