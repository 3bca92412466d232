#pragma once
// The texts of the mobile conversation list's rows: the one-line preview of the last
// message (one-to-one and group), its mention mark, and the cut both lists share.
#include "widgets/chat_row_text.h"

#include <QList>
#include <QString>
#include <limits>

namespace chatpreview {

inline constexpr int kPreviewUnits = 20;  // UTF-16 units kept whole
inline constexpr int kSenderChars = 8;    // a group sender's name beyond this is cut
inline const QColor kPreviewGrey = QColor(0x8E, 0x8E, 0x93);

// `text` when at most `units` UTF-16 units long, else its first `units` and "…". A cut
// never splits a surrogate pair (the pair goes whole to the "…" side).
QString cutUnits(const QString &text, int units = kPreviewUnits);
// Every run of white space as one blank, trimmed; reads no further than needed for the
// first `limit` units of the result (a preview needs a few of a text of any length).
QString collapseBlanks(const QString &text, qsizetype limit = std::numeric_limits<qsizetype>::max());

// A one-to-one row's preview: media types by their label, the rest as stored; blanks
// collapsed and cut at 20 units.
QString buildPreview(const QString &lastMsgType, const QString &lastMsg);
// A group row's: "name：" + preview, the name cut at 8 characters; no name for system
// lines, own messages or senders not cached (empty `senderName`).
QString buildGroupPreview(const QString &lastMsgType, const QString &lastMsg, const QString &senderName);

// The preview split at the mention mark: the part before it in grey, "[有人@你] " in bold
// red, then what follows up to a second mark with its leading blanks removed; without a
// mark, the text in grey. Empty runs are left out.
QList<PreviewSegment> mentionSegments(const QString &preview);

} // namespace chatpreview
