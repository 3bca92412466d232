#pragma once
// What the conversation lists of both interfaces show of a conversation besides its name:
// the preview line's runs, the own-message status mark and the unread badge.
#include "core/models/conversation.h"

#include <QColor>
#include <QList>
#include <optional>

// One run of the preview line: the status prefix, the text, or a mention marker.
struct PreviewSegment
{
    QString text;
    QColor color;
    bool bold = false;
    bool operator==(const PreviewSegment &o) const { return text == o.text && color == o.color && bold == o.bold; }
};

namespace chatrow {

inline const QString kMentionMarker = QStringLiteral("[有人@你]");
inline const QColor kMarkGrey = QColor(0x9E, 0x9E, 0x9E);
inline const QColor kMarkAmber = QColor(0xF4, 0xB9, 0x25);
inline const QColor kBadgeRed = QColor(0xFF, 0x52, 0x52);

// The prefix of an own last message in a one-to-one chat, from its status: "[已读]" and
// "[未读]", and with `withPending` also "[发送中]" and "[失败]"; none otherwise.
std::optional<PreviewSegment> statusPrefix(const Conversation &c, qint64 myUid, bool withPending = true);
// What a one-line preview looks at of a text: its first PreviewUnits units and "…" (more
// than the widest row shows), so that a huge message costs a row no more than a short one.
inline constexpr int PreviewUnits = 512;
QString previewHead(const QString &text);
// The preview line: prefix (when any), then the head of the text with each mention marker
// in bold red.
QList<PreviewSegment> previewSegments(const Conversation &c, qint64 myUid);
// "" below 1, the count up to 99, then "99+".
QString badgeText(qint64 unread);
QColor badgeColor(bool muted);
// What a preview line draws of `shown` (the whole `full` text, or its elided start): each run
// between the links of `full` in its own isolate and the links without direction controls,
// as in the bubble, so that an override in the peer's text turns neither a link nor what
// follows. `full` is a preview's text (previewHead), not a whole message.
QString isolatedPreview(const QString &full, const QString &shown);

} // namespace chatrow
