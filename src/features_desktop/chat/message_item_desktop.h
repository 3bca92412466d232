#pragma once
#include "core/models/conversation.h"
#include "core/models/message_model.h"
#include "features_desktop/chat/message_bubbles_desktop.h"
#include "features_desktop/chat/text_tokenizer.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <algorithm>
#include <memory>

class QPainter;
class QTextLayout;

// One painted row of the desktop message list: the optional time chip, the avatar, the
// sender's name in groups, the bubble frame with its body and the delivery status of own
// one-to-one messages. Built for one width; cheap enough to build for each visible row.
class MessageItemDesktop
{
public:
    struct Context
    {
        Conversation conversation;
        qint64 myUid = 0;
        QString chipText;       // empty: no chip
        bool selecting = false; // multi-select strip
        bool selected = false;
        bool hovered = false;
        qreal highlight = 0; // reply-jump flash, 0..1
        bool fileDownloading = false; // a file bubble shows its progress bar
    };

    // What stands in the bubble: text (also for types nobody knows) or a media body.
    enum class Body { Text, Image, Video, Voice, File, Sticker };
    enum class HitKind { None, Avatar, Url, Number, Bubble, SelectStrip, Media, Quote, FailedMark, ShowAll };
    struct Hit
    {
        HitKind kind = HitKind::None;
        QString text; // the token's text
    };

    static constexpr int MaxTextBubbleWidth = 320;
    static constexpr int AvatarSize = 36;
    static constexpr int SelectStripWidth = 34; // 10 gap, 18 box, 6 gap

    MessageItemDesktop(const MessageModel &message, const Context &ctx, int width);
    ~MessageItemDesktop();

    int height() const { return m_height; }
    // The looks that need no new layout.
    void setLook(bool selected, bool hovered, qreal highlight)
    {
        m_ctx.selected = selected;
        m_ctx.hovered = hovered;
        m_ctx.highlight = highlight;
    }
    // Selected text of the bubble, [start, end) in text positions; empty for none.
    void setTextSelection(int start, int end)
    {
        m_selStart = std::clamp(std::min(start, end), 0, int(m_text.size()));
        m_selEnd = std::clamp(std::max(start, end), 0, int(m_text.size()));
    }
    // The text position nearest to a row point, for a bubble whose text can be selected;
    // -1 for rows without one (system lines).
    int cursorAt(const QPoint &local) const;
    // The text as shown: of a long one its start (TextTokenizer::shownPart); the line
    // "… 显示全部" under it then offers the whole text.
    const QString &text() const { return m_text; }
    bool isCut() const { return m_cut; }
    QRect textRect() const { return m_textRect; }
    // "显示全部" of a cut text, in row coordinates (empty for a whole one).
    QRect showAllRect() const { return m_moreLinkRect; }
    // The word around a text position, [start, end).
    QPair<int, int> wordAt(int pos) const;
    void paint(QPainter &p, const QPoint &origin, const BubbleLook &look = {}) const;
    Hit hitTest(const QPoint &local) const;
    // Whether a point lies on the bubble frame (the quote or the body): a right press
    // there opens the message menu.
    bool frameContains(const QPoint &local) const;

    Body body() const { return m_body; }
    static Body bodyOf(const QString &msgType);
    const BubbleData &data() const { return m_data; }
    // The body's rectangle in row coordinates (the text bubble for text).
    QRect bodyRect() const { return m_bubbleRect; }
    QRect quoteRect() const { return m_quoteRect; }
    const ReplyQuoteBox &quote() const { return m_quote; }

    // What a text bubble shows: the text of a text message, "[未知消息]" for a type
    // nobody knows; empty for media.
    static QString bodyText(const MessageModel &message);
    // Its start, at most `units` long, and whether it goes on (only that much is read).
    static QString bodyHead(const MessageModel &message, qsizetype units, bool *more);
    // "发送中", "未读", "已读", "failed" for the error mark, empty for none; only own
    // messages outside groups.
    static QString statusText(const MessageModel &message, const Conversation &conv, qint64 myUid);
    // What the error mark of a failed message says when pointed at or clicked.
    static QString failedReason() { return QStringLiteral("发送失败"); }
    // The error mark in row coordinates; empty unless the row shows one.
    QRect failedMarkRect() const;
    // Letter name and picture address of the avatar.
    static QPair<QString, QString> avatarOf(const MessageModel &message, const Conversation &conv, qint64 myUid);
    static QString groupNickname(const Conversation &conv, qint64 uid);
    // HH:mm of a timestamp in local time.
    static QString clockText(qint64 ms);

private:
    QSizeF layoutText(int maxWidth); // natural width and height

    void paintText(QPainter &p, const QPoint &o) const;

    MessageModel m_msg;
    Context m_ctx;
    int m_width;
    bool m_own = false;
    bool m_system = false;
    Body m_body = Body::Text;
    BubbleData m_data;
    ReplyQuoteBox m_quote;
    QRect m_quoteRect;
    QString m_text;
    QList<TextTokenizer::Token> m_tokens;
    bool m_cut = false;
    std::unique_ptr<QTextLayout> m_layout;
    // m_text as laid out: each run of it isolated (utils/bidi.h), with the index maps.
    QList<int> m_toShown;
    QList<int> m_toSource;
    QString m_name; // group sender line, empty for none
    QString m_avatarName;
    QString m_avatarUrl;
    QString m_status;
    QString m_time;
    qint64 m_burnLeft = 0;
    int m_height = 0;
    int m_lineWidth = 0;
    int m_selStart = 0;
    int m_selEnd = 0;
    QRect m_chipRect, m_avatarRect, m_nameRect, m_bubbleRect, m_textRect, m_timeRect, m_statusRect, m_boxRect,
        m_burnRect, m_moreRect, m_moreLinkRect;
};
