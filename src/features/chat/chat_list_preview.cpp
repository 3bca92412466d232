/*
 * Turns a stored message into the short coloured runs of a list row. buildPreview() replaces media
 * by a label, collapses blanks and cuts; buildGroupPreview() puts the sender's name before that
 * result. mentionSegments() works on the finished string, so a mark broken by the cut is no longer
 * found and stays grey text.
 */
#include "features/chat/chat_list_preview.h"

#include "utils/bidi.h"
#include "widgets/chat_row_text.h"


namespace chatpreview {

QString cutUnits(const QString &text, int units)
{
    if (text.size() <= units)
        return text;
    // With units 2, "a😀b" has 4 units and its second is a high surrogate, so keep drops to 1 and
    // the result is "a…".
    int keep = units;
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + QChar(0x2026);
}

QString collapseBlanks(const QString &text, qsizetype limit)
{
    // White space as Unicode has it (U+180E included, as regular expressions count it).
    const auto blank = [](QChar c) { return c.isSpace() || c.unicode() == 0x180E; };
    QString out;
    bool pending = false;
    for (const QChar c : text) {
        if (blank(c)) {
            // A blank is only remembered here and written before the next visible character.
            // Leading blanks are dropped because `out` is still empty, trailing ones because
            // nothing follows them.
            pending = !out.isEmpty();
            continue;
        }
        // Tested before a character is added: a pending blank plus that character can leave the
        // result one unit over `limit`.
        if (out.size() >= limit)
            break;
        if (pending)
            out += QLatin1Char(' ');
        pending = false;
        out += c;
    }
    return out;
}

QString buildPreview(const QString &lastMsgType, const QString &lastMsg)
{
    const QString type = lastMsgType.trimmed();
    QString text = lastMsg;
    if (type == QLatin1String("image"))
        text = QStringLiteral("[图片]");
    else if (type == QLatin1String("voice"))
        text = QStringLiteral("[语音]");
    else if (type == QLatin1String("video"))
        text = QStringLiteral("[视频]");
    else if (type == QLatin1String("file"))
        text = QStringLiteral("[文件]");
    // One unit more than is kept, so cutUnits() can still tell a text of exactly 20 units from a
    // longer one that needs the "…".
    return cutUnits(collapseBlanks(text, kPreviewUnits + 1));
}

QString buildGroupPreview(const QString &lastMsgType, const QString &lastMsg, const QString &senderName)
{
    // The preview is already cut and is not cut again with the name. The name is first limited to
    // 32 units, so a very long one is not scanned whole for controls, and then cut to 8.
    const QString preview = buildPreview(lastMsgType, lastMsg);
    if (senderName.isEmpty())
        return preview;
    // The name without direction controls: an override in it reversed the whole row.
    return cutUnits(bidi::withoutControls(senderName.left(kSenderChars * 4)), kSenderChars) + QStringLiteral("：") + preview;
}

QList<PreviewSegment> mentionSegments(const QString &preview)
{
    const QString &mark = chatrow::kMentionMarker;
    const qsizetype at = preview.indexOf(mark);
    if (at < 0)
        return preview.isEmpty() ? QList<PreviewSegment>{} : QList<PreviewSegment>{{preview, kPreviewGrey}};
    QList<PreviewSegment> out;
    if (at > 0)
        out.append({preview.left(at), kPreviewGrey});
    out.append({mark + QLatin1Char(' '), chatrow::kBadgeRed, true});
    // For "hi", mark, " all", mark, "x" the runs are "hi", the mark with one blank, and "all"; the
    // second mark and "x" are dropped. Without a second mark the length -1 takes all the rest.
    const qsizetype from = at + mark.size();
    const qsizetype second = preview.indexOf(mark, from);
    QString rest = preview.mid(from, second < 0 ? -1 : second - from);
    qsizetype lead = 0;
    while (lead < rest.size() && rest.at(lead).isSpace())
        ++lead;
    rest = rest.mid(lead);
    if (!rest.isEmpty())
        out.append({rest, kPreviewGrey});
    return out;
}

} // namespace chatpreview
