#pragma once
#include "features/chat/bubble/mobile_bubble.h"

#include <QColor>
#include <QList>
#include <QRect>
#include <QTextLayout>
#include <memory>

namespace mobile {

// The text of a message in a box: own light green, others white, 8 px corners but the lower
// one on the avatar's side (2 px), 14 px insets at the sides and 6 px above and below. Web
// addresses are blue links that open after a confirmation (MessageList does that); the send
// time (HH:mm, 10 px) sits in the lower right corner, in 38 px kept free at the right of the
// text. Peer text is laid out plain, each run isolated against direction overrides.
// A burn-after-reading message starts its countdown once it has been shown.
class BubbleText : public MobileBubble
{
public:
    static constexpr int PadH = 14;
    static constexpr int PadV = 6;
    static constexpr int TimeReserve = 38; // free at the right of the text
    static constexpr int TextBottom = 2;   // free under the text
    static constexpr int FontPx = 14;
    static constexpr qreal LineHeight = 1.35;
    static constexpr int TimePx = 10;
    static const QColor OwnBox;
    static const QColor PeerBox;
    static const QColor TextColor;
    static const QColor LinkColor;

    // A plain or link run of the text, in text positions [start, end).
    struct Run
    {
        int start = 0;
        int end = 0;
        bool link = false;
        QString target; // what a link opens: the match, with "https://" put in front unless
                        // it carries an http(s) scheme (any letter case)
        bool operator==(const Run &) const = default;
    };
    // The text cut at the web addresses, left to right.
    static QList<Run> buildTextSpan(const QString &text);
    // Local HH:mm.
    static QString formatTime(qint64 ms);

    // `text` is the message's text, or its start when `more` is set.
    BubbleText(const MessageModel &message, const QString &text, bool isMe, int maxWidth, bool more = false);
    ~BubbleText() override;

    QSize size() const override { return m_size; }
    void paint(QPainter &p, const QPoint &topLeft) const override;
    BubbleHit hitTest(const QPoint &local) const override;
    void shown() override;

    // The text as shown: of a long one its start (TextTokenizer::shownPart), with the line
    // "… 显示全部" under it.
    const QString &text() const { return m_text; }
    bool isCut() const { return m_cut; }
    QRect showAllRect() const { return m_moreLinkRect; }
    const QList<Run> &runs() const { return m_runs; }
    // Where the text and the time lie in bubble coordinates.
    QRect textRect() const { return m_textRect; }
    QRect timeRect() const { return m_timeRect; }

private:
    int sourceAt(const QPoint &local) const;

    MessageModel m_message;
    QString m_text;
    bool m_cut = false;
    bool m_isMe;
    QList<Run> m_runs;
    std::unique_ptr<QTextLayout> m_layout;
    QList<int> m_toSource;
    QString m_time;
    QSize m_size;
    QRect m_textRect;
    QRect m_timeRect;
    QRect m_moreRect;
    QRect m_moreLinkRect;
};

// Lays `layout` out in lines of `width`, `lineHeight` apart with the glyphs centred in each
// (each line's own height when 0), at most `maxLines` of them (0: all); the widest line and
// the height of all.
QSizeF layoutLines(QTextLayout &layout, int width, qreal lineHeight = 0, int maxLines = 0);

// A box with 8 px corners but the lower one on the avatar's side, 2 px (lower right for
// own messages).
void paintBubbleBox(QPainter &p, const QRectF &r, const QColor &fill, bool isMe);

} // namespace mobile
