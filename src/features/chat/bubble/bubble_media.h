#pragma once
// Picture and video messages of the mobile list. Both size themselves from the payload's
// width and height against the screen width, show the upload of the user's own message,
// and open the gallery or the player on a tap. Pictures come, in this order, from the bytes
// the room holds while it uploads, the address (decoded on the worker decoder), the user's
// own local file, else a grey box. A peer's content is followed only when it is http(s).
#include "features/chat/bubble/mobile_bubble.h"
#include "utils/json.h"

#include <QSizeF>
#include <optional>

namespace mobile {

class BubbleImage : public MobileBubble
{
public:
    static constexpr int Radius = 10;
    static constexpr int DefaultSide = 120;
    static constexpr int MaxHeight = 2000;

    BubbleImage(const MessageModel &message, bool isMe, int screenWidth, int maxWidth);

    QSize size() const override { return m_box; }
    void paint(QPainter &p, const QPoint &topLeft) const override;
    bool tappable() const override { return true; }
    void tap(QWidget *context) override;

    QSizeF displaySize() const { return m_size; }
    QString content() const { return m_content; }
    // The box for a picture of width × height on a screen `screenWidth` wide; a side that
    // is absent or not positive counts as 120.
    static QSizeF calcSize(std::optional<qint64> width, std::optional<qint64> height, qreal screenWidth);
    // The picture the bubble would show now (null while loading or without a source).
    QImage picture(QSize devicePixels) const;
    // "imgHero_<convId>_<localSeq or msgId>".
    QString heroTag() const;

private:
    MessageModel m_message;
    bool m_isMe;
    QString m_content;
    QSizeF m_size;
    QSize m_box;
};

class BubbleVideo : public MobileBubble
{
public:
    static constexpr int Radius = 10;
    static constexpr int MinSide = 40;

    BubbleVideo(const MessageModel &message, bool isMe, int screenWidth);

    QSize size() const override { return m_size.toSize(); }
    void paint(QPainter &p, const QPoint &topLeft) const override;
    bool tappable() const override { return true; }
    void tap(QWidget *context) override;

    QSizeF displaySize() const { return m_size; }
    // Sized from 0.42 of the screen width, at most 1.1 times that high; a side that is
    // absent or not positive counts as 720 wide or 1280 high; neither side below 40.
    static QSizeF calcSize(std::optional<qint64> width, std::optional<qint64> height, qreal screenWidth);
    // Uploading, or a local path with no file behind it: the progress circle, no play mark.
    bool busy() const;
    // While it is compressed and uploaded: how far (0..1), as its circle shows it.
    std::optional<double> uploadProgress() const;

private:
    MessageModel m_message;
    bool m_isMe;
    QString m_content;
    QString m_cover;
    QSizeF m_size;
};

} // namespace mobile
