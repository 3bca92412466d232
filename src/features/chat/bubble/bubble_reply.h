#pragma once
#include "utils/json.h"

#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTextLayout>
#include <memory>

class QPainter;

namespace mobile {

// The quoted message above a bubble, as wide as the bubble frame allows: a small blue reply
// arrow, then a label (a blue icon and "图片", "视频", "语音", "文件", "贴纸", or the quoted
// text in at most two lines); light green with a green bar at the left for own messages,
// light grey with a grey bar otherwise; 8 px insets at the sides, 6 px above and below,
// 6 px corners. The quoted sender is not shown. A tap jumps to the quoted message.
class BubbleReply
{
public:
    static constexpr int PadH = 8;
    static constexpr int PadV = 6;
    static constexpr int BarWidth = 3;
    static constexpr int IconSize = 14;
    static constexpr int TextPx = 13;

    // The reply reference as an object with text keys; an empty object for anything else
    // (unreadable text included).
    static Json parse(const QString &replyTo);
    // What the quote shows: the label of a media type, or the quoted text.
    struct Label
    {
        QString text;
        bool media = false;
        QString msgType;
    };
    static Label labelOf(const QString &replyTo);
    // The quoted message's id ("msg_id" as text), empty when there is none.
    static QString quotedMsgId(const QString &replyTo);

    BubbleReply(const QString &replyTo, bool isMe, int width);
    ~BubbleReply();

    QSize size() const { return m_size; }
    const Label &label() const { return m_label; }
    // Whether the quoted text was cut (more than two lines).
    bool elided() const { return m_elided; }
    void paint(QPainter &p, const QPoint &topLeft) const;

private:
    bool m_isMe;
    Label m_label;
    QSize m_size;
    QString m_shown; // the text as drawn (two lines at most, an ellipsis when cut)
    std::unique_ptr<QTextLayout> m_layout;
    bool m_elided = false;
    QRect m_textRect;
};

} // namespace mobile
