#pragma once
// The bodies of the desktop message rows other than text: image, video, voice, file and
// sticker bubbles, and the quoted-reply box above a body. They are painted into the row;
// what changes while a row stands (its picture, animation frame, download progress,
// hover, the clip playing) comes from the list's per-message state at paint time.
#include "core/media/source_trust.h"
#include "core/models/message_model.h"
#include "utils/json.h"

#include <QList>
#include <QPixmap>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <optional>

class QPainter;

// What a media body reads of its message, parsed once per row build.
struct BubbleData
{
    QString type;     // the message's msgType
    bool own = false;
    QString content;  // URL or (own messages) local path
    QString cover;    // video cover URL
    std::optional<qint64> width, height;
    bool uploading = false;
    double progress = 0;
    qint64 burnSeconds = 0;
    qint64 timestamp = 0;
    qint64 duration = 0;  // voice, seconds as stored
    QString name;         // file
    qint64 sizeBytes = 0; // file
    QString ownPath;      // the file this machine holds for the message (MessageFiles::heldFile)
    bool downloaded = false;
    QString stickerUrl, stickerCover, packId;

    static BubbleData of(const MessageModel &message, bool own);
    // The display size of the body.
    QSizeF bodySize() const;
    // Images and video: the content names an address that may be fetched, or a local file
    // of the user's own. A peer's local path is never read.
    bool hasHttpContent() const;
    SourceTrust trust() const { return own ? SourceTrust::Own : SourceTrust::Peer; }
    // Video: the own local file the content names is gone.
    bool videoDownloading() const;
    bool videoPlayable() const;
};

// What one message row holds while it stands, besides its layout.
struct BubbleMedia
{
    enum class Load { None, Loading, Ready, Failed };
    Load picture = Load::None; // image, video cover, sticker
    QPixmap pixmap;            // at display size times the device ratio
    QPixmap blurred;           // the burn-after-reading cover of an image
    QString source;            // what it was made from
    QSize pixelSize;
    // Animated sticker frames; `frame` is the one shown.
    QList<QPixmap> frames;
    QList<int> delays;
    int frame = 0;
    // Sticker cover while the sticker file is fetched.
    Load cover = Load::None;
    QPixmap coverPixmap;
    // File download.
    bool downloading = false;
    double downloadProgress = 0; // 0 while the total is unknown
    bool downloadFailed = false;
    QString downloadFailure; // why, when the user can mend it ("存储空间不足")

    const QPixmap &shown() const { return frames.isEmpty() ? pixmap : frames.at(std::clamp<int>(frame, 0, frames.size() - 1)); }
};

// Paint-time looks of a body.
struct BubbleLook
{
    bool hovered = false;
    bool playing = false; // the voice clip of this bubble plays
    const BubbleMedia *media = nullptr;
    int spinAngle = 0;     // of the loading marks, degrees
};

namespace MessageBubbles {

// Body heights that depend on the fonts.
int voiceHeight();
int fileHeight(bool downloading);

// "HH:mm" of a timestamp in local time: milliseconds above 999999999999, else seconds;
// empty below 1.
QString chipTime(qint64 timestamp);

void paintImage(QPainter &p, const QRect &r, const BubbleData &d, const BubbleLook &look);
void paintVideo(QPainter &p, const QRect &r, const BubbleData &d, const BubbleLook &look);
void paintVoice(QPainter &p, const QRect &r, const BubbleData &d, const BubbleLook &look);
void paintFile(QPainter &p, const QRect &r, const BubbleData &d, const BubbleLook &look);
void paintSticker(QPainter &p, const QRect &r, const BubbleData &d, const BubbleLook &look);

// The state line of a file bubble ("1.00 KB · 下载中 42%", "已下载 · 1.00 KB", ...).
QString fileStateText(const BubbleData &d, const BubbleMedia *media);

} // namespace MessageBubbles

// The quoted-reply box above a body: header "引用 <kind>" and the quoted text (two lines)
// or a one-line icon summary.
class ReplyQuoteBox
{
public:
    static constexpr int kMaxWidth = 320;
    ReplyQuoteBox() = default;
    ReplyQuoteBox(const QString &replyTo, bool own, int maxWidth);

    bool isValid() const { return m_size.isValid(); }
    QSize size() const { return m_size; }
    // The quoted message's id, empty when the reference does not parse or names none.
    QString quotedMsgId() const { return m_msgId; }
    QString header() const;
    // The body text shown (the summary for media, the content otherwise).
    QString bodyText() const { return m_body; }
    void paint(QPainter &p, const QRect &r) const;

private:
    QString m_kind;
    QString m_body;
    QString m_msgId;
    bool m_own = false;
    bool m_line = false; // icon and one line
    QStringList m_lines; // the text's (at most two) lines
    QSize m_size;
};
